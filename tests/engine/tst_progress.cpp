// Progress reports and cancellation.
#include "engine/support.h"
#include "engine/zipforge.h"

#include <QDir>
#include <QHash>
#include <QTemporaryDir>
#include <QTest>

#include <atomic>

using namespace quarrix::archive;
using EntryList = QList<forge::Entry>;
// Extracts archives built in memory and checks what the progress callback is told, and what a
// cancelled run leaves on disk. Each test builds its entries, writes them as an archive, extracts
// that into a fresh folder and collects figures in a callback that captures local variables. Those
// figures are then compared with sizes and contents taken from the same entries, so nothing is
// hard-coded about the archive bytes. The tests share one temporary directory and a counter that
// keeps their paths apart.
Q_DECLARE_METATYPE(EntryList)

namespace {

QByteArray text(qsizetype size, int seed) { return support::seededText(size, seed); }

forge::Entry deflated(const QByteArray &name, const QByteArray &data) {
    forge::Entry e = forge::unixFile(name, data);
    e.method = 8;
    return e;
}

// The names are spread over seven folders by i % 7, and the running number keeps them distinct:
// entry 9 becomes d2/f9. The number also seeds the content.
EntryList smallFiles(int count, qsizetype size) {
    EntryList list;
    for (int i = 0; i < count; ++i)
        list << deflated("d" + QByteArray::number(i % 7) + "/f" + QByteArray::number(i), text(size, i));
    return list;
}

// The name gets a string of its own, so it can be read after the callback has returned, whatever
// p.entryName refers to by then.
struct Report {
    std::string entry;
    Progress p;
};

} // namespace

class ProgressTest : public QObject {
    Q_OBJECT

    QTemporaryDir tmp_;
    // Shared by write() and newDest(), so no number is used twice and no run finds the files of an
    // earlier one.
    int count_ = 0;

    QString write(const EntryList &entries) {
        const QString path = tmp_.filePath(QString("a%1.zip").arg(++count_));
        support::writeFile(path, forge::build(entries));
        return path;
    }
    // The folder has to be made here: a missing destination is a failure of its own, as
    // destinations() in tst_safety.cpp shows.
    QString newDest() {
        const QString d = tmp_.filePath(QString("out%1").arg(++count_));
        QDir().mkpath(d);
        return d;
    }

private slots:
    void initTestCase() { QVERIFY(tmp_.isValid()); }

    void sequence_data() {
        QTest::addColumn<EntryList>("entries");
        QTest::addColumn<int>("threads");

        QTest::newRow("many small files, 1 thread") << smallFiles(300, 10000) << 1;
        QTest::newRow("many small files, 4 threads") << smallFiles(300, 10000) << 4;
        // 20 MiB in a single entry: total >> 20 is 20, so the last check of sequence() wants at
        // least 20 reports from this one file.
        QTest::newRow("one big streamed file") << EntryList{deflated("big", text(20 << 20, 1))} << 0;
        EntryList mixed = smallFiles(50, 3000);
        for (int i = 0; i < 3; ++i)
            mixed << deflated("big" + QByteArray::number(i), text(6 << 20, i));
        QTest::newRow("mixed sizes, 4 threads") << mixed << 4;
        // This row and the next add up to 0 bytes, yet sequence() still expects a report, and 100
        // percent in the last one.
        QTest::newRow("only empty files and folders")
            << EntryList{forge::unixFile("e/", {}, 040755), forge::unixFile("e/empty", {}), forge::unixFile("x", {})}
            << 0;
        QTest::newRow("no entries") << EntryList{} << 0;
    }

    void sequence() {
        QFETCH(EntryList, entries);
        QFETCH(int, threads);
        // The sum of the uncompressed sizes; archiveBytesTotal must equal it, so progress is
        // measured in bytes extracted, not in bytes of the archive read.
        quint64 total = 0;
        for (const forge::Entry &e : entries)
            total += static_cast<quint64>(e.data.size());

        std::vector<Report> reports;
        std::atomic<int> inside{0};
        bool overlapped = false;
        Options options;
        options.threads = threads;
        options.progress = [&](const Progress &p) {
            // fetch_add returns the value before the addition, so anything but 0 means another
            // thread is still inside the callback.
            if (inside.fetch_add(1) != 0)
                overlapped = true;
            reports.push_back({std::string(p.entryName), p});
            inside.fetch_sub(1);
        };
        const QString dest = newDest();
        const Outcome o = support::extract(write(entries), dest, options);
        QVERIFY2(o.ok, qPrintable(support::describe(o)));
        QVERIFY(!overlapped);
        QVERIFY(!reports.empty());

        int lastPercent = 0;
        quint64 lastDone = 0;
        for (std::size_t i = 0; i < reports.size(); ++i) {
            const Progress &p = reports[i].p;
            QCOMPARE(p.archiveBytesTotal, total);
            QVERIFY(p.percent >= lastPercent && p.percent <= 100);
            QVERIFY(p.archiveBytesDone >= lastDone && p.archiveBytesDone <= total);
            QVERIFY(p.entryBytesDone <= p.entryBytesTotal);
            if (i + 1 < reports.size())
                QVERIFY2(p.percent < 100, "100 only once everything is written");
            lastPercent = p.percent;
            lastDone = p.archiveBytesDone;
        }
        QCOMPARE(reports.back().p.percent, 100);
        QCOMPARE(reports.back().p.archiveBytesDone, total);
        // Reported per block, not only per entry.
        QVERIFY2(reports.size() >= (total >> 20), qPrintable(QString::number(reports.size())));
    }

    void cancel_data() {
        QTest::addColumn<int>("threads");
        QTest::newRow("1 thread") << 1;
        QTest::newRow("4 threads") << 4;
        QTest::newRow("8 threads") << 8;
    }

    // Cancelled from the callback: writing stops at once, no temporary file
    // stays, and what was extracted is complete.
    void cancel() {
        QFETCH(int, threads);
        // 200 files of 5000 bytes make 1,000,000 bytes, just under the 1,048,576 at which the
        // callback cancels, so the cancel falls after some of a big file has been written.
        EntryList entries = smallFiles(200, 5000);
        for (int i = 0; i < 8; ++i)
            entries << deflated("big/b" + QByteArray::number(i), text(4 << 20, 100 + i));
        const QString archive = write(entries);
        QHash<QString, QByteArray> contents;
        for (const forge::Entry &e : entries)
            contents.insert(QString::fromUtf8(e.name), e.data);

        std::atomic<bool> stop{false};
        // Bytes of each entry last reported before the cancel. A worker may
        // finish the block it is writing, and a bit unreported before it.
        QHash<QByteArray, quint64> writtenBefore;
        const quint64 slack = 2u << 20;
        bool wroteAfterCancel = false;
        Options options;
        options.threads = threads;
        options.cancel = &stop;
        options.progress = [&](const Progress &p) {
            const QByteArray name(p.entryName.data(), static_cast<qsizetype>(p.entryName.size()));
            // An entry first reported after the cancel has no stored value and counts from 0: it
            // may reach 2 MiB, but a 4 MiB file written to its end sets the flag.
            if (!stop) {
                writtenBefore.insert(name, p.entryBytesDone);
                stop = p.archiveBytesDone > (1u << 20);
            } else if (p.entryBytesDone > writtenBefore.value(name) + slack) {
                wroteAfterCancel = true;
            }
        };
        const QString dest = newDest();
        const Outcome o = support::extract(archive, dest, options);
        QCOMPARE(o.kind, FailureKind::Cancelled);
        QCOMPARE(o.reason, std::string("cancelled"));
        QVERIFY(!o.ok);
        QVERIFY(o.entriesNotExtracted > 0);
        QVERIFY(!wroteAfterCancel);
        QVERIFY(support::leftovers(dest).isEmpty());
        for (const EntryProblem &p : o.problems)
            QCOMPARE(p.kind, FailureKind::Cancelled);
        const support::Tree tree = support::snapshot(dest);
        for (auto it = tree.begin(); it != tree.end(); ++it)
            if (it->type == 'f')
                QVERIFY2(it->content == contents.value(it.key()), qPrintable(it.key()));
        // Each of the 208 entries must be counted once, as extracted or as not extracted, even
        // those no worker had begun.
        QCOMPARE(quint64(o.entriesExtracted + o.entriesNotExtracted), quint64(entries.size()));
    }

    // With the flag set before the start, all 20 entries count as not extracted, and not even
    // their folders d0 to d6 may appear.
    void cancelledBeforeStart() {
        std::atomic<bool> stop{true};
        Options options;
        options.cancel = &stop;
        const QString dest = newDest();
        const Outcome o = support::extract(write(smallFiles(20, 100)), dest, options);
        QCOMPARE(o.kind, FailureKind::Cancelled);
        QCOMPARE(o.entriesNotExtracted, 20u);
        QVERIFY(support::snapshot(dest).isEmpty());
    }
};

QTEST_GUILESS_MAIN(ProgressTest)
#include "tst_progress.moc"
