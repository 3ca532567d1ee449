// What the system around an archive may throw at a run: archives that are
// not regular files, process limits, a destination swapped between
// archives, folders stored without the owner's rights, and tails of many
// end records. Each is a failure with a reason, or no failure at all; never
// a hang, a death or a file in the wrong place.
#include "engine/support.h"
#include "engine/zipforge.h"

#include <QDir>
#include <QFileInfo>
#include <QTest>

#include <sys/stat.h>
#include <unistd.h>

using namespace quarrix::archive;
using support::Sandbox;

namespace {

forge::Entry file(const QByteArray &name, const QByteArray &data) { return forge::unixFile(name, data); }

mode_t modeOf(const QString &path) {
    struct stat st {};
    ::lstat(QFile::encodeName(path).constData(), &st);
    return st.st_mode & 07777;
}

} // namespace

class LimitsTest : public QObject {
    Q_OBJECT

private slots:
    // A FIFO, a device or a socket named like an archive: refused at once.
    void notRegularFiles_data() {
        QTest::addColumn<QString>("kind");
        QTest::newRow("FIFO") << "fifo";
        QTest::newRow("a link to a device") << "device";
        QTest::newRow("a folder") << "folder";
    }

    void notRegularFiles() {
        QFETCH(QString, kind);
        Sandbox box;
        const QByteArray path = QFile::encodeName(box.archive());
        if (kind == "fifo")
            QCOMPARE(::mkfifo(path.constData(), 0600), 0);
        else if (kind == "device")
            QCOMPARE(::symlink("/dev/zero", path.constData()), 0);
        else
            QVERIFY(QDir().mkpath(box.archive()));
        const Outcome o = support::extract(box.archive(), box.dest);
        QVERIFY(!o.ok);
        QCOMPARE(QString::fromStdString(o.reason), QString("not a regular file"));
        QCOMPARE(QDir(box.dest).entryList(QDir::AllEntries | QDir::NoDotAndDotDot), QStringList());
    }

    // Process limits, in a child made by prlimit: a file-size limit fails
    // the file with the system's reason; few descriptors slow the run, they
    // do not fail it.
    // Entries over 4 MiB are written from a thread of their own: its last
    // buffers failing must fail the entry too, not leave it short.
    void processLimits_data() {
        QTest::addColumn<QString>("limit");
        QTest::addColumn<int>("folders");
        QTest::addColumn<int>("bigSize");
        QTest::addColumn<int>("method");
        QTest::addColumn<int>("declared"); // the size its headers give; 0: its own
        QTest::addColumn<QString>("threads");
        QTest::addColumn<int>("code");
        QTest::addColumn<QString>("output");
        QTest::newRow("file size") << "--fsize=1000000" << 1 << 2000000 << 0 << 0 << "2" << 1 << "File too large";
        const int big = 10 << 20;
        const QString justBelow = "--fsize=" + QString::number(big - (64 << 10));
        QTest::newRow("file size just below a large stored entry")
            << justBelow << 1 << big << 0 << 0 << "2" << 1 << "File too large";
        QTest::newRow("file size just below a large deflated entry")
            << justBelow << 1 << big << 8 << 0 << "2" << 1 << "File too large";
        QTest::newRow("file size a byte below a large deflated entry")
            << "--fsize=" + QString::number(big - 1) << 1 << big << 8 << 0 << "2" << 1 << "File too large";
        // Inflated on four threads, each writing its own chunk: none may
        // write past the declared size, so the limit just above it is never
        // met and the reason is the lie.
        const int declared = 60 << 20;
        QTest::newRow("a deflated entry larger than declared, on threads")
            << "--fsize=" + QString::number(declared + (512 << 10)) << 1 << (80 << 20) << 8 << declared << "4" << 1
            << "more data than declared";
        QTest::newRow("64 descriptors, 300 folders") << "--nofile=64" << 300 << 2000000 << 0 << 0 << "2" << 0 << "";
    }

    void processLimits() {
        QFETCH(QString, limit);
        QFETCH(int, folders);
        QFETCH(int, bigSize);
        QFETCH(int, method);
        QFETCH(int, declared);
        QFETCH(QString, threads);
        QFETCH(int, code);
        QFETCH(QString, output);
        if (!support::haveTool("prlimit"))
            QSKIP("prlimit is not installed");
        QList<forge::Entry> entries;
        for (int i = 0; i < folders; ++i)
            entries << file("d" + QByteArray::number(i) + "/f.txt", "in folder " + QByteArray::number(i));
        // Text and noise in turns: too little compresses away for a stream of
        // this size to be small (parallel inflate takes 32 MiB of it up).
        QByteArray data;
        for (int i = 0; data.size() < bigSize; ++i)
            data += i % 2 ? support::seededNoise(1 << 20, quint32(i)) : support::seededText(1 << 20, i);
        data.truncate(bigSize);
        forge::Entry big = file("big.bin", data);
        big.method = quint16(method);
        if (declared)
            big.declaredSize = quint64(declared);
        entries << big;
        Sandbox box;
        QVERIFY(support::writeFile(box.archive(), forge::build(entries)));
        box.remember();
        const support::Run r =
            support::run("prlimit", {limit, "--", support::driver(), "-j", threads, "-d", box.dest, box.archive()});
        QCOMPARE(r.code, code);
        QVERIFY2(QString::fromUtf8(r.err).contains(output), r.err.constData());
        if (declared)
            QVERIFY2(!r.err.contains("File too large"), r.err.constData());
        for (int i = 0; i < folders; ++i)
            QCOMPARE(support::readFile(box.dest + QString("/d%1/f.txt").arg(i)), "in folder " + QByteArray::number(i));
        if (code == 0)
            QCOMPARE(QFileInfo(box.dest + "/big.bin").size(), bigSize);
        else
            QVERIFY(!QFileInfo::exists(box.dest + "/big.bin"));
        QVERIFY(box.clean());
    }

    // The run's destination is held open: an archive after the folder's path
    // was taken by a link still goes into the folder the run began with.
    void destinationSwappedBetweenArchives() {
        Sandbox box;
        std::string error;
        const std::shared_ptr<const HeldFolder> held = HeldFolder::open(box.dest.toStdString(), error);
        QVERIFY(held);
        Options options;
        options.heldDestination = held;
        QVERIFY(support::writeFile(box.archive(), forge::build({file("first.txt", "1")})));
        QVERIFY(support::extract(box.archive(), box.dest, options).ok);

        const QString moved = box.dir.filePath("dest-moved");
        QVERIFY(QDir().rename(box.dest, moved));
        QCOMPARE(::symlink(QFile::encodeName(box.outside).constData(), QFile::encodeName(box.dest).constData()), 0);
        box.remember();
        QVERIFY(support::writeFile(box.archive(), forge::build({file("second.txt", "2")})));
        const Outcome o = support::extract(box.archive(), box.dest, options);
        QVERIFY2(o.ok, qPrintable(support::describe(o)));
        QCOMPARE(support::readFile(moved + "/second.txt"), QByteArray("2"));
        QVERIFY(!QFileInfo::exists(box.outside + "/second.txt"));
    }

    // Folders stored without the owner's rights keep them, so that the user
    // can empty and remove what was extracted; the other bits as stored.
    void foldersKeepTheOwnersRights_data() {
        QTest::addColumn<quint32>("stored");
        QTest::addColumn<quint32>("expected");
        QTest::newRow("000") << quint32(0) << quint32(0700);
        QTest::newRow("0555") << quint32(0555) << quint32(0755);
        QTest::newRow("0750") << quint32(0750) << quint32(0750);
    }

    void foldersKeepTheOwnersRights() {
        QFETCH(quint32, stored);
        QFETCH(quint32, expected);
        const mode_t mask = ::umask(022);
        Sandbox box;
        const Outcome o = box.extract(
            forge::build({forge::unixFile("locked/", {}, 040000 | stored), file("locked/inside.txt", "in")}));
        ::umask(mask);
        QVERIFY2(o.ok, qPrintable(support::describe(o)));
        QCOMPARE(quint32(modeOf(box.dest + "/locked")), expected & ~quint32(022));
        QVERIFY(QFile::remove(box.dest + "/locked/inside.txt"));
        QVERIFY(QDir(box.dest).rmdir("locked"));
    }

    // Thousands of copies of a valid end record after the archive: read as
    // any data after the end, at once.
    void manyEndRecords() {
        const QByteArray archive = forge::build({file("a.txt", "a"), file("b/c.txt", "c")});
        const QByteArray endRecord = archive.right(22);
        forge::Options options;
        options.suffix = endRecord.repeated(5000);
        Sandbox box;
        const Outcome o = box.extract(forge::build({file("a.txt", "a"), file("b/c.txt", "c")}, options));
        QVERIFY2(o.ok, qPrintable(support::describe(o)));
        QCOMPARE(support::readFile(box.dest + "/b/c.txt"), QByteArray("c"));
    }

    // A 32-bit size holding the zip64 marker with no zip64 field, which taken
    // as it stands reaches past the archive: the reason says what is missing.
    void markerWithoutItsZip64Field() {
        forge::Entry e = file("big.bin", "x");
        e.declaredSize = 0xffffffffu;
        e.compSize = 0xffffffffu;
        Sandbox box;
        const Outcome o = box.extract(forge::build({file("ok.txt", "ok"), e}));
        QVERIFY(!o.ok);
        QCOMPARE(QString::fromStdString(o.reason), QString("damaged archive: ZIP64 field missing"));
        QCOMPARE(support::readFile(box.dest + "/ok.txt"), QByteArray("ok"));
        QVERIFY(box.clean());
    }
};

QTEST_GUILESS_MAIN(LimitsTest)
#include "tst_limits.moc"
