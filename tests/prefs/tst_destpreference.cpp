// Pref.dat: the reading rule, the exact bytes, and stores that fail.
#include "prefs/destpreference.h"

#include <QFile>
#include <QTemporaryDir>
#include <QtTest>

#include "common/readonlyfolder.h"

using namespace quarrix;

class TestDestPreference : public QObject {
    Q_OBJECT
private slots:
    void readingRule_data();
    void readingRule();
    void roundTrip_data();
    void roundTrip();
    void exactBytes();
    void secondStoreLeavesOnlySecond();
    void failedStoreKeepsEarlierContent();
    void missingFileHasNoValue();
};

void TestDestPreference::readingRule_data() {
    QTest::addColumn<QByteArray>("content");
    QTest::addColumn<bool>("hasValue");
    QTest::addColumn<QString>("value");

    QTest::newRow("empty file") << QByteArray() << false << QString();
    QTest::newRow("quoted") << QByteArray("\"/tmp/a\"\r\n") << true << "/tmp/a";
    QTest::newRow("quoted, comma and blanks inside")
        << QByteArray("\"/srv/My Files, Old\"\r\n") << true << "/srv/My Files, Old";
    QTest::newRow("leading blanks") << QByteArray("   \"/x\"\r\n") << true << "/x";
    QTest::newRow("unquoted up to comma") << QByteArray("/a,b\r\n/c\r\n") << true << "/a";
    QTest::newRow("unquoted to end of line") << QByteArray("/a b\n") << true << "/a b";
    QTest::newRow("only the first line") << QByteArray("\"/first\"\r\n\"/second\"\r\n") << true << "/first";
    QTest::newRow("empty quoted field") << QByteArray("\"\"\r\n") << true << "";
    QTest::newRow("empty first line") << QByteArray("\r\n\"/x\"\r\n") << true << "";
    QTest::newRow("no closing quote") << QByteArray("\"/open") << true << "/open";
    QTest::newRow("no line end") << QByteArray("\"/x\"") << true << "/x";
    QTest::newRow("drive-letter path") << QByteArray("\x22\x43\x3A\x5C\x54\x65\x6D\x70\x22\x0D\x0A") << true
                                       << "C:\\Temp";
}

void TestDestPreference::readingRule() {
    QFETCH(QByteArray, content);
    QFETCH(bool, hasValue);
    QFETCH(QString, value);
    const std::optional<QString> parsed = parseDestPreference(content);
    QCOMPARE(parsed.has_value(), hasValue);
    if (hasValue)
        QCOMPARE(*parsed, value);
}

void TestDestPreference::roundTrip_data() {
    QTest::addColumn<QString>("folder");
    QTest::newRow("plain") << "/home/user/unzipped";
    QTest::newRow("root keeps its separator") << "/";
    QTest::newRow("comma and blanks") << "/srv/My Files, Old";
    QTest::newRow("leading blank in a name") << "/srv/ lead";
    QTest::newRow("non-ASCII") << QString::fromUtf8("/home/zoë/Ünterlagen/日本");
}

void TestDestPreference::roundTrip() {
    QFETCH(QString, folder);
    QTemporaryDir dir;
    const QString file = dir.filePath(QStringLiteral("Pref.dat"));
    QString error;
    QVERIFY2(storeDestPreference(file, folder, &error), qPrintable(error));
    QCOMPARE(loadDestPreference(file), std::optional<QString>(folder));
}

void TestDestPreference::exactBytes() {
    QTemporaryDir dir;
    const QString file = dir.filePath(QStringLiteral("Pref.dat"));
    QVERIFY(storeDestPreference(file, QStringLiteral("/tmp")));
    QFile in(file);
    QVERIFY(in.open(QIODevice::ReadOnly));
    QCOMPARE(in.readAll(), QByteArray("\x22/tmp\x22\x0D\x0A"));
    QCOMPARE(encodeDestPreference(QString::fromUtf8("/é")), std::optional<QByteArray>("\"/\xC3\xA9\"\r\n"));
    // A lone surrogate cannot be put into the file: refused, not mangled.
    QVERIFY(!encodeDestPreference(QStringLiteral("/x") + QChar(0xD800)).has_value());
}

void TestDestPreference::secondStoreLeavesOnlySecond() {
    QTemporaryDir dir;
    const QString file = dir.filePath(QStringLiteral("Pref.dat"));
    QVERIFY(storeDestPreference(file, QStringLiteral("/a/much/longer/first/folder")));
    QVERIFY(storeDestPreference(file, QStringLiteral("/b")));
    QFile in(file);
    QVERIFY(in.open(QIODevice::ReadOnly));
    QCOMPARE(in.readAll(), QByteArray("\"/b\"\r\n"));
    // No temporary file is left beside it.
    QCOMPARE(QDir(dir.path()).entryList(QDir::Files | QDir::Hidden), QStringList{"Pref.dat"});
}

void TestDestPreference::failedStoreKeepsEarlierContent() {
    QTemporaryDir dir;
    const QString file = dir.filePath(QStringLiteral("Pref.dat"));
    QVERIFY(storeDestPreference(file, QStringLiteral("/earlier")));
    QVERIFY(test::withReadOnlyFolder(dir.path(), [&] {
        QString error;
        return !storeDestPreference(file, QStringLiteral("/later"), &error) && !error.isEmpty();
    }));
    QCOMPARE(loadDestPreference(file), std::optional<QString>(QStringLiteral("/earlier")));
    QCOMPARE(QDir(dir.path()).entryList(QDir::Files | QDir::Hidden), QStringList{"Pref.dat"});
}

void TestDestPreference::missingFileHasNoValue() {
    QTemporaryDir dir;
    QVERIFY(!loadDestPreference(dir.filePath(QStringLiteral("Pref.dat"))).has_value());
    QVERIFY(!loadDestPreference(dir.path()).has_value()); // a folder, not a file
}

QTEST_GUILESS_MAIN(TestDestPreference)
#include "tst_destpreference.moc"
