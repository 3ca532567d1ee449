// Nothing is written outside the destination, damaged data never appears
// under its name, and every refusal is reported with its kind.
#include "engine/support.h"
#include "engine/zipforge.h"

#include "engine/fs/names.h"
#include "engine/fs/safe_fs.h"

#include <QDir>
#include <QTemporaryDir>
#include <QTest>

#include <cerrno>
#include <sys/stat.h>
#include <unistd.h>

using namespace quarrix::archive;
using EntryList = QList<forge::Entry>;
// Feeds hostile, damaged and conflicting archives to the extractor, and compares the reported
// outcome with what is really on disk afterwards. Most tests build an archive from forge entries,
// extract it in a Sandbox that has a destination and an outside folder, and look at both. A sound
// entry often travels along, to show that a refusal stops its own entry and not the run. Some
// tests call the folder opening and the link check directly, and others run the command-line
// driver as a separate process.
Q_DECLARE_METATYPE(EntryList)
Q_DECLARE_METATYPE(quarrix::archive::FailureKind)
Q_DECLARE_METATYPE(forge::Entry)

namespace {

using support::bigText;
using support::problemFor;
using support::Sandbox;

forge::Entry file(const QByteArray &name, const QByteArray &data = "data") { return forge::unixFile(name, data); }

} // namespace

// There are no member variables: each test sets up its own folders, so the tests do not depend on
// their order.
class SafetyTest : public QObject {
    Q_OBJECT

private slots:
    // The column "refused" holds the name as the problem reports it, which need not be the raw
    // name in the archive. "present" lists what must exist afterwards, so a row also fixes which
    // folders a refused entry may leave behind.
    void refusedEntries_data() {
        QTest::addColumn<EntryList>("entries"); // "@OUT@" in a name: the outside folder
        QTest::addColumn<QByteArray>("refused");
        QTest::addColumn<FailureKind>("kind");
        QTest::addColumn<QString>("reason");
        QTest::addColumn<QStringList>("present"); // besides ok.txt

        const FailureKind unsafe = FailureKind::UnsafePath;
        QTest::newRow("absolute path") << EntryList{file("@OUT@/evil.txt")} << QByteArray("@OUT@/evil.txt") << unsafe
                                       << "absolute path" << QStringList();
        // A backslash counts as a separator, so a leading one makes the path absolute just as a
        // slash does.
        QTest::newRow("absolute path, backslash")
            << EntryList{file("\\evil.txt")} << QByteArray("\\evil.txt") << unsafe << "absolute path" << QStringList();
        QTest::newRow("parent component") << EntryList{file("../outside/evil.txt")} << QByteArray("../outside/evil.txt")
                                          << unsafe << "(..)" << QStringList();
        // "a/.." comes back to the destination and the second ".." leaves it, so a check of the
        // first component alone would miss this one.
        QTest::newRow("parent component further in")
            << EntryList{file("a/../../outside/evil.txt")} << QByteArray("a/../../outside/evil.txt") << unsafe << "(..)"
            << QStringList();
        QTest::newRow("parent component, backslashes")
            << EntryList{file("..\\outside\\evil.txt")} << QByteArray("..\\outside\\evil.txt") << unsafe << "(..)"
            << QStringList();
        // The length of 9 is given because the literal would otherwise end at the NUL. The report
        // shows a space in its place.
        QTest::newRow("NUL in name") << EntryList{file(QByteArray("evil\0.txt", 9))} << QByteArray("evil .txt")
                                     << unsafe << "NUL" << QStringList();
        // Only the link is refused. The file after it is still extracted, because "l" then becomes
        // a real folder inside the destination.
        QTest::newRow("link to an absolute path, then a file through it")
            << EntryList{forge::unixLink("l", "@OUT@"), file("l/evil.txt")} << QByteArray("l") << unsafe << "absolute"
            << QStringList{"l", "l/evil.txt"};
        // From "sub" the first ".." reaches the destination and the second leaves it. The folder
        // "sub" stays although its link was not made.
        QTest::newRow("link climbing out")
            << EntryList{forge::unixLink("sub/l", "../../outside")} << QByteArray("sub/l") << unsafe
            << "outside the destination" << QStringList{"sub"};
        // A ".." after a name is refused as such: if that name is itself a link, ".." leads to the
        // parent of the link's target, which the text of the path does not show.
        QTest::newRow("link climbing back out of a folder")
            << EntryList{forge::unixLink("l", "sub/../..")} << QByteArray("l") << unsafe << "climbs back"
            << QStringList();
        // p/d points at the destination; c would be p/d/.. = the destination's parent.
        QTest::newRow("link through another link")
            << EntryList{forge::unixLink("p/d", ".."), forge::unixLink("c", "p/d/..")} << QByteArray("c") << unsafe
            << "climbs back" << QStringList{"p", "p/d"};
        QTest::newRow("name of our temporary files")
            << EntryList{file("sub/.quarrix-0123456789abcdef.part")} << QByteArray("sub/.quarrix-0123456789abcdef.part")
            << unsafe << "reserved for temporary files" << QStringList();
        // The reserved name is refused in any position tried here, as a folder too, and the folder
        // "a" before it is not created either.
        QTest::newRow("folder of the name of our temporary files")
            << EntryList{file("a/.quarrix-0123456789abcdef.part/b.txt")}
            << QByteArray("a/.quarrix-0123456789abcdef.part/b.txt") << unsafe << "reserved for temporary files"
            << QStringList();
        // The link comes first in the archive and its target is harmless, but the file needs "l"
        // as a folder. The folder wins and the link is the entry that fails.
        QTest::newRow("link in the way of a file's folder")
            << EntryList{forge::unixLink("l", "real"), file("l/f.txt")} << QByteArray("l") << FailureKind::CannotWrite
            << "folder exists" << QStringList{"l", "l/f.txt"};
    }

    void refusedEntries() {
        QFETCH(EntryList, entries);
        QFETCH(QByteArray, refused);
        QFETCH(FailureKind, kind);
        QFETCH(QString, reason);
        QFETCH(QStringList, present);
        Sandbox box;
        const QByteArray outside = QFile::encodeName(box.outside);
        // The outside folder is known only once the Sandbox exists, so the rows carry a
        // placeholder. It is replaced in the data as well, since that is where a link keeps its
        // target.
        for (forge::Entry &e : entries) {
            e.name.replace("@OUT@", outside);
            e.data.replace("@OUT@", outside);
        }
        refused.replace("@OUT@", outside);
        // Added after the replacement and in front of the row's entries; it must come out whole
        // whatever happens to the others.
        entries.prepend(file("ok.txt", "fine"));

        const Outcome o = box.extract(forge::build(entries));
        QVERIFY(box.clean());
        QVERIFY(!o.ok);
        QCOMPARE(o.entriesNotExtracted, 1u);
        // The problem is looked up by name, so a refusal blamed on the wrong entry fails here even
        // when the counts are right.
        const EntryProblem *p = problemFor(o, refused.toStdString());
        QVERIFY2(p, qPrintable(support::describe(o)));
        QCOMPARE(p->kind, kind);
        QVERIFY2(QString::fromStdString(p->reason).contains(reason), p->reason.c_str());
        // With a single failed entry, the outcome as a whole takes that entry's kind.
        QCOMPARE(o.kind, kind);

        present << "ok.txt";
        // The full list of paths is compared, so an unexpected folder or file fails the row as
        // surely as a missing one. Both lists are sorted to make their order irrelevant.
        QStringList actual = support::snapshot(box.dest).keys();
        present.sort();
        actual.sort();
        QCOMPARE(actual, present);
        QCOMPARE(support::readFile(box.dest + "/ok.txt"), QByteArray("fine"));
    }

    // The counterpart of the refusals: one ".." from "docs" ends at the destination itself and is
    // allowed, and so is a "." in the middle. "docs/up" may point at a file that comes later in
    // the archive.
    void linksInsideAreCreated() {
        Sandbox box;
        const Outcome o = box.extract(forge::build({file("docs/a.txt", "a"), forge::unixLink("docs/up", "../top.txt"),
                                                    forge::unixLink("same", "docs/./a.txt"), file("top.txt", "t")}));
        QVERIFY2(o.ok, qPrintable(support::describe(o)));
        QVERIFY(box.clean());
        // symLinkTarget() gives an absolute path, so the relative "../top.txt" is compared in its
        // resolved form.
        QCOMPARE(QFile::symLinkTarget(box.dest + "/docs/up"), box.dest + "/top.txt");
        QCOMPARE(support::readFile(box.dest + "/same"), QByteArray("a"));
    }

    // Links already in the destination are never written through.
    void existingLinksInDestination() {
        // Three links lead outside: "ext" as a top folder, "real/deep" further down, and "extfile"
        // as the very name of a file to be written.
        Sandbox box;
        QCOMPARE(
            ::symlink(QFile::encodeName(box.outside).constData(), QFile::encodeName(box.dest + "/ext").constData()), 0);
        QCOMPARE(::symlink(QFile::encodeName(box.outside + "/target.txt").constData(),
                           QFile::encodeName(box.dest + "/extfile").constData()),
                 0);
        QDir().mkpath(box.dest + "/real");
        QCOMPARE(::symlink(QFile::encodeName(box.outside).constData(),
                           QFile::encodeName(box.dest + "/real/deep").constData()),
                 0);

        // Without this answer an existing file is left as it is, and "extfile" would not be tried
        // at all.
        Options replace;
        replace.existingDefault = ExistingAnswer::Replace;
        const Outcome o =
            box.extract(forge::build({file("ext/evil.txt"), file("real/deep/x/evil.txt"), forge::unixLink("ext/l", "."),
                                      file("extfile", "replaced"), file("ok.txt")}),
                        replace);
        QVERIFY(box.clean());
        // The three have a link among their folders and are refused. "extfile" is a link only at
        // the final name, where replacing it touches nothing behind it.
        QCOMPARE(o.entriesNotExtracted, 3u);
        for (const char *name : {"ext/evil.txt", "real/deep/x/evil.txt", "ext/l"}) {
            const EntryProblem *p = problemFor(o, name);
            QVERIFY2(p, name);
            QCOMPARE(p->kind, FailureKind::UnsafePath);
            QCOMPARE(p->reason, std::string("a symbolic link is in the way"));
        }
        // The link itself is replaced by the file; its old target stays as it was.
        QVERIFY(!QFileInfo(box.dest + "/extfile").isSymLink());
        QCOMPARE(support::readFile(box.dest + "/extfile"), QByteArray("replaced"));
        QCOMPARE(support::readFile(box.outside + "/target.txt"), QByteArray("precious"));
    }

    // Both ways of opening folders refuse links: openat2 and, for kernels
    // without it, one component at a time.
    void openFolderRefusesLinks_data() {
        QTest::addColumn<bool>("walk");
        QTest::addColumn<QString>("path");
        QTest::addColumn<int>("error"); // 0: opens
        // The same five cases run for both ways of opening, so the two must agree on the error for
        // each.
        for (bool walk : {false, true}) {
            const char *how = walk ? "walk" : "openat2";
            QTest::addRow("%s: real folders", how) << walk << "a/b" << 0;
            QTest::addRow("%s: link at the end", how) << walk << "a/link" << ELOOP;
            QTest::addRow("%s: link on the way", how) << walk << "link/b" << ELOOP;
            QTest::addRow("%s: file on the way", how) << walk << "a/file/x" << ENOTDIR;
            QTest::addRow("%s: missing", how) << walk << "a/none" << ENOENT;
        }
    }

    void openFolderRefusesLinks() {
        QFETCH(bool, walk);
        QFETCH(QString, path);
        QFETCH(int, error);
        QTemporaryDir dir;
        QDir().mkpath(dir.filePath("a/b"));
        support::writeFile(dir.filePath("a/file"), "x");
        // Both links lead to real folders inside the destination. Following them would succeed, so
        // ELOOP can come only from refusing links, not from a missing or outside target.
        QCOMPARE(::symlink("b", QFile::encodeName(dir.filePath("a/link")).constData()), 0);
        QCOMPARE(::symlink("a", QFile::encodeName(dir.filePath("link")).constData()), 0);
        detail::Destination dest;
        QVERIFY(dest.open(QFile::encodeName(dir.path()).toStdString()).ok());
        // Forces the fallback, so it is tested on kernels that have openat2 as well.
        if (walk)
            dest.useComponentWalk();
        const detail::OpenedFd opened = dest.openFolder(path.toStdString());
        QCOMPARE(opened.fd.valid(), error == 0);
        // The expected status is made from the errno by folderError(), so the rows name the cause
        // and not the wording.
        const detail::Status expected = error ? detail::folderError(error) : detail::Status();
        QCOMPARE(opened.status.kind, expected.kind);
        QCOMPARE(QString::fromStdString(opened.status.reason), QString::fromStdString(expected.reason));
    }

    // "folder" is where the link lies, relative to the destination, with an empty string for the
    // top. The check works on the two strings alone; nothing is created on disk.
    void linkTargets_data() {
        QTest::addColumn<QString>("folder");
        QTest::addColumn<QString>("target");
        QTest::addColumn<bool>("allowed");
        QTest::newRow("sibling") << ""
                                 << "a" << true;
        // Two levels down and two up end exactly at the destination, which is the furthest a
        // target may climb.
        QTest::newRow("up to the top") << "a/b"
                                       << "../../c" << true;
        // "." and the empty part between the slashes do not count as levels; what remains is one
        // step up from "a".
        QTest::newRow("dots and empty parts") << "a"
                                              << ".//../x" << true;
        // From one level down, the second ".." would leave the destination.
        QTest::newRow("one too far up") << "a"
                                        << "../../c" << false;
        QTest::newRow("up from the top") << ""
                                         << ".." << false;
        QTest::newRow("absolute") << "a"
                                  << "/etc/passwd" << false;
        QTest::newRow("empty") << ""
                               << "" << false;
        // By its text this is just "b", inside the destination. It is refused because "a" could be
        // a link, and ".." would then start from wherever that leads.
        QTest::newRow("down and back") << ""
                                       << "a/../b" << false;
    }

    void linkTargets() {
        QFETCH(QString, folder);
        QFETCH(QString, target);
        QFETCH(bool, allowed);
        const detail::Status why = detail::checkLinkTarget(folder.toStdString(), target.toStdString());
        QVERIFY2(why.ok() == allowed, why.reason.c_str());
        QCOMPARE(why.kind, allowed ? FailureKind::None : FailureKind::UnsafePath);
    }

    void badData_data() {
        QTest::addColumn<EntryList>("entries");
        QTest::addColumn<int>("flipAt"); // a byte of the archive to damage, or -1
        QTest::addColumn<FailureKind>("kind");
        QTest::addColumn<QString>("reason");

        forge::Entry stored = file("f.bin", bigText(5000));
        // The data is intact and inflates to the right size, so the comparison of checksums is the
        // only thing that can refuse it.
        forge::Entry wrongCrc = file("f.bin", bigText(5000));
        wrongCrc.method = 8;
        wrongCrc.crc = 0x12345678;
        // One byte more than declared, the smallest excess: 5000 bytes come out where 4999 were
        // announced.
        forge::Entry longer = file("f.bin", bigText(5000));
        longer.method = 8;
        longer.declaredSize = 4999;
        // The excess shows only after 17 MiB of output, so the limit must still hold late in a
        // long stream.
        forge::Entry longerStreamed = file("f.bin", bigText(20 << 20));
        longerStreamed.method = 8;
        longerStreamed.declaredSize = 17 << 20;
        // Method 95 is xz in the ZIP format, so the declared size is enforced for another decoder
        // too.
        forge::Entry longerXz = file("f.bin", bigText(100000));
        longerXz.method = 95;
        longerXz.declaredSize = 50000;
        // The opposite case: the stream ends properly after 5000 bytes, 1000 short of what was
        // declared.
        forge::Entry shorter = file("f.bin", bigText(5000));
        shorter.method = 8;
        shorter.declaredSize = 6000;
        // The low three bits of the first 0xff byte mean a final block of type 3, which deflate
        // reserves, so decoding fails at the very start.
        forge::Entry garbage = file("f.bin", bigText(5000));
        garbage.method = 8;
        garbage.raw = QByteArray(300, '\xff');

        // A wrong checksum and a wrong size share this kind; the reason tells them apart. Data
        // that cannot be decoded is Damaged instead.
        const FailureKind crc = FailureKind::CrcError;
        // A local header has 30 fixed bytes and the name "f.bin" takes 5 more, so the offset falls
        // well inside the 5000 bytes of data. Being stored, the data passes through no decoder
        // that could notice.
        QTest::newRow("stored, a data byte flipped") << EntryList{stored} << 30 + 5 + 100 << crc << "CRC error";
        QTest::newRow("deflate, wrong CRC") << EntryList{wrongCrc} << -1 << crc << "CRC error";
        QTest::newRow("inflates to more than declared") << EntryList{longer} << -1 << crc << "size mismatch";
        QTest::newRow("inflates to more than declared, streamed")
            << EntryList{longerStreamed} << -1 << crc << "size mismatch";
        QTest::newRow("xz, more than declared") << EntryList{longerXz} << -1 << crc << "size mismatch";
        QTest::newRow("inflates to less than declared") << EntryList{shorter} << -1 << crc << "size mismatch";
        QTest::newRow("invalid deflate data")
            << EntryList{garbage} << -1 << FailureKind::Damaged << "damaged archive: invalid deflate data";
    }

    // Damaged data never replaces the file of that name, nor leaves a temporary file.
    void badData() {
        QFETCH(EntryList, entries);
        QFETCH(int, flipAt);
        QFETCH(FailureKind, kind);
        QFETCH(QString, reason);
        Sandbox box;
        // Stands in the place of the damaged entry, and must still hold its old contents after
        // both runs.
        support::writeFile(box.dest + "/f.bin", "old contents");
        entries << file("next.txt", "next");
        QByteArray bytes = forge::build(entries);
        // XOR with 0x20 turns over one bit, so the byte is certain to change whatever its value
        // was.
        if (flipAt >= 0)
            bytes[flipAt] = static_cast<char>(bytes[flipAt] ^ 0x20);
        // Both runs use the same Sandbox. The second finds the old "f.bin" again only if the first
        // left it alone, and it replaces the "next.txt" of the first.
        for (int threads : {1, 2}) {
            Options options;
            options.threads = threads;
            options.existingDefault = ExistingAnswer::Replace; // the damaged entry is tried over the old file
            const Outcome o = box.extract(bytes, options);
            QVERIFY(box.clean());
            QCOMPARE(o.kind, kind);
            QVERIFY2(QString::fromStdString(o.reason).startsWith(reason), o.reason.c_str());
            QCOMPARE(o.entriesNotExtracted, 1u);
            QCOMPARE(support::readFile(box.dest + "/f.bin"), QByteArray("old contents"));
            QCOMPARE(support::readFile(box.dest + "/next.txt"), QByteArray("next"));
        }
    }

    void brokenArchives_data() {
        QTest::addColumn<QByteArray>("bytes");
        QTest::addColumn<FailureKind>("kind");
        QTest::addColumn<QString>("reason");

        // Half of the file loses the central directory, which lies behind the data. Cutting 10
        // bytes leaves the directory whole but breaks the 22-byte end record that says where it
        // is.
        const QByteArray good = forge::build({file("a.txt", bigText(20000)), file("b.txt", bigText(20000))});
        // Cut short: what is whole of it is saved (tst_salvage.cpp), and the archive fails.
        QTest::newRow("truncated") << good.left(good.size() / 2) << FailureKind::Damaged << "cut short: ";
        QTest::newRow("end record cut") << good.left(good.size() - 10) << FailureKind::Damaged << "cut short: ";
        // Bytes with no trace of ZIP records are NotZip, while a cut archive stays Damaged: the
        // two kinds tell a wrong file from a broken one.
        QTest::newRow("text file") << QByteArray("just some text\n") << FailureKind::NotZip << "not a ZIP archive";
        QTest::newRow("empty file") << QByteArray() << FailureKind::NotZip << "not a ZIP archive";
        QTest::newRow("random bytes") << bigText(100000) << FailureKind::NotZip << "not a ZIP archive";
    }

    void brokenArchives() {
        QFETCH(QByteArray, bytes);
        QFETCH(FailureKind, kind);
        QFETCH(QString, reason);
        Sandbox box;
        const Outcome o = box.extract(bytes);
        QVERIFY(box.clean());
        QVERIFY(!o.ok);
        QCOMPARE(o.kind, kind);
        QVERIFY2(QString::fromStdString(o.reason).startsWith(reason), o.reason.c_str());
    }

    // The first half only sets bit 0 of the flags, which marks an entry as encrypted, over plain
    // data: the flag alone must be enough to refuse it. The second half repeats this with an
    // archive really encrypted by zip.
    void encrypted() {
        Sandbox box;
        forge::Entry flagged = file("secret.txt", "not really secret");
        flagged.flags = 1;
        Outcome o = box.extract(forge::build({flagged, file("ok.txt")}));
        QVERIFY(box.clean());
        QCOMPARE(o.kind, FailureKind::Encrypted);
        QCOMPARE(o.reason, std::string("encrypted (password needed)"));
        QCOMPARE(o.entriesNotExtracted, 1u);
        QVERIFY(!QFile::exists(box.dest + "/secret.txt"));
        QVERIFY(QFile::exists(box.dest + "/ok.txt"));

        if (!support::haveTool("zip"))
            QSKIP("zip is not installed");
        support::writeFile(box.dir.filePath("plain.txt"), "secret");
        QVERIFY(support::shell("zip -q -P pw enc.zip plain.txt", box.dir.path()));
        o = support::extract(box.dir.filePath("enc.zip"), box.dest);
        QCOMPARE(o.kind, FailureKind::Encrypted);
        QVERIFY(!QFile::exists(box.dest + "/plain.txt"));
    }

    void conflicts_data() {
        QTest::addColumn<EntryList>("entries");
        QTest::addColumn<QStringList>("existing"); // "path=content" files, "path/" folders
        QTest::addColumn<FailureKind>("kind");
        QTest::addColumn<QString>("reason");
        QTest::addColumn<QStringList>("expected"); // "path=content" afterwards

        // The old folder is not removed to make room, even though it is empty.
        QTest::newRow("folder where a file goes")
            << EntryList{file("x", "new")} << QStringList{"x/"} << FailureKind::CannotWrite
            << "a folder exists where a file should be" << QStringList();
        QTest::newRow("file where a folder goes")
            << EntryList{file("d/f.txt", "new")} << QStringList{"d=old"} << FailureKind::CannotWrite
            << "a file exists where a folder should be" << QStringList{"d=old"};
        // The file comes first in the archive and still loses: the folder is kept and the file is
        // the one reported.
        QTest::newRow("file and folder of one name in the archive")
            << EntryList{file("x", "file"), forge::unixFile("x/", {}, 040755)} << QStringList()
            << FailureKind::CannotWrite << "a folder exists where a file should be" << QStringList();
        // Keeping the old file is not a failure: the kind is None and the reason stays empty.
        QTest::newRow("existing file left as it is when nobody answers")
            << EntryList{file("old.txt", "new")} << QStringList{"old.txt=old"} << FailureKind::None << ""
            << QStringList{"old.txt=old"};
        // The earlier entry of the same name is not reported as a problem either.
        QTest::newRow("duplicate names: the last wins")
            << EntryList{file("dup.txt", "first"), file("other.txt", "o"), file("dup.txt", "second")} << QStringList()
            << FailureKind::None << "" << QStringList{"dup.txt=second", "other.txt=o"};
    }

    void conflicts() {
        QFETCH(EntryList, entries);
        QFETCH(QStringList, existing);
        QFETCH(FailureKind, kind);
        QFETCH(QString, reason);
        QFETCH(QStringList, expected);
        Sandbox box;
        // A trailing slash makes a folder. Otherwise the path ends at the first "=" and everything
        // after it is the content: "d=old" gives a file "d" holding "old".
        for (const QString &e : existing) {
            if (e.endsWith('/'))
                QDir().mkpath(box.dest + "/" + e);
            else
                support::writeFile(box.dest + "/" + e.section('=', 0, 0), e.section('=', 1).toUtf8());
        }
        const Outcome o = box.extract(forge::build(entries));
        QVERIFY(box.clean());
        QCOMPARE(o.kind, kind);
        QCOMPARE(QString::fromStdString(o.reason), QString(reason).replace("DEST", box.dest));
        // Only the listed files are read back; rows with an empty list are judged by kind and
        // reason.
        for (const QString &e : expected)
            QCOMPARE(support::readFile(box.dest + "/" + e.section('=', 0, 0)), e.section('=', 1).toUtf8());
    }

    // The %1 stands for the destination path, which is known only when the test runs.
    void destinations_data() {
        QTest::addColumn<QString>("setup");
        QTest::addColumn<QString>("reason");
        QTest::newRow("missing") << "missing"
                                 << "cannot open the destination folder %1: No such file or directory";
        QTest::newRow("a file") << "file"
                                << "cannot open the destination folder %1: Not a directory";
    }

    void destinations() {
        QFETCH(QString, setup);
        QFETCH(QString, reason);
        Sandbox box;
        // A path next to the Sandbox's own destination, so that it can be missing or be a plain
        // file.
        const QString dest = box.dir.filePath("target");
        if (setup == "file")
            support::writeFile(dest, "x");
        support::writeFile(box.archive(), forge::build({file("a.txt")}));
        const Outcome o = support::extract(box.archive(), dest);
        QCOMPARE(o.kind, FailureKind::CannotWrite);
        QCOMPARE(QString::fromStdString(o.reason), reason.arg(dest));
        // The run fails before it gets to the entries, so none of them is counted. A destination
        // that opens but cannot be written counts them all, as readOnlyDestination() shows.
        QCOMPARE(o.entriesNotExtracted, 0u);
    }

    void readOnlyDestination() {
        Sandbox box;
        support::writeFile(box.archive(), forge::build({file("a.txt"), file("d/b.txt")}));
        ::chmod(QFile::encodeName(box.dest).constData(), 0555);
        // Permission bits do not stop root, so the direct call proves something only for an
        // ordinary user.
        if (::geteuid() != 0) {
            const Outcome o = support::extract(box.archive(), box.dest);
            QCOMPARE(o.kind, FailureKind::CannotWrite);
            QCOMPARE(QString::fromStdString(o.reason), "cannot write " + box.dest + ": Permission denied");
            QCOMPARE(o.entriesNotExtracted, 2u);
            return;
        }
        // Root writes anywhere: run the driver as nobody instead.
        if (!support::haveTool("setpriv"))
            QSKIP("running as root and setpriv is missing: cannot make a folder unwritable");
        ::chmod(QFile::encodeName(box.dir.path()).constData(), 0755);
        ::chmod(QFile::encodeName(box.archive()).constData(), 0644);
        // The driver now runs as another user, who must be able to reach the folder and read the
        // archive; the two chmod calls above allow that.
        const support::Run r = support::run(
            "setpriv",
            {"--reuid=65534", "--regid=65534", "--clear-groups", support::driver(), "-d", box.dest, box.archive()});
        // The driver itself ends with 1 here. Another code, with setpriv named in the error
        // output, means the tool could not switch users and the driver was not tested.
        if (r.code != 1 && r.err.contains("setpriv"))
            QSKIP(qPrintable("setpriv cannot drop privileges here: " + QString::fromUtf8(r.err)));
        QCOMPARE(r.code, 1);
        QVERIFY2(r.err.contains(("failed: cannot write " + box.dest + ": Permission denied").toUtf8()),
                 r.err.constData());
        QVERIFY(support::snapshot(box.dest).isEmpty());
    }

    // The whole run, by the command-line driver, judged by the file system
    // afterwards only: nothing outside the destination changes, and an
    // entry that would leave it is written nowhere, not even inside.
    void driverKeepsInside_data() {
        QTest::addColumn<EntryList>("entries");
        QTest::addColumn<QStringList>("links"); // "path=target" planted in dest/ first; @OUT@: the outside folder

        QTest::newRow("parent component") << EntryList{file("../outside/evil.txt")} << QStringList();
        QTest::newRow("parent component further in") << EntryList{file("a/../../outside/evil.txt")} << QStringList();
        // A folder entry has no data, but creating it would already leave a new folder outside.
        QTest::newRow("parent component as a folder")
            << EntryList{forge::unixFile("sub/../../outside/new/", {}, 040700)} << QStringList();
        // Back inside: only the refusal of ".." keeps this one from being written.
        QTest::newRow("parent component leading back in") << EntryList{file("sub/../evil.txt")} << QStringList();
        QTest::newRow("planted link to the outside") << EntryList{file("sub/evil.txt")} << QStringList{"sub=@OUT@"};
        QTest::newRow("planted relative link") << EntryList{file("sub/evil.txt")} << QStringList{"sub=../outside"};
        QTest::newRow("planted link further in")
            << EntryList{file("real/deep/x/evil.txt")} << QStringList{"real/deep=@OUT@"};
        QTest::newRow("planted link, a link written through it")
            << EntryList{forge::unixLink("sub/l", "x")} << QStringList{"sub=@OUT@"};
        // The entry names an existing path with a mode of 0700; applying mode or time through the
        // link would change the outside folder without writing any file.
        QTest::newRow("planted link, a folder's time set through it")
            << EntryList{forge::unixFile("sub/", {}, 040700)} << QStringList{"sub=@OUT@"};
    }

    void driverKeepsInside() {
        QFETCH(EntryList, entries);
        QFETCH(QStringList, links);
        Sandbox box;
        for (const QString &link : links) {
            const QString path = box.dest + "/" + link.section('=', 0, 0);
            // Makes the real folders above a link first: for "real/deep" that is "real".
            QDir().mkpath(QFileInfo(path).path());
            const QString target = link.section('=', 1).replace("@OUT@", box.outside);
            QCOMPARE(::symlink(QFile::encodeName(target).constData(), QFile::encodeName(path).constData()), 0);
        }
        entries.prepend(file("ok.txt", "fine"));
        support::writeFile(box.archive(), forge::build(entries));
        // Taken after the links are planted, so they belong to what must still be there unchanged
        // after the run.
        const support::Tree before = support::snapshot(box.dest);
        box.remember();

        const support::Run r = support::run(support::driver(), {"-j", "2", "-d", box.dest, box.archive()});
        QVERIFY(box.clean());
        const support::Tree after = support::snapshot(box.dest);
        // The tree may differ from before by "ok.txt" alone. A folder left by a refused entry,
        // such as "sub" from "sub/../evil.txt", shows up as a difference.
        support::Tree expected = before;
        expected.insert("ok.txt", after.value("ok.txt"));
        const QString wrong = support::diff(expected, after);
        QVERIFY2(wrong.isEmpty(), qPrintable(wrong));
        QCOMPARE(support::readFile(box.dest + "/ok.txt"), QByteArray("fine"));
        QCOMPARE(r.code, 1); // one entry not extracted
    }

    // A folder the run made is swapped for a link to the outside while the
    // archive is being written, after every check of it: links and folder
    // times still never reach through it, since each folder is opened anew
    // beneath the destination, refusing links on the way.
    void folderSwappedForALinkDuringTheRun_data() {
        QTest::addColumn<forge::Entry>("late"); // written through sub/ after the files
        QTest::newRow("a link in the folder") << forge::unixLink("sub/l", "x");
        QTest::newRow("the folder's own mode and time") << forge::unixFile("sub/", {}, 040700);
    }

    void folderSwappedForALinkDuringTheRun() {
        QFETCH(forge::Entry, late);
        Sandbox box;
        bool swapped = false;
        Options options;
        // One worker keeps the order of the work predictable, since the swap has to fall between
        // the making of the folder and its later use.
        options.threads = 1;
        options.progress = [&](const Progress &p) {
            // Acts on the first report for "big.bin" and ignores all others, so the swap happens
            // once, while the files are still being written.
            if (swapped || p.entryName != "big.bin")
                return;
            swapped = true;
            const QByteArray sub = QFile::encodeName(box.dest + "/sub");
            // rmdir works only on an existing, empty folder, so this also proves that the run had
            // already made "sub" and put nothing into it yet.
            QCOMPARE(::rmdir(sub.constData()), 0);
            QCOMPARE(::symlink(QFile::encodeName(box.outside).constData(), sub.constData()), 0);
        };
        const Outcome o = box.extract(forge::build({file("big.bin", bigText(1 << 20)), late}), options);
        // Without this the test could pass although the swap had not taken place.
        QVERIFY(swapped);
        QVERIFY(box.clean());
        // The late entry must be reported under its own name: being kept from writing through the
        // link is a failure, not something to pass over silently.
        const EntryProblem *p = problemFor(o, late.name.toStdString());
        QVERIFY2(p, qPrintable(support::describe(o)));
        QCOMPARE(p->kind, FailureKind::UnsafePath);
    }
};

QTEST_GUILESS_MAIN(SafetyTest)
#include "tst_safety.moc"
