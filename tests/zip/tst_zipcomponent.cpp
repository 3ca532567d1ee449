// The Zip component: progress on the UI thread, nested inside extract(),
// while the event loop keeps running; the outcome; cancel.
#include "engine/extract.h"
#include "zip/zipcomponent.h"

#include "common/zipwriter.h"

#include <QDir>
#include <QDirIterator>
#include <QElapsedTimer>
#include <QTemporaryDir>
#include <QThread>
#include <QTimer>
#include <QtTest>

#include <set>
#include <thread>

using namespace quarrix;

namespace {

// Large enough that extracting it spans many progress intervals.
QList<test::ZipEntry> bigEntries() {
    QList<test::ZipEntry> entries;
    for (int i = 0; i < 4; ++i)
        entries.append({QStringLiteral("part%1.bin").arg(i), QByteArray(48 << 20, char('a' + i))});
    return entries;
}

QStringList leftovers(const QString &folder) {
    QStringList found;
    QDirIterator it(folder, QDir::Files | QDir::Hidden | QDir::System, QDirIterator::Subdirectories);
    while (it.hasNext()) {
        const QString path = it.next();
        if (QFileInfo(path).fileName().startsWith(QLatin1String(".quarrix-")))
            found << path;
    }
    return found;
}

} // namespace

class TestZipComponent : public QObject {
    Q_OBJECT
private slots:
    void initTestCase();
    void progressIsNestedOnTheUiThread();
    void archiveNameIsResolvedAgainstTheCurrentDirectory();
    void failedArchiveReportsItsOutcome();
    void cancelStopsCleanly();
    void manySmallArchivesShareOneThreadAndPassEventsOften();

private:
    QTemporaryDir dir_;
    QString big_;
};

void TestZipComponent::initTestCase() {
    QVERIFY(dir_.isValid());
    big_ = dir_.filePath(QStringLiteral("big.zip"));
    QVERIFY(test::writeZip(big_, bigEntries()));
}

void TestZipComponent::progressIsNestedOnTheUiThread() {
    QTemporaryDir dest;
    ZipComponent zip;
    bool inside = false;
    QList<int> percents;
    bool wrongThread = false;
    bool outsideExtract = false;
    qint64 archiveTotal = 0;
    connect(&zip, &ZipComponent::progress, this,
            [&](const QString &, qint64, qint64, qint64, qint64 total, int percent) {
                wrongThread |= QThread::currentThread() != qApp->thread();
                outsideExtract |= !inside;
                percents << percent;
                archiveTotal = total;
            });
    // The window keeps painting: timers of the event loop fire during extract.
    int ticks = 0;
    QTimer ticker;
    connect(&ticker, &QTimer::timeout, this, [&] { ticks += inside ? 1 : 0; });
    ticker.start(5);

    zip.setThreads(1); // long enough to span several progress intervals
    zip.setDestinationFolder(dest.path());
    zip.setArchiveName(big_);
    inside = true;
    const short result = zip.extract(0);
    inside = false;

    QCOMPARE(result, short(0));
    QVERIFY(zip.lastOutcome().ok);
    QVERIFY(!wrongThread);
    QVERIFY(!outsideExtract);
    QVERIFY(percents.size() >= 2);
    QVERIFY(std::is_sorted(percents.begin(), percents.end()));
    QCOMPARE(percents.last(), 100);
    QCOMPARE(archiveTotal, qint64(4) * (48 << 20));
    QVERIFY(ticks > 0);
    QCOMPARE(QFileInfo(dest.filePath(QStringLiteral("part3.bin"))).size(), qint64(48 << 20));
}

void TestZipComponent::archiveNameIsResolvedAgainstTheCurrentDirectory() {
    QTemporaryDir source, dest;
    QVERIFY(test::writeZip(source.filePath(QStringLiteral("small.zip")), {{QStringLiteral("hello.txt"), "hello"}}));
    const QString before = QDir::currentPath();
    QVERIFY(QDir::setCurrent(source.path()));
    ZipComponent zip;
    zip.setDestinationFolder(dest.path());
    zip.setArchiveName(QStringLiteral("small.zip"));
    const short result = zip.extract(0);
    QDir::setCurrent(before);
    QCOMPARE(result, short(0));
    QFile out(dest.filePath(QStringLiteral("hello.txt")));
    QVERIFY(out.open(QIODevice::ReadOnly));
    QCOMPARE(out.readAll(), QByteArray("hello"));
}

void TestZipComponent::failedArchiveReportsItsOutcome() {
    QTemporaryDir dir;
    const QString notZip = dir.filePath(QStringLiteral("notes.zip"));
    QFile f(notZip);
    QVERIFY(f.open(QIODevice::WriteOnly));
    f.write("just some text, not an archive\n");
    f.close();
    ZipComponent zip;
    zip.setDestinationFolder(dir.path());
    zip.setArchiveName(notZip);
    QCOMPARE(zip.extract(0), short(1));
    QVERIFY(!zip.lastOutcome().ok);
    QVERIFY(!zip.lastOutcome().cancelled);
    QCOMPARE(zip.lastOutcome().reason, QStringLiteral("not a ZIP archive"));
}

void TestZipComponent::cancelStopsCleanly() {
    QTemporaryDir dest;
    ZipComponent zip;
    zip.setThreads(1); // slow enough that the cancel arrives mid-way
    zip.setDestinationFolder(dest.path());
    zip.setArchiveName(big_);
    // Fires in the event loop that extract() runs, as a click on Exit would.
    QTimer::singleShot(0, &zip, &ZipComponent::cancel);
    QCOMPARE(zip.extract(0), short(1));
    QVERIFY(zip.lastOutcome().cancelled);
    QVERIFY(!zip.isExtracting());
    QCOMPARE(leftovers(dest.path()), QStringList());
    // Whatever was extracted is whole; nothing half-written under a final name.
    for (const QFileInfo &file : QDir(dest.path()).entryInfoList(QDir::Files))
        QCOMPARE(file.size(), qint64(48 << 20));
}

// A folder of small archives: each one runs on the same engine thread, and
// the window's events are passed regularly, though not for every archive.
void TestZipComponent::manySmallArchivesShareOneThreadAndPassEventsOften() {
    constexpr int kArchives = 200;
    ZipComponent zip;
    std::set<std::thread::id> engineThreads;
    zip.setEngine([&](const std::string &, const std::string &, const archive::Options &) {
        engineThreads.insert(std::this_thread::get_id()); // the UI thread waits meanwhile
        QThread::usleep(500);                             // quicker than waking a thread is worth waiting for
        return archive::Outcome{};
    });
    int current = -1;
    std::set<int> passedDuring; // the archives during which the events were passed
    qint64 longestGapMs = 0;
    QElapsedTimer sinceLastPass;
    QTimer ticker;
    connect(&ticker, &QTimer::timeout, this, [&] {
        passedDuring.insert(current);
        longestGapMs = std::max(longestGapMs, sinceLastPass.restart());
    });
    ticker.start(1);

    sinceLastPass.start();
    for (current = 0; current < kArchives; ++current) {
        zip.setArchiveName(QStringLiteral("a%1.zip").arg(current));
        QCOMPARE(zip.extract(0), short(0));
    }
    longestGapMs = std::max(longestGapMs, sinceLastPass.elapsed());

    QCOMPARE(engineThreads.size(), std::size_t(1));
    QVERIFY(!engineThreads.count(std::this_thread::get_id()));
    // About every 33 ms: a few passes in 100 ms, far fewer than the archives.
    QVERIFY2(passedDuring.size() >= 2, qPrintable(QString::number(passedDuring.size())));
    QVERIFY2(passedDuring.size() <= kArchives / 2, qPrintable(QString::number(passedDuring.size())));
    QVERIFY2(longestGapMs < 500, qPrintable(QString::number(longestGapMs)));
}

QTEST_MAIN(TestZipComponent)
#include "tst_zipcomponent.moc"
