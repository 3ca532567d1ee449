// Archives made to hurt: entries sharing bytes, headers that disagree,
// sizes that lie, more than the disk holds, deep or long names, and
// names a file system cannot take as they are.
#include "engine/support.h"
#include "engine/zipforge.h"

#include "engine/fs/names.h"
#include "engine/fs/safe_fs.h"
#include "engine/run/plan.h"

#include <QDir>
#include <QScopeGuard>
#include <QTemporaryDir>
#include <QTest>

#include <cerrno>
#include <climits>
#include <fcntl.h>
#include <sys/mount.h>
#include <sys/statvfs.h>
#include <unistd.h>

using namespace quarrix::archive;
using EntryList = QList<forge::Entry>;
// The data tables keep their cells by meta-type, so addColumn and QFETCH need these types
// declared, and the macro must stand at global scope, outside any namespace.
Q_DECLARE_METATYPE(EntryList)
Q_DECLARE_METATYPE(quarrix::archive::FailureKind)

namespace {

using support::Sandbox;

// Starts from a regular Unix file entry and sets only the compression method, 0 meaning stored.
// Tests then overwrite single fields of the result, so each row lies about one thing and is
// otherwise well formed.
forge::Entry file(const QByteArray &name, const QByteArray &data = "data", quint16 method = 0) {
    forge::Entry e = forge::unixFile(name, data);
    e.method = method;
    return e;
}

// A small tmpfs for the test's lifetime; as root only.
struct SmallDisk {
    // The path is kept because the destructor unmounts by it; the folder itself is created here
    // but not removed here.
    QString path;
    bool mounted = false;
    SmallDisk(const QString &where, const char *size) {
        path = where;
        QDir().mkpath(path);
        const QByteArray options = QByteArray("size=") + size;
        // The user check comes first, so mount is not even tried without root. A failure of either
        // kind leaves mounted false and throws nothing: the caller has to test the flag before
        // relying on the size.
        mounted = ::geteuid() == 0
            && ::mount("tmpfs", QFile::encodeName(path).constData(), "tmpfs", 0, options.constData()) == 0;
    }
    // Unmounts only what the constructor mounted. MNT_DETACH takes the mount out of the tree at
    // once even if something in it is still open, where a plain unmount would fail as busy.
    ~SmallDisk() {
        if (mounted)
            ::umount2(QFile::encodeName(path).constData(), MNT_DETACH);
    }
};

} // namespace

// Qt Test runs each private slot as a test, and where a slot of the same name ending in _data
// exists, once per row of the table it fills. Nearly all tests forge an archive in memory, extract
// it into a fresh Sandbox, then check the Outcome against what is on disk. caseTwinsRenamed alone
// calls the planning step directly, so that it can choose the naming rules itself.
class HostileTest : public QObject {
    Q_OBJECT

private slots:
    // An empty reason stands for a row that must succeed. An empty refused with a reason means
    // that the archive is turned down as a whole, so present is then empty too.
    void layouts_data() {
        QTest::addColumn<EntryList>("entries");
        QTest::addColumn<QByteArray>("refused"); // empty: the whole archive
        QTest::addColumn<QString>("reason");
        QTest::addColumn<QStringList>("present");

        const QString bomb = "overlapping entries (possible zip bomb)";
        forge::Entry big = file("a.txt", support::bigText(5000), 8);
        forge::Entry twin = file("a.txt", support::bigText(5000), 8);
        // The value is a position in the entry list, so big has to stay first in the rows that use
        // the twin. Renaming the copy below keeps this link, which shows that the overlap is found
        // by position in the archive and not by equal names.
        twin.sharesHeaderOf = 0;
        QTest::newRow("two records, one local header") << EntryList{big, twin} << QByteArray() << bomb << QStringList();
        forge::Entry renamedTwin = twin;
        renamedTwin.name = "b.txt";
        QTest::newRow("two records of other names, one local header")
            << EntryList{big, renamedTwin} << QByteArray() << bomb << QStringList();
        forge::Entry overrun = file("a.txt", "first");
        // "first" is 5 bytes and the fixed part of a local header is 30, so the claimed 35 bytes
        // swallow that part of b.txt's header. The local record is given the same figure, or the
        // row would test disagreeing headers instead of overlap.
        overrun.compSize = 5 + 30; // on into the next local header
        overrun.localCompSize = 5 + 30;
        QTest::newRow("data runs over the next entry")
            << EntryList{overrun, file("b.txt")} << QByteArray() << bomb << QStringList();
        forge::Entry last = file("b.txt", "last");
        // As the final entry it has no neighbour to run into: the 10 bytes claimed beyond its real
        // 4 belong to the central directory.
        last.compSize = 4 + 10;
        last.localCompSize = 4 + 10;
        QTest::newRow("data runs into the central directory")
            << EntryList{file("a.txt"), last} << QByteArray() << bomb << QStringList();

        // From here on the two headers of one entry disagree. That costs only the entry concerned:
        // b.txt is refused while a.txt is still extracted.
        const QString header = "damaged archive: local header does not match the central directory";
        forge::Entry otherName = file("b.txt");
        otherName.localName = "c.txt";
        QTest::newRow("local name differs")
            << EntryList{file("a.txt"), otherName} << QByteArray("b.txt") << header + " (name)" << QStringList{"a.txt"};
        forge::Entry otherSize = file("b.txt", support::bigText(5000), 8);
        // Only the local figure is changed; the central directory keeps the true 5,000.
        otherSize.localSize = 4000;
        // Both values, as each record has them.
        QTest::newRow("local size differs")
            << EntryList{file("a.txt"), otherSize} << QByteArray("b.txt")
            << "damaged archive: size 5,000 in the central directory, 4,000 in the local header"
            << QStringList{"a.txt"};
        // Stored rather than deflated, so that the compressed size is exactly 5,000 and can be
        // written into the expected message.
        forge::Entry otherComp = file("b.txt", support::bigText(5000), 0);
        otherComp.localCompSize = 100;
        QTest::newRow("local compressed size differs")
            << EntryList{file("a.txt"), otherComp} << QByteArray("b.txt")
            << "damaged archive: compressed size 5,000 in the central directory, 100 in the local header"
            << QStringList{"a.txt"};
        forge::Entry descriptor = file("b.txt", support::bigText(5000), 8);
        // Bit 3 of the flags says that the sizes follow the data, which makes zeros in the local
        // header legitimate. This row guards against a header comparison so strict that it refuses
        // ordinary streamed archives.
        descriptor.flags = 0x0008;
        descriptor.localSize = 0;
        descriptor.localCompSize = 0;
        QTest::newRow("sizes after the data: only the central directory has them")
            << EntryList{file("a.txt"), descriptor} << QByteArray() << QString() << QStringList{"a.txt", "b.txt"};
    }

    void layouts() {
        QFETCH(EntryList, entries);
        QFETCH(QByteArray, refused);
        QFETCH(QString, reason);
        QFETCH(QStringList, present);
        Sandbox box;
        // Extraction reports failure through the Outcome, so the checks below run alike for rows
        // that succeed and rows that fail.
        const Outcome o = box.extract(forge::build(entries));
        QVERIFY(box.clean());
        QCOMPARE(o.ok, reason.isEmpty());
        if (!reason.isEmpty()) {
            QCOMPARE(o.kind, FailureKind::Damaged);
            QCOMPARE(QString::fromStdString(o.reason), reason);
        }
        // Only rows that name an entry reach this: exactly one entry may be lost, and the problem
        // must be recorded under its name.
        if (!refused.isEmpty()) {
            QCOMPARE(o.entriesNotExtracted, 1u);
            QVERIFY2(support::problemFor(o, refused.toStdString()), qPrintable(support::describe(o)));
        }
        // Comparing the full list of paths catches a stray file as well as a missing one. For the
        // overlap rows the list is empty, so not even the first, sound-looking entry may be
        // written.
        QCOMPARE(support::snapshot(box.dest).keys(), present);
    }

    // Whatever the method and path through its decoder, an entry never
    // grows past its declared size, and a short one fails too.
    void sizeLies_data() {
        QTest::addColumn<int>("method");
        QTest::addColumn<int>("realSize");
        QTest::addColumn<int>("declaredSize");
        QTest::addColumn<FailureKind>("kind");
        QTest::addColumn<QString>("reason");

        const FailureKind crc = FailureKind::CrcError;
        const QString more = "size mismatch (more data than declared)";
        const QString less = "size mismatch (less data than declared)";
        // 8,388,608 bytes, far above the 1,000 declared in most rows, so a decoder that ignored
        // the limit would show clearly.
        const int big = 8 << 20;
        QTest::newRow("stored, more") << 0 << 100000 << 1000 << crc << more;
        QTest::newRow("deflate in one call, more") << 8 << big << 1000 << crc << more;
        // 5 << 20 is 5,242,880: large enough to be streamed, yet still below the real size, so the
        // excess turns up only after megabytes of valid output.
        QTest::newRow("deflate streamed, more") << 8 << big << (5 << 20) << crc << more;
        // The first pair spells out its type, which the bare braces after it take over. Each
        // method gets one row with too much data and one with 5,000 bytes where 6,000 are
        // declared.
        for (const auto &[method, name] : {std::pair{12, "bzip2"}, {93, "Zstandard"}, {95, "xz"}}) {
            QTest::addRow("%s, more", name) << method << big << 1000 << crc << more;
            QTest::addRow("%s, less", name) << method << 5000 << 6000 << crc << less;
        }
        // The LZMA decoder is given the size, so it stops there by itself
        // and takes what follows, or the lack of it, for bad data.
        const QString lzma = "damaged archive: invalid LZMA data";
        QTest::newRow("LZMA, more") << 14 << big << 1000 << FailureKind::Damaged << lzma;
        QTest::newRow("LZMA, less") << 14 << 5000 << 6000 << FailureKind::Damaged << lzma;
        QTest::newRow("stored, less") << 0 << 5000 << 6000 << crc << less;
        QTest::newRow("deflate, less") << 8 << 5000 << 6000 << crc << less;
    }

    // The lying entry is followed by an honest one, so each row checks both that the lie is
    // stopped and that the rest of the archive survives it.
    void sizeLies() {
        QFETCH(int, method);
        QFETCH(int, realSize);
        QFETCH(int, declaredSize);
        QFETCH(FailureKind, kind);
        QFETCH(QString, reason);
        // One repeated byte compresses to very little, so even the 8 MB rows make small archives,
        // apart from the stored ones.
        forge::Entry lie = file("f.bin", QByteArray(realSize, 'z'), static_cast<quint16>(method));
        // Changes the stated size only; the data in the archive still unpacks to realSize bytes.
        lie.declaredSize = static_cast<quint64>(declaredSize);
        Sandbox box;
        // Keeps the highest count reported for f.bin. The name is checked because next.txt sends
        // progress of its own through the same callback.
        std::uint64_t mostWritten = 0;
        Options options;
        options.progress = [&](const Progress &p) {
            if (p.entryName == "f.bin")
                mostWritten = std::max(mostWritten, p.entryBytesDone);
        };
        const Outcome o = box.extract(forge::build({lie, file("next.txt", "next")}), options);
        QVERIFY(box.clean());
        QCOMPARE(o.kind, kind);
        QCOMPARE(QString::fromStdString(o.reason), reason);
        // With 1,000 declared and 8,388,608 real bytes, the count may reach 1,000 and no more:
        // checking the size only once all was written would fail here.
        QVERIFY2(mostWritten <= static_cast<std::uint64_t>(declaredSize), qPrintable(QString::number(mostWritten)));
        // What was written before the mismatch came to light must be gone as well, leaving no
        // truncated file under the real name.
        QVERIFY(!QFile::exists(box.dest + "/f.bin"));
        QCOMPARE(support::readFile(box.dest + "/next.txt"), QByteArray("next"));
    }

    void notEnoughSpace_data() {
        QTest::addColumn<bool>("smallDisk");
        QTest::newRow("a 1 MB disk") << true;
        // Uses the free space of the real disk, so this row needs no root.
        QTest::newRow("declared sizes beyond this disk") << false;
    }

    // Refused before anything is written, with both figures.
    void notEnoughSpace() {
        QFETCH(bool, smallDisk);
        Sandbox box;
        // Declared after box and so destroyed before it: the tmpfs is unmounted before the sandbox
        // goes. A pointer, since only one of the rows mounts anything.
        std::unique_ptr<SmallDisk> disk;
        EntryList entries{file("a.txt", "small")};
        QString expected;
        if (smallDisk) {
            disk = std::make_unique<SmallDisk>(box.dest, "1m");
            if (!disk->mounted)
                QSKIP("needs root to mount a small tmpfs");
            // Together with the 5 bytes of a.txt this makes exactly 2,000,000, shown as 2.0 MB.
            // The zeros deflate to almost nothing, so it is the unpacked size that has to be
            // counted.
            entries << file("zeros.bin", QByteArray(2000000 - 5, '\0'), 8);
            expected = "not enough space: needs 2.0 MB, 1.0 MB free";
        } else {
            struct statvfs st {};
            QCOMPARE(::statvfs(QFile::encodeName(box.dest).constData(), &st), 0);
            // f_bavail is what an unprivileged user may still fill, counted in units of f_frsize.
            // The cast comes before the multiplication to have it done in 64 bits.
            const quint64 free = quint64(st.f_bavail) * st.f_frsize;
            // Adds entries until their declared total passes the free space. Each claims
            // 4,026,531,840 bytes, just under what a 32-bit size field holds. With 10,000,000,000
            // free, the loop runs at 0, at 4,026,531,840 and at 8,053,063,680, giving three
            // entries and 12,079,595,520 bytes.
            for (quint64 declared = 0; declared <= free; declared += 0xf0000000u) {
                forge::Entry lie = file("lie" + QByteArray::number(entries.size()) + ".bin", "x", 8);
                lie.declaredSize = 0xf0000000u;
                entries << lie;
            }
            // The figures depend on the machine, so only the fixed start and end of the message
            // are compared.
            expected = "not enough space: needs ";
        }
        const Outcome o = box.extract(forge::build(entries));
        QVERIFY(box.clean());
        QCOMPARE(o.kind, FailureKind::CannotWrite);
        QVERIFY2(QString::fromStdString(o.reason).startsWith(expected), o.reason.c_str());
        QVERIFY2(QString::fromStdString(o.reason).endsWith(" free"), o.reason.c_str());
        // The total decides, so a.txt counts as not extracted too, though it would fit by itself.
        QCOMPARE(o.entriesNotExtracted, static_cast<std::uint64_t>(entries.size()));
        QVERIFY(support::snapshot(box.dest).isEmpty());
    }

    void deepNesting_data() {
        QTest::addColumn<int>("levels");
        QTest::addColumn<bool>("folderEntries"); // one entry per folder too
        // Each level adds the 2 bytes of "d/". With deep.txt, 2,000 levels make 4,008 bytes, which
        // leaves a little room for the destination's own path below Linux's 4,096; 3,000 levels
        // make 6,008 and cannot fit.
        QTest::addColumn<bool>("fits");          // within PATH_MAX
        QTest::newRow("2,000 levels") << 2000 << false << true;
        QTest::newRow("2,000 levels, each a folder entry") << 2000 << true << true;
        QTest::newRow("3,000 levels: longer than a path may be") << 3000 << true << false;
    }

    void deepNesting() {
        QFETCH(int, levels);
        QFETCH(bool, folderEntries);
        QFETCH(bool, fits);
        EntryList entries{file("ok.txt")};
        QByteArray path;
        for (int i = 0; i < levels; ++i) {
            path += "d/";
            // The path so far, with its trailing slash, becomes an entry of its own; 040755 is the
            // Unix mode of a directory with rwxr-xr-x. Parents therefore come before their
            // children in the archive.
            if (folderEntries)
                entries << forge::unixFile(path, {}, 040755);
        }
        entries << file(path + "deep.txt", "deep");
        Sandbox box;
        const Outcome o = box.extract(forge::build(entries));
        QVERIFY(box.clean());
        // Holds for rows that fail too: one path that is too long must not take ok.txt with it.
        QCOMPARE(support::readFile(box.dest + "/ok.txt"), QByteArray("data"));
        // Deeper than a path to it may be long: removed through descriptors.
        auto cleanup = qScopeGuard([&] { support::removeTree(box.dest); });
        if (fits) {
            QVERIFY2(o.ok, qPrintable(support::describe(o).left(2000)));
            QCOMPARE(support::readFile(box.dest + "/" + QString::fromLatin1(path) + "deep.txt"), QByteArray("deep"));
            return;
        }
        QCOMPARE(o.kind, FailureKind::CannotWrite);
        // Refused while planning: no folder is made on the way to it.
        QCOMPARE(o.reason, std::string("name too long"));
        // Looked up by the full path as it stands in the archive, since an entry that was never
        // written has no other name to report.
        const EntryProblem *p = support::problemFor(o, (path + "deep.txt").toStdString());
        QVERIFY(p);
        QCOMPARE(p->reason, o.reason);
        int depth = 0;
        for (QString d = box.dest + "/d"; QFileInfo(d).isDir(); d += "/d")
            ++depth;
        QVERIFY2(depth < 2048, qPrintable(QString::number(depth)));
    }

    // Folders of one name under many parents are as many folders: each
    // file lands at its own path, none in a namesake's folder.
    void foldersOfOneNameUnderManyParents() {
        Sandbox box(Sandbox::Where::Memory);
        QList<forge::Entry> entries;
        // Makes 6,000 files in 6,000 folders that share just two names. Each file holds its own
        // number and parent, so p17/src/f.txt reads "17 src" and a file put in a namesake's folder
        // shows by its content.
        for (int i = 0; i < 3000; ++i)
            for (const char *sub : {"src", "lib"})
                entries << file("p" + QByteArray::number(i) + "/" + sub + "/f.txt", QByteArray::number(i) + " " + sub);
        const Outcome o = box.extract(forge::build(entries));
        QVERIFY2(o.ok, qPrintable(support::describe(o).left(2000)));
        QVERIFY(box.clean());
        for (int i = 0; i < 3000; ++i)
            for (const char *sub : {"src", "lib"}) {
                const QString path = QString("%1/p%2/%3/f.txt").arg(box.dest).arg(i).arg(sub);
                QCOMPARE(support::readFile(path), QByteArray::number(i) + " " + sub);
            }
    }

    void manyEmptyEntries() {
        EntryList entries;
        // Dividing by 1,000 spreads the files evenly over f0 to f99, so entry 42424 lands in f42.
        for (int i = 0; i < 100000; ++i)
            entries << file("f" + QByteArray::number(i / 1000) + "/" + QByteArray::number(i), {});
        Sandbox box(Sandbox::Where::Memory);
        const Outcome o = box.extract(forge::build(entries));
        QVERIFY2(o.ok, qPrintable(support::describe(o).left(2000)));
        QCOMPARE(o.entriesExtracted, 100000u);
        QVERIFY(box.clean());
        // The 2 added are "." and "..", which QDir counts under its default filter.
        QCOMPARE(QDir(box.dest + "/f99").count(), 1000u + 2);
        QVERIFY(QFileInfo(box.dest + "/f42/42424").isFile());
    }

    // Names longer than the file system holds are shortened in the middle
    // of their stem, keeping the extension, and said; never failed.
    void nameLengths_data() {
        QTest::addColumn<QByteArray>("name");
        QTest::addColumn<bool>("shortened");
        // The limit is in bytes, not characters, so these two lie on either side of it.
        const QByteArray n255(255, 'n'), n256(256, 'n');
        const QByteArray japanese = QString(100, QChar(0x65e5)).toUtf8() + ".txt"; // 304 bytes
        QTest::newRow("file name of 255 bytes") << n255 << false;
        QTest::newRow("file name of 256 bytes") << n256 << true;
        QTest::newRow("folder name of 255 bytes") << n255 + "/f.txt" << false;
        QTest::newRow("folder name of 256 bytes") << n256 + "/f.txt" << true;
        // The character takes 3 bytes in UTF-8, so 85 of them make exactly 255 and must be left
        // alone.
        QTest::newRow("255 bytes of UTF-8") << QString(85, QChar(0x20ac)).toUtf8() << false;
        QTest::newRow("304 bytes of Japanese, with an extension") << japanese << true;
        // 40 + 1 + 259 bytes. Keeping everything after the dot would by itself exceed the limit,
        // so here the extension is cut like the rest of the name.
        QTest::newRow("300 bytes, a long extension kept out")
            << QByteArray(40, 'a') + "." + QByteArray(259, 'e') << true;
    }

    void nameLengths() {
        QFETCH(QByteArray, name);
        QFETCH(bool, shortened);
        Sandbox box;
        // The expected lengths are all built around 255, so on a file system with another limit
        // the rows would prove nothing.
        if (::pathconf(QFile::encodeName(box.dest).constData(), _PC_NAME_MAX) != 255)
            QSKIP("the temporary folder's file system does not allow 255-byte names");
        forge::Entry e = file(name, "x");
        // Bit 11 of the flags marks the name as UTF-8; without it the Japanese name could be read
        // in another encoding.
        e.flags = 0x800;
        const Outcome o = box.extract(forge::build({e, file("ok.txt")}));
        QVERIFY2(o.ok, qPrintable(support::describe(o)));
        QVERIFY(box.clean());
        QVERIFY(QFile::exists(box.dest + "/ok.txt"));
        if (!shortened) {
            QVERIFY(o.renamed.empty());
            QCOMPARE(support::readFile(box.dest + "/" + QString::fromUtf8(name)), QByteArray("x"));
            return;
        }
        // One rename per entry, whether it was the file or the folder above it that had to be
        // shortened.
        QCOMPARE(o.renamed.size(), 1u);
        QCOMPARE(o.renamed[0].reason, std::string("name too long for this drive"));
        const QByteArray stored = QByteArray::fromStdString(o.renamed[0].storedAs);
        // storedAs is relative to the destination and must lead to the real file, not merely
        // describe the change.
        QCOMPARE(support::readFile(box.dest + "/" + QString::fromUtf8(stored)), QByteArray("x"));
        // Each name on the path fits, the changed one keeps its start, its end and its extension.
        const QList<QByteArray> parts = stored.split('/'), original = name.split('/');
        QCOMPARE(parts.size(), original.size());
        for (qsizetype i = 0; i < parts.size(); ++i) {
            QVERIFY2(parts[i].size() <= 255, parts[i].constData());
            QVERIFY(QString::fromUtf8(parts[i]).isValidUtf16());
            // Parts that fitted are kept as they were: in the row with the long folder name, f.txt
            // passes through here unchanged.
            if (parts[i] == original[i])
                continue;
            // These bytes are the UTF-8 form of the ellipsis, which marks the place of the cut.
            QVERIFY(parts[i].contains("\xe2\x80\xa6"));
            QVERIFY(parts[i].startsWith(original[i].left(20)));
            const qsizetype dot = original[i].lastIndexOf('.');
            // An extension counts only if its dot is not the first character and it is shorter
            // than 64 bytes, dot included. The Japanese name gives ".txt", 304 - 300 = 4 bytes;
            // the one with 259 letters after the dot gives 260 and so none.
            const QByteArray ext = dot > 0 && original[i].size() - dot < 64 ? original[i].mid(dot) : QByteArray();
            // Six bytes before the extension must survive as well: for the Japanese name that is
            // its last two characters and ".txt".
            QVERIFY(parts[i].endsWith(ext + "") && parts[i].endsWith(original[i].right(ext.size() + 6)));
        }
    }

    // The first entry to claim a name keeps it, and later ones are numbered from 2 in front of the
    // extension.
    void caseTwinsRenamed_data() {
        QTest::addColumn<QStringList>("paths");
        QTest::addColumn<QStringList>("stored");
        QTest::newRow("two") << QStringList{"A.txt", "a.txt"} << QStringList{"A.txt", "a (2).txt"};
        QTest::newRow("three, no extension")
            << QStringList{"README", "readme", "ReadMe"} << QStringList{"README", "readme (2)", "ReadMe (3)"};
        // "a (2).txt" comes last but is already spoken for, so A.txt moves on to 3. Numbering
        // therefore has to know the names of entries still to come.
        QTest::newRow("the variant taken by another entry")
            << QStringList{"a.txt", "A.txt", "a (2).txt"} << QStringList{"a.txt", "A (3).txt", "a (2).txt"};
        // One folder on such a drive, spelt as first met.
        QTest::newRow("folders differing in case") << QStringList{"Docs/x.txt", "docs/X.txt", "docs/y.txt"}
                                                   << QStringList{"Docs/x.txt", "Docs/X (2).txt", "Docs/y.txt"};
        // The first two differ only in normalisation and the third in case as well, so all three
        // meet only when both foldings are applied. Each keeps its own spelling apart from the
        // number.
        QTest::newRow("accents composed and decomposed")
            << QStringList{"caf\u00e9.txt", "cafe\u0301.txt", "CAF\u00c9.txt"}
            << QStringList{"caf\u00e9.txt", "cafe\u0301 (2).txt", "CAF\u00c9 (3).txt"};
        QTest::newRow("letters beyond ASCII")
            << QStringList{"\u00c4rger.txt", "\u00e4rger.txt"} << QStringList{"\u00c4rger.txt", "\u00e4rger (2).txt"};
        // A leading dot starts a hidden name and not an extension, so the number goes at the end.
        QTest::newRow("hidden file") << QStringList{".Profile", ".profile"} << QStringList{".Profile", ".profile (2)"};
    }

    void caseTwinsRenamed() {
        QFETCH(QStringList, paths);
        QFETCH(QStringList, stored);
        detail::Plan plan;
        for (const QString &p : paths) {
            detail::PlannedEntry e;
            e.index = plan.entries.size();
            // Both start out the same; fitToDestination changes path, while name keeps the
            // archive's spelling to compare with afterwards.
            e.name = e.path = p.toStdString();
            plan.entries.push_back(e);
        }
        detail::NameRules ignoringCase;
        // Set by hand, so the result does not depend on the file system the tests run on, and
        // nothing is written to disk.
        ignoringCase.foldCase = ignoringCase.foldNormalisation = true;
        detail::fitToDestination(plan, ignoringCase);
        QStringList actual;
        for (const detail::PlannedEntry &e : plan.entries) {
            // The check below expects a reason only where path and name differ by more than case.
            // docs/y.txt stored as Docs/y.txt has none, while docs/X.txt stored as "Docs/X
            // (2).txt" must have one.
            actual << QString::fromStdString(e.path);
            // Only the numbered ones are renamed; a folder's spelling is the drive's own doing.
            QCOMPARE(e.renamedBecause.empty(),
                     QString::fromStdString(e.path).compare(QString::fromStdString(e.name), Qt::CaseInsensitive) == 0);
        }
        QCOMPARE(actual, stored);
    }

    // Here letter case tells names apart: both entries keep their names,
    // and the probe leaves nothing behind.
    void caseTwinsOnThisFileSystem() {
        Sandbox box;
        const Outcome o = box.extract(forge::build({file("Read.txt", "upper"), file("read.txt", "lower")}));
        QVERIFY2(o.ok, qPrintable(support::describe(o)));
        QVERIFY(box.clean());
        QVERIFY(o.renamed.empty());
        // The two contents differ, so one file written over the other could not go unnoticed.
        QCOMPARE(support::readFile(box.dest + "/Read.txt"), QByteArray("upper"));
        QCOMPARE(support::readFile(box.dest + "/read.txt"), QByteArray("lower"));
        QCOMPARE(support::snapshot(box.dest).size(), 2);
    }
};

// Runs on a QCoreApplication, so no display is needed. The moc file is included after it because a
// class with Q_OBJECT is defined in this source file and not in a header.
QTEST_GUILESS_MAIN(HostileTest)
#include "tst_hostile.moc"
