// Archives as real tools write them, and every method the engine decodes.
#include "engine/support.h"
#include "engine/zipforge.h"

#include <QDateTime>
#include <QDir>
#include <QTemporaryDir>
#include <QTest>
#include <QTimeZone>

#include <sys/stat.h>

using namespace quarrix::archive;
using support::Tree;

namespace {

const char *kPythonWriter = R"(
import os, sys, zipfile
out, method = sys.argv[1], int(sys.argv[2])
with zipfile.ZipFile(out, 'w', method) as z:
    for root, dirs, files in os.walk('.'):
        dirs.sort()
        for d in dirs: z.write(os.path.join(root, d))
        for f in sorted(files): z.write(os.path.join(root, f))
)";

QByteArray pseudoText(qsizetype size) {
    QByteArray out;
    out.reserve(size + 64);
    for (quint32 i = 0; out.size() < size; ++i)
        out += "record " + QByteArray::number(i * 2654435761u % 100000) + ";";
    out.truncate(size);
    return out;
}

} // namespace

class FormatsTest : public QObject {
    Q_OBJECT

    QTemporaryDir tmp_;
    QString src_;
    int archiveCount_ = 0;

    QString newPath(const QString &suffix = ".zip") {
        return tmp_.filePath(QString("a%1%2").arg(++archiveCount_).arg(suffix));
    }
    QString newDest() {
        const QString d = tmp_.filePath(QString("out%1").arg(++archiveCount_));
        QDir().mkpath(d);
        return d;
    }
    Tree sample(bool modes, bool times) const { return support::snapshot(src_, {modes, times, times, false}); }

private slots:
    void initTestCase() {
        // A zone away from UTC, so that DOS (local) times are really converted.
        qputenv("TZ", "QRX-05:30");
        tzset();
        QVERIFY(tmp_.isValid());
        src_ = tmp_.filePath("src");
        support::makeSampleTree(src_, false);
    }

    void producers_data() {
        QTest::addColumn<QString>("tool");
        QTest::addColumn<QString>("command"); // run in the sample tree, writes "$OUT"
        QTest::addColumn<int>("method");      // of docs/text.txt
        QTest::addColumn<bool>("modes");      // the producer stores Unix modes
        QTest::addColumn<bool>("times");

        const QString py = QString("python3 -c \"%1\" \"$OUT\" ").arg(QString(kPythonWriter).replace('"', "\\\""));
        QTest::newRow("zip store") << "zip"
                                   << "zip -q -r -0 \"$OUT\" ." << 0 << true << true;
        QTest::newRow("zip deflate") << "zip"
                                     << "zip -q -r -9 \"$OUT\" ." << 8 << true << true;
        QTest::newRow("zip zip64") << "zip"
                                   << "zip -q -r -fz \"$OUT\" ." << 8 << true << true;
        QTest::newRow("zip streamed, data descriptors") << "zip"
                                                        << "zip -q -r - . | cat > \"$OUT\"" << 8 << true << true;
        QTest::newRow("7z deflate") << "7z"
                                    << "7z a -tzip -mm=Deflate \"$OUT\" . >/dev/null" << 8 << true << true;
        QTest::newRow("7z bzip2") << "7z"
                                  << "7z a -tzip -mm=BZip2 \"$OUT\" . >/dev/null" << 12 << true << true;
        // 7-Zip's LZMA has no end marker, Python's has one.
        QTest::newRow("7z lzma") << "7z"
                                 << "7z a -tzip -mm=LZMA \"$OUT\" . >/dev/null" << 14 << true << true;
        QTest::newRow("bsdtar") << "bsdtar"
                                << "bsdtar --format zip -cf \"$OUT\" ." << 8 << true << true;
        QTest::newRow("python stored") << "python3" << py + "0" << 0 << true << true;
        QTest::newRow("python deflate") << "python3" << py + "8" << 8 << true << true;
        QTest::newRow("python bzip2") << "python3" << py + "12" << 12 << true << true;
        QTest::newRow("python lzma") << "python3" << py + "14" << 14 << true << true;
        QTest::newRow("jar") << "jar"
                             << "jar cfM \"$OUT\" ." << 8 << false << true;
    }

    void producers() {
        QFETCH(QString, tool);
        QFETCH(QString, command);
        QFETCH(int, method);
        QFETCH(bool, modes);
        QFETCH(bool, times);
        if (!support::haveTool(tool))
            QSKIP(qPrintable(tool + " is not installed"));
        const QString archive = newPath();
        QVERIFY(support::shell("OUT='" + archive + "'; " + command, src_));
        const auto methods = support::methods(archive);
        QVERIFY2(methods.contains("docs/text.txt") || methods.contains("./docs/text.txt"),
                 qPrintable(QStringList(methods.keys()).join(',')));
        QCOMPARE(methods.value("docs/text.txt", methods.value("./docs/text.txt")), method);

        const QString dest = newDest();
        const Outcome o = support::extract(archive, dest);
        QVERIFY2(o.ok, qPrintable(support::describe(o)));
        const QString d = support::diff(sample(modes, times), support::snapshot(dest, {modes, times, times, false}));
        QVERIFY2(d.isEmpty(), qPrintable(d));
    }

    void methods_data() {
        QTest::addColumn<int>("method");
        QTest::addColumn<QByteArray>("data");
        const QList<QPair<int, const char *>> methods = {{0, "stored"}, {8, "deflate"}, {12, "bzip2"},
                                                         {14, "LZMA"},  {93, "zstd"},   {95, "xz"}};
        const QByteArray multiChunk = pseudoText(3 << 20); // several read and write blocks
        for (const auto &[m, name] : methods) {
            QTest::addRow("%s empty", name) << m << QByteArray();
            QTest::addRow("%s small", name) << m << QByteArray("hello, world\n");
            QTest::addRow("%s 3 MiB", name) << m << multiChunk;
        }
        // Past the bound for one-shot inflating: goes through the streaming inflater.
        QTest::newRow("deflate 20 MiB, streamed") << 8 << pseudoText(20 << 20);
    }

    void methods() {
        QFETCH(int, method);
        QFETCH(QByteArray, data);
        forge::Entry e = forge::unixFile("f.bin", data);
        e.method = static_cast<quint16>(method);
        const QString archive = newPath();
        QVERIFY(support::writeFile(archive, forge::build({e, forge::unixFile("after.txt", "after")})));
        const QString dest = newDest();
        const Outcome o = support::extract(archive, dest);
        QVERIFY2(o.ok, qPrintable(support::describe(o)));
        QCOMPARE(o.entriesExtracted, 2u);
        QVERIFY(support::readFile(dest + "/f.bin") == data);
        QCOMPARE(support::readFile(dest + "/after.txt"), QByteArray("after"));
    }

    void layouts_data() {
        QTest::addColumn<QString>("make"); // shell: $BASE is a zip of the sample tree, write $OUT
        QTest::newRow("comment") << "cp \"$BASE\" \"$OUT\" && echo 'a comment' | zip -q -z \"$OUT\"";
        QTest::newRow("stub, offsets adjusted")
            << "(head -c 5000 /dev/urandom; cat \"$BASE\") > \"$OUT\" && zip -q -A \"$OUT\"";
        QTest::newRow("stub, offsets not adjusted") << "(head -c 5000 /dev/urandom; cat \"$BASE\") > \"$OUT\"";
        QTest::newRow("stub, zip64, offsets not adjusted") << "rm -f z64.zip && zip -q -r -fz z64.zip . && (head -c "
                                                              "7000 /dev/urandom; cat z64.zip) > \"$OUT\"; rm z64.zip";
        QTest::newRow("data appended") << "(cat \"$BASE\"; echo trailing junk) > \"$OUT\"";
        QTest::newRow("much data appended") << "(cat \"$BASE\"; head -c 200000 /dev/urandom) > \"$OUT\"";
        QTest::newRow("stub and data appended")
            << "(head -c 3000 /dev/urandom; cat \"$BASE\"; head -c 100 /dev/urandom) > \"$OUT\"";
    }

    void layouts() {
        QFETCH(QString, make);
        if (!support::haveTool("zip"))
            QSKIP("zip is not installed");
        const QString base = tmp_.filePath("base.zip");
        if (!QFile::exists(base))
            QVERIFY(support::shell("zip -q -r '" + base + "' .", src_));
        const QString archive = newPath();
        QVERIFY(support::shell("BASE='" + base + "'; OUT='" + archive + "'; " + make, src_));
        const QString dest = newDest();
        const Outcome o = support::extract(archive, dest);
        QVERIFY2(o.ok, qPrintable(support::describe(o)));
        const QString d = support::diff(sample(true, true), support::snapshot(dest));
        QVERIFY2(d.isEmpty(), qPrintable(d));
    }

    void zipFromStandardInput() {
        if (!support::haveTool("zip"))
            QSKIP("zip is not installed");
        const QString archive = newPath();
        QVERIFY(support::shell("cat docs/text.txt | zip -q - - > '" + archive + "'", src_));
        const QString dest = newDest();
        const Outcome o = support::extract(archive, dest);
        QVERIFY2(o.ok, qPrintable(support::describe(o)));
        QCOMPARE(support::readFile(dest + "/-"), support::readFile(src_ + "/docs/text.txt"));
    }

    void unsupportedMethods_data() {
        QTest::addColumn<int>("method");
        QTest::addColumn<QString>("reason");
        QTest::newRow("WavPack") << 97 << "unsupported compression method 97 (WavPack)";
        QTest::newRow("Reduce") << 3 << "unsupported compression method 3 (Reduce)";
        QTest::newRow("DCL Implode") << 10 << "unsupported compression method 10 (PKWARE DCL Implode)";
        QTest::newRow("unknown") << 77 << "unsupported compression method 77";
    }

    void unsupportedMethods() {
        QFETCH(int, method);
        QFETCH(QString, reason);
        forge::Entry e = forge::unixFile("packed.bin", "whatever it holds");
        e.method = static_cast<quint16>(method);
        e.raw = QByteArray("\x01\x02\x03\x04", 4);
        const QString archive = newPath();
        QVERIFY(support::writeFile(archive, forge::build({e, forge::unixFile("plain.txt", "plain")})));
        const QString dest = newDest();
        const Outcome o = support::extract(archive, dest);
        QVERIFY(!o.ok);
        QCOMPARE(o.kind, FailureKind::UnsupportedMethod);
        QCOMPARE(QString::fromStdString(o.reason), reason);
        QCOMPARE(o.entriesNotExtracted, 1u);
        QCOMPARE(o.problems.size(), 1u);
        QCOMPARE(o.problems[0].name, std::string("packed.bin"));
        QVERIFY(!QFile::exists(dest + "/packed.bin"));
        QCOMPARE(support::readFile(dest + "/plain.txt"), QByteArray("plain"));
    }

    // Encrypted archives as the everyday tools make them: refused with a
    // reason that says so, nothing written.
    void encryptedFromTools_data() {
        QTest::addColumn<QString>("tool");
        QTest::addColumn<QString>("command"); // run in the sample tree, writes "$OUT"
        QTest::addColumn<QString>("reason");
        QTest::newRow("zip -P") << "zip"
                                << "zip -q -P secret \"$OUT\" readme.txt"
                                << "encrypted (password needed)";
        QTest::newRow("7z ZipCrypto") << "7z"
                                      << "7z a -tzip -psecret \"$OUT\" readme.txt >/dev/null"
                                      << "encrypted (password needed)";
        QTest::newRow("7z AES-256") << "7z"
                                    << "7z a -tzip -psecret -mem=AES256 \"$OUT\" readme.txt >/dev/null"
                                    << "encrypted with AES (password needed)";
    }

    void encryptedFromTools() {
        QFETCH(QString, tool);
        QFETCH(QString, command);
        QFETCH(QString, reason);
        if (!support::haveTool(tool))
            QSKIP("the tool is not installed");
        const QString archive = newPath();
        QVERIFY(support::shell("OUT='" + archive + "'; " + command, src_));
        const QString dest = newDest();
        const Outcome o = support::extract(archive, dest);
        QVERIFY(!o.ok);
        QCOMPARE(o.kind, FailureKind::Encrypted);
        QCOMPARE(QString::fromStdString(o.reason), reason);
        QCOMPARE(QDir(dest).entryList(QDir::AllEntries | QDir::NoDotAndDotDot | QDir::Hidden), QStringList());
    }

    // Info-ZIP stores a time after 2038 in its 32-bit extended timestamp
    // as the unsigned value it wraps to.
    void timesAfter2038() {
        if (!support::haveTool("zip"))
            QSKIP("zip is not installed");
        const QString src = tmp_.filePath("future");
        const qint64 in2040 = QDateTime(QDate(2040, 6, 1), QTime(12, 0), QTimeZone::utc()).toSecsSinceEpoch();
        support::writeFile(src + "/later.txt", "from the future");
        support::setMtime(src + "/later.txt", in2040);
        const QString archive = newPath();
        QVERIFY(support::shell("zip -q \"" + archive + "\" later.txt", src));
        const QString dest = newDest();
        const Outcome o = support::extract(archive, dest);
        QVERIFY2(o.ok, qPrintable(support::describe(o)));
        struct stat st {};
        QCOMPARE(::stat(QFile::encodeName(dest + "/later.txt").constData(), &st), 0);
        QCOMPARE(qint64(st.st_mtim.tv_sec), in2040);
    }

    void deflate64From7z() {
        if (!support::haveTool("7z"))
            QSKIP("7z is not installed");
        const QString archive = newPath();
        QVERIFY(support::shell("7z a -tzip -mm=Deflate64 '" + archive + "' docs/text.txt >/dev/null", src_));
        QCOMPARE(support::methods(archive).value("docs/text.txt"), 9);
        const QString dest = newDest();
        const Outcome o = support::extract(archive, dest);
        QVERIFY2(o.ok, qPrintable(support::describe(o)));
        QCOMPARE(support::readFile(dest + "/docs/text.txt"), support::readFile(src_ + "/docs/text.txt"));
    }

    // What Windows' own "compressed folder" writes: OEM (CP437) names without
    // the UTF-8 flag, DOS times, FAT attributes and no Unix modes.
    void windowsCompressor() {
        auto entry = [](const QByteArray &name, const QByteArray &data, quint32 attributes) {
            forge::Entry e;
            e.name = name;
            e.data = data;
            e.method = data.isEmpty() ? 0 : 8;
            e.host = forge::kHostDos;
            e.externalAttributes = attributes;
            e.dosTime = 15 << 11 | 30 << 5 | 21; // 15:30:42
            e.dosDate = (2024 - 1980) << 9 | 3 << 5 | 10;
            return e;
        };
        const QByteArray text = pseudoText(10000);
        const QString archive = newPath();
        QVERIFY(support::writeFile(archive,
                                   forge::build({
                                       entry("Dossier/", {}, 0x10),
                                       entry("Dossier/R\x82sum\x82.txt", text, 0x20),
                                       entry("\x9a"
                                             "ber.txt",
                                             "x", 0x21),
                                   })));
        const QString dest = newDest();
        const Outcome o = support::extract(archive, dest);
        QVERIFY2(o.ok, qPrintable(support::describe(o)));

        const mode_t mask = ::umask(022);
        ::umask(mask);
        const qint64 expectedTime = QDateTime(QDate(2024, 3, 10), QTime(15, 30, 42)).toSecsSinceEpoch();
        const QString resume = dest + QString::fromUtf8("/Dossier/Résumé.txt");
        QCOMPARE(support::readFile(resume), text);
        struct stat st {};
        QCOMPARE(::stat(QFile::encodeName(resume).constData(), &st), 0);
        QCOMPARE(st.st_mtim.tv_sec, expectedTime);
        QCOMPARE(st.st_mode & 07777, 0666u & ~mask);
        QVERIFY(QFile::exists(dest + QString::fromUtf8("/Über.txt")));
        QCOMPARE(o.codePage, std::string("CP437"));
        QCOMPARE(::stat(QFile::encodeName(dest + "/Dossier").constData(), &st), 0);
        QCOMPARE(st.st_mtim.tv_sec, expectedTime);
    }

    void javaJar() {
        if (!support::haveTool("jar"))
            QSKIP("jar (a JDK) is not on PATH");
        const QString archive = newPath(".jar");
        QVERIFY(support::shell("jar cf '" + archive + "' .", src_));
        const QString dest = newDest();
        const Outcome o = support::extract(archive, dest);
        QVERIFY2(o.ok, qPrintable(support::describe(o)));
        QVERIFY(QFile::exists(dest + "/META-INF/MANIFEST.MF"));
        QCOMPARE(support::readFile(dest + "/docs/deeper/noise.bin"),
                 support::readFile(src_ + "/docs/deeper/noise.bin"));
    }
};

QTEST_GUILESS_MAIN(FormatsTest)
#include "tst_formats.moc"
