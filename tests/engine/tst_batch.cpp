// Archives of one run extracted several at a time: the result is the one of
// extracting them one after another, whatever finishes first; progress and
// questions come archive by archive in the run's order; a failure or a
// cancel in the middle leaves the other archives whole.
#include "engine/batch.h"
#include "engine/run/batch_turn.h"
#include "engine/support.h"
#include "engine/zipforge.h"

#include <QDir>
#include <QFileInfo>
#include <QTemporaryDir>
#include <QTest>

#include <atomic>
#include <chrono>
#include <mutex>
#include <thread>

using namespace quarrix::archive;
using support::Tree;

namespace {

// "name.zip: path=content; path2=content2"; "name.zip: !damaged" is not a ZIP
// archive at all. A content of "~N" is N KiB of seeded text.
using RunLayout = QStringList;

QByteArray contentOf(const QString &text, int seed) {
    if (text.startsWith('~'))
        return support::seededText(text.mid(1).toLongLong() * 1024, seed);
    return text.toUtf8();
}

// The archives of the layout, written below dir; their paths in run order.
std::vector<std::string> writeArchives(const QString &dir, const RunLayout &layout) {
    std::vector<std::string> paths;
    int seed = 0;
    for (const QString &line : layout) {
        const qsizetype colon = line.indexOf(": ");
        const QString name = line.left(colon);
        const QString body = line.mid(colon + 2);
        QByteArray bytes;
        if (body == "!damaged") {
            bytes = "PK\x03\x04 this is no archive, only its first bytes";
        } else {
            QList<forge::Entry> entries;
            for (const QString &item : body.split("; ")) {
                const qsizetype eq = item.indexOf('=');
                forge::Entry e = item.endsWith('/')
                    ? forge::unixFile(item.toUtf8(), {}, 040755)
                    : forge::unixFile(item.left(eq).toUtf8(), contentOf(item.mid(eq + 1), ++seed));
                e.method = 8;
                entries << e;
            }
            bytes = forge::build(entries);
        }
        const QString path = QDir(dir).filePath(name);
        QDir().mkpath(QFileInfo(path).absolutePath());
        support::writeFile(path, bytes);
        paths.push_back(path.toStdString());
    }
    return paths;
}

// What a caller sees of an outcome, for comparing runs.
QString summary(const Outcome &o) {
    QStringList skipped;
    for (const std::string &s : o.skipped)
        skipped << QString::fromStdString(s);
    return QStringLiteral("%1 %2 extracted=%3 skipped=[%4] folder=%5")
        .arg(o.ok ? "ok" : "failed", QString::fromStdString(std::string(describe(o.kind))))
        .arg(o.entriesExtracted)
        .arg(skipped.join(','), QString::fromStdString(o.folder));
}

Options optionsWith(ExistingAnswer existing, bool ownFolder) {
    Options o;
    o.existingDefault = existing;
    o.ownFolder = ownFolder;
    return o;
}

} // namespace

Q_DECLARE_METATYPE(ExistingAnswer)

class BatchTest : public QObject {
    Q_OBJECT

private slots:
    void sameAsOneAfterAnother_data() {
        QTest::addColumn<RunLayout>("layout");
        QTest::addColumn<ExistingAnswer>("existing");
        QTest::addColumn<bool>("ownFolder");
        const auto skip = ExistingAnswer::Skip;
        QTest::newRow("apart") << RunLayout{"a.zip: x/1.txt=one", "b.zip: y/2.txt=two", "c.zip: z/3.txt=three"} << skip
                               << false;
        QTest::newRow("one file, skipped")
            << RunLayout{"a.zip: same.txt=first", "b.zip: same.txt=second"} << skip << false;
        QTest::newRow("one file, replaced")
            << RunLayout{"a.zip: same.txt=first", "b.zip: same.txt=second"} << ExistingAnswer::Replace << false;
        QTest::newRow("one file, both kept")
            << RunLayout{"a.zip: same.txt=first", "b.zip: same.txt=second", "c.zip: same.txt=third"}
            << ExistingAnswer::KeepBoth << false;
        QTest::newRow("letter case only")
            << RunLayout{"a.zip: Read.Me=first", "b.zip: READ.ME=second"} << ExistingAnswer::Replace << false;
        QTest::newRow("a file where a later one needs a folder")
            << RunLayout{"a.zip: d=a file", "b.zip: d/y.txt=inside"} << skip << false;
        QTest::newRow("a folder where a later one writes a file")
            << RunLayout{"a.zip: d/y.txt=inside", "b.zip: d=a file"} << skip << false;
        QTest::newRow("a large one first, a small one on its file later")
            << RunLayout{"a.zip: big.bin=~8192; shared.txt=from a", "b.zip: b.txt=b", "c.zip: c.txt=c",
                         "d.zip: shared.txt=from d; d.txt=d"}
            << ExistingAnswer::Replace << false;
        QTest::newRow("a damaged one among them")
            << RunLayout{"a.zip: a.txt=a", "b.zip: !damaged", "c.zip: c.txt=c; a.txt=c's a"} << skip << false;
        QTest::newRow("own folders of one name")
            << RunLayout{"x/a.zip: 1.txt=x1; 2.txt=x2", "y/a.zip: 1.txt=y1; 2.txt=y2", "z/a.zip: 1.txt=z1; 2.txt=z2"}
            << skip << true;
        QTest::newRow("an own folder, then an archive of one folder of that name")
            << RunLayout{"a.zip: 1.txt=one; 2.txt=two", "b.zip: a/3.txt=three"} << skip << true;
        // An own folder's name is chosen against what earlier archives still
        // write, not only against what they wrote so far: the large first
        // archive is at work when the later one picks its folder.
        QTest::newRow("an own folder where an earlier large archive writes a file")
            << RunLayout{"a.zip: big=~8192", "big.zip: one.txt=b1; two.txt=b2"} << skip << true;
        QTest::newRow("an own folder where an earlier large archive writes a folder, replacing")
            << RunLayout{"top.zip: big/large.bin=~8192; big/one.txt=top", "big.zip: one.txt=b1; two.txt=b2"}
            << ExistingAnswer::Replace << true;
        QTest::newRow("own folders behind a large archive's files and folders")
            << RunLayout{"a.zip: big/large.bin=~8192; c=a file; d/x.txt=in d", "b.zip: big.bin=~64",
                         "c.zip: 1.txt=c1; 2.txt=c2", "d.zip: 1.txt=d1; 2.txt=d2", "big.zip: 1.txt=g1; 2.txt=g2"}
            << skip << true;
    }

    void sameAsOneAfterAnother() {
        QFETCH(RunLayout, layout);
        QFETCH(ExistingAnswer, existing);
        QFETCH(bool, ownFolder);
        QTemporaryDir dir;
        const std::vector<std::string> archives = writeArchives(dir.filePath("src"), layout);
        const Options options = optionsWith(existing, ownFolder);

        const QString serialDest = dir.filePath("serial");
        QDir().mkpath(serialDest);
        QStringList serialOutcomes;
        for (const std::string &a : archives)
            serialOutcomes << summary(extractArchive(a, serialDest.toStdString(), options));
        // Folders no entry gives a time get the time of the run that made them.
        const support::SnapshotFlags flags{true, true, false, false};
        const Tree expected = support::snapshot(serialDest, flags);

        // A race shows only now and then: the same run, several times.
        for (int round = 0; round < 8; ++round) {
            const QString dest = dir.filePath(QStringLiteral("batch%1").arg(round));
            QDir().mkpath(dest);
            QStringList outcomes;
            {
                Batch batch(archives, dest.toStdString(), options, 4);
                for (std::size_t i = 0; i < archives.size(); ++i)
                    outcomes << summary(batch.wait(i));
            }
            QCOMPARE(outcomes, serialOutcomes);
            const QString d = support::diff(expected, support::snapshot(dest, flags));
            QVERIFY2(d.isEmpty(), qPrintable(QStringLiteral("round %1: %2").arg(round).arg(d)));
        }
    }

    // Reports reach the callback for one archive after the other, only while
    // that archive is waited for, each archive's rising to its 100.
    void progressInTheRunsOrder() {
        QTemporaryDir dir;
        RunLayout layout{"a.zip: a.bin=~16384"};
        for (int i = 1; i < 8; ++i)
            layout << QStringLiteral("%1.zip: f%1.txt=~4").arg(QChar('a' + i));
        const std::vector<std::string> archives = writeArchives(dir.filePath("src"), layout);
        QDir().mkpath(dir.filePath("dest"));

        std::mutex mutex;
        std::atomic<int> waitedFor{-1};
        QList<QPair<int, int>> reports; // (archive waited for, archive reporting), percent checked below
        QList<int> percents;
        Options options;
        options.progress = [&](const Progress &p) {
            const QString name = QString::fromUtf8(p.entryName.data(), qsizetype(p.entryName.size()));
            const int from = name == "a.bin" ? 0 : name.isEmpty() ? -1 : name.at(1).toLatin1() - 'a';
            std::lock_guard lock(mutex);
            reports << qMakePair(waitedFor.load(), from);
            percents << p.percent;
        };
        Batch batch(archives, dir.filePath("dest").toStdString(), options, 4);
        for (std::size_t i = 0; i < archives.size(); ++i) {
            waitedFor = int(i);
            QVERIFY(batch.wait(i).ok);
        }
        std::lock_guard lock(mutex);
        QVERIFY(!reports.isEmpty());
        int last = 0, lastPercent = 0;
        for (qsizetype r = 0; r < reports.size(); ++r) {
            const auto [waited, from] = reports[r];
            if (from >= 0)
                QCOMPARE(from, waited);
            QVERIFY2(waited >= last, "an archive reported after a later one");
            if (waited != last)
                lastPercent = 0;
            QVERIFY2(percents[r] >= lastPercent, "progress went down");
            last = waited;
            lastPercent = percents[r];
        }
        QCOMPARE(last, int(archives.size()) - 1);
        QCOMPARE(percents.last(), 100);
    }

    // A question about an archive is asked while that archive is waited
    // for, never earlier, so the questions come in the run's order; the
    // archives that need no answer go on meanwhile.
    void questionsInTheRunsOrder() {
        QTemporaryDir dir;
        RunLayout layout;
        for (int i = 0; i < 6; ++i)
            layout
                << QStringLiteral("%1.zip: big%1.bin=~%2; clash%1.txt=new").arg(QChar('a' + i)).arg(i == 0 ? 8192 : 64);
        const std::vector<std::string> archives = writeArchives(dir.filePath("src"), layout);
        const QString dest = dir.filePath("dest");
        for (int i = 0; i < 6; ++i)
            support::writeFile(QDir(dest).filePath(QStringLiteral("clash%1.txt").arg(QChar('a' + i))), "old");

        std::mutex mutex;
        std::atomic<int> waitedFor{-1};
        QStringList asked; // "waited-for: path"
        Options options;
        options.existing = [&](const ExistingFile &f) {
            std::lock_guard lock(mutex);
            asked << QStringLiteral("%1: %2").arg(waitedFor.load()).arg(QString::fromStdString(f.path));
            return ExistingAnswer::Replace;
        };
        Batch batch(archives, dest.toStdString(), options, 6);
        for (std::size_t i = 0; i < archives.size(); ++i) {
            waitedFor = int(i);
            QVERIFY(batch.wait(i).ok);
        }
        QStringList expected;
        for (int i = 0; i < 6; ++i)
            expected << QStringLiteral("%1: clash%2.txt").arg(i).arg(QChar('a' + i));
        QCOMPARE(asked, expected);
        for (int i = 0; i < 6; ++i)
            QCOMPARE(support::readFile(QDir(dest).filePath(QStringLiteral("clash%1.txt").arg(QChar('a' + i)))),
                     QByteArray("new"));
    }

    // Cancelled after the second archive: what the others left is whole,
    // each either done or cancelled, with no temporary file anywhere.
    void cancelInTheMiddle() {
        QTemporaryDir dir;
        RunLayout layout;
        for (int i = 0; i < 10; ++i)
            layout
                << QStringLiteral("%1.zip: %1/one.bin=~2048; %1/two.bin=~2048; %1/three.bin=~2048").arg(QChar('a' + i));
        const std::vector<std::string> archives = writeArchives(dir.filePath("src"), layout);
        const QString dest = dir.filePath("dest");
        QDir().mkpath(dest);
        const QString whole = dir.filePath("whole");
        QDir().mkpath(whole);
        for (const std::string &a : archives)
            QVERIFY(extractArchive(a, whole.toStdString()).ok);
        const Tree all = support::snapshot(whole);

        {
            Batch batch(archives, dest.toStdString(), Options{}, 4);
            QVERIFY(batch.wait(0).ok);
            QVERIFY(batch.wait(1).ok);
            batch.cancel();
            for (std::size_t i = 2; i < archives.size(); ++i) {
                const Outcome o = batch.wait(i);
                QVERIFY2(o.ok || o.kind == FailureKind::Cancelled, qPrintable(support::describe(o)));
            }
        }
        const Tree left = support::snapshot(dest);
        for (auto it = left.cbegin(); it != left.cend(); ++it) {
            QVERIFY2(all.contains(it.key()), qPrintable("not of any archive: " + it.key()));
            if (it->type == 'f')
                QVERIFY2(it->content == all[it.key()].content, qPrintable(it.key() + " is not whole"));
        }
        for (const QString &first : {QStringLiteral("a/one.bin"), QStringLiteral("b/three.bin")})
            QVERIFY(left.contains(first));
        QVERIFY(support::leftovers(dest).isEmpty());
    }

    // Where the destination takes letter case for one, paths that differ
    // only in it are one claim: the second archive writes only once the
    // first is done. Where it tells case apart, they are two.
    void claimsByTheDestinationsRule_data() {
        QTest::addColumn<bool>("folds");
        QTest::newRow("a drive that folds case") << true;
        QTest::newRow("a drive that keeps case") << false;
    }

    void claimsByTheDestinationsRule() {
        QFETCH(bool, folds);
        detail::NameRules rules;
        rules.foldCase = rules.foldNormalisation = folds;
        std::mutex mutex;
        bool firstDone = false, secondWaited = false;
        const Batch::Extract scripted = [&](const std::string &archive, const std::string &, const Options &,
                                            detail::BatchTurn &turn) {
            detail::Plan plan;
            detail::PlannedEntry e;
            e.path = e.name = archive == "a.zip" ? "Readme.TXT" : "readme.txt";
            plan.entries.push_back(e);
            turn.enterOrdered();
            turn.claim(detail::plannedPaths(plan, {}, rules));
            if (archive == "a.zip")
                std::this_thread::sleep_for(std::chrono::milliseconds(150)); // holds its claim a while
            std::lock_guard lock(mutex);
            if (archive == "a.zip")
                firstDone = true;
            else
                secondWaited = firstDone;
            return Outcome{};
        };
        Options options;
        options.threads = 2;
        Batch batch({"a.zip", "b.zip"}, "/nowhere", options, 2, scripted);
        QVERIFY(batch.wait(0).ok);
        QVERIFY(batch.wait(1).ok);
        if (folds)
            QVERIFY(secondWaited);
    }

    // The threads asked for bound the whole run: never more archives at
    // once than that (-j 1: one after another).
    void threadsBoundTheRun_data() {
        QTest::addColumn<int>("threads");
        QTest::newRow("one") << 1;
        QTest::newRow("two") << 2;
        QTest::newRow("three") << 3;
    }

    void threadsBoundTheRun() {
        QFETCH(int, threads);
        std::atomic<int> running{0}, most{0};
        const Batch::Extract scripted = [&](const std::string &, const std::string &, const Options &,
                                            detail::BatchTurn &) {
            const int now = ++running;
            for (int seen = most.load(); now > seen && !most.compare_exchange_weak(seen, now);) {
            }
            std::this_thread::sleep_for(std::chrono::milliseconds(20));
            --running;
            return Outcome{};
        };
        Options options;
        options.threads = threads;
        std::vector<std::string> archives;
        for (int i = 0; i < 8; ++i)
            archives.push_back("archive" + std::to_string(i) + ".zip");
        Batch batch(archives, "/nowhere", options, 0, scripted);
        for (std::size_t i = 0; i < archives.size(); ++i)
            QVERIFY(batch.wait(i).ok);
        QVERIFY2(most.load() >= 1 && most.load() <= threads, qPrintable(QString::number(most.load())));
    }

    // A large archive among small ones ends well after them: the threads
    // of those that find no archive left to start become its threads, its
    // share growing to all of them but one for each large archive still at
    // work. Archives alike in size are told apart from it.
    void threadsComeFreeForTheLargeArchives_data() {
        QTest::addColumn<int>("large");
        QTest::addColumn<int>("small");
        QTest::addColumn<bool>("endsAfter");
        QTest::addColumn<int>("share"); // once only the large ones are left
        QTest::newRow("one large among twelve small") << 1 << 12 << true << 7;
        QTest::newRow("two large among eleven small") << 2 << 11 << true << 3;
        QTest::newRow("thirteen alike") << 0 << 13 << false << 0;
    }

    void threadsComeFreeForTheLargeArchives() {
        QFETCH(int, large);
        QFETCH(int, small);
        QFETCH(bool, endsAfter);
        QFETCH(int, share);
        QTemporaryDir dir;
        RunLayout layout;
        for (int i = 0; i < large; ++i)
            layout << QStringLiteral("large%1.zip: large.bin=~4096").arg(i);
        for (int i = 0; i < small; ++i)
            layout << QStringLiteral("small%1.zip: small.txt=~%2").arg(i).arg(large ? 1 : 64);
        const std::vector<std::string> archives = writeArchives(dir.path(), layout);
        constexpr int kThreads = 8;
        std::mutex mutex;
        bool firstEndsAfter = !endsAfter;
        int startShare = -1, laterShare = -1, laterSpare = -1;
        std::atomic<int> largeLeft{large};
        const Batch::Extract scripted = [&](const std::string &archive, const std::string &, const Options &,
                                            detail::BatchTurn &turn) {
            const bool isFirst = archive == archives.front();
            if (isFirst) {
                std::lock_guard lock(mutex);
                firstEndsAfter = turn.endsAfterTheOthers();
                startShare = turn.spareThreadsPerEntry();
            }
            if (archive.find("/large") == std::string::npos) {
                std::this_thread::sleep_for(std::chrono::milliseconds(5));
                return Outcome{};
            }
            // Until the small ones are done and their threads free (or long past it).
            const auto until = std::chrono::steady_clock::now() + std::chrono::seconds(10);
            while (turn.spareThreadsPerEntry() < share && std::chrono::steady_clock::now() < until)
                std::this_thread::sleep_for(std::chrono::milliseconds(2));
            if (isFirst) {
                std::lock_guard lock(mutex);
                laterShare = turn.spareThreadsPerEntry();
                laterSpare = turn.spareThreads().load();
            }
            --largeLeft;
            while (largeLeft.load() > 0) // the share is measured while the other large ones run
                std::this_thread::sleep_for(std::chrono::milliseconds(2));
            return Outcome{};
        };
        Options options;
        options.threads = kThreads;
        Batch batch(archives, dir.path().toStdString(), options, kThreads, scripted);
        for (std::size_t i = 0; i < archives.size(); ++i)
            QVERIFY(batch.wait(i).ok);
        QCOMPARE(firstEndsAfter, endsAfter);
        QCOMPARE(startShare, 0); // eight archives at once on eight threads
        if (large > 0) {
            QCOMPARE(laterShare, share);
            QCOMPARE(laterSpare, kThreads - large);
        }
    }

    // A batch left early (its owner gone before waiting for all) stops what
    // it runs and returns.
    void destroyedEarly() {
        QTemporaryDir dir;
        RunLayout layout;
        for (int i = 0; i < 6; ++i)
            layout << QStringLiteral("%1.zip: %1.bin=~4096").arg(QChar('a' + i));
        const std::vector<std::string> archives = writeArchives(dir.filePath("src"), layout);
        QDir().mkpath(dir.filePath("dest"));
        { Batch batch(archives, dir.filePath("dest").toStdString(), Options{}, 3); }
        QVERIFY(support::leftovers(dir.filePath("dest")).isEmpty());
    }
};

QTEST_GUILESS_MAIN(BatchTest)
#include "tst_batch.moc"
