// Archives inside archives (Options::nested): each .zip file extracted is
// unpacked where it landed into a folder that takes its place, with the
// rules of the archive that held it, three levels deep at most, and a
// nested zip bomb stops early having written little.
#include "engine/batch.h"
#include "engine/support.h"
#include "engine/zipforge.h"

#include <QDir>
#include <QDirIterator>
#include <QFileInfo>
#include <QTest>

using namespace quarrix::archive;
using support::Sandbox;
using EntryList = QList<forge::Entry>;

namespace {

// Builds archives inside archives in memory, extracts them in a sandbox with the nested option and
// compares the resulting tree with a list of expected lines. The helpers share one notation:
// place() reads "path=content" items to set a folder up, and listing() writes the same form back,
// sorted, with "zip" in place of an archive's bytes. The outcome is checked beside the tree, for
// how many inner archives were unpacked and which were left and why. The later tests cover the
// depth limit, a swapped link, a zip bomb, a batch and the command-line driver.
forge::Entry file(const QByteArray &name, const QByteArray &data) { return forge::unixFile(name, data); }
QByteArray zip(const EntryList &entries) { return forge::build(entries); }

// Looks at the signature of the first local header only. An archive cut short at its end still
// counts as one, which leftAsFile() relies on for its expected listing.
bool isZip(const QByteArray &data) { return data.startsWith("PK\x03\x04"); }

// Every file below root as "path=content" ("zip" for an archive), and every
// empty folder as "path/", sorted.
QStringList listing(const QString &root) {
    QStringList out;
    // Hidden and System bring in dot files and dangling links, so leftovers of those kinds appear
    // in the listing. Links to folders are listed but not entered, since the iterator is not told
    // to follow them.
    QDirIterator it(root, QDir::AllEntries | QDir::Hidden | QDir::NoDotAndDotDot | QDir::System,
                    QDirIterator::Subdirectories);
    while (it.hasNext()) {
        const QString path = it.next();
        const QString rel = QDir(root).relativeFilePath(path);
        const QFileInfo info = it.fileInfo();
        // Links come first because isDir() and isFile() answer for the target. They are listed as
        // "path->target". A folder with something in it gets no line of its own, as the paths
        // below it already name it.
        if (info.isSymLink())
            out << rel + "->" + info.symLinkTarget();
        else if (info.isDir() && QDir(path).isEmpty(QDir::AllEntries | QDir::Hidden | QDir::NoDotAndDotDot))
            out << rel + "/";
        else if (info.isFile()) {
            const QByteArray data = support::readFile(path);
            out << rel + "=" + (isZip(data) ? QString("zip") : QString::fromUtf8(data));
        }
    }
    out.sort();
    return out;
}

// Bytes of all files below root.
qint64 bytesBelow(const QString &root) {
    qint64 total = 0;
    QDirIterator it(root, QDir::Files | QDir::Hidden | QDir::NoDotAndDotDot, QDirIterator::Subdirectories);
    while (it.hasNext()) {
        // fileInfo() describes the item that next() returned last, so the iterator has to move
        // before the size is read.
        it.next();
        total += it.fileInfo().size();
    }
    return total;
}

// "path=content" writes a file, "path/" makes a folder, in root.
void place(const QString &root, const QStringList &items) {
    // A failing QVERIFY returns from this function, not from the test that called it. The macro
    // needs a function returning void, which is why place() hands nothing back.
    for (const QString &item : items) {
        if (item.endsWith('/')) {
            QVERIFY(QDir().mkpath(root + "/" + item));
            continue;
        }
        // Splits at the first equals sign, so the content may hold more of them but the path may
        // not: "bundle=mine" makes a file named bundle that holds mine. An item without a path or
        // without the sign fails.
        const qsizetype eq = item.indexOf('=');
        QVERIFY(eq > 0);
        const QString path = root + "/" + item.left(eq);
        QVERIFY(QDir().mkpath(QFileInfo(path).path()));
        QVERIFY(support::writeFile(path, item.mid(eq + 1).toUtf8()));
    }
}

QString leftText(const Outcome &o) {
    QStringList out;
    for (const InnerArchiveLeft &left : o.innerArchivesLeft)
        out << QString::fromStdString(left.path)
                + (left.tooDeep ? " too deep" : ": " + QString::fromStdString(left.reason));
    return out.join('\n');
}

// What l1.zip holds: 1.txt and l2.zip, which holds 2.txt and l3.zip, ...,
// levels + 1 archives in all, the last holding bottom.txt.
QByteArray chain(int levels) {
    // Built from the inside out, since each archive needs the finished bytes of the next. chain(3)
    // packs bottom.txt, which becomes l4.zip beside 3.txt, then l3.zip beside 2.txt, then l2.zip
    // beside 1.txt. The caller names the outermost one l1.zip.
    QByteArray inner = zip({file("bottom.txt", "bottom")});
    for (int level = levels; level >= 1; --level)
        inner = zip({file(QByteArray::number(level) + ".txt", QByteArray::number(level)),
                     file("l" + QByteArray::number(level + 1) + ".zip", inner)});
    return inner; // holds 1.txt and l2.zip
}

// The classic nested zip bomb: 16 archives in each of 5 levels, the last
// holding 16 files of 64 KiB of zeros each: 64 GiB in all, from about 20 kB.
QByteArray nestedBomb(quint64 &declared) {
    auto level = [](const QByteArray &inner, const QByteArray &ext) {
        EntryList entries;
        for (int i = 0; i < 16; ++i) {
            forge::Entry e = file(QByteArray::number(i, 16) + ext, inner);
            // Method 8 is deflate. Every level has to be compressed again: the sixteen copies
            // inside an archive are alike, and that repetition is what keeps the next level small.
            e.method = 8;
            entries << e;
        }
        return zip(entries);
    };
    // The innermost archive declares 16 * 64 KiB, which is 1 MiB. Each of the four rounds below
    // wraps it sixteen times more, and 16^4 MiB makes 64 GiB.
    QByteArray archive = level(QByteArray(64 << 10, '\0'), ".bin");
    declared = quint64(16) * (64 << 10);
    for (int i = 1; i < 5; ++i) {
        archive = level(archive, ".zip");
        declared *= 16;
    }
    return archive;
}

} // namespace

// Test columns keep their values as Qt meta-types. The macro has to stand at global scope, so
// these lines come after the unnamed namespace.
Q_DECLARE_METATYPE(EntryList)
Q_DECLARE_METATYPE(quarrix::archive::ExistingAnswer)

class NestedTest : public QObject {
    Q_OBJECT

private slots:
    void unpacks_data() {
        QTest::addColumn<QStringList>("existing");
        QTest::addColumn<EntryList>("entries");
        QTest::addColumn<bool>("nested");
        QTest::addColumn<bool>("ownFolder");
        QTest::addColumn<ExistingAnswer>("answer");
        // Has to be written in sorted order: listing() sorts what it finds, and unpacks() compares
        // the two lists as they stand.
        QTest::addColumn<QStringList>("after");
        QTest::addColumn<int>("unpacked");

        const QByteArray bundle = zip({file("a.txt", "a"), file("b/c.txt", "c")});
        const EntryList one{file("bundle.zip", bundle)};
        const auto skip = ExistingAnswer::Skip;

        const QByteArray deep = zip({file("deep.txt", "deep")});
        // Both bundle.zip and the deep.zip inside it count, hence 2. The listing would show "zip"
        // lines if either file were still there after being unpacked.
        QTest::newRow("two levels deep, the .zip files gone")
            << QStringList{}
            << EntryList{file("top.txt", "top"),
                         file("docs/bundle.zip", zip({file("inner/deep.zip", deep), file("readme.txt", "hello")}))}
            << true << false << skip
            << QStringList{"docs/bundle/inner/deep/deep.txt=deep", "docs/bundle/readme.txt=hello", "top.txt=top"} << 2;
        QTest::newRow("option off: the .zip file stays as it is")
            << QStringList{} << EntryList{file("top.txt", "top"), file("docs/bundle.zip", bundle)} << false << false
            << skip << QStringList{"docs/bundle.zip=zip", "top.txt=top"} << 0;
        QTest::newRow("a single file inside still gets its folder")
            << QStringList{} << EntryList{file("one.zip", zip({file("x.txt", "x")}))} << true << false << skip
            << QStringList{"one/x.txt=x"} << 1;
        QTest::newRow("one top folder inside still gets its folder")
            << QStringList{} << EntryList{file("pics.zip", zip({file("pics/a.txt", "a")}))} << true << false << skip
            << QStringList{"pics/pics/a.txt=a"} << 1;
        // "bundle (2)" is listed before "bundle/" because a space sorts before a slash. The folder
        // already there is neither merged into nor replaced.
        QTest::newRow("a folder of its name there: (2)")
            << QStringList{"bundle/mine.txt=mine"} << one << true << false << skip
            << QStringList{"bundle (2)/a.txt=a", "bundle (2)/b/c.txt=c", "bundle/mine.txt=mine"} << 1;
        QTest::newRow("a file of its name there: (2)")
            << QStringList{"bundle=mine"} << one << true << false << skip
            << QStringList{"bundle (2)/a.txt=a", "bundle (2)/b/c.txt=c", "bundle=mine"} << 1;
        QTest::newRow("upper-case extension") << QStringList{} << EntryList{file("DOCS.ZIP", bundle)} << true << false
                                              << skip << QStringList{"DOCS/a.txt=a", "DOCS/b/c.txt=c"} << 1;
        // No folder named bundle exists here, yet the new one is called "bundle (2)": it follows
        // the incoming archive, which had to make way for the user's bundle.zip.
        QTest::newRow("kept beside the user's file: the new one is unpacked, the user's stays")
            << QStringList{"bundle.zip=mine"} << one << true << false << ExistingAnswer::KeepBoth
            << QStringList{"bundle (2)/a.txt=a", "bundle (2)/b/c.txt=c", "bundle.zip=mine"} << 1;
        // Nothing was written for this entry, so there is nothing to unpack. It does not count as
        // left either, since unpacks() expects that list to be empty in each row.
        QTest::newRow("skipped: the user's file is not unpacked")
            << QStringList{"bundle.zip=mine"} << one << true << false << skip << QStringList{"bundle.zip=mine"} << 0;
        QTest::newRow("a folder named like an archive is none")
            << QStringList{} << EntryList{file("x.zip/a.txt", "a")} << true << false << skip
            << QStringList{"x.zip/a.txt=a"} << 0;
        // The two archives hold different files, so contents unpacked into the wrong folder would
        // show in the listing.
        QTest::newRow("two of one name in two folders")
            << QStringList{} << EntryList{file("a/x.zip", bundle), file("b/x.zip", zip({file("y.txt", "y")}))} << true
            << false << skip << QStringList{"a/x/a.txt=a", "a/x/b/c.txt=c", "b/x/y.txt=y"} << 2;
        // The leading archive/ is the folder that ownFolder adds around the outer archive. The
        // inner one still gets its own folder, docs/b, below it.
        QTest::newRow("in the archive's own folder")
            << QStringList{} << EntryList{file("a.txt", "a"), file("docs/b.zip", zip({file("x.txt", "x")}))} << true
            << true << skip << QStringList{"archive/a.txt=a", "archive/docs/b/x.txt=x"} << 1;
    }

    void unpacks() {
        QFETCH(QStringList, existing);
        QFETCH(EntryList, entries);
        QFETCH(bool, nested);
        QFETCH(bool, ownFolder);
        QFETCH(ExistingAnswer, answer);
        QFETCH(QStringList, after);
        QFETCH(int, unpacked);

        Sandbox box;
        place(box.dest, existing);
        Options options;
        options.nested = nested;
        options.ownFolder = ownFolder;
        options.existingDefault = answer;
        QList<int> percents;
        // The callback keeps a reference to percents, so the list has to outlive the extraction.
        // It records each report for the order check at the end.
        options.progress = [&](const Progress &p) { percents << p.percent; };
        const Outcome o = box.extract(zip(entries), options);
        QVERIFY2(o.ok, o.reason.c_str());
        QCOMPARE(listing(box.dest), after);
        QCOMPARE(o.innerArchivesUnpacked, std::uint64_t(unpacked));
        QVERIFY2(o.innerArchivesLeft.empty(), qPrintable(leftText(o)));
        QVERIFY(box.clean());
        // The bar never goes back while the archives inside are unpacked.
        QVERIFY(!percents.isEmpty());
        for (qsizetype i = 1; i < percents.size(); ++i)
            QVERIFY2(percents[i] >= percents[i - 1], qPrintable(QString::number(i)));
        QCOMPARE(percents.last(), 100);
    }

    // An archive inside that cannot be unpacked whole stays as a file, and
    // says why; what came of it stays in its folder; the others go on.
    void leftAsFile_data() {
        QTest::addColumn<QByteArray>("inner");
        QTest::addColumn<QString>("reason");     // how it starts
        QTest::addColumn<QStringList>("folder"); // what docs/bundle/ holds

        const QByteArray good = zip({file("a.txt", "a"), file("b.txt", "b")});
        // A plain end record is 22 bytes long, so dropping 30 bytes takes it and the tail of the
        // directory before it. The signature at the front stays, which is why the reason is a
        // damaged archive and not "not a ZIP archive".
        QTest::newRow("cut short") << good.left(good.size() - 30) << "damaged archive: " << QStringList{};
        QTest::newRow("not an archive") << QByteArray("just text") << "not a ZIP archive" << QStringList{};
        // The stored CRC does not match the data, so bad.txt is missing from the expected folder
        // while good.txt stays. The .zip file is kept as well, because it was not unpacked whole.
        forge::Entry bad = file("bad.txt", "bad");
        bad.crc = 1;
        QTest::newRow("a CRC error in one entry")
            << zip({file("good.txt", "good"), bad}) << "CRC error" << QStringList{"docs/bundle/good.txt=good"};
        // From docs/bundle/ this name would lead to docs/x.txt, still within the outer
        // destination. It is refused all the same, so the bound for an inner archive is its own
        // folder.
        QTest::newRow("an unsafe name inside is refused")
            << zip({file("../x.txt", "escaped"), file("a.txt", "a")}) << "path leads outside the destination"
            << QStringList{"docs/bundle/a.txt=a"};
        // These are the options of the archive builder, a different type from the Options that
        // steer the extraction.
        forge::Options zip64;
        zip64.zip64 = true;
        QTest::newRow("a split archive") << forge::claimingDisk(forge::build({file("a.txt", "a")}, zip64), 1)
                                         << "split archive: its parts stay as files" << QStringList{};
    }

    void leftAsFile() {
        QFETCH(QByteArray, inner);
        QFETCH(QString, reason);
        QFETCH(QStringList, folder);

        Sandbox box;
        Options options;
        options.nested = true;
        // The archive under test comes first, followed by a good one and a plain file, so the
        // checks show that one failure does not stop the entries after it.
        const Outcome o = box.extract(
            zip({file("docs/bundle.zip", inner), file("docs/ok.zip", zip({file("o.txt", "o")})), file("t.txt", "t")}),
            options);
        QVERIFY2(o.ok, o.reason.c_str()); // the archive itself was extracted whole
        QCOMPARE(o.innerArchivesUnpacked, std::uint64_t(1));
        QCOMPARE(o.innerArchivesLeft.size(), std::size_t(1));
        QCOMPARE(o.innerArchivesLeft[0].path, std::string("docs/bundle.zip"));
        QVERIFY(!o.innerArchivesLeft[0].tooDeep);
        // Only the start is compared, since a reason may go on with details, as "damaged archive:
        // " plainly does.
        QVERIFY2(QString::fromStdString(o.innerArchivesLeft[0].reason).startsWith(reason), qPrintable(leftText(o)));
        // The listing shows just "zip" for an archive, so the bytes are compared here to prove
        // that the file was left unchanged.
        QCOMPARE(support::readFile(box.dest + "/docs/bundle.zip"), inner);
        QStringList after = folder;
        // Sorting is needed because "docs/bundle.zip" comes before "docs/bundle/good.txt", a dot
        // being smaller than a slash. Rows with an empty folder column also prove that no empty
        // docs/bundle/ stays behind, as listing() would report it.
        after << "docs/bundle.zip=" + (isZip(inner) ? QString("zip") : QString::fromUtf8(inner)) << "docs/ok/o.txt=o"
              << "t.txt=t";
        after.sort();
        QCOMPARE(listing(box.dest), after);
        QVERIFY(box.clean());
    }

    // A .zip file there already with the same bytes is the user's, left as
    // it is like any such file: not unpacked, not removed.
    void theSameArchiveThereIsLeftAlone() {
        Sandbox box;
        const QByteArray bundle = zip({file("a.txt", "a")});
        QVERIFY(support::writeFile(box.dest + "/bundle.zip", bundle));
        Options options;
        options.nested = true;
        // Both entries hold the same bytes, but only bundle.zip was there beforehand. b.zip serves
        // as the counterpart: it is new, so it is unpacked and makes the count 1.
        const Outcome o = box.extract(zip({file("bundle.zip", bundle), file("b.zip", bundle)}), options);
        QVERIFY2(o.ok, o.reason.c_str());
        QCOMPARE(o.innerArchivesUnpacked, std::uint64_t(1));
        QCOMPARE(listing(box.dest), (QStringList{"b/a.txt=a", "bundle.zip=zip"}));
        QCOMPARE(support::readFile(box.dest + "/bundle.zip"), bundle);
    }

    // Three levels below the archive picked are unpacked; the fourth stays a file.
    void atMostThreeLevels() {
        Sandbox box;
        Options options;
        options.nested = true;
        // With docs/l1.zip as the first level, l2.zip and l3.zip are the second and third. l4.zip
        // would be the fourth, so it stays beside 3.txt and is reported as too deep, while the run
        // still succeeds.
        const Outcome o = box.extract(zip({file("docs/l1.zip", chain(3))}), options);
        QVERIFY2(o.ok, o.reason.c_str());
        QCOMPARE(o.innerArchivesUnpacked, std::uint64_t(3));
        QCOMPARE(leftText(o), QString("docs/l1/l2/l3/l4.zip too deep"));
        QCOMPARE(listing(box.dest),
                 (QStringList{"docs/l1/1.txt=1", "docs/l1/l2/2.txt=2", "docs/l1/l2/l3/3.txt=3",
                              "docs/l1/l2/l3/l4.zip=zip"}));
        QVERIFY(box.clean());
    }

    // The archive inside is opened where it was written, never through a
    // link put in its place meanwhile: one to an archive outside is refused.
    void aLinkInItsPlaceIsNotFollowed() {
        Sandbox box;
        const QString evil = box.outside + "/evil.zip";
        QVERIFY(support::writeFile(evil, zip({file("evil.txt", "evil")})));
        const QString written = box.dest + "/docs/bundle.zip";
        Options options;
        options.nested = true;
        options.threads = 1; // docs/bundle.zip is written before docs/z.txt
        bool swapped = false;
        // Swaps the file in the gap between its being written and its being opened for unpacking.
        // The first report that names docs/z.txt while docs/bundle.zip exists triggers it, and the
        // flag keeps later reports from doing it again.
        options.progress = [&](const Progress &p) {
            if (swapped || p.entryName != "docs/z.txt" || !QFileInfo::exists(written))
                return;
            // The file has to be removed first, since QFile::link() does not replace an existing
            // name. The flag becomes true only if both steps worked.
            swapped = QFile::remove(written) && QFile::link(evil, written);
        };
        const Outcome o = box.extract(
            zip({file("docs/bundle.zip", zip({file("a.txt", "a")})), file("docs/z.txt", QByteArray(1 << 20, 'z'))}),
            options);
        // Without this check the test could pass with the swap never having happened.
        QVERIFY(swapped);
        QVERIFY2(o.ok, o.reason.c_str());
        QCOMPARE(o.innerArchivesUnpacked, std::uint64_t(0));
        QVERIFY2(leftText(o).startsWith("docs/bundle.zip: cannot read "), qPrintable(leftText(o)));
        // The link is still in place and evil.txt is nowhere in the tree. The next check makes
        // sure that the archive outside was not removed through the link.
        QCOMPARE(listing(box.dest), (QStringList{"docs/bundle.zip->" + evil, "docs/z.txt=" + QString(1 << 20, 'z')}));
        QVERIFY(QFileInfo::exists(evil));
        QVERIFY(box.clean());
    }

    // 64 GiB declared in a 20 kB archive: the run stops as soon as the
    // archives inside would pass the bound, having written a few dozen MB.
    void nestedZipBomb() {
        Sandbox box(Sandbox::Where::Memory);
        quint64 declared = 0;
        const QByteArray bomb = nestedBomb(declared);
        // Checks the generator before the extraction: 64 << 30 is 2^36 bytes. If the bomb were
        // built smaller, the limits below would prove little.
        QCOMPARE(declared, quint64(64) << 30);
        QVERIFY(bomb.size() < 64 * 1024);
        Options options;
        options.nested = true;
        const Outcome o = box.extract(bomb, options);
        // Unlike a damaged inner archive, which is only noted while the outer run succeeds,
        // passing the bound fails the whole extraction.
        QVERIFY(!o.ok);
        QCOMPARE(o.kind, FailureKind::Damaged);
        QVERIFY2(QString::fromStdString(o.reason).contains("(possible zip bomb)"), o.reason.c_str());
        QVERIFY(o.innerArchivesUnpacked > 0);
        // Measures what is on disk after the stop. The limit of 128 MiB is one part in 512 of the
        // declared size, and the count above shows that unpacking had begun before the run was
        // stopped.
        const qint64 written = bytesBelow(box.dest);
        QVERIFY2(written < qint64(128) << 20, qPrintable(QString::number(written)));
        QVERIFY(box.clean());
    }

    // Archives of one batch, each with archives inside, side by side.
    void inABatch() {
        Sandbox box;
        QStringList archives;
        // One letter names everything in a chain: a.zip holds a/in.zip, which holds a.txt with the
        // content a. A mix-up between archives running together would put a letter in the wrong
        // place.
        for (const char *name : {"a", "b", "c"}) {
            const QString path = box.dir.filePath(QString(name) + ".zip");
            QVERIFY(support::writeFile(
                path, zip({file(QByteArray(name) + "/in.zip", zip({file(QByteArray(name) + ".txt", name)}))})));
            archives << path;
        }
        Options options;
        options.nested = true;
        std::vector<std::string> paths;
        for (const QString &a : archives)
            paths.push_back(a.toStdString());
        Batch batch(paths, box.dest.toStdString(), options, 3);
        // Each archive is waited for before the tree is listed, as files may still be written
        // until then. A failing check names the reason of the archive concerned.
        for (std::size_t i = 0; i < paths.size(); ++i) {
            const Outcome o = batch.wait(i);
            QVERIFY2(o.ok, o.reason.c_str());
            QCOMPARE(o.innerArchivesUnpacked, std::uint64_t(1));
        }
        QCOMPARE(listing(box.dest), (QStringList{"a/in/a.txt=a", "b/in/b.txt=b", "c/in/c.txt=c"}));
    }

    void driver_data() {
        QTest::addColumn<QStringList>("args");
        QTest::addColumn<QStringList>("said");
        QTest::addColumn<QStringList>("after");

        // The lines are compared in this exact order: the count first, then each archive that was
        // left. The messages name paths below the destination, not below the inner archive.
        QTest::newRow("--nested")
            << QStringList{"--nested"}
            << QStringList{"outer.zip: 3 inner archives unpacked",
                           "outer.zip: docs/l1/l2/l3/l4.zip: not unpacked, nested more than 3 levels",
                           "outer.zip: docs/bad.zip: not unpacked: not a ZIP archive"}
            << QStringList{"docs/bad.zip=bad", "docs/l1/1.txt=1", "docs/l1/l2/2.txt=2", "docs/l1/l2/l3/3.txt=3",
                           "docs/l1/l2/l3/l4.zip=zip"};
        // Without the option nothing is said on standard error, and even docs/bad.zip passes
        // unnoticed, as it is just another file.
        QTest::newRow("without") << QStringList{} << QStringList{}
                                 << QStringList{"docs/bad.zip=bad", "docs/l1.zip=zip"};
    }

    void driver() {
        QFETCH(QStringList, args);
        QFETCH(QStringList, said);
        QFETCH(QStringList, after);
        Sandbox box;
        const QString archive = box.dir.filePath("outer.zip");
        QVERIFY(support::writeFile(archive, zip({file("docs/l1.zip", chain(3)), file("docs/bad.zip", "bad")})));
        const support::Run r =
            support::run(support::driver(), QStringList{"-d", box.dest} + args + QStringList{archive}, box.dir.path());
        // Inner archives that were left do not change the exit code: the first row expects 0
        // despite two such messages.
        QCOMPARE(r.code, 0);
        QStringList lines = QString::fromUtf8(r.err).split('\n', Qt::SkipEmptyParts);
        // The driver is given the full path of the archive in a temporary folder that differs from
        // run to run. Replacing it with the bare name lets the rows hold fixed text.
        for (QString &line : lines)
            line.replace(archive, "outer.zip");
        QCOMPARE(lines, said);
        QCOMPARE(listing(box.dest), after);
    }
};

QTEST_GUILESS_MAIN(NestedTest)
#include "tst_nested.moc"
