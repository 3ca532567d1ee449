// Faults while an archive is being written: the disk filling up, the
// destination made read-only or removed, the archive cut short or deleted,
// the process killed. Each ends the archive with the system's reason, never
// leaves a temporary file or a partial file under its name, and keeps the
// files already finished whole.
#include "engine/fs/safe_fs.h"
#include "engine/run/extraction.h"
#include "engine/support.h"
#include "engine/zipforge.h"

#include <QDateTime>
#include <QDir>
#include <QElapsedTimer>
#include <QProcess>
#include <QTemporaryDir>
#include <QTest>
#include <QThread>

#include <fcntl.h>
#include <signal.h>
#include <sys/mount.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

using namespace quarrix::archive;

namespace {

forge::Entry file(const QByteArray &name, const QByteArray &data) { return forge::unixFile(name, data); }

const QByteArray kFirst = support::bigText(300000);
constexpr int kLater = 200;

// Stored: written as read, or from 4 MiB on read straight into the buffers
// that a thread of their own writes.
QByteArray secondOfSize(int mib) { return support::bigText(mib << 20); }

// first.bin, then second.bin (during which the fault strikes), then many small files.
QByteArray faultArchive(const QByteArray &second) {
    QList<forge::Entry> entries{file("first.bin", kFirst), file("second.bin", second)};
    for (int i = 0; i < kLater; ++i)
        entries << file("later/" + QByteArray::number(i) + ".txt", "later " + QByteArray::number(i));
    return forge::build(entries);
}

enum class Fault { DiskFull, ReadOnly, Removed, Truncated, Deleted };

// Runs the extraction, strikes once second.bin is half written, and says
// what was wrong (empty when all was as it should be).
QString extractWithFault(Fault fault, const QByteArray &secondData, const QString &dest, const QString &archive,
                         const QString &filler) {
    bool struck = false;
    Options options;
    options.threads = 1;
    options.progress = [&](const Progress &p) {
        if (struck || p.entryName != "second.bin"
            || p.entryBytesDone < static_cast<std::uint64_t>(secondData.size() / 2))
            return;
        struck = true;
        const QByteArray d = QFile::encodeName(dest);
        switch (fault) {
        case Fault::DiskFull: {
            const int fd = ::open(QFile::encodeName(filler).constData(), O_WRONLY | O_CREAT, 0600);
            const QByteArray block(1 << 16, 'f');
            while (::write(fd, block.constData(), block.size()) > 0) {
            }
            ::close(fd);
            break;
        }
        case Fault::ReadOnly: ::chmod(d.constData(), 0555); break;
        case Fault::Removed: QDir(dest).removeRecursively(); break;
        case Fault::Truncated:
            ::truncate(QFile::encodeName(archive).constData(), kFirst.size() + secondData.size() / 2);
            break;
        case Fault::Deleted: QFile::remove(archive); break;
        }
    };
    const Outcome o = support::extract(archive, dest, options);
    QStringList wrong;
    if (!struck)
        wrong << "the fault never struck";
    const QStringList left = support::leftovers(dest);
    if (!left.isEmpty())
        wrong << "temporary files left: " + left.join(' ');
    if (fault == Fault::Removed) {
        if (QFileInfo::exists(dest))
            wrong << "the removed destination is back";
    } else if (support::readFile(dest + "/first.bin") != kFirst) {
        wrong << "first.bin is not whole";
    }
    const QByteArray second = support::readFile(dest + "/second.bin");
    if (QFileInfo::exists(dest + "/second.bin") && second != secondData)
        wrong << "second.bin is there but not whole";

    QString reason;
    switch (fault) {
    // File system failures name the path they are about.
    case Fault::DiskFull: reason = "cannot write " + dest + "/second.bin: No space left on device"; break;
    case Fault::ReadOnly: reason = "cannot write " + dest + ": Permission denied"; break;
    case Fault::Removed: reason = "the destination folder " + dest + " is gone"; break;
    case Fault::Truncated: reason = "damaged archive: the archive file was cut short while being read"; break;
    case Fault::Deleted: break;
    }
    if (reason.isEmpty()) {
        // An open archive stays readable after it is deleted.
        if (!o.ok || support::readFile(dest + "/later/199.txt") != "later 199")
            wrong << "not all extracted: " + support::describe(o);
        return wrong.join('\n');
    }
    if (o.ok || QString::fromStdString(o.reason) != reason)
        wrong << "outcome: " + support::describe(o).left(500);
    if (QFileInfo::exists(dest + "/later"))
        if (!QDir(dest + "/later").entryList(QDir::Files).isEmpty())
            wrong << "went on after the fault";
    // Failing fast: the entries after the fault were not tried one by one.
    int skipped = 0;
    for (const EntryProblem &p : o.problems)
        skipped += QString::fromStdString(p.name).startsWith("later/") && QString::fromStdString(p.reason) == reason;
    if (skipped != kLater)
        wrong << QString("%1 of the later entries failed with the archive's reason").arg(skipped);
    return wrong.join('\n');
}

// As root permissions do not stop a write: the extraction then runs in a
// child that has become nobody.
QString asNobody(const std::function<QString()> &work) {
    int fds[2];
    if (::pipe(fds) != 0)
        return "pipe failed";
    const pid_t child = ::fork();
    if (child == 0) {
        ::close(fds[0]);
        QByteArray text = (::setgid(65534) == 0 && ::setuid(65534) == 0) ? work().toUtf8() : "cannot become nobody";
        if (text.isEmpty())
            text = "ok";
        (void)!::write(fds[1], text.constData(), text.size());
        ::_exit(0);
    }
    ::close(fds[1]);
    QByteArray text;
    char buf[4096];
    for (ssize_t n; (n = ::read(fds[0], buf, sizeof buf)) > 0;)
        text.append(buf, n);
    ::close(fds[0]);
    int status = 0;
    ::waitpid(child, &status, 0);
    return text == "ok" ? QString() : QString::fromUtf8(text.isEmpty() ? "the child died" : text);
}

} // namespace

class FaultsTest : public QObject {
    Q_OBJECT

private slots:
    // A failure that ends the run reaches the entries still being written on
    // other threads as it is: their reason names the file that failed, once.
    void failureReasonNamesItsPathOnce() {
        quarrix::archive::detail::Extraction x(nullptr);
        x.destPath = "/dest";
        using quarrix::archive::detail::Status;
        const Status first = x.named(Status::system(ENOSPC), "a/first.bin");
        QCOMPARE(QString::fromStdString(first.reason), "cannot write /dest/a/first.bin: No space left on device");
        QCOMPARE(x.named(first, "b/other.bin").reason, first.reason);
        QCOMPARE(x.named(Status::system(EACCES), {}).reason, std::string("cannot write /dest: Permission denied"));
        // Not a file system failure: nothing to name.
        const Status damaged = Status::fail(FailureKind::Damaged, "damaged archive: bad local header");
        QCOMPARE(x.named(damaged, "a.txt").reason, damaged.reason);
    }

    // A read of the archive that the system refuses says so with the
    // system's reason: the archive is not damaged, and the destination's
    // rules for write errors (which end the run) do not apply to it.
    void refusedReadIsAReadFailure() {
        QTemporaryDir dir;
        const QByteArray path = QFile::encodeName(dir.filePath("a.zip"));
        const int fd = ::open(path.constData(), O_WRONLY | O_CREAT, 0600); // a descriptor that cannot read
        QVERIFY(fd >= 0);
        char buf[16];
        std::size_t got = 0;
        using quarrix::archive::detail::Status;
        const Status s = quarrix::archive::detail::readAt(fd, 0, buf, sizeof buf, got);
        ::close(fd);
        QCOMPARE(s.kind, FailureKind::CannotRead);
        QCOMPARE(s.error, EBADF);
        QCOMPARE(QString::fromStdString(s.reason), "cannot read archive: Bad file descriptor");
        quarrix::archive::detail::Extraction x(nullptr);
        x.noteFailure(Status::unreadable(EIO));
        QVERIFY(!x.stopped());
        x.noteFailure(Status::system(EIO));
        QVERIFY(x.stopped());
    }

    void midArchive_data() {
        QTest::addColumn<Fault>("fault");
        QTest::addColumn<int>("mib"); // second.bin's size
        const std::pair<const char *, Fault> faults[] = {
            {"disk fills up", Fault::DiskFull},      {"destination made read-only", Fault::ReadOnly},
            {"destination removed", Fault::Removed}, {"archive cut short", Fault::Truncated},
            {"archive deleted", Fault::Deleted},
        };
        for (const auto &[name, fault] : faults)
            for (int mib : {3, 6})
                QTest::addRow("%s, %d MiB", name, mib) << fault << mib;
    }

    void midArchive() {
        QFETCH(Fault, fault);
        QFETCH(int, mib);
        const QByteArray second = secondOfSize(mib);
        QTemporaryDir dir;
        QString root = dir.path();
        const bool smallDisk = fault == Fault::DiskFull;
        if (smallDisk) {
            if (::geteuid() != 0)
                QSKIP("needs root to mount a small tmpfs");
            root = dir.filePath("small");
            QDir().mkpath(root);
            if (::mount("tmpfs", QFile::encodeName(root).constData(), "tmpfs", 0, "size=8m") != 0)
                QSKIP("cannot mount a tmpfs here");
        }
        const QString dest = root + "/dest";
        const QString archive = dir.filePath("archive.zip");
        QDir().mkpath(dest);
        support::writeFile(archive, faultArchive(second));
        QString wrong;
        if (fault == Fault::ReadOnly && ::geteuid() == 0) {
            ::chmod(QFile::encodeName(dir.path()).constData(), 0755);
            ::chmod(QFile::encodeName(archive).constData(), 0644);
            QVERIFY(::chown(QFile::encodeName(dest).constData(), 65534, 65534) == 0);
            wrong = asNobody([&] { return extractWithFault(fault, second, dest, archive, {}); });
        } else {
            wrong = extractWithFault(fault, second, dest, archive, root + "/filler");
        }
        ::chmod(QFile::encodeName(dest).constData(), 0755);
        if (smallDisk)
            ::umount2(QFile::encodeName(root).constData(), MNT_DETACH);
        QVERIFY2(wrong.isEmpty(), qPrintable(wrong));
    }

    // Killed in the middle of a large file: no part of it under its name,
    // the file before it whole, and nothing left that the next run must clear;
    // a file the large one was replacing is whole as it was.
    void killed_data() {
        QTest::addColumn<bool>("replacing");
        QTest::newRow("a new file") << false;
        QTest::newRow("replacing a file") << true;
    }

    void killed() {
        QFETCH(bool, replacing);
        QTemporaryDir dir;
        const QString dest = dir.filePath("dest");
        QDir().mkpath(dest);
        if (replacing)
            support::writeFile(dest + "/big.bin", "the old file, whole");
        const QString archive = dir.filePath("big.zip");
        // Of one size, so that they are written in archive order.
        const QByteArray zeros(128 << 20, '\0');
        forge::Entry done = file("done.bin", zeros);
        done.method = 8;
        forge::Entry big = file("big.bin", zeros);
        big.method = 8;
        support::writeFile(archive, forge::build({done, big}));

        QProcess p;
        p.start(support::driver(), {"-j", "1", "--existing", "replace", "-d", dest, archive});
        QVERIFY(p.waitForStarted());
        // Until it is well into big.bin.
        const QString io = QString("/proc/%1/io").arg(p.processId());
        QElapsedTimer waited;
        waited.start();
        qint64 written = 0;
        while (written < (144 << 20) && p.state() == QProcess::Running && waited.elapsed() < 60000) {
            const QByteArray stats = support::readFile(io);
            const qsizetype at = stats.indexOf("wchar: ");
            if (at >= 0)
                written = stats.mid(at + 7, stats.indexOf('\n', at) - at - 7).toLongLong();
            QThread::usleep(200);
        }
        if (p.state() != QProcess::Running)
            QSKIP("the driver finished before it could be killed");
        ::kill(static_cast<pid_t>(p.processId()), SIGKILL);
        QVERIFY(p.waitForFinished());
        QCOMPARE(p.exitStatus(), QProcess::CrashExit);
        QVERIFY(support::readFile(dest + "/done.bin") == zeros);
        if (replacing)
            QCOMPARE(support::readFile(dest + "/big.bin"), QByteArray("the old file, whole"));
        else
            QVERIFY(!QFileInfo::exists(dest + "/big.bin"));
        QCOMPARE(support::leftovers(dest), QStringList());
        QCOMPARE(QDir(dest).entryList(QDir::AllEntries | QDir::Hidden | QDir::NoDotAndDotDot, QDir::Name),
                 replacing ? QStringList({"big.bin", "done.bin"}) : QStringList{"done.bin"});
    }

    // Temporary files of a run that was killed where named ones are in use
    // go with the next run into their folder; nothing else does.
    void leftoversRemoved_data() {
        QTest::addColumn<QString>("path");
        QTest::addColumn<char>("type"); // f file, l link, d folder
        QTest::addColumn<bool>("old");  // older than the run
        QTest::addColumn<bool>("removed");
        const QString temp = ".quarrix-0123456789abcdef.part";
        QTest::newRow("in the destination") << temp << 'f' << true << true;
        QTest::newRow("in a folder the archive writes to") << "sub/" + temp << 'f' << true << true;
        QTest::newRow("a link") << temp << 'l' << true << true;
        QTest::newRow("in a folder the archive does not touch") << "other/" + temp << 'f' << true << false;
        QTest::newRow("newer than the run") << temp << 'f' << false << false;
        QTest::newRow("a folder of that name") << temp << 'd' << true << false;
        for (const char *name :
             {".quarrix-0123.part", ".quarrix-0123456789ABCDEF.part", ".quarrix-0123456789abcdef.partial",
              "quarrix-0123456789abcdef.part", ".quarrix-0123456789abcdeg.part"})
            QTest::addRow("not ours: %s", name) << QString(name) << 'f' << true << false;
    }

    void leftoversRemoved() {
        QFETCH(QString, path);
        QFETCH(char, type);
        QFETCH(bool, old);
        QFETCH(bool, removed);
        support::Sandbox box;
        QDir().mkpath(box.dest + "/sub");
        QDir().mkpath(box.dest + "/other");
        const QString full = box.dest + "/" + path;
        if (type == 'f')
            support::writeFile(full, "partial");
        else if (type == 'd')
            QDir().mkpath(full);
        else
            QVERIFY(::symlink("target", QFile::encodeName(full).constData()) == 0);
        const qint64 now = QDateTime::currentSecsSinceEpoch();
        support::setMtime(full, old ? now - 3600 : now + 3600);
        const Outcome o = box.extract(forge::build({file("top.txt", "t"), file("sub/x.txt", "x")}));
        QVERIFY2(o.ok, qPrintable(support::describe(o)));
        QCOMPARE(!QFileInfo(full).exists() && !QFileInfo(full).isSymLink(), removed);
    }
};

QTEST_GUILESS_MAIN(FaultsTest)
#include "tst_faults.moc"
