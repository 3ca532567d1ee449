// Archives cut short, as a download that stopped: the entries whose bytes
// are all there are saved from their local headers, whole and checked; the
// archive fails saying how many of how many it saw. Archives written by
// Info-ZIP, 7-Zip and Python (with and without data descriptors, stored,
// encrypted, split) are cut at each kind of place; what should be saved is
// worked out from the whole archive's central directory, beforehand.
#include "engine/support.h"
#include "engine/zipforge.h"

#include <QDir>
#include <QFile>
#include <QTest>
#include <QtEndian>

using namespace quarrix::archive;
using support::Sandbox;
// QTest stores test data columns as QVariant, and hostileCutArchives_data and notCutShort_data
// have columns of this enum. The macro has to stand outside any namespace and ahead of their first
// use.
Q_DECLARE_METATYPE(quarrix::archive::FailureKind)

namespace {

const QStringList kFiles = {"f1.txt", "f2.bin", "f3.txt", "f4.txt", "f5.txt"};

// Rebuilds a source's bytes from its name alone, so checkSaved can compare without keeping copies;
// the same name must therefore give the same bytes on each call. The digit after the f is the seed
// and scales the text: f3.txt asks for 20000 * 3 = 60000. The noise in f2.bin hardly compresses,
// which the split sets rely on to fill several segments.
QByteArray contentOf(const QString &name) {
    const int seed = name.mid(1, 1).toInt();
    return name.endsWith(".bin") ? support::seededNoise(150000, quint32(seed))
                                 : support::seededText(20000 * seed, seed);
}

void writeSources(const QString &folder) {
    QDir().mkpath(folder);
    for (const QString &name : kFiles)
        support::writeFile(folder + "/" + name, contentOf(name));
}

// Neither reader checks bounds: the caller makes sure that the bytes from `at` on are there. The
// offset need not be aligned.
quint16 u16(const QByteArray &a, qsizetype at) { return qFromLittleEndian<quint16>(a.constData() + at); }
quint32 u32(const QByteArray &a, qsizetype at) { return qFromLittleEndian<quint32>(a.constData() + at); }

// Where each entry of a whole archive lies, from its central directory:
// the segments of a split set laid one after the other.
struct Layout {
    struct Item {
        QString name;
        qint64 header = 0; // its local header
        // Running up to the neighbour rather than to the end of the data, this takes in a data
        // descriptor when the entry has one.
        qint64 end = 0;    // where the next entry, or the central directory, starts
    };
    QList<Item> items; // in the order they are stored
    qint64 directory = 0;
};

// Finds the entries by walking the central directory and gives offsets into the joined segments,
// so one number of present bytes can be held against them. The list's order must be the segments'
// disk order. Without an end record the result has no items, which callers notice by comparing the
// count with kFiles.
Layout layoutOf(const QList<QByteArray> &segments) {
    Layout out;
    // Where each segment begins in the joined bytes, indexed by disk number.
    QList<qint64> starts;
    QByteArray all;
    for (const QByteArray &s : segments) {
        starts << all.size();
        all += s;
    }
    const QByteArray &last = segments.last();
    // Searched from the back, because the same four bytes could also turn up inside an entry's
    // data.
    const qsizetype eocd = last.lastIndexOf(QByteArray("PK\x05\x06", 4));
    if (eocd < 0)
        return out;
    // The directory ends where the end records begin (zip -fz streamed
    // leaves the offset to a zip64 record it does not write).
    const bool zip64 = eocd >= 20 && u32(last, eocd - 20) == 0x07064b50;
    // Counts back from the end record by the directory size it holds at offset 12, less the
    // 20-byte zip64 locator and 56-byte zip64 end record if they stand between. With the end
    // record at 1000 and a size of 300 the directory starts at 700, or at 624 with the zip64 pair.
    // Working on joined offsets, this also holds if the directory starts in an earlier segment.
    const qint64 cd = starts.last() + eocd - (zip64 ? 20 + 56 : 0) - u32(last, eocd + 12);
    out.directory = cd;
    // A central header has 46 fixed bytes before its name; the walk stops at the first place
    // without its signature, normally the end records.
    for (qint64 p = cd; p + 46 <= all.size() && u32(all, p) == 0x02014b50;) {
        Layout::Item item;
        const int nameLen = u16(all, p + 28);
        item.name = QString::fromUtf8(all.mid(p + 46, nameLen));
        // The header's offset counts from the start of the segment that the disk number at 34
        // names. With segments of 65536 bytes, disk 1 and offset 100 give 65636; in an archive of
        // one piece the disk is 0 and nothing is added.
        item.header = starts[u16(all, p + 34)] + u32(all, p + 42);
        out.items << item;
        p += 46 + nameLen + u16(all, p + 30) + u16(all, p + 32);
    }
    // The directory may list entries in another order than they are stored, and the ends below
    // come from the neighbour in storage.
    std::sort(out.items.begin(), out.items.end(),
              [](const Layout::Item &a, const Layout::Item &b) { return a.header < b.header; });
    for (qsizetype i = 0; i < out.items.size(); ++i)
        out.items[i].end = i + 1 < out.items.size() ? out.items[i + 1].header : cd;
    return out;
}

// What reading the first `present` bytes should save, and the reason.
struct Expected {
    QStringList saved;
    // Entries whose local header has at least begun, saved or not; the reason reports them as "at
    // least" so many.
    int seen = 0;
};

// The cut is judged from the whole archive's layout, independently of what the engine finds. For
// an entry from 1000 to 5000: with 1003 bytes present it is not seen, with 1010 it is seen but not
// saved, and with 5000 it is both.
Expected expectedFor(const Layout &layout, qint64 present) {
    Expected e;
    for (const Layout::Item &item : layout.items) {
        // The end includes any data descriptor, so an entry with its data complete but its
        // descriptor cut does not count as saved.
        if (item.end <= present)
            e.saved << item.name;
        // The four signature bytes are enough for an entry to be seen, even if the rest of its
        // header is gone.
        if (item.header + 4 <= present)
            ++e.seen;
    }
    return e;
}

// The tests compare this with the engine's reason in full, so the wording here and there must
// change together. With set.z02 missing and one of two entries saved it gives "cut short: segment
// set.z02 is missing; 1 of at least 2 entries saved".
QString cutReason(const Expected &e, const QString &missing = {}) {
    QString reason = "cut short: ";
    if (!missing.isEmpty())
        reason += "segment " + missing + " is missing; ";
    return reason + QString("%1 of at least %2 entries saved").arg(e.saved.size()).arg(e.seen);
}

// Lists hidden files and folders too, so that a leftover under such a name makes the comparisons
// fail.
QStringList filesIn(const QString &folder) {
    return QDir(folder).entryList(QDir::AllEntries | QDir::NoDotAndDotDot | QDir::Hidden, QDir::Name);
}

// Every file there is one saved, whole; and nothing else is there.
QString checkSaved(const QString &dest, const QStringList &saved) {
    // The saved names come in storage order while the folder is listed by name, so a sorted copy
    // is compared.
    QStringList expected = saved;
    expected.sort();
    const QStringList there = filesIn(dest);
    if (there != expected)
        return "files " + there.join(' ') + ", expected " + expected.join(' ');
    for (const QString &name : saved)
        if (support::readFile(dest + "/" + name) != contentOf(name))
            return name + " is not whole";
    return {};
}

// Goes between double quotes on a shell command line, so the script itself uses only single
// quotes. %1 takes the name of a zipfile compression constant.
const char *kPythonStreamed = "import sys, zipfile\n"
                              "z = zipfile.ZipFile(sys.stdout.buffer, 'w', compression=zipfile.%1)\n"
                              "for n in sys.argv[1:]: z.write(n)\n"
                              "z.close()\n";

struct Writer {
    const char *name;
    const char *tool;
    QString command; // run in the sources' folder, writes ../a.zip
    // Whether the entries end in a data descriptor, which adds a cut inside one.
    bool descriptors;
    bool encrypted = false;
};

QList<Writer> writers() {
    const QString files = kFiles.join(' ');
    // The method goes into the script first; script and file names then go into the command in one
    // arg call, so a percent sign in the inserted script would not be taken for a place marker.
    auto python = [&](const char *method) {
        // Into a pipe, which zipfile cannot seek back in: each entry gets a data descriptor.
        return QString("python3 -c \"%1\" %2 | cat > ../a.zip").arg(QString(kPythonStreamed).arg(method), files);
    };
    return {
        {"Info-ZIP", "zip", "zip -q -X ../a.zip " + files, false},
        {"Info-ZIP streamed", "zip", "zip -q -X - " + files + " | cat > ../a.zip", true},
        {"Info-ZIP streamed, stored", "zip", "zip -q -X -0 - " + files + " | cat > ../a.zip", true},
        {"Info-ZIP streamed, zip64 descriptors", "zip", "zip -q -X -fz - " + files + " | cat > ../a.zip", true},
        {"Info-ZIP encrypted", "zip", "zip -q -X -P pw ../a.zip " + files, true, true},
        {"Info-ZIP encrypted, stored", "zip", "zip -q -X -0 -P pw ../a.zip " + files, true, true},
        {"7-Zip", "7z", "7z a -tzip -bd -bso0 ../a.zip " + files, false},
        {"7-Zip bzip2", "7z", "7z a -tzip -mm=BZip2 -bd -bso0 ../a.zip " + files, false},
        {"7-Zip AES", "7z", "7z a -tzip -mem=AES256 -ppw -bd -bso0 ../a.zip " + files, false, true},
        {"Python streamed deflate", "python3", python("ZIP_DEFLATED"), true},
        {"Python streamed stored", "python3", python("ZIP_STORED"), true},
        {"Python streamed bzip2", "python3", python("ZIP_BZIP2"), true},
        {"Python streamed LZMA", "python3", python("ZIP_LZMA"), true},
    };
}

} // namespace

class SalvageTest : public QObject {
    Q_OBJECT

private slots:
    void initTestCase() { QVERIFY(sources_.isValid()); }

    // Makes one archive with each tool that is installed and adds a row for each place it is cut.
    // The rows carry the expected names and reason, so cutArchives needs neither the tools nor the
    // layout.
    void cutArchives_data() {
        QTest::addColumn<QByteArray>("bytes");
        QTest::addColumn<qint64>("cut");
        QTest::addColumn<QStringList>("saved");
        QTest::addColumn<QString>("reason");
        QTest::addColumn<bool>("encrypted");

        writeSources(sources_.filePath("src"));
        int made = 0;
        for (const Writer &w : writers()) {
            if (!support::haveTool(w.tool))
                continue;
            // zip and 7z add to an archive that already exists, so the one from the writer before
            // has to go first.
            QFile::remove(sources_.filePath("a.zip"));
            QVERIFY2(support::shell(w.command, sources_.filePath("src")), w.name);
            const QByteArray whole = support::readFile(sources_.filePath("a.zip"));
            const Layout layout = layoutOf({whole});
            // Must come before items[2] is read: a layout that could not be worked out has no
            // items.
            QVERIFY2(layout.items.size() == kFiles.size(), w.name);
            const Layout::Item &third = layout.items[2];
            // With five entries, the first two cuts leave 2 of at least 3. Both cuts at the
            // directory leave 5 of at least 5, since the last entry ends where the directory
            // starts; the archive still counts as failed. Byte 20 lies within the first 30-byte
            // local header, which gives 0 of at least 1.
            QList<QPair<const char *, qint64>> cuts = {
                {"in a local header", third.header + 10},
                {"in the data", (third.header + third.end) / 2},
                {"just before the central directory", layout.directory},
                {"in the central directory", layout.directory + 30},
                {"in its first local header", 20},
            };
            // The shortest descriptor has 12 bytes, so 6 bytes before the entry's end is inside it
            // whichever form the writer chose, and the third entry must not be saved.
            if (w.descriptors)
                cuts.append({"in a data descriptor", third.end - 6});
            for (const auto &[where, cut] : cuts) {
                const Expected e = expectedFor(layout, cut);
                QTest::addRow("%s, %s", w.name, where)
                    << whole.left(cut) << cut << e.saved << cutReason(e) << w.encrypted;
            }
            ++made;
        }
        // A missing tool only drops its own rows; the test is skipped when there would be none.
        if (made == 0)
            QSKIP("none of zip, 7z and python3 is installed");
    }

    void cutArchives() {
        QFETCH(QByteArray, bytes);
        QFETCH(QStringList, saved);
        QFETCH(QString, reason);
        QFETCH(bool, encrypted);
        // The outcome, the reason's counts included, must not depend on how many threads extract.
        for (int threads : {1, 3}) {
            Sandbox box;
            Options options;
            options.threads = threads;
            if (encrypted)
                options.password = [](const PasswordRequest &) { return Secret("pw"); };
            const Outcome o = box.extract(bytes, options);
            QVERIFY(box.clean());
            QVERIFY(!o.ok);
            // Saving entries does not turn the archive into a success: it stays Damaged, even
            // where all five were saved.
            QCOMPARE(o.kind, FailureKind::Damaged);
            QCOMPARE(QString::fromStdString(o.reason), reason);
            QCOMPARE(o.entriesExtracted, quint64(saved.size()));
            const QString wrong = checkSaved(box.dest, saved);
            QVERIFY2(wrong.isEmpty(), qPrintable(wrong));
        }
    }

    // A split set (zip -s) short of segments: what those there hold.
    void cutSplitSets_data() {
        QTest::addColumn<QString>("gone");   // the segment removed
        QTest::addColumn<QString>("opened"); // the one given to the engine
        QTest::addColumn<int>("cut");        // bytes taken off the end of set.zip
        QTest::addColumn<QString>("missing");
        QTest::newRow("the last segment missing") << "set.zip"
                                                  << "set.z01" << 0 << "set.zip";
        QTest::newRow("a segment after the first missing") << "set.z02"
                                                           << "set.zip" << 0 << "set.z02";
        // Five directory entries with six-letter names and no extra fields take 5 * 52 bytes, and
        // the end record 22, 282 in all. Cutting 9000 thus goes well past them into the stored
        // entries.
        QTest::newRow("the last segment cut short") << ""
                                                    << "set.zip" << 9000 << "";
    }

    void cutSplitSets() {
        QFETCH(QString, gone);
        QFETCH(QString, opened);
        QFETCH(int, cut);
        QFETCH(QString, missing);
        if (!support::haveTool("zip"))
            QSKIP("zip is not installed");
        QTemporaryDir tmp;
        writeSources(tmp.filePath("src"));
        // The noise of f2.bin alone fills more than two segments of 65536 bytes, so there is a
        // middle one to remove.
        QVERIFY(support::shell("zip -q -X -s 64k ../set.zip " + kFiles.join(' '), tmp.filePath("src")));
        // set.z01, set.z02, ... and set.zip, in that order.
        const QStringList names = QDir(tmp.path()).entryList({"set.z*"}, QDir::Files, QDir::Name);
        QVERIFY2(names.size() >= 3 && names.last() == "set.zip", qPrintable(names.join(' ')));
        QList<QByteArray> segments;
        for (const QString &n : names)
            segments << support::readFile(tmp.filePath(n));
        const Layout layout = layoutOf(segments);
        QCOMPARE(layout.items.size(), kFiles.size());
        // Only bytes ahead of the gap count: with set.z02 gone this is the size of set.z01, though
        // set.zip is still there. When `gone` is empty no name matches, so the segments are summed
        // in full and the cut is taken off after.
        qint64 present = 0;
        for (qsizetype i = 0; i < names.size() && names[i] != gone; ++i)
            present += segments[i].size();
        present -= cut;
        if (!gone.isEmpty())
            QVERIFY(QFile::remove(tmp.filePath(gone)));
        if (cut > 0)
            QVERIFY(QFile::resize(tmp.filePath("set.zip"), segments.last().size() - cut));
        const Expected e = expectedFor(layout, present);
        // Keeps the test meaningful should a tool lay out the set differently: something must be
        // saved and something lost.
        QVERIFY2(!e.saved.isEmpty() && e.saved.size() < kFiles.size(), qPrintable(e.saved.join(' ')));

        const QString dest = tmp.filePath("out");
        QDir().mkpath(dest);
        const Outcome o = support::extract(tmp.filePath(opened), dest);
        QVERIFY(!o.ok);
        QCOMPARE(o.kind, FailureKind::Damaged);
        QCOMPARE(QString::fromStdString(o.reason), cutReason(e, missing));
        const QString wrong = checkSaved(dest, e.saved);
        QVERIFY2(wrong.isEmpty(), qPrintable(wrong));
    }

    // Cut archives that hold trouble: the rules for any archive hold.
    void hostileCutArchives_data() {
        QTest::addColumn<QByteArray>("bytes");
        QTest::addColumn<QString>("refused"); // the entry refused
        QTest::addColumn<FailureKind>("kind");
        QTest::addColumn<QString>("problem"); // the start of its reason
        QTest::addColumn<QString>("reason");  // the archive's

        const QByteArray rest = support::seededText(40000, 9);
        // Puts a stored last.txt behind the given entries and stops 100 bytes into its 40000. Its
        // first 64 bytes appear unchanged in the archive, which is how its data is found. The
        // result has no central directory, and its last entry is seen but cannot be saved.
        auto cutInLast = [&](QList<forge::Entry> entries) {
            entries << forge::unixFile("last.txt", rest);
            const QByteArray whole = forge::build(entries);
            return whole.left(whole.indexOf(rest.left(64)) + 100); // inside last.txt's data, stored
        };
        // ok.txt is saved, the refused entry and last.txt are not, yet the three are seen: hence 1
        // of at least 3 in each row.
        QTest::newRow("a name leading outside")
            << cutInLast({forge::unixFile("ok.txt", "fine"), forge::unixFile("../x", "escape")}) << "../x"
            << FailureKind::UnsafePath << "path leads outside"
            << "cut short: 1 of at least 3 entries saved";
        forge::Entry bomb = forge::unixFile("bomb.bin", QByteArray(8 << 20, '\0'));
        bomb.method = 8;
        bomb.declaredSize = 1000; // 8 MiB that claim to be 1000 bytes
        QTest::newRow("more data than declared") << cutInLast({forge::unixFile("ok.txt", "fine"), bomb}) << "bomb.bin"
                                                 << FailureKind::CrcError << "size mismatch (more data than declared)"
                                                 << "cut short: 1 of at least 3 entries saved";
        // The kind is the same as for the row above, so it is the start of the reason that tells
        // the two checks apart.
        forge::Entry badCrc = forge::unixFile("crc.txt", "checked");
        badCrc.crc = 0x12345678;
        QTest::newRow("a wrong CRC-32") << cutInLast({forge::unixFile("ok.txt", "fine"), badCrc}) << "crc.txt"
                                        << FailureKind::CrcError << "CRC"
                                        << "cut short: 1 of at least 3 entries saved";
    }

    void hostileCutArchives() {
        QFETCH(QByteArray, bytes);
        QFETCH(QString, refused);
        QFETCH(FailureKind, kind);
        QFETCH(QString, problem);
        QFETCH(QString, reason);
        Sandbox box;
        const Outcome o = box.extract(bytes);
        QVERIFY(box.clean());
        QCOMPARE(QString::fromStdString(o.reason), reason);
        // Gives null if the entry has no problem recorded, so the pointer is verified before it is
        // used.
        const EntryProblem *p = support::problemFor(o, refused.toStdString());
        QVERIFY2(p, qPrintable(support::describe(o)));
        QCOMPARE(p->kind, kind);
        QVERIFY2(QString::fromStdString(p->reason).startsWith(problem), p->reason.c_str());
        // Neither the refused entry nor the half of last.txt that was there may leave a file, not
        // even a partial one.
        QCOMPARE(filesIn(box.dest), QStringList{"ok.txt"});
        QCOMPARE(support::readFile(box.dest + "/ok.txt"), QByteArray("fine"));
    }

    // An entry that declares more than the destination holds is checked
    // against its free space before anything is written.
    void cutArchiveTooLarge() {
        // Its local header leaves the sizes to its zip64 field: 1 PiB, in 4 bytes.
        forge::Entry huge = forge::unixFile("huge.bin", "tiny");
        // All ones in both 32-bit size fields tells a reader to take the sizes from the zip64
        // extra field.
        huge.localSize = huge.localCompSize = 0xffffffffu;
        // Laid out as the field's id 1, its length 16, then two 64-bit numbers: the size once
        // extracted, 2^50, and the size in the archive, the 4 bytes of "tiny". The id and length
        // are not counted in the 16, which makes 20.
        huge.localExtra = QByteArray(20, '\0');
        qToLittleEndian<quint16>(1, huge.localExtra.data());
        qToLittleEndian<quint16>(16, huge.localExtra.data() + 2);
        qToLittleEndian<quint64>(1ull << 50, huge.localExtra.data() + 4);
        qToLittleEndian<quint64>(4, huge.localExtra.data() + 12);
        const QByteArray whole = forge::build({forge::unixFile("ok.txt", "fine"), huge});
        Sandbox box;
        // The last central header is huge.bin's; stopping 10 bytes into it leaves both local
        // entries whole but no end record.
        const Outcome o = box.extract(whole.left(whole.lastIndexOf(QByteArray("PK\x01\x02", 4)) + 10));
        QVERIFY(box.clean());
        QCOMPARE(o.kind, FailureKind::CannotWrite);
        QVERIFY2(QString::fromStdString(o.reason).startsWith("not enough space"), o.reason.c_str());
        // Even ok.txt, which would fit, is not written: the lack of space stops the archive as a
        // whole.
        QCOMPARE(filesIn(box.dest), QStringList());
    }

    // What is not cut short keeps its own failure: nothing is read from
    // the local headers of something that does not start with one, nor of
    // an archive whose end records are there.
    void notCutShort_data() {
        QTest::addColumn<QByteArray>("bytes");
        QTest::addColumn<FailureKind>("kind");
        QTest::addColumn<QString>("reason");
        const QByteArray whole =
            forge::build({forge::unixFile("a.txt", support::bigText(5000)), forge::unixFile("b.txt", "b")});
        forge::Options sfx;
        // The literal is split because E is a hex digit and would otherwise be read as part of the
        // \x7f escape.
        sfx.prefix = QByteArray("\x7f"
                                "ELF")
            + QByteArray(2000, '\x01');
        const QByteArray selfExtractor = forge::build({forge::unixFile("a.txt", support::bigText(5000))}, sfx);
        QTest::newRow("a self-extractor cut short")
            << selfExtractor.left(selfExtractor.size() / 2) << FailureKind::NotZip << "not a ZIP archive";
        // Starts with the letters PK but not with a full local header signature, so two matching
        // bytes must not be enough.
        QTest::newRow("text") << QByteArray("PK but only text\n") << FailureKind::NotZip << "not a ZIP archive";
        QByteArray badDirectory = whole;
        // Spoils the first central header's signature only; the end record is untouched and still
        // points there.
        badDirectory[badDirectory.indexOf(QByteArray("PK\x01\x02", 4))] = 'X';
        QTest::newRow("central directory not where its end record says")
            << badDirectory << FailureKind::Damaged
            << "damaged archive: end of central directory not found (truncated?)";
        QByteArray badCount = whole;
        const qsizetype eocd = badCount.lastIndexOf(QByteArray("PK\x05\x06", 4));
        // Both counts in the end record, for this disk and in total, say 3 where the directory
        // lists 2. They agree with each other, so the mismatch is with the directory itself.
        qToLittleEndian<quint16>(3, badCount.data() + eocd + 8);
        qToLittleEndian<quint16>(3, badCount.data() + eocd + 10);
        QTest::newRow("central directory damaged")
            << badCount << FailureKind::Damaged << "damaged archive: central directory does not match its end record";
    }

    void notCutShort() {
        QFETCH(QByteArray, bytes);
        QFETCH(FailureKind, kind);
        QFETCH(QString, reason);
        Sandbox box;
        const Outcome o = box.extract(bytes);
        QVERIFY(box.clean());
        QCOMPARE(o.kind, kind);
        QCOMPARE(QString::fromStdString(o.reason), reason);
        // The two damaged rows still have whole local entries, so an empty folder shows that they
        // were not salvaged.
        QCOMPARE(filesIn(box.dest), QStringList());
    }

    // The entries saved go the way of any: a file there is asked about (here
    // kept), and with an own folder for each archive they land in it.
    void cutArchiveAsAnyOther() {
        const QByteArray rest = support::seededText(40000, 3);
        const QByteArray whole = forge::build(
            {forge::unixFile("a.txt", "new a"), forge::unixFile("b.txt", "new b"), forge::unixFile("c.txt", rest)});
        // Leaves a.txt and b.txt whole and c.txt 100 bytes into its data.
        const QByteArray cut = whole.left(whole.indexOf(rest.left(64)) + 100);
        {
            Sandbox box;
            support::writeFile(box.dest + "/a.txt", "old a");
            Options options;
            options.existingDefault = ExistingAnswer::Skip;
            const Outcome o = box.extract(cut, options);
            QVERIFY(box.clean());
            QCOMPARE(o.skipped, std::vector<std::string>{"a.txt"});
            QCOMPARE(support::readFile(box.dest + "/a.txt"), QByteArray("old a"));
            QCOMPARE(support::readFile(box.dest + "/b.txt"), QByteArray("new b"));
            // A file that was kept is not counted as saved: only b.txt is. The same bytes give 2
            // of at least 3 below, where nothing is in the way.
            QCOMPARE(o.reason, std::string("cut short: 1 of at least 3 entries saved"));
        }
        {
            Sandbox box;
            Options options;
            options.ownFolder = true;
            const Outcome o = box.extract(cut, options);
            QVERIFY(box.clean());
            QCOMPARE(o.folder, std::string("archive"));
            // The parentheses keep the comma between the names from splitting the macro's
            // arguments.
            QCOMPARE(filesIn(box.dest + "/archive"), (QStringList{"a.txt", "b.txt"}));
            QCOMPARE(o.reason, std::string("cut short: 2 of at least 3 entries saved"));
        }
    }

private:
    // Shared by the rows of cutArchives_data: holds the sources in src and the archive being cut,
    // a.zip, and is deleted with the test object.
    QTemporaryDir sources_;
};

// Runs with a QCoreApplication, so no display is needed. The moc output is included below because
// the Q_OBJECT class is defined in this source file.
QTEST_GUILESS_MAIN(SalvageTest)
#include "tst_salvage.moc"
