// The batch run without a window: which archives it takes and in what
// order, what it logs and counts, what it says at the end, an unreadable
// source folder, and a cancel. The engine is scripted through the Zip
// component, so only the run is judged.
#include "app/batchrun.h"
#include "engine/extract.h"
#include "zip/zipcomponent.h"

#include "common/fakedialogs.h"

#include <QDir>
#include <QFile>
#include <QTemporaryDir>
#include <QtTest>

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <mutex>
#include <thread>

#include <memory>

#include <unistd.h>

using namespace quarrix;

namespace {

// One archive of the source folder and what the scripted engine says of it.
struct Scripted {
    QString name;
    QString failure; // empty when it extracts
    std::vector<archive::RenamedEntry> renamed;
    std::string codePage = {};              // of names without the UTF-8 flag
    std::vector<std::string> skipped = {};  // files that existed already
    std::string folder = {};                // made for the archive
    std::string renamedFor = {};            // the kind of drive that renamed entries
    std::vector<std::string> notKept = {};  // attributes the destination does not store
    std::vector<std::string> replaced = {}; // files there that were replaced
    std::vector<archive::RenamedEntry> keptBeside = {};
    std::vector<std::string> leftOut = {}; // macOS metadata files left out
    std::uint64_t innerUnpacked = 0;       // archives inside it
    std::vector<archive::InnerArchiveLeft> innerLeft = {};
};
using ScriptedList = QList<Scripted>;

const std::string kCaseTwin = "differs only in letter case from another entry";
const std::string kWindowsChars = "name has characters this drive cannot hold";

void writeFile(const QString &path, const QByteArray &content = "scripted") {
    QFile f(path);
    QVERIFY(f.open(QIODevice::WriteOnly));
    f.write(content);
}

} // namespace

Q_DECLARE_METATYPE(ScriptedList)

class TestBatchRun : public QObject {
    Q_OBJECT
private slots:
    void init();
    void cleanup();

    void run_data();
    void run();
    void unreadableSource_data();
    void unreadableSource();
    void cancel_data();
    void cancel();
    void stopInAQuestion_data();
    void stopInAQuestion();

private:
    std::unique_ptr<QTemporaryDir> root_;
    QString source_, dest_, startDir_;
};

void TestBatchRun::init() {
    root_ = std::make_unique<QTemporaryDir>(); // a fresh one: a row may leave a file where the folder was
    QVERIFY(root_->isValid());
    source_ = root_->filePath(QStringLiteral("src"));
    dest_ = root_->filePath(QStringLiteral("dest"));
    QVERIFY(QDir().mkpath(source_));
    QVERIFY(QDir().mkpath(dest_));
    // The window makes the source folder current before a run.
    startDir_ = QDir::currentPath();
    QVERIFY(QDir::setCurrent(source_));
}

void TestBatchRun::cleanup() {
    QDir::setCurrent(startDir_);
    root_.reset();
}

void TestBatchRun::run_data() {
    QTest::addColumn<ScriptedList>("archives"); // written in this order
    QTest::addColumn<QStringList>("others");    // not archives of the run; "/" ends a folder
    QTest::addColumn<QStringList>("lines");     // the log, in order
    QTest::addColumn<QStringList>("details");   // each line's details, in order
    QTest::addColumn<int>("failed");
    QTest::addColumn<QString>("message");

    QTest::newRow("name order: letter case ignored, digits as numbers")
        << ScriptedList{{"c.ZIP", {}, {}}, {"a10.zip", {}, {}}, {"B.zip", {}, {}}, {"a2.zip", {}, {}}}
        << QStringList{"notes.txt", "x.zip/", ".hidden.zip", "a.zip.txt"}
        << QStringList{"Extracting: a2.zip", "Extracting: a10.zip", "Extracting: B.zip", "Extracting: c.ZIP"}
        << QStringList{"", "", "", ""} << 0 << "Operation completed successfully. Total Zip Files Processed: 4";
    // The first part of a split archive without its last part is taken for
    // what its parts hold; with its last part there, the set is that one.
    QTest::newRow("a split archive short of its last part")
        << ScriptedList{{"x.zip", {}, {}}, {"set.z01", "cut short: segment set.zip is missing", {}}}
        << QStringList{"set.z02", "x.z01", "y.z02"}
        << QStringList{"Extracting: set.z01 (failed: cut short: segment set.zip is missing)", "Extracting: x.zip"}
        << QStringList{"", ""} << 1 << "Operation completed with errors. Total Zip Files Processed: 2, failed: 1";
    QTest::newRow("nothing to do") << ScriptedList{} << QStringList{"readme.txt", "old.zip/"} << QStringList{}
                                   << QStringList{} << 0
                                   << "Operation completed successfully. Total Zip Files Processed: 0";
    QTest::newRow("failures are logged with their reasons and counted")
        << ScriptedList{{"a.zip", {}, {}}, {"b.zip", "not a ZIP archive", {}}, {"c.zip", "damaged archive", {}}}
        << QStringList{}
        << QStringList{"Extracting: a.zip", "Extracting: b.zip (failed: not a ZIP archive)",
                       "Extracting: c.zip (failed: damaged archive)"}
        << QStringList{"", "", ""} << 2 << "Operation completed with errors. Total Zip Files Processed: 3, failed: 2";
    QTest::newRow("one renamed entry is counted on the line, named in the details")
        << ScriptedList{{"a.zip", {}, {{"README", "README (2)", kCaseTwin}}}} << QStringList{}
        << QStringList{"Extracting: a.zip (1 renamed for this drive)"}
        << QStringList{"README as README (2): differs only in letter case from another entry"} << 0
        << "Operation completed successfully. Total Zip Files Processed: 1";
    QTest::newRow("several renamed: counted on the line, all in the details")
        << ScriptedList{{"a.zip", {}, {{"x/A.txt", "x/A (2).txt", kCaseTwin}, {"x/B.txt", "x/B (2).txt", kCaseTwin}}}}
        << QStringList{} << QStringList{"Extracting: a.zip (2 renamed for this drive)"}
        << QStringList{"x/A.txt as x/A (2).txt: differs only in letter case from another entry\n"
                       "x/B.txt as x/B (2).txt: differs only in letter case from another entry"}
        << 0 << "Operation completed successfully. Total Zip Files Processed: 1";
    QTest::newRow("failed with a renamed entry: both said")
        << ScriptedList{{"a.zip", "disk full", {{"Read.me", "Read (2).me", kCaseTwin}}}} << QStringList{}
        << QStringList{"Extracting: a.zip (failed: disk full) (1 renamed for this drive)"}
        << QStringList{"Read.me as Read (2).me: differs only in letter case from another entry"} << 1
        << "Operation completed with errors. Total Zip Files Processed: 1, failed: 1";
    // The kind of drive is said on the first line it renamed on, once in the
    // run; a drive prefix is the archive's own doing, not the drive's.
    QTest::newRow("a Windows drive: said once, with what it does not store")
        << ScriptedList{{"a.zip",
                         {},
                         {{"what?.txt", "what_.txt", kWindowsChars}},
                         {},
                         {},
                         {},
                         "a Windows drive",
                         {"permissions not kept: the destination does not store them"}},
                        {"b.zip",
                         {},
                         {{"a:b", "a_b", kWindowsChars}, {"C:x", "x", "drive prefix removed", false}},
                         {},
                         {},
                         {},
                         "a Windows drive"}}
        << QStringList{}
        << QStringList{"Extracting: a.zip (1 renamed for this drive) (names adjusted for a Windows drive) "
                       "(permissions not kept: the destination does not store them)",
                       "Extracting: b.zip (1 renamed for this drive) (1 renamed)"}
        << QStringList{"what?.txt as what_.txt: name has characters this drive cannot hold",
                       "a:b as a_b: name has characters this drive cannot hold\nC:x as x: drive prefix removed"}
        << 0 << "Operation completed successfully. Total Zip Files Processed: 2";
    QTest::newRow("skipped files and the archive's own folder are named, not failed")
        << ScriptedList{{"a.zip", {}, {}, {}, {"x.txt", "d/y.txt", "z"}, "a"}, {"b.zip", {}, {}, {}, {"x.txt"}, {}}}
        << QStringList{}
        << QStringList{"Extracting: a.zip (into a/) (3 skipped: already there)",
                       "Extracting: b.zip (1 skipped: already there)"}
        << QStringList{"x.txt: skipped, already there\nd/y.txt: skipped, already there\nz: skipped, already there",
                       "x.txt: skipped, already there"}
        << 0 << "Operation completed successfully. Total Zip Files Processed: 2";
    QTest::newRow("replaced files and files kept beside are counted, named in the details")
        << ScriptedList{{"a.zip", {}, {}, {}, {}, {}, {}, {}, {"x.txt", "d/y.txt", "z"}},
                        {"b.zip", {}, {}, {}, {}, {}, {}, {}, {}, {{"diff1.txt", "diff1 (2).txt", {}}}},
                        {"c.zip",
                         {},
                         {},
                         {},
                         {},
                         {},
                         {},
                         {},
                         {"r.txt"},
                         {{"p.txt", "p (2).txt", {}}, {"q", "q (2)", {}}}}}
        << QStringList{}
        << QStringList{"Extracting: a.zip (3 replaced)", "Extracting: b.zip (1 kept as diff1 (2).txt)",
                       "Extracting: c.zip (1 replaced) (2 kept beside the files there)"}
        << QStringList{"x.txt: replaced the file there\nd/y.txt: replaced the file there\nz: replaced the file there",
                       "diff1.txt: kept as diff1 (2).txt",
                       "r.txt: replaced the file there\np.txt: kept as p (2).txt\nq: kept as q (2)"}
        << 0 << "Operation completed successfully. Total Zip Files Processed: 3";
    QTest::newRow("macOS metadata files left out are counted, named in the details, not failed")
        << ScriptedList{{"a.zip", {}, {}, {}, {}, {}, {}, {}, {}, {}, {"photos/.DS_Store", "__MACOSX/photos/._a.jpg"}},
                        {"b.zip", {}, {}, {}, {"x.txt"}, {}, {}, {}, {}, {}, {"._x"}}}
        << QStringList{}
        << QStringList{"Extracting: a.zip (2 macOS metadata files left out)",
                       "Extracting: b.zip (1 skipped: already there) (1 macOS metadata file left out)"}
        << QStringList{"photos/.DS_Store: left out, macOS metadata\n__MACOSX/photos/._a.jpg: left out, macOS metadata",
                       "x.txt: skipped, already there\n._x: left out, macOS metadata"}
        << 0 << "Operation completed successfully. Total Zip Files Processed: 2";
    // Archives inside archives: counted; the one left as a file named with
    // why on the line, several in the details, a nested bomb's thousands
    // cut short there.
    Scripted inner{"a.zip", {}, {}};
    inner.innerUnpacked = 2;
    inner.innerLeft = {{"docs/bundle.zip", false, "damaged archive: end of central directory not found (truncated?)"}};
    Scripted inners{"b.zip", {}, {}};
    inners.innerUnpacked = 1;
    inners.innerLeft = {{"x/deep.zip", true, {}}, {"y.zip", false, "not a ZIP archive"}};
    Scripted bomb{"c.zip", "archives inside archives would unpack to more than 67.1 MB (possible zip bomb)", {}};
    bomb.innerUnpacked = 1481;
    QStringList bombDetails;
    for (int i = 0; i < 150; ++i) {
        bomb.innerLeft.push_back({"0/" + std::to_string(i) + ".zip", true, {}});
        if (i < 100)
            bombDetails << QStringLiteral("0/%1.zip: not unpacked, nested more than 3 levels").arg(i);
    }
    bombDetails << QStringLiteral("and 50 more inner archives not unpacked");
    QTest::newRow("archives inside archives")
        << ScriptedList{inner, inners, bomb} << QStringList{}
        << QStringList{"Extracting: a.zip (2 inner archives unpacked) (docs/bundle.zip: not unpacked: damaged archive: "
                       "end of central directory not found (truncated?))",
                       "Extracting: b.zip (1 inner archive unpacked) (2 inner archives not unpacked)",
                       "Extracting: c.zip (failed: archives inside archives would unpack to more than 67.1 MB "
                       "(possible "
                       "zip bomb)) (1481 inner archives unpacked) (150 inner archives not unpacked)"}
        << QStringList{"docs/bundle.zip: not unpacked: damaged archive: end of central directory not found "
                       "(truncated?)",
                       "x/deep.zip: not unpacked, nested more than 3 levels\ny.zip: not unpacked: not a ZIP archive",
                       bombDetails.join('\n')}
        << 1 << "Operation completed with errors. Total Zip Files Processed: 3, failed: 1";
    QTest::newRow("names in another code page than the usual are named")
        << ScriptedList{{"jp.zip", {}, {}, "CP932"}, {"dos.zip", {}, {}, "CP437"}, {"ru.zip", "disk full", {}, "CP866"}}
        << QStringList{}
        << QStringList{"Extracting: dos.zip", "Extracting: jp.zip (names read as CP932)",
                       "Extracting: ru.zip (failed: disk full) (names read as CP866)"}
        << QStringList{"", "", ""} << 1 << "Operation completed with errors. Total Zip Files Processed: 3, failed: 1";
}

void TestBatchRun::run() {
    QFETCH(ScriptedList, archives);
    QFETCH(QStringList, others);
    QFETCH(QStringList, lines);
    QFETCH(QStringList, details);
    QFETCH(int, failed);
    QFETCH(QString, message);

    QMap<QString, Scripted> script;
    for (const Scripted &a : archives) {
        writeFile(QDir(source_).filePath(a.name));
        script.insert(a.name, a);
    }
    for (const QString &other : others) {
        if (other.endsWith(QLatin1Char('/')))
            QVERIFY(QDir(source_).mkdir(other.chopped(1)));
        else
            writeFile(QDir(source_).filePath(other));
    }

    ZipComponent zip;
    QStringList paths, dests; // as the engine was given them; several archives run at once
    std::mutex engineMutex;
    zip.setEngine([&](const std::string &path, const std::string &dest, const archive::Options &) {
        std::lock_guard lock(engineMutex);
        paths << QString::fromStdString(path);
        dests << QString::fromStdString(dest);
        const Scripted s = script.value(QFileInfo(paths.last()).fileName());
        archive::Outcome o;
        o.ok = s.failure.isEmpty();
        o.kind = o.ok ? archive::FailureKind::None : archive::FailureKind::Damaged;
        o.reason = s.failure.toStdString();
        o.renamed = s.renamed;
        o.codePage = s.codePage;
        o.skipped = s.skipped;
        o.entriesSkipped = s.skipped.size();
        o.folder = s.folder;
        o.renamedFor = s.renamedFor;
        o.notKept = s.notKept;
        o.replaced = s.replaced;
        o.keptBeside = s.keptBeside;
        o.leftOut = s.leftOut;
        o.innerArchivesUnpacked = s.innerUnpacked;
        o.innerArchivesLeft = s.innerLeft;
        return o;
    });

    BatchRun run(&zip);
    run.start(source_, dest_);
    QStringList logged, loggedDetails, taken;
    for (QString name = run.nextArchive(); !name.isEmpty(); name = run.nextArchive()) {
        QCOMPARE(run.currentArchive(), name);
        taken << name;
        QVERIFY(run.extractCurrent());
        logged << run.lastLine().text;
        loggedDetails << run.lastLine().details;
    }

    QCOMPARE(logged, lines);
    QCOMPARE(loggedDetails, details);
    QStringList expectedPaths;
    for (const QString &name : std::as_const(taken))
        expectedPaths << QDir(source_).filePath(name);
    paths.sort();
    expectedPaths.sort();
    QCOMPARE(paths, expectedPaths);
    QCOMPARE(dests, QStringList(taken.size(), dest_));
    QCOMPARE(run.archives(), int(lines.size()));
    QCOMPARE(run.failed(), failed);
    QCOMPARE(run.succeeded(), failed == 0);
    QVERIFY(run.error().isEmpty());
    QCOMPARE(run.completionMessage(), message);
}

void TestBatchRun::unreadableSource_data() {
    QTest::addColumn<QString>("change"); // what becomes of the source folder before the run
    QTest::addColumn<QString>("given");  // why it could not be made current, empty if it was
    QTest::addColumn<QString>("reason");
    QTest::newRow("could not be made current") << "none"
                                               << "Permission denied"
                                               << "Permission denied";
    QTest::newRow("removed") << "remove"
                             << ""
                             << "No such file or directory";
    QTest::newRow("replaced by a file") << "file"
                                        << ""
                                        << "Not a directory";
    if (::geteuid() != 0) // root reads any folder
        QTest::newRow("not readable") << "chmod"
                                      << ""
                                      << "Permission denied";
}

void TestBatchRun::unreadableSource() {
    QFETCH(QString, change);
    QFETCH(QString, given);
    QFETCH(QString, reason);
    writeFile(QDir(source_).filePath("a.zip"));
    QVERIFY(QDir::setCurrent(root_->path()));
    if (change == "chmod") {
        QVERIFY(QFile::setPermissions(source_, QFileDevice::WriteOwner));
    } else if (change != "none") {
        QVERIFY(QDir(source_).removeRecursively());
        if (change == "file")
            writeFile(source_, "a file now");
    }

    ZipComponent zip;
    bool engineCalled = false;
    zip.setEngine([&](const std::string &, const std::string &, const archive::Options &) {
        engineCalled = true;
        return archive::Outcome{};
    });
    BatchRun run(&zip);
    run.start(source_, dest_, given);
    const QString first = run.nextArchive();
    QFile::setPermissions(source_, QFileDevice::ReadOwner | QFileDevice::WriteOwner | QFileDevice::ExeOwner);

    QCOMPARE(first, QString());
    QVERIFY(!engineCalled);
    const QString error = QStringLiteral("The folder %1 cannot be read: %2").arg(source_, reason);
    QCOMPARE(run.error(), error);
    QVERIFY(!run.succeeded());
    QCOMPARE(run.archives(), 0);
    QCOMPARE(run.failed(), 0);
    QCOMPARE(run.completionMessage(),
             QStringLiteral("Operation completed with errors. Total Zip Files Processed: 0\n\n") + error);
}

// The Zip component works ahead, so which archives the engine has started
// says little; what counts is where the user is: the archive whose extract
// call runs when the cancel comes is neither logged nor counted, and it and
// every archive still running are told to stop.
void TestBatchRun::cancel_data() {
    QTest::addColumn<QString>("during"); // the archive being waited for at the cancel, empty for none
    QTest::addColumn<int>("after");      // else the archive after whose extract call it comes
    QTest::addColumn<QStringList>("lines");
    QTest::newRow("during the first") << "a.zip" << -1 << QStringList{};
    QTest::newRow("during the second") << "b.zip" << -1 << QStringList{"Extracting: a.zip"};
    QTest::newRow("between the first and the second") << QString() << 0 << QStringList{"Extracting: a.zip"};
}

void TestBatchRun::cancel() {
    QFETCH(QString, during);
    QFETCH(int, after);
    QFETCH(QStringList, lines);
    for (const char *name : {"a.zip", "b.zip", "c.zip"})
        writeFile(QDir(source_).filePath(QString::fromLatin1(name)));

    ZipComponent zip;
    BatchRun run(&zip);
    std::atomic<bool> engineToldToStop{false};
    zip.setEngine([&](const std::string &path, const std::string &, const archive::Options &options) {
        archive::Outcome o;
        if (QFileInfo(QString::fromStdString(path)).fileName() == during) {
            // Reaches the window once this archive is the one waited for;
            // the archive then runs until it is told to stop.
            options.progress(archive::Progress{});
            for (int i = 0; i < 1000 && !options.cancel->load(); ++i)
                std::this_thread::sleep_for(std::chrono::milliseconds(10));
            engineToldToStop = options.cancel->load();
            o.ok = false;
            o.kind = archive::FailureKind::Cancelled;
            o.reason = "cancelled";
        }
        return o;
    });
    connect(&zip, &ZipComponent::progress, this, [&] { run.cancel(); }); // as the user leaving

    run.start(source_, dest_);
    QStringList logged;
    for (int i = 0; !run.nextArchive().isEmpty(); ++i) {
        if (run.extractCurrent())
            logged << run.lastLine().text;
        if (i == after)
            run.cancel();
    }

    QVERIFY(run.isCancelled());
    if (!during.isEmpty())
        QVERIFY(engineToldToStop);
    QCOMPARE(logged, lines);
    QCOMPARE(run.archives(), int(lines.size()));
    QCOMPARE(run.failed(), 0); // the cancelled archive is not a failure of the run
}

// Stop answered to the File Exists question of b.zip ends the run as a
// cancel there does, but the run goes on to its end: b.zip is told to stop
// and logged as stopped, an archive done ahead before the stop is logged as
// usual, one still running is told to stop too and not logged, none is
// started after the stop, and the completion message says it was stopped.
void TestBatchRun::stopInAQuestion_data() {
    QTest::addColumn<int>("inFlight");
    QTest::addColumn<bool>("firstFails");
    QTest::addColumn<QStringList>("started");
    QTest::addColumn<QStringList>("lines");
    QTest::addColumn<QString>("message");
    const QString stopped = QStringLiteral("Extracting: b.zip (stopped) (1 skipped: already there)");
    QTest::newRow("one archive at a time")
        << 1 << false << QStringList{"a.zip", "b.zip"} << QStringList{"Extracting: a.zip", stopped}
        << "Operation stopped. Total Zip Files Processed: 2";
    QTest::newRow("c.zip done ahead, d.zip running") << 3 << false << QStringList{"a.zip", "b.zip", "c.zip", "d.zip"}
                                                     << QStringList{"Extracting: a.zip", stopped, "Extracting: c.zip"}
                                                     << "Operation stopped. Total Zip Files Processed: 3";
    QTest::newRow("a failure before the stop")
        << 1 << true << QStringList{"a.zip", "b.zip"} << QStringList{"Extracting: a.zip (failed: CRC error)", stopped}
        << "Operation stopped. Total Zip Files Processed: 2, failed: 1";
}

void TestBatchRun::stopInAQuestion() {
    QFETCH(int, inFlight);
    QFETCH(bool, firstFails);
    QFETCH(QStringList, started);
    QFETCH(QStringList, lines);
    QFETCH(QString, message);
    for (const char *name : {"a.zip", "b.zip", "c.zip", "d.zip"})
        writeFile(QDir(source_).filePath(QString::fromLatin1(name)));
    test::FakeDialogs dialogs;
    dialogs.existingChoices = {Dialogs::ExistingChoice::Stop};
    ZipComponent zip;
    zip.setArchivesInFlight(inFlight);
    BatchRun run(&zip);
    std::mutex mutex;
    std::condition_variable changed;
    QStringList engineStarted;
    bool cDone = false;
    std::atomic<bool> engineToldToStop{false};
    zip.setEngine([&](const std::string &path, const std::string &, const archive::Options &options) {
        const QString name = QFileInfo(QString::fromStdString(path)).fileName();
        {
            std::lock_guard lock(mutex);
            engineStarted << name;
        }
        changed.notify_all();
        archive::Outcome o;
        const auto cancelled = [&] {
            o.ok = false;
            o.kind = archive::FailureKind::Cancelled;
            o.reason = "cancelled";
        };
        if (name == QLatin1String("a.zip") && firstFails) {
            o.ok = false;
            o.kind = archive::FailureKind::Damaged;
            o.reason = "CRC error";
        } else if (name == QLatin1String("b.zip")) {
            if (inFlight > 1) { // asks once c.zip is done and d.zip is running
                std::unique_lock lock(mutex);
                changed.wait(lock, [&] { return cDone && engineStarted.contains(QLatin1String("d.zip")); });
            }
            archive::ExistingFile file;
            file.path = "readme.txt";
            if (options.existing(file) == archive::ExistingAnswer::Skip)
                engineToldToStop = options.cancel->load();
            cancelled();
            o.skipped = {"readme.txt"};
        } else if (name == QLatin1String("c.zip")) {
            std::lock_guard lock(mutex);
            cDone = true;
            changed.notify_all();
        } else if (name == QLatin1String("d.zip")) {
            while (!options.cancel->load())
                std::this_thread::sleep_for(std::chrono::milliseconds(1));
            cancelled();
        }
        return o;
    });

    run.start(source_, dest_);
    QStringList logged;
    for (QString name = run.nextArchive(); !name.isEmpty(); name = run.nextArchive())
        if (run.extractCurrent())
            logged << run.lastLine().text;
    QCOMPARE(dialogs.existingPrompts.size(), 1);
    QVERIFY(engineToldToStop);
    QVERIFY(!run.isCancelled()); // no Exit: the window goes on to the finished step
    QVERIFY(run.isStopped());
    {
        std::lock_guard lock(mutex);
        engineStarted.sort();
        QCOMPARE(engineStarted, started);
    }
    QCOMPARE(logged, lines);
    QCOMPARE(run.archives(), lines.size());
    QCOMPARE(run.failed(), firstFails ? 1 : 0);
    QCOMPARE(run.completionMessage(), message);
}

QTEST_MAIN(TestBatchRun)
#include "tst_batchrun.moc"
