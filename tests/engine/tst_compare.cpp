// quarrix-extract against Info-ZIP unzip on archives of several tools:
// the same files, bytes, folders, links, modes and times. And the driver's
// exit codes.
#include "engine/support.h"
#include "engine/zipforge.h"

#include <QDir>
#include <QTemporaryDir>
#include <QTest>

namespace {

const char *kPythonWriter = R"(
import os, sys, zipfile
with zipfile.ZipFile(sys.argv[1], 'w', zipfile.ZIP_DEFLATED) as z:
    for root, dirs, files in os.walk('.'):
        dirs.sort()
        for d in dirs: z.write(os.path.join(root, d))
        for f in sorted(files): z.write(os.path.join(root, f))
)";

} // namespace

class CompareTest : public QObject {
    Q_OBJECT

    QTemporaryDir tmp_;
    QString src_;
    int count_ = 0;

private slots:
    void initTestCase() {
        QVERIFY(tmp_.isValid());
        QVERIFY2(QFile::exists(support::driver()), qPrintable(support::driver()));
        src_ = tmp_.filePath("src");
        support::makeSampleTree(src_, true);
    }

    void sameAsUnzip_data() {
        QTest::addColumn<QString>("tool");
        QTest::addColumn<QString>("command");
        QTest::addColumn<int>("threads");
        QTest::newRow("zip") << "zip"
                             << "zip -q -r -y \"$OUT\" ." << 0;
        QTest::newRow("zip, one thread") << "zip"
                                         << "zip -q -r -y \"$OUT\" ." << 1;
        QTest::newRow("zip, eight threads") << "zip"
                                            << "zip -q -r -y \"$OUT\" ." << 8;
        QTest::newRow("7z") << "7z"
                            << "7z a -tzip -snl \"$OUT\" . >/dev/null" << 0;
        QTest::newRow("bsdtar") << "bsdtar"
                                << "bsdtar --format zip -cf \"$OUT\" ." << 0;
        QTest::newRow("python")
            << "python3" << QString("python3 -c \"%1\" \"$OUT\"").arg(QString(kPythonWriter).replace('"', "\\\"")) << 0;
    }

    void sameAsUnzip() {
        QFETCH(QString, tool);
        QFETCH(QString, command);
        QFETCH(int, threads);
        if (!support::haveTool("unzip"))
            QSKIP("unzip is not installed");
        if (!support::haveTool(tool))
            QSKIP(qPrintable(tool + " is not installed"));
        const QString archive = tmp_.filePath(QString("a%1.zip").arg(++count_));
        QVERIFY(support::shell("OUT='" + archive + "'; " + command, src_));
        const QString ours = tmp_.filePath(QString("ours%1").arg(count_));
        const QString theirs = tmp_.filePath(QString("theirs%1").arg(count_));
        QDir().mkpath(ours);
        QDir().mkpath(theirs);

        const support::Run r = support::run(support::driver(), {"-j", QString::number(threads), "-d", ours, archive});
        QVERIFY2(r.code == 0, r.err.constData());
        QVERIFY(support::run("unzip", {"-q", "-o", archive, "-d", theirs}).code == 0);

        const support::Tree expected = support::snapshot(theirs);
        QVERIFY(expected.size() > 5);
        const QString d = support::diff(expected, support::snapshot(ours));
        QVERIFY2(d.isEmpty(), qPrintable(d));
    }

    void exitCodes_data() {
        QTest::addColumn<QStringList>("args"); // GOOD, OTHER, BAD, DAMAGED, CUT, DEST, NODIR stand for paths
        QTest::addColumn<int>("code");
        QTest::addColumn<QString>("stderr"); // a part of it; empty: none at all

        QTest::newRow("one archive") << QStringList{"-d", "DEST", "GOOD"} << 0 << "";
        QTest::newRow("two archives, two threads") << QStringList{"-j", "2", "-d", "DEST", "GOOD", "OTHER"} << 0 << "";
        QTest::newRow("one of two fails")
            << QStringList{"-d", "DEST", "BAD", "GOOD"} << 1 << "BAD: failed: not a ZIP archive";
        QTest::newRow("damaged") << QStringList{"-d", "DEST", "DAMAGED"} << 1
                                 << "DAMAGED: failed: cut short: 0 of at least 1 entries saved";
        QTest::newRow("cut short, one saved")
            << QStringList{"-d", "DEST", "CUT"} << 1 << "CUT: failed: cut short: 1 of at least 2 entries saved";
        QTest::newRow("no arguments") << QStringList{} << 2 << "usage: quarrix-extract";
        QTest::newRow("no destination") << QStringList{"GOOD"} << 2 << "usage:";
        QTest::newRow("no archive") << QStringList{"-d", "DEST"} << 2 << "usage:";
        QTest::newRow("bad thread count") << QStringList{"-j", "many", "-d", "DEST", "GOOD"} << 2 << "usage:";
        QTest::newRow("unknown option") << QStringList{"-x", "-d", "DEST", "GOOD"} << 2 << "usage:";
        QTest::newRow("destination missing") << QStringList{"-d", "NODIR", "GOOD"} << 2 << "NODIR";
    }

    void exitCodes() {
        QFETCH(QStringList, args);
        QFETCH(int, code);
        QFETCH(QString, stderr);
        QTemporaryDir dir;
        QMap<QString, QString> paths{{"GOOD", dir.filePath("good.zip")}, {"OTHER", dir.filePath("other.zip")},
                                     {"BAD", dir.filePath("bad.zip")},   {"DAMAGED", dir.filePath("damaged.zip")},
                                     {"DEST", dir.filePath("dest")},     {"NODIR", dir.filePath("nodir")},
                                     {"CUT", dir.filePath("cut.zip")}};
        QDir().mkpath(paths["DEST"]);
        support::writeFile(paths["GOOD"], forge::build({forge::unixFile("good.txt", "g")}));
        support::writeFile(paths["OTHER"], forge::build({forge::unixFile("other.txt", "o")}));
        support::writeFile(paths["BAD"], "plain text, not an archive\n");
        const QByteArray good = forge::build({forge::unixFile("d.txt", QByteArray(5000, 'd'))});
        support::writeFile(paths["DAMAGED"], good.left(good.size() / 2));
        const QByteArray two =
            forge::build({forge::unixFile("good.txt", "g"), forge::unixFile("e.txt", QByteArray(5000, 'e'))});
        support::writeFile(paths["CUT"], two.left(two.size() / 2));
        for (QString &a : args)
            a = paths.value(a, a);
        QString expectedErr = stderr;
        for (auto it = paths.begin(); it != paths.end(); ++it)
            expectedErr.replace(it.key(), it.value());

        const support::Run r = support::run(support::driver(), args);
        QCOMPARE(r.code, code);
        if (expectedErr.isEmpty())
            QVERIFY2(r.err.isEmpty(), r.err.constData());
        else
            QVERIFY2(QString::fromUtf8(r.err).contains(expectedErr), r.err.constData());
        if ((args.contains(paths["GOOD"]) || args.contains(paths["CUT"])) && code != 2)
            QCOMPARE(support::readFile(paths["DEST"] + "/good.txt"), QByteArray("g"));
    }
};

QTEST_GUILESS_MAIN(CompareTest)
#include "tst_compare.moc"
