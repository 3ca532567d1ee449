// Every kind of destination a user unpacks to: how a file gets its name
// on each (every way of putting it in place, on this disk), names fitted to
// what the drive holds, drive prefixes, and real exFAT and NTFS drives, where
// every entry's bytes must land in exactly one file and each renaming is said.
#include "engine/batch.h"
#include "engine/fs/destination_names.h"
#include "engine/mounted_drive.h"
#include "engine/support.h"
#include "engine/zipforge.h"

#include <QDir>
#include <QDirIterator>
#include <QFileInfo>
#include <QTest>

#include <atomic>
#include <sys/stat.h>

using namespace quarrix::archive;
using support::MountedDrive;
using support::Sandbox;
using EntryList = QList<forge::Entry>;

namespace {

forge::Entry file(const QByteArray &name, const QByteArray &data, quint32 mode = 0100644) {
    forge::Entry e = forge::unixFile(name, data, mode);
    e.flags = 0x800; // UTF-8 names
    return e;
}

const QByteArray kNfc = "caf\xc3\xa9.txt";
const QByteArray kNfd = "cafe\xcc\x81.txt";

// Windows' refusals, letter-case and accent twins, a long name, modes, a
// folder with a refused character, 40 small files and one of 3 MiB (written
// from a thread of its own): every entry with contents of its own.
EntryList awkwardEntries() {
    EntryList entries;
    const QList<QByteArray> names{"what?.txt",   "a<b>.txt",
                                  "note: x.txt", "CON",
                                  "aux.dat",     "trail.",
                                  "space ",      "a:b.txt",
                                  "pipe|.txt",   "Readme.txt",
                                  "README.txt",  kNfc,
                                  kNfd,          QString(100, QChar(0x65e5)).toUtf8() + ".txt",
                                  "dir?/f.txt"};
    for (const QByteArray &name : names)
        entries << file(name, "contents of " + name);
    entries << file("private.txt", "0600", 0100600) << file("tool.sh", "0755", 0100755)
            << file("readonly.txt", "0444", 0100444);
    for (int i = 0; i < 40; ++i)
        entries << file("many/f" + QByteArray::number(i) + ".txt", "small file " + QByteArray::number(i));
    entries << file("big.bin", support::seededNoise(3 << 20, 7));
    return entries;
}

// Files below root by contents: each content must be there once.
QMap<QByteArray, QStringList> filesByContent(const QString &root) {
    QMap<QByteArray, QStringList> out;
    QDirIterator it(root, QDir::Files | QDir::Hidden | QDir::System, QDirIterator::Subdirectories);
    while (it.hasNext()) {
        const QString path = it.next();
        out[support::readFile(path)] << QDir(root).relativeFilePath(path);
    }
    return out;
}

// Every entry's bytes in exactly one file, and no other file.
QString landedOnce(const EntryList &entries, const QString &root) {
    const QMap<QByteArray, QStringList> found = filesByContent(root);
    QStringList wrong;
    qsizetype files = 0;
    for (const forge::Entry &e : entries) {
        if (e.name.endsWith('/'))
            continue;
        ++files;
        const QStringList where = found.value(e.data);
        if (where.size() != 1)
            wrong << QString::fromUtf8(e.name) + " in " + QString::number(where.size()) + " files";
    }
    qsizetype total = 0;
    for (const QStringList &paths : found)
        total += paths.size();
    if (total != files)
        wrong << QString::number(total) + " files for " + QString::number(files) + " entries";
    return wrong.join("; ");
}

} // namespace

Q_DECLARE_METATYPE(EntryList)
Q_DECLARE_METATYPE(MountedDrive::Kind)

class DestinationsTest : public QObject {
    Q_OBJECT

private slots:
    void fittedNames_data() {
        QTest::addColumn<bool>("windows");
        QTest::addColumn<bool>("utf16");
        QTest::addColumn<QString>("name");
        QTest::addColumn<QString>("stored"); // empty: shortened, checked by its length
        const QString e200(200, QChar(0xe9)), emoji128 = QString::fromUtf8("\xf0\x9f\x98\x80").repeated(128);
        const QList<std::pair<QString, QString>> windows{{"what?.txt", "what_.txt"},     {"a<b>.txt", "a_b_.txt"},
                                                         {"note: x.txt", "note_ x.txt"}, {"say \"hi\"|*", "say _hi___"},
                                                         {"ctl\x01x", "ctl_x"},          {"CON", "CON_"},
                                                         {"aux.dat", "aux_.dat"},        {"Con.tar.gz", "Con_.tar.gz"},
                                                         {"com1.txt", "com1_.txt"},      {"LPT9", "LPT9_"},
                                                         {"nul .txt", "nul _.txt"},      {"trail.", "trail_"},
                                                         {"space ", "space_"},           {"dots..", "dots__"},
                                                         {"console.txt", "console.txt"}, {"com10", "com10"},
                                                         {"ok.txt", "ok.txt"},           {e200, e200}};
        for (const auto &[name, stored] : windows)
            QTest::addRow("Windows: %s", qPrintable(name.left(20))) << true << true << name << stored;
        QTest::newRow("Windows: 256 UTF-16 units of four-byte letters") << true << true << emoji128 << QString();
        for (const QString &name : {QString("what?.txt"), QString("CON"), QString("trail."), QString("a:b")})
            QTest::addRow("Linux: %s", qPrintable(name)) << false << false << name << name;
        QTest::newRow("Linux: 400 bytes of accents") << false << false << e200 << QString();
    }

    void fittedNames() {
        QFETCH(bool, windows);
        QFETCH(bool, utf16);
        QFETCH(QString, name);
        QFETCH(QString, stored);
        detail::NameRules rules;
        rules.windows = windows;
        rules.utf16Length = utf16;
        std::string why;
        const QString fitted = QString::fromStdString(detail::fitName(name.toStdString(), rules, why));
        QCOMPARE(why.empty(), fitted == name);
        if (!stored.isEmpty()) {
            QCOMPARE(fitted, stored);
            return;
        }
        QVERIFY(utf16 ? fitted.size() <= 255 : fitted.toUtf8().size() <= 255);
        QVERIFY(fitted.startsWith(name.left(50)) && fitted.endsWith(name.right(50)));
        QCOMPARE(why, std::string("name too long for this drive"));
    }

    // "C:" is a drive only where it is one: from DOS and Windows writers, or
    // before a separator; then it goes, and that is said.
    void drivePrefixes_data() {
        QTest::addColumn<QByteArray>("name");
        QTest::addColumn<int>("host");
        QTest::addColumn<QString>("stored");
        QTest::addColumn<bool>("renamed");
        QTest::newRow("drive and backslashes, from Unix")
            << QByteArray("C:\\outside\\evil.txt") << 3 << "outside/evil.txt" << true;
        QTest::newRow("drive and slash, from Unix") << QByteArray("d:/x.txt") << 3 << "x.txt" << true;
        QTest::newRow("relative drive from DOS") << QByteArray("c:evil.txt") << 0 << "evil.txt" << true;
        QTest::newRow("relative drive from NTFS") << QByteArray("c:evil.txt") << 10 << "evil.txt" << true;
        QTest::newRow("a colon in a Unix name") << QByteArray("a:b.txt") << 3 << "a:b.txt" << false;
        QTest::newRow("a time in a Unix name") << QByteArray("meeting 10:30.txt") << 3 << "meeting 10:30.txt" << false;
    }

    void drivePrefixes() {
        QFETCH(QByteArray, name);
        QFETCH(int, host);
        QFETCH(QString, stored);
        QFETCH(bool, renamed);
        Sandbox box;
        box.remember();
        forge::Entry e = file(name, "data");
        e.host = quint8(host);
        const Outcome o = box.extract(forge::build({e, file("ok.txt", "ok")}));
        QVERIFY2(o.ok, qPrintable(support::describe(o)));
        QVERIFY(box.clean());
        QCOMPARE(support::readFile(box.dest + "/" + stored), QByteArray("data"));
        QCOMPARE(o.renamed.size(), renamed ? 1u : 0u);
        if (renamed) {
            QCOMPARE(o.renamed[0].reason, std::string("drive prefix removed"));
            QVERIFY(!o.renamed[0].forDestination);
        }
        QVERIFY(o.renamedFor.empty());
    }

    // On a Linux disk, every name above is one it holds: none is changed,
    // accents written two ways are two files, modes are kept.
    void linuxDiskKeepsNames() {
        Sandbox box;
        box.remember();
        const EntryList entries = awkwardEntries();
        const Outcome o = box.extract(forge::build(entries));
        QVERIFY2(o.ok, qPrintable(support::describe(o)));
        QVERIFY(box.clean());
        QVERIFY(o.notKept.empty());
        QString renamed;
        for (const RenamedEntry &r : o.renamed)
            renamed += QString::fromStdString(r.name + " -> " + r.storedAs + "; ");
        // The Japanese name is 304 bytes: the only one a Linux disk cannot hold.
        QCOMPARE(o.renamed.size(), 1u);
        QVERIFY2(o.renamed[0].storedAs.size() <= 255, qPrintable(renamed));
        QCOMPARE(support::readFile(box.dest + "/what?.txt"), QByteArray("contents of what?.txt"));
        QCOMPARE(support::readFile(box.dest + "/" + QString::fromUtf8(kNfd)), "contents of " + kNfd);
        QCOMPARE(QFileInfo(box.dest + "/tool.sh").permissions() & QFile::ExeOwner, QFile::ExeOwner);
        const QString wrong = landedOnce(entries, box.dest);
        QVERIFY2(wrong.isEmpty(), qPrintable(wrong));
    }

    // Every way of putting a finished file in place, on this disk: each
    // keeps the user's file unless told otherwise, and leaves nothing behind.
    void publishWays_data() {
        QTest::addColumn<int>("way");
        QTest::addColumn<ExistingAnswer>("answer");
        const char *ways[] = {"strongest", "rename without replacing", "hard link", "reserved name"};
        for (int way = 0; way < 4; ++way) {
            QTest::addRow("%s, skip", ways[way]) << way << ExistingAnswer::Skip;
            QTest::addRow("%s, replace", ways[way]) << way << ExistingAnswer::Replace;
            QTest::addRow("%s, keep both", ways[way]) << way << ExistingAnswer::KeepBoth;
        }
    }

    void publishWays() {
        QFETCH(int, way);
        QFETCH(ExistingAnswer, answer);
        Sandbox box;
        box.remember();
        support::writeFile(box.dest + "/many/f3.txt", "the user's own");
        EntryList entries;
        for (int i = 0; i < 40; ++i)
            entries << file("many/f" + QByteArray::number(i) + ".txt", "small file " + QByteArray::number(i));
        entries << file("big.bin", support::seededNoise(3 << 20, 3));
        Options options;
        options.publishing = way;
        options.existingDefault = answer;
        const Outcome o = box.extract(forge::build(entries), options);
        QVERIFY2(o.ok, qPrintable(support::describe(o)));
        QVERIFY(box.clean());
        QCOMPARE(support::readFile(box.dest + "/big.bin"), entries.last().data);
        QCOMPARE(support::readFile(box.dest + "/many/f39.txt"), QByteArray("small file 39"));
        const QByteArray mine = support::readFile(box.dest + "/many/f3.txt");
        QCOMPARE(mine, answer == ExistingAnswer::Replace ? QByteArray("small file 3") : QByteArray("the user's own"));
        QCOMPARE(support::readFile(box.dest + "/many/f3 (2).txt"),
                 answer == ExistingAnswer::KeepBoth ? QByteArray("small file 3") : QByteArray());
        QCOMPARE(o.entriesSkipped, answer == ExistingAnswer::Skip ? 1u : 0u);
    }

    void realDrives_data() {
        QTest::addColumn<MountedDrive::Kind>("kind");
        QTest::newRow("exFAT (exfat-fuse)") << MountedDrive::Kind::ExFat;
        QTest::newRow("NTFS (ntfs-3g, windows_names)") << MountedDrive::Kind::Ntfs;
    }

    // Everything of an awkward archive on the drive, each renaming said,
    // what the drive does not store said once, a user's file kept.
    void realDrives() {
        QFETCH(MountedDrive::Kind, kind);
        const MountedDrive drive(kind);
        if (!drive.mounted())
            QSKIP(qPrintable("no drive to try: " + drive.missing()));
        const QString dest = drive.root() + "/dest";
        QVERIFY(QDir().mkpath(dest));
        QVERIFY(support::writeFile(dest + "/mine.txt", "the user's own"));
        QTemporaryDir work;
        const QString archive = work.filePath("awkward.zip");
        EntryList entries = awkwardEntries();
        entries << file("mine.txt", "the archive's");
        support::writeFile(archive, forge::build(entries));

        const support::Run r = support::run(support::driver(), {"--existing", "keep-both", "-d", dest, archive});
        const QString err = QString::fromUtf8(r.err);
        QVERIFY2(r.code == 0, qPrintable(err));
        QVERIFY2(support::leftovers(drive.root()).isEmpty(), qPrintable(support::leftovers(drive.root()).join(' ')));
        entries << file("mine.txt", "the user's own");
        const QString wrong = landedOnce(entries, dest);
        QVERIFY2(wrong.isEmpty(), qPrintable(wrong + "\n" + err));
        QCOMPARE(support::readFile(dest + "/mine.txt"), QByteArray("the user's own"));
        QCOMPARE(support::readFile(dest + "/mine (2).txt"), QByteArray("the archive's"));
        for (const char *said :
             {"what?.txt stored as what_.txt (name has characters this drive cannot hold)",
              "CON stored as CON_ (name is a device name on Windows)", "trail. stored as trail_ (",
              "dir?/f.txt stored as dir_/f.txt (", "README.txt stored as README (2).txt (differs only in letter case",
              "stored as cafe\xcc\x81 (2).txt (differs only in how its accents are encoded",
              "names adjusted for a Windows drive", "permissions not kept: the destination does not store them"})
            QVERIFY2(err.contains(QString::fromUtf8(said)), qPrintable(QString::fromUtf8(said) + " not in\n" + err));
    }

    // On NTFS as Linux mounts it, letter case tells names apart, but not on
    // Windows, where the drive goes: a user's file of another case is the
    // one in the way, and is met under its own name.
    void otherCaseOnNtfs_data() {
        QTest::addColumn<ExistingAnswer>("answer");
        QTest::addColumn<QStringList>("after"); // "name=content", every file there afterwards
        QTest::newRow("skip") << ExistingAnswer::Skip << QStringList{"Readme.txt=the user's"};
        QTest::newRow("replace") << ExistingAnswer::Replace << QStringList{"Readme.txt=the archive's"};
        QTest::newRow("keep both") << ExistingAnswer::KeepBoth
                                   << QStringList{"Readme (2).txt=the archive's", "Readme.txt=the user's"};
    }

    void otherCaseOnNtfs() {
        QFETCH(ExistingAnswer, answer);
        QFETCH(QStringList, after);
        const MountedDrive drive(MountedDrive::Kind::Ntfs);
        if (!drive.mounted())
            QSKIP(qPrintable("no drive to try: " + drive.missing()));
        QVERIFY(support::writeFile(drive.root() + "/Readme.txt", "the user's"));
        QTemporaryDir work;
        const QString archive = work.filePath("a.zip");
        support::writeFile(archive, forge::build({file("README.txt", "the archive's")}));
        Options options;
        options.existingDefault = answer;
        const Outcome o = support::extract(archive, drive.root(), options);
        QVERIFY2(o.ok, qPrintable(support::describe(o)));
        QStringList files;
        for (const QString &name : QDir(drive.root()).entryList(QDir::Files | QDir::Hidden, QDir::Name))
            files << name + "=" + QString::fromUtf8(support::readFile(drive.root() + "/" + name));
        QCOMPARE(files, after);
    }

    // A link where the drive holds none fails alone, saying why.
    void linksOnDrives() {
        const MountedDrive drive(MountedDrive::Kind::ExFat);
        if (!drive.mounted())
            QSKIP(qPrintable("no drive to try: " + drive.missing()));
        QTemporaryDir work;
        const QString archive = work.filePath("links.zip");
        support::writeFile(archive, forge::build({file("a.txt", "a"), forge::unixLink("to-a", "a.txt")}));
        const Outcome o = support::extract(archive, drive.root());
        QVERIFY(!o.ok);
        QCOMPARE(o.entriesNotExtracted, 1u);
        QCOMPARE(o.reason, std::string("the destination cannot hold links"));
        QCOMPARE(support::readFile(drive.root() + "/a.txt"), QByteArray("a"));
    }

    // Archives in flight on exFAT, where a time is kept to the second: a
    // file that a later archive began just after the run started must not
    // look older than the run to the first archive's sweep of leftovers.
    void batchOnExFat() {
        const MountedDrive drive(MountedDrive::Kind::ExFat);
        if (!drive.mounted())
            QSKIP(qPrintable("no drive to try: " + drive.missing()));
        QTemporaryDir work;
        std::vector<std::string> archives;
        // Each archive sweeps the folders it writes to that were there
        // before it: here one folder that the others write to meanwhile.
        QList<EntryList> contents;
        for (int i = 0; i < 12; ++i)
            contents << EntryList{
                i % 2
                    ? file("shared/note" + QByteArray::number(i) + ".txt", "note " + QByteArray::number(i))
                    : file("shared/clip" + QByteArray::number(i) + ".dat", support::seededNoise(4 << 20, quint32(i)))};
        for (qsizetype i = 0; i < contents.size(); ++i) {
            const QString path = work.filePath(QString("a%1.zip").arg(i));
            support::writeFile(path, forge::build(contents[i]));
            archives.push_back(path.toStdString());
        }
        for (int round = 0; round < 3; ++round) {
            const QString dest = drive.root() + QString("/round%1").arg(round);
            QVERIFY(QDir().mkpath(dest));
            Batch batch(archives, dest.toStdString(), Options{});
            for (std::size_t i = 0; i < archives.size(); ++i) {
                const Outcome o = batch.wait(i);
                QVERIFY2(o.ok, qPrintable(QString::fromStdString(archives[i]) + ": " + support::describe(o)));
            }
            EntryList all;
            for (const EntryList &c : contents)
                all += c;
            const QString wrong = landedOnce(all, dest);
            QVERIFY2(wrong.isEmpty(), qPrintable(wrong));
        }
    }

    // Two archives of a run writing names that differ only in case: on
    // exFAT one file, so the later one replaces it as it would after the
    // first, however long the first takes.
    void caseTwinsAcrossArchivesOnExFat() {
        const MountedDrive drive(MountedDrive::Kind::ExFat);
        if (!drive.mounted())
            QSKIP(qPrintable("no drive to try: " + drive.missing()));
        QTemporaryDir work;
        const std::vector<std::string> archives{work.filePath("a.zip").toStdString(),
                                                work.filePath("b.zip").toStdString()};
        support::writeFile(work.filePath("a.zip"),
                           forge::build({file("Readme.TXT", support::seededNoise(8 << 20, 1))}));
        support::writeFile(work.filePath("b.zip"), forge::build({file("readme.txt", "the later one")}));
        Options options;
        options.existingDefault = ExistingAnswer::Replace;
        for (int round = 0; round < 3; ++round) {
            const QString dest = drive.root() + QString("/round%1").arg(round);
            QVERIFY(QDir().mkpath(dest));
            Batch batch(archives, dest.toStdString(), options, 2);
            QVERIFY(batch.wait(0).ok);
            QVERIFY(batch.wait(1).ok);
            const QStringList files = QDir(dest).entryList(QDir::Files | QDir::Hidden);
            QCOMPARE(files.size(), 1);
            QCOMPARE(support::readFile(dest + "/" + files[0]), QByteArray("the later one"));
        }
    }

    // Stopped during a run on exFAT, where files have names from the start:
    // no temporary file and no part of a file stays.
    void stopOnExFat() {
        const MountedDrive drive(MountedDrive::Kind::ExFat);
        if (!drive.mounted())
            QSKIP(qPrintable("no drive to try: " + drive.missing()));
        QTemporaryDir work;
        const QString archive = work.filePath("large.zip");
        EntryList entries;
        for (int i = 0; i < 8; ++i)
            entries << file("part" + QByteArray::number(i) + ".bin", support::seededNoise(6 << 20, quint32(i)));
        support::writeFile(archive, forge::build(entries));
        std::atomic<bool> cancel{false};
        Options options;
        options.cancel = &cancel;
        options.progress = [&](const Progress &p) {
            if (p.archiveBytesDone > (10u << 20))
                cancel.store(true);
        };
        const Outcome o = support::extract(archive, drive.root(), options);
        QCOMPARE(o.kind, FailureKind::Cancelled);
        QVERIFY2(support::leftovers(drive.root()).isEmpty(), qPrintable(support::leftovers(drive.root()).join(' ')));
        // What is there is whole.
        for (const QString &name : QDir(drive.root()).entryList(QDir::Files | QDir::Hidden)) {
            const int i = name.mid(4, 1).toInt();
            QCOMPARE(support::readFile(drive.root() + "/" + name), entries[i].data);
        }
    }
};

QTEST_GUILESS_MAIN(DestinationsTest)
#include "tst_destinations.moc"
