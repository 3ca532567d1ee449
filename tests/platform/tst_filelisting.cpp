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

QTEST_GUILESS_MAIN(TestFileListing)
#include "tst_filelisting.moc"
