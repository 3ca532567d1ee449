// The *.zip listing: which names it yields, and that it reads the folder once.
#include "platform/files/filelisting.h"

#include <QDir>
#include <QFile>
#include <QTemporaryDir>
#include <QtTest>

using namespace quarrix;

namespace {

void touch(const QString &path) {
    QFile f(path);
    QVERIFY(f.open(QIODevice::WriteOnly));
}

QStringList listAll(FileListing &listing, const QString &pattern) {
    QStringList names;
    for (QString name = listing.first(pattern); !name.isEmpty(); name = listing.next())
        names << name;
    return names;
}

} // namespace

class TestFileListing : public QObject {
    Q_OBJECT
private slots:
    void yieldsOnlyVisibleRegularZipFiles();
    void emptyAndMissingFolders();
    void rootPatternWithDoubleSeparator();
    void filesAddedDuringTheRunAreNotListed();
    void nameOrder_data();
    void nameOrder();
};

void TestFileListing::yieldsOnlyVisibleRegularZipFiles() {
    QTemporaryDir dir;
    for (const char *name : {"a.zip", "B.ZIP", "c.Zip", "d.zip.txt", "e.zipx", "notes.txt", ".hidden.zip", "zip"})
        touch(dir.filePath(QString::fromLatin1(name)));
    QVERIFY(QDir(dir.path()).mkdir(QStringLiteral("x.zip"))); // a folder named like an archive
    QVERIFY(QFile::link(dir.filePath(QStringLiteral("a.zip")), dir.filePath(QStringLiteral("link.zip"))));
    QVERIFY(QFile::link(dir.filePath(QStringLiteral("x.zip")), dir.filePath(QStringLiteral("dirlink.zip"))));

    FileListing listing;
    QStringList names = listAll(listing, dir.path() + QStringLiteral("/*.zip"));
    names.sort();
    QCOMPARE(names, (QStringList{"B.ZIP", "a.zip", "c.Zip", "link.zip"}));
    QVERIFY(listing.next().isEmpty()); // stays at the end
}

void TestFileListing::emptyAndMissingFolders() {
    QTemporaryDir dir;
    FileListing listing;
    QVERIFY(listing.first(dir.path() + QStringLiteral("/*.zip")).isEmpty());
    QVERIFY(listing.error().isEmpty());
    QVERIFY(listing.first(dir.filePath(QStringLiteral("gone")) + QStringLiteral("/*.zip")).isEmpty());
    QVERIFY(!listing.error().isEmpty());
}

void TestFileListing::rootPatternWithDoubleSeparator() {
    QTemporaryDir dir;
    touch(dir.filePath(QStringLiteral("one.zip")));
    FileListing listing;
    // A folder path that already ends in a separator, as a root folder does.
    QCOMPARE(listAll(listing, dir.path() + QStringLiteral("//*.zip")), QStringList{"one.zip"});
}

void TestFileListing::filesAddedDuringTheRunAreNotListed() {
    QTemporaryDir dir;
    touch(dir.filePath(QStringLiteral("first.zip")));
    FileListing listing;
    QCOMPARE(listing.first(dir.path() + QStringLiteral("/*.zip")), QStringLiteral("first.zip"));
    // An archive extracted into its own folder may bring more archives.
    touch(dir.filePath(QStringLiteral("inner.zip")));
    QVERIFY(listing.next().isEmpty());
}

// The listing yields names in the order a user reads them; each row is
// written to the folder in another order than it must come out in.
void TestFileListing::nameOrder_data() {
    QTest::addColumn<QStringList>("expected");
    QTest::newRow("numbers as numbers") << QStringList{"a2.zip", "a10.zip", "a100.zip"};
    QTest::newRow("letter case ignored") << QStringList{"apple.zip", "Banana.zip", "cherry.zip", "DATE.zip"};
    QTest::newRow("numbers inside names")
        << QStringList{"scan 1 part2.zip", "scan 1 part10.zip", "scan 2 part1.zip", "scan 10 part1.zip"};
    QTest::newRow("split parts") << QStringList{"photos.part1.zip", "photos.part2.zip", "photos.part9.zip",
                                                "photos.part10.zip", "photos.part11.zip"};
    QTest::newRow("leading zeros") << QStringList{"v0.zip", "v001.zip", "v1.zip", "v02.zip", "v3.zip"};
    QTest::newRow("huge numbers") << QStringList{"n99999999999999999999.zip", "n100000000000000000000.zip"};
    QTest::newRow("other characters in character order") << QStringList{"a b.zip", "a.zip", "ab.zip", "abc.zip"};
    QTest::newRow("digits before letters") << QStringList{"1.zip", "9.zip", "10.zip", "a.zip", "z.zip"};
    QTest::newRow("case twins in one fixed order") << QStringList{"README.zip", "readme.zip"};
    QTest::newRow("beyond ASCII") << QStringList{"\u00e9t\u00e92.zip", "\u00c9T\u00c910.zip"};
}

void TestFileListing::nameOrder() {
    QFETCH(QStringList, expected);
    QTemporaryDir dir;
    // Reversed, then the first moved to the middle: no order the folder could keep by chance.
    QStringList written(expected.rbegin(), expected.rend());
    written.move(0, written.size() / 2);
    for (const QString &name : written)
        touch(dir.filePath(name));
    FileListing listing;
    QCOMPARE(listAll(listing, dir.path() + QStringLiteral("/*.zip")), expected);
    for (qsizetype i = 0; i + 1 < expected.size(); ++i) {
        QVERIFY2(nameOrderLess(expected[i], expected[i + 1]), qPrintable(expected[i] + " < " + expected[i + 1]));
        QVERIFY2(!nameOrderLess(expected[i + 1], expected[i]), qPrintable(expected[i + 1] + " !< " + expected[i]));
    }
}

QTEST_GUILESS_MAIN(TestFileListing)
#include "tst_filelisting.moc"
