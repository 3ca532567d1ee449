// Extraction on several threads gives what one thread gives: the same
// files, bytes, modes, times and outcome, archive after archive in order;
// and extractions running at once on different threads stay apart.
#include "engine/support.h"
#include "engine/zipforge.h"

#include <QDir>
#include <QTemporaryDir>
#include <QTest>

#include <thread>

using namespace quarrix::archive;
using EntryList = QList<forge::Entry>;
using ArchiveList = QList<EntryList>;
// Qt Test keeps each data column in a QVariant, so the nested list has to be a known metatype
// before addColumn and QFETCH can carry it from a row to the test.
Q_DECLARE_METATYPE(ArchiveList)

namespace {

QByteArray text(qsizetype size, int seed) { return support::seededText(size, seed); }

// Bytes that deflate poorly, so that stored and compressed sizes differ little.
QByteArray noise(qsizetype size, quint32 seed) { return support::seededNoise(size, seed); }

// The mode is a full Unix one, type bits included: 0100644 is a regular file with rw-r--r--. The
// method replaces whatever unixFile() chose and is the ZIP number: 0 stored, 8 Deflate, 12 bzip2,
// 14 LZMA, 93 Zstandard, 95 XZ.
forge::Entry file(const QByteArray &name, const QByteArray &data, quint16 method = 8, quint32 mode = 0100644) {
    forge::Entry e = forge::unixFile(name, data, mode);
    e.method = method;
    return e;
}

// The name must end in '/': sameAsOneThread() tells folders from files by it when it collects the
// expected contents.
forge::Entry folder(const QByteArray &name) { return forge::unixFile(name, {}, 040755); }

// Sizes depend on i alone and stay within 1000 to 60999: f0 has 1000 bytes, f1 4571, f16 58136,
// and f17 wraps round to 1707. Neighbours thus take unequal time to extract, and two calls with
// the same folder give the same names and sizes, only with other seeds.
EntryList smallFiles(const QByteArray &dir, int count, int seed) {
    EntryList list;
    for (int i = 0; i < count; ++i)
        list << file(dir + "f" + QByteArray::number(i) + ".txt", text(1000 + (i * 3571) % 60000, seed + i));
    return list;
}

EntryList mixed() {
    EntryList list{folder("top/"),
                   folder("top/empty/"),
                   folder("top/deep/"),
                   folder("top/deep/a/"),
                   folder("top/deep/a/b/"),
                   folder("top/many/"),
                   folder("top/extra/"),
                   file("top/stored.bin", noise(70000, 1), 0),
                   file("top/empty.txt", {}),
                   file("top/big.txt", text(6 << 20, 2)), // streamed
                   file("top/bz.txt", text(200000, 3), 12),
                   file("top/lzma.txt", text(150000, 4), 14),
                   file("top/xz.txt", text(150000, 5), 95),
                   file("top/zstd.txt", text(150000, 6), 93),
                   file("top/ro.txt", text(3000, 7), 8, 0100444),
                   file("top/x.sh", text(500, 8), 8, 0100755),
                   forge::unixLink("top/link", "stored.bin"),
                   file("root.txt", text(10, 9)),
                   file("top/dup.txt", "first"),
                   file("top/deep/a/b/c.txt", text(40000, 10))};
    list += smallFiles("top/many/", 120, 100);
    list += smallFiles("", 30, 300);
    // 151 entries lie between this one and the first of the same name, so with several threads the
    // two may be handled far apart in time; the later entry must win all the same.
    list << file("top/dup.txt", "second, wins");
    // Local extra fields of other lengths than the central ones: the data
    // starts where the local header says.
    for (int i = 0; i < 12; ++i) {
        forge::Entry e = file("top/extra/" + QByteArray::number(i), text(5000 + i * 999, 400 + i));
        // An extra field is a two-byte ID, a two-byte little-endian length, then that many bytes.
        // For i = 3 the array has 25 bytes: 4 of header and 21 of data, with 21 in byte 2. Byte 3
        // can stay zero because the largest length here is 11 * 7 = 77; lengths above 255 would
        // need it.
        e.localExtra = QByteArray(4 + i * 7, '\0');
        e.localExtra[0] = '\x99';
        e.localExtra[2] = static_cast<char>(i * 7);
        list << e;
    }
    return list;
}

// Several archives in a row, where later ones write over earlier ones.
ArchiveList overlapping() {
    ArchiveList out;
    for (int a = 0; a < 6; ++a) {
        // Folders stored too: those only implied get the time of extraction.
        EntryList list{folder("set/"), folder("shared/")};
        // Names and sizes repeat from archive to archive and only the seed changes, so a file left
        // over from an earlier archive shows in its contents, not in its size.
        list += smallFiles("set/", 25, a * 1000);
        // After all six archives same.txt must hold "archive 5", while shared/0 comes from archive
        // 4 and shared/1 from archive 5. The result therefore depends on archives taking effect
        // strictly in order.
        list << file("set/same.txt", "archive " + QByteArray::number(a))
             << file("shared/" + QByteArray::number(a % 2), text(9000, a));
        out << list;
    }
    return out;
}

} // namespace

class ParallelTest : public QObject {
    Q_OBJECT

    QTemporaryDir tmp_;
    // Shared by write() and newDest() and never reset, so no path is used twice, even across data
    // rows. It has no lock: call both from the test's main thread only.
    int count_ = 0;

    // The paths come back in the order of the archives, which extractAll() and the checks by index
    // rely on.
    QStringList write(const ArchiveList &archives) {
        QStringList paths;
        for (const EntryList &entries : archives) {
            paths << tmp_.filePath(QString("a%1.zip").arg(++count_));
            support::writeFile(paths.back(), forge::build(entries));
        }
        return paths;
    }
    QString newDest() {
        const QString d = tmp_.filePath(QString("out%1").arg(++count_));
        QDir().mkpath(d);
        return d;
    }
    // Extracts the archives one after another; the outcomes in order.
    QList<Outcome> extractAll(const QStringList &archives, const QString &dest, int threads) {
        QList<Outcome> out;
        Options options;
        options.threads = threads;
        options.existingDefault = ExistingAnswer::Replace; // later archives of a run replace earlier files
        for (const QString &a : archives)
            out << support::extract(a, dest, options);
        return out;
    }

private slots:
    // When this fails, Qt Test runs none of the other tests, so they can take the folder for
    // granted.
    void initTestCase() { QVERIFY(tmp_.isValid()); }

    void sameAsOneThread_data() {
        QTest::addColumn<ArchiveList>("archives");
        QTest::addColumn<int>("threads");
        for (int threads : {2, 8, 0}) {
            const QByteArray t = threads ? QByteArray::number(threads) + " threads" : "default threads";
            QTest::newRow("mixed methods, sizes, links, duplicates; " + t) << ArchiveList{mixed()} << threads;
            QTest::newRow("many small files in one folder; " + t)
                << ArchiveList{EntryList{folder("d/")} + smallFiles("d/", 64, 7)} << threads;
            QTest::newRow("archives that overwrite each other; " + t) << overlapping() << threads;
        }
    }

    // Two comparisons are needed. The trees of one and of several threads must match, which covers
    // modes, times and links; then the one-thread tree is held against the entries themselves,
    // since both runs could agree on a wrong result.
    void sameAsOneThread() {
        QFETCH(ArchiveList, archives);
        QFETCH(int, threads);
        const QStringList paths = write(archives);
        const QString one = newDest();
        const QString many = newDest();
        const QList<Outcome> expected = extractAll(paths, one, 1);
        const QList<Outcome> actual = extractAll(paths, many, threads);
        for (qsizetype i = 0; i < paths.size(); ++i) {
            QVERIFY2(expected[i].ok, expected[i].reason.c_str());
            QVERIFY2(actual[i].ok, actual[i].reason.c_str());
            QCOMPARE(actual[i].entriesExtracted, expected[i].entriesExtracted);
        }
        const support::Tree tree = support::snapshot(one);
        // Keeps two nearly empty trees from passing as equal. The smallest set, the overlapping
        // archives, still leaves 30 paths: two folders and 28 files.
        QVERIFY(tree.size() >= 20);
        const QString d = support::diff(tree, support::snapshot(many));
        QVERIFY2(d.isEmpty(), qPrintable(d));
        QVERIFY(support::leftovers(many).isEmpty());
        // And what one thread wrote is what the archives hold, the last of a name winning.
        QMap<QString, QByteArray> last;
        // Inserting under an existing key replaces its value, so walking archives and entries in
        // order leaves the last data of each name. The upper 16 bits of the external attributes
        // are the Unix mode; 0120777 marks a symbolic link, whose data is a target and not file
        // content.
        for (const EntryList &entries : archives)
            for (const forge::Entry &e : entries)
                if (!e.name.endsWith('/') && e.externalAttributes >> 16 != 0120777)
                    last.insert(QString::fromUtf8(e.name), e.data);
        for (auto it = last.begin(); it != last.end(); ++it)
            QVERIFY2(tree.value(it.key()).content == it.value(), qPrintable(it.key()));
    }

    // Failing entries among many good ones: exactly those are reported, in
    // archive order, and none leaves a file behind.
    void failuresAmongMany() {
        EntryList entries = smallFiles("d/", 80, 50);
        QStringList bad;
        for (int i = 5; i < entries.size(); i += 11) {
            // Only the recorded CRC is wrong. The data still decompresses in full, so the failure
            // comes after all of the file's bytes have been produced. Of the 80 entries, 5, 16,
            // 27, 38, 49, 60 and 71 are hit: 7 bad, 73 good.
            entries[i].crc = 0x12345678;
            bad << QString::fromUtf8(entries[i].name);
        }
        const QStringList paths = write({entries});
        for (int threads : {1, 8}) {
            const QString dest = newDest();
            const Outcome o = extractAll(paths, dest, threads).front();
            QVERIFY(!o.ok);
            QCOMPARE(o.kind, FailureKind::CrcError);
            QCOMPARE(o.entriesNotExtracted, quint64(bad.size()));
            QCOMPARE(o.entriesExtracted, quint64(entries.size() - bad.size()));
            QStringList reported;
            for (const EntryProblem &p : o.problems)
                reported << QString::fromStdString(p.name);
            QCOMPARE(reported, bad);
            const support::Tree tree = support::snapshot(dest);
            for (const QString &name : bad)
                QVERIFY2(!tree.contains(name), qPrintable(name));
            // 73 files and "d", which no entry stores: it is in the tree but not in the count of
            // extracted entries above.
            QCOMPARE(tree.size(), entries.size() - bad.size() + 1); // and the folder
            QVERIFY(support::leftovers(dest).isEmpty());
        }
    }

    // Several callers at once share the engine's threads without mixing up
    // their archives, destinations or outcomes.
    void concurrentCallers() {
        const QStringList paths = write({mixed(), EntryList{folder("s/")} + smallFiles("s/", 200, 9),
                                         EntryList{folder("t/")} + smallFiles("t/", 40, 11)});
        QList<support::Tree> expected;
        for (const QString &p : paths) {
            const QString d = newDest();
            QVERIFY(extractAll({p}, d, 1).front().ok);
            expected << support::snapshot(d);
        }
        constexpr int kCallers = 6;
        QStringList dests;
        // Made before any thread starts, because newDest() changes the shared counter.
        for (int c = 0; c < kCallers; ++c)
            dests << newDest();
        std::vector<std::thread> callers;
        // One element per caller, sized up front, so the threads write without a lock. They count
        // failures because QVERIFY would only return from the lambda and not end the test.
        std::vector<int> failures(kCallers, 0);
        for (int c = 0; c < kCallers; ++c)
            callers.emplace_back([&, c] {
                for (int round = 0; round < 3; ++round) {
                    Options options;
                    // Callers 0 and 3 read the first archive, 1 and 4 the second, 2 and 5 the
                    // third. As c and c + 3 differ in parity, each archive is extracted at once
                    // with four threads and with the default.
                    options.threads = c % 2 ? 4 : 0;
                    const QString dest = dests[c] + "/" + QString::number(round);
                    QDir().mkpath(dest);
                    if (!support::extract(paths[c % paths.size()], dest, options).ok)
                        ++failures[static_cast<std::size_t>(c)];
                }
            });
        // Joining comes before any check: it makes the counts and files complete and visible here,
        // and a QVERIFY that returned with threads still joinable would end the process.
        for (std::thread &t : callers)
            t.join();
        for (int c = 0; c < kCallers; ++c) {
            QCOMPARE(failures[static_cast<std::size_t>(c)], 0);
            for (int round = 0; round < 3; ++round) {
                const QString d = support::diff(expected[c % paths.size()],
                                                support::snapshot(dests[c] + "/" + QString::number(round)));
                QVERIFY2(d.isEmpty(), qPrintable(d));
            }
        }
    }
};

// Runs on a QCoreApplication, so no display is needed. The moc output is included after it because
// the Q_OBJECT class is defined in a source file, not a header.
QTEST_GUILESS_MAIN(ParallelTest)
#include "tst_parallel.moc"
