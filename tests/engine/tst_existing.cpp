// Files that exist already in the destination: asked about once each,
// never replaced silently, left alone when they hold the same bytes; and
// each archive in a folder of its own on request.
#include "engine/support.h"
#include "engine/zipforge.h"

#include <QDir>
#include <QFileInfo>
#include <QTest>

#include <mutex>
#include <sys/stat.h>

using namespace quarrix::archive;
using support::Sandbox;
using EntryList = QList<forge::Entry>;

namespace {

forge::Entry file(const QByteArray &name, const QByteArray &data) { return forge::unixFile(name, data); }

// Answers in order, and remembers what it was asked ("path existing-size new-size").
struct Answers {
    // Answers are taken from the front. A test that expects no question leaves it empty.
    QList<ExistingAnswer> queue;
    QStringList asked;
    // Guards queue and asked, so that calls from several threads do not mix.
    std::mutex mutex;

    // The callback holds a pointer to this object, so the Answers must live until the extraction
    // is over.
    ExistingCallback callback() {
        return [this](const ExistingFile &f) {
            std::lock_guard lock(mutex);
            asked << QString::fromStdString(f.path) + " " + QString::number(f.existingSize) + " "
                    + QString::number(f.newSize);
            // A question beyond the prepared answers gets Skip, which changes no file; the surplus
            // shows when asked is compared.
            return queue.isEmpty() ? ExistingAnswer::Skip : queue.takeFirst();
        };
    }
};

// CRC-32 (the ZIP one), bit by bit: the test's own, to forge with.
quint32 crcTable(int i) {
    quint32 c = quint32(i);
    for (int k = 0; k < 8; ++k)
        c = c & 1 ? 0xedb88320u ^ (c >> 1) : c >> 1;
    return c;
}

// Returns the register without the final inversion of a finished CRC-32. The callers compare
// registers with registers or work back from them, so the inversion would only have to be undone.
quint32 crc32Register(const QByteArray &data, quint32 reg = 0xffffffffu) {
    for (const char b : data)
        reg = (reg >> 8) ^ crcTable(int((reg ^ quint8(b)) & 0xff));
    return reg;
}

// Other bytes of the same size and CRC-32 as data: its first byte changed,
// its last four chosen so that the CRC comes out as before (worked back
// from the CRC through the table, whose top bytes are all different).
QByteArray forgedTwin(const QByteArray &data) {
    QByteArray twin = data;
    twin[0] = char(twin[0] ^ 0x55);
    const quint32 wanted = crc32Register(data);
    // The register after all but the last four bytes, taken from twin and so with the changed
    // first byte in it.
    const quint32 before = crc32Register(twin.left(twin.size() - 4));
    quint32 reg = wanted;
    // Undoes four steps of crc32Register as if the bytes had been zero. A step shifts the register
    // right by 8, so its top byte comes from the table entry alone and tells which index was used.
    // That index is the low byte before the step.
    for (int step = 0; step < 4; ++step) {
        int index = 0;
        // Ends within 256 tries, because every possible top byte occurs in exactly one table
        // entry.
        while ((crcTable(index) >> 24) != (reg >> 24))
            ++index;
        reg = ((reg ^ crcTable(index)) << 8) | quint32(index);
    }
    // reg would reach the wanted value over four zero bytes. Each data byte is mixed into the
    // register by XOR, so from before the same is reached with the bytes in which the two differ.
    const quint32 bytes = reg ^ before;
    // The lowest byte is consumed first: 0x11223344 would be written as 44 33 22 11.
    for (int k = 0; k < 4; ++k)
        twin[twin.size() - 4 + k] = char((bytes >> (8 * k)) & 0xff);
    return twin;
}

} // namespace

// QTest needs both list types as metatypes for addColumn and QFETCH, and the declarations have to
// stand at global scope.
Q_DECLARE_METATYPE(EntryList)
Q_DECLARE_METATYPE(QList<ExistingAnswer>)

class ExistingTest : public QObject {
    Q_OBJECT

private slots:
    void answers_data() {
        QTest::addColumn<QStringList>("existing"); // "path=content"; "path/" a folder; "path->target" a link
        QTest::addColumn<EntryList>("entries");
        QTest::addColumn<QList<ExistingAnswer>>("answers");
        QTest::addColumn<QStringList>("asked");
        QTest::addColumn<QStringList>("after"); // "path=content" afterwards; "path/" a folder
        QTest::addColumn<int>("skipped");
        QTest::addColumn<QString>("reason"); // of the first failure; empty: none

        const EntryList one{file("a.txt", "new a"), file("sub/b.txt", "new b")};
        QTest::newRow("no clash") << QStringList{"other.txt=mine"} << one << QList<ExistingAnswer>{} << QStringList{}
                                  << QStringList{"a.txt=new a", "sub/b.txt=new b", "other.txt=mine"} << 0 << "";
        // The callback is set here as well, so the empty list of questions shows that equal
        // content is settled without asking.
        QTest::newRow("the same file is no clash")
            << QStringList{"a.txt=new a"} << one << QList<ExistingAnswer>{} << QStringList{}
            << QStringList{"a.txt=new a", "sub/b.txt=new b"} << 0 << "";
        // Both files have 5 bytes, so the size cannot tell them apart and the content has to
        // decide.
        QTest::newRow("same size, other bytes: asked")
            << QStringList{"a.txt=old a"} << one << QList<ExistingAnswer>{ExistingAnswer::Skip}
            << QStringList{"a.txt 5 5"} << QStringList{"a.txt=old a", "sub/b.txt=new b"} << 1 << "";
        QTest::newRow("replace") << QStringList{"a.txt=mine", "sub/b.txt=my b"} << one
                                 << QList<ExistingAnswer>{ExistingAnswer::Replace, ExistingAnswer::Replace}
                                 << QStringList{"a.txt 4 5", "sub/b.txt 4 5"}
                                 << QStringList{"a.txt=new a", "sub/b.txt=new b"} << 0 << "";
        QTest::newRow("skip") << QStringList{"a.txt=mine"} << one << QList<ExistingAnswer>{ExistingAnswer::Skip}
                              << QStringList{"a.txt 4 5"} << QStringList{"a.txt=mine", "sub/b.txt=new b"} << 1 << "";
        QTest::newRow("keep both") << QStringList{"a.txt=mine"} << one
                                   << QList<ExistingAnswer>{ExistingAnswer::KeepBoth} << QStringList{"a.txt 4 5"}
                                   << QStringList{"a.txt=mine", "a (2).txt=new a", "sub/b.txt=new b"} << 0 << "";
        // The number goes up until a name is free; the user's own "a (2).txt" must come through
        // unchanged.
        QTest::newRow("keep both when (2) is taken too")
            << QStringList{"a.txt=mine", "a (2).txt=also mine"} << one
            << QList<ExistingAnswer>{ExistingAnswer::KeepBoth} << QStringList{"a.txt 4 5"}
            << QStringList{"a.txt=mine", "a (2).txt=also mine", "a (3).txt=new a"} << 0 << "";
        // With no extension to keep at the end, the number goes behind the whole name.
        QTest::newRow("keep both without an extension")
            << QStringList{"README=mine"} << EntryList{file("README", "new")}
            << QList<ExistingAnswer>{ExistingAnswer::KeepBoth} << QStringList{"README 4 3"}
            << QStringList{"README=mine", "README (2)=new"} << 0 << "";
        QTest::newRow("a read-only file is asked about and replaced")
            << QStringList{"ro:a.txt=mine"} << one << QList<ExistingAnswer>{ExistingAnswer::Replace}
            << QStringList{"a.txt 4 5"} << QStringList{"a.txt=new a", "sub/b.txt=new b"} << 0 << "";
        // The existing size is 10, the length of the link's own text "target.txt", and not the 8
        // bytes of "precious" behind it. So the link itself is what is looked at.
        QTest::newRow("a link of the user's is replaced itself, its target kept")
            << QStringList{"target.txt=precious", "a.txt->target.txt"} << one
            << QList<ExistingAnswer>{ExistingAnswer::Replace} << QStringList{"a.txt 10 5"}
            << QStringList{"a.txt=new a", "target.txt=precious"} << 0 << "";
        // A folder in the way is a failure and not a question: nothing is asked or counted as
        // skipped, the reason is reported, and the other entry is still extracted.
        QTest::newRow("a folder where the archive has a file")
            << QStringList{"a.txt/"} << one << QList<ExistingAnswer>{} << QStringList{}
            << QStringList{"a.txt/", "sub/b.txt=new b"} << 0 << "a folder exists where a file should be";
        QTest::newRow("a file where the archive has a folder")
            << QStringList{"sub=mine"} << one << QList<ExistingAnswer>{} << QStringList{}
            << QStringList{"sub=mine", "a.txt=new a"} << 0 << "a file exists where a folder should be";
        // For a link the new size is the length of its target, 5 for "a.txt".
        QTest::newRow("an archive's link over a file: skipped")
            << QStringList{"l=mine"} << EntryList{forge::unixLink("l", "a.txt"), file("a.txt", "new a")}
            << QList<ExistingAnswer>{ExistingAnswer::Skip} << QStringList{"l 4 5"}
            << QStringList{"l=mine", "a.txt=new a"} << 1 << "";
    }

    void answers() {
        QFETCH(QStringList, existing);
        QFETCH(EntryList, entries);
        QFETCH(QList<ExistingAnswer>, answers);
        QFETCH(QStringList, asked);
        QFETCH(QStringList, after);
        QFETCH(int, skipped);
        QFETCH(QString, reason);
        for (bool named : {false, true}) {
            Sandbox box;
            for (QString e : existing) {
                // A fourth form in existing: the prefix "ro:" makes the file read-only and is cut
                // off before the rest is read.
                const bool readOnly = e.startsWith("ro:");
                e.remove(0, readOnly ? 3 : 0);
                // The order of the tests matters: a trailing slash first, then the arrow, and what
                // is left is taken as path=content.
                if (e.endsWith('/')) {
                    QDir().mkpath(box.dest + "/" + e);
                } else if (e.contains("->")) {
                    // The target is stored as written, without box.dest, so the link is relative
                    // and points to a file beside it.
                    QCOMPARE(::symlink(QFile::encodeName(e.section("->", 1)).constData(),
                                       QFile::encodeName(box.dest + "/" + e.section("->", 0, 0)).constData()),
                             0);
                } else {
                    const QString path = box.dest + "/" + e.section('=', 0, 0);
                    support::writeFile(path, e.section('=', 1).toUtf8());
                    // The mode is set after writing, since a file with 0444 could not be opened
                    // for writing by an ordinary user.
                    if (readOnly)
                        ::chmod(QFile::encodeName(path).constData(), 0444);
                }
            }
            Answers a;
            a.queue = answers;
            Options options;
            options.existing = a.callback();
            options.namedTemporaryFiles = named; // both ways of putting a file in place
            const Outcome o = box.extract(forge::build(entries), options);
            QVERIFY(box.clean());
            // Compared as a list, so the order of the questions counts too: in the "replace" row
            // a.txt has to come before sub/b.txt.
            QCOMPARE(a.asked, asked);
            QCOMPARE(QString::fromStdString(o.reason), reason);
            // Skipping or keeping both is no failure: o.ok is expected to be false just where the
            // row names a reason.
            QCOMPARE(o.ok, reason.isEmpty());
            QCOMPARE(o.entriesSkipped, quint64(skipped));
            // Looks at the listed paths only; a file that is not in the list would not be noticed
            // here.
            for (const QString &e : after) {
                if (e.endsWith('/'))
                    QVERIFY2(QFileInfo(box.dest + "/" + e).isDir(), qPrintable(e));
                else
                    QCOMPARE(support::readFile(box.dest + "/" + e.section('=', 0, 0)), e.section('=', 1).toUtf8());
            }
        }
    }

    // A file of the same size and CRC-32 but other bytes is not the entry's:
    // it goes through the question like any other, under every answer; only
    // the same bytes are left as they are. Small entries and large ones
    // (decoded on threads of their own), stored and deflated.
    void sameCrcOtherBytes_data() {
        QTest::addColumn<int>("size");
        QTest::addColumn<int>("method");
        QTest::addColumn<bool>("forged");
        QTest::addColumn<ExistingAnswer>("answer");
        // Two sizes, two methods (0 stored, 8 deflated) and four cases make 16 rows.
        for (const int size : {3000, 6 << 20})
            for (const int method : {0, 8}) {
                const QByteArray shape = QByteArray::number(size) + (method ? " deflated" : " stored");
                QTest::addRow("%s, forged, skip", shape.constData()) << size << method << true << ExistingAnswer::Skip;
                QTest::addRow("%s, forged, replace", shape.constData())
                    << size << method << true << ExistingAnswer::Replace;
                QTest::addRow("%s, forged, keep both", shape.constData())
                    << size << method << true << ExistingAnswer::KeepBoth;
                // Replace is the prepared answer although no question is expected. If one came, it
                // would show in asked and in o.replaced.
                QTest::addRow("%s, the same bytes", shape.constData())
                    << size << method << false << ExistingAnswer::Replace;
            }
    }

    void sameCrcOtherBytes() {
        QFETCH(int, size);
        QFETCH(int, method);
        QFETCH(bool, forged);
        QFETCH(ExistingAnswer, answer);
        const QByteArray data = support::seededText(size, 11);
        const QByteArray there = forged ? forgedTwin(data) : data;
        // Checks the forging itself before the extraction: other bytes, and on the next line the
        // same CRC. Without both, the test would not reach the case it is for.
        QVERIFY(there != data || !forged);
        QCOMPARE(crc32Register(there), crc32Register(data));
        Sandbox box;
        support::writeFile(box.dest + "/f.txt", there);
        forge::Entry e = file("f.txt", data);
        e.method = quint16(method);
        Answers a;
        a.queue = {answer};
        Options options;
        options.existing = a.callback();
        const Outcome o = box.extract(forge::build({e}), options);
        QVERIFY2(o.ok, qPrintable(support::describe(o)));
        QVERIFY(box.clean());
        QCOMPARE(a.asked.size(), forged ? 1 : 0);
        const bool replaced = forged && answer == ExistingAnswer::Replace;
        // True when the file had the entry's bytes from the start or was replaced. After Skip and
        // KeepBoth the user's other bytes must still be there, so the comparison has to come out
        // false.
        QCOMPARE(support::readFile(box.dest + "/f.txt") == data, !forged || replaced);
        // The second name may hold the entry's data after KeepBoth alone; in the other cases it
        // must not.
        QCOMPARE(support::readFile(box.dest + "/f (2).txt") == data, forged && answer == ExistingAnswer::KeepBoth);
        QCOMPARE(o.entriesSkipped, forged && answer == ExistingAnswer::Skip ? 1u : 0u);
        // What was done to the user's file is said.
        QCOMPARE(o.replaced, replaced ? std::vector<std::string>{"f.txt"} : std::vector<std::string>{});
        const bool keptBeside = forged && answer == ExistingAnswer::KeepBoth;
        QCOMPARE(o.keptBeside.size(), keptBeside ? 1u : 0u);
        if (keptBeside)
            QCOMPARE(o.keptBeside[0].storedAs, std::string("f (2).txt"));
    }

    // Without a callback, files that exist are left as they are.
    void defaultsLeaveFilesAlone() {
        Sandbox box;
        support::writeFile(box.dest + "/a.txt", "mine");
        const Outcome o = box.extract(forge::build({file("a.txt", "new"), file("b.txt", "b")}));
        // Leaving a file alone is not an error: the extraction counts as a success and names the
        // file in o.skipped.
        QVERIFY(o.ok);
        QCOMPARE(o.entriesSkipped, 1u);
        QCOMPARE(o.skipped, std::vector<std::string>{"a.txt"});
        QCOMPARE(support::readFile(box.dest + "/a.txt"), QByteArray("mine"));
        QCOMPARE(support::readFile(box.dest + "/b.txt"), QByteArray("b"));
    }

    void ownFolders_data() {
        QTest::addColumn<QString>("archiveName");
        QTest::addColumn<EntryList>("entries");
        QTest::addColumn<QStringList>("taken"); // folders there before
        QTest::addColumn<QString>("folder");    // the one made, empty: none
        QTest::addColumn<QString>("sample");    // a file of the archive, where it ends up
        // Two names at the top level, a.txt and b, which is what makes a folder of its own
        // necessary.
        const EntryList loose{file("a.txt", "a"), file("b/c.txt", "c")};
        QTest::newRow("loose files") << "photos.zip" << loose << QStringList{} << "photos"
                                     << "photos/b/c.txt";
        // Everything is under trip already, so no second folder is put around it and o.folder
        // stays empty.
        QTest::newRow("one top-level folder")
            << "photos.zip" << EntryList{file("trip/a.txt", "a"), file("trip/b.txt", "b")} << QStringList{} << ""
            << "trip/b.txt";
        // As zip -r, 7-Zip and Windows write it: the folder's own entry first.
        QTest::newRow("one top-level folder with its own entry")
            << "topdir.zip" << EntryList{forge::unixFile("dir/", {}, 040755), file("dir/a.txt", "a")} << QStringList{}
            << ""
            << "dir/a.txt";
        QTest::newRow("one file") << "photos.zip" << EntryList{file("only.txt", "o")} << QStringList{} << ""
                                  << "only.txt";
        // Both taken folders are empty, yet they are not reused: the next free number is 3.
        QTest::newRow("the name taken") << "photos.zip" << loose << QStringList{"photos", "photos (2)"} << "photos (3)"
                                        << "photos (3)/a.txt";
        // Each leading dot becomes an underscore. Taking off the extension would leave ".", which
        // names the destination itself and not a folder in it.
        QTest::newRow("an archive named ..zip") << "..zip" << loose << QStringList{} << "__zip"
                                                << "__zip/a.txt";
        QTest::newRow("an archive named .zip") << ".zip" << loose << QStringList{} << "_zip"
                                               << "_zip/a.txt";
    }

    void ownFolders() {
        QFETCH(QString, archiveName);
        QFETCH(EntryList, entries);
        QFETCH(QStringList, taken);
        QFETCH(QString, folder);
        QFETCH(QString, sample);
        Sandbox box;
        for (const QString &t : taken)
            QDir().mkpath(box.dest + "/" + t);
        // The file is written under the row's name because the folder's name comes from it.
        const QString archive = box.dir.filePath(archiveName);
        QVERIFY(support::writeFile(archive, forge::build(entries)));
        Options options;
        options.ownFolder = true;
        const Outcome o = support::extract(archive, box.dest, options);
        QVERIFY2(o.ok, qPrintable(support::describe(o)));
        QCOMPARE(QString::fromStdString(o.folder), folder);
        QVERIFY2(QFileInfo(box.dest + "/" + sample).isFile(), qPrintable(sample));
    }

    // quarrix-extract: the policy from --existing; without a terminal and
    // without the option, skipped, and each skipped file named.
    void driver_data() {
        QTest::addColumn<QStringList>("args");
        QTest::addColumn<QString>("a");      // a.txt afterwards
        QTest::addColumn<QString>("kept");   // "a (2).txt" afterwards, empty: none
        QTest::addColumn<QString>("output"); // a line the driver prints, empty: none
        QTest::newRow("default") << QStringList{} << "mine"
                                 << ""
                                 << "a.zip: a.txt skipped: already there";
        QTest::newRow("skip") << QStringList{"--existing", "skip"} << "mine"
                              << ""
                              << "a.zip: a.txt skipped: already there";
        QTest::newRow("ask, without a terminal") << QStringList{"--existing", "ask"} << "mine"
                                                 << ""
                                                 << "a.zip: a.txt skipped: already there";
        QTest::newRow("replace") << QStringList{"--existing", "replace"} << "new"
                                 << ""
                                 << "";
        QTest::newRow("keep both") << QStringList{"--existing", "keep-both"} << "mine"
                                   << "new"
                                   << "";
        // The entries go into a folder a, so the a.txt in the destination is not in the way and
        // stays "mine" without a question.
        QTest::newRow("each folder") << QStringList{"--each-folder"} << "mine"
                                     << ""
                                     << "a.zip: into a/";
    }

    void driver() {
        QFETCH(QStringList, args);
        QFETCH(QString, a);
        QFETCH(QString, kept);
        QFETCH(QString, output);
        Sandbox box;
        support::writeFile(box.dest + "/a.txt", "mine");
        const QString archive = box.dir.filePath("a.zip");
        QVERIFY(support::writeFile(archive, forge::build({file("a.txt", "new"), file("b/c.txt", "c")})));
        // The row's options stand between the destination and the archive, which is passed with
        // its full path.
        const support::Run r =
            support::run(support::driver(), QStringList{"-d", box.dest} + args + QStringList{archive}, box.dir.path());
        // Skipped files do not make the driver fail, so the code is 0 in every row.
        QCOMPARE(r.code, 0);
        QCOMPARE(support::readFile(box.dest + "/a.txt"), a.toUtf8());
        QCOMPARE(QFileInfo::exists(box.dest + "/a (2).txt"), !kept.isEmpty());
        if (!kept.isEmpty())
            QCOMPARE(support::readFile(box.dest + "/a (2).txt"), kept.toUtf8());
        // The rows write a.zip for short. The driver names the archive by the path it was given,
        // so that is put in before searching the error output. QString(output) makes a copy, since
        // replace changes the string it is called on.
        if (!output.isEmpty())
            QVERIFY2(QString::fromUtf8(r.err).contains(QString(output).replace("a.zip", archive)), r.err.constData());
    }

    // An archive of which nothing could be extracted leaves no folder of its own.
    void ownFolderOfAFailedArchive() {
        Sandbox box;
        forge::Entry bad = file("a.txt", "a");
        // Not the CRC of "a", so the entry fails its check. Both entries get a wrong one, which
        // leaves nothing that could be extracted.
        bad.crc = 1;
        forge::Entry bad2 = file("b/c.txt", "c");
        bad2.crc = 1;
        const QString archive = box.dir.filePath("broken.zip");
        QVERIFY(support::writeFile(archive, forge::build({bad, bad2})));
        Options options;
        options.ownFolder = true;
        const Outcome o = support::extract(archive, box.dest, options);
        QVERIFY(!o.ok);
        QCOMPARE(o.folder, std::string());
        // Hidden names are listed as well, so a leftover temporary file with a leading dot would
        // be noticed too.
        QCOMPARE(QDir(box.dest).entryList(QDir::AllEntries | QDir::NoDotAndDotDot | QDir::Hidden), QStringList());
    }
};

QTEST_GUILESS_MAIN(ExistingTest)
#include "tst_existing.moc"
