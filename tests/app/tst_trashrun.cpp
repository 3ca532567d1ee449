// File > Move Unpacked Archives to the Trash in the window: the menu item
// and its remembered choice; a run that moves what was unpacked cleanly
// (a split archive whole, one whose files the user skipped too) and keeps
// what failed, saying either on the archive's line; a trash that cannot be
// made; and a run left before its end, which keeps every archive. Each
// test has a trash of its own (XDG_DATA_HOME).
#include "app/batchrun.h"
#include "app/frmsource.h"
#include "engine/extract.h"
#include "platform/widgets/loglist.h"
#include "prefs/destpreference.h"
#include "zip/zipcomponent.h"

#include "common/fakedialogs.h"
#include "common/trashfolder.h"
#include "common/zipwriter.h"

#include <QAction>
#include <QMenu>
#include <QProcess>
#include <QPushButton>
#include <QSettings>
#include <QStandardPaths>
#include <QTemporaryDir>
#include <QtTest>

#include <chrono>
#include <thread>

using namespace quarrix;

namespace {

// A failed QVERIFY leaves just this helper: the test is marked as failed, but its caller runs on.
// The bytes are on disk when the function returns, as f closes at its end. A file already there is
// replaced.
void writeFile(const QString &path, const QByteArray &content) {
    QFile f(path);
    QVERIFY(f.open(QIODevice::WriteOnly));
    f.write(content);
}

QStringList lines(const QListWidget *list) {
    QStringList out;
    for (int i = 0; i < list->count(); ++i)
        out << list->item(i)->text();
    return out;
}

// Hidden files count too, so a leftover with a dot name would show. Sorted by name, so the result
// can be compared with a written list; folders are not listed.
QStringList filesIn(const QString &folder) { return QDir(folder).entryList(QDir::Files | QDir::Hidden, QDir::Name); }

// The settings live in the user's configuration folder, not below XDG_DATA_HOME, so the temporary
// folder of a test does not shield them. That is why init and cleanup both remove the key.
QSettings runSettings() {
    return QSettings(QSettings::IniFormat, QSettings::UserScope, QStringLiteral("quarrix"), QStringLiteral("quarrix"));
}

const QString kTrashKey = QStringLiteral("run/moveUnpackedArchivesToTrash");

} // namespace

class TestTrashRun : public QObject {
    Q_OBJECT
private slots:
    // init and cleanup run around each row of a data-driven test, not just once per function, so
    // no row sees the files, trash or settings of another.
    void init();
    void cleanup();

    void menuItemIsRemembered();
    void run_data();
    void run();
    void leftBeforeTheEnd_data();
    void leftBeforeTheEnd();

private:
    // Held by pointer so that each test can have a new folder; letting go of it deletes the folder
    // with all its contents.
    std::unique_ptr<QTemporaryDir> root_;
    QString source_, dest_, data_, startDir_;
    QByteArray dataHomeBefore_;
    std::unique_ptr<test::FakeDialogs> dialogs_;
};

// The tests give the window no folders by hand: the current folder and the saved preference are
// what lead it to source_ and dest_. Both must therefore be in place before a window is built.
void TestTrashRun::init() {
    root_ = std::make_unique<QTemporaryDir>();
    QVERIFY(root_->isValid());
    source_ = root_->filePath(QStringLiteral("src"));
    dest_ = root_->filePath(QStringLiteral("dest"));
    data_ = root_->filePath(QStringLiteral("data"));
    for (const QString &folder : {source_, dest_, data_})
        QVERIFY(QDir().mkpath(folder));
    // Read before it is overwritten, for cleanup to put back.
    dataHomeBefore_ = qgetenv("XDG_DATA_HOME");
    qputenv("XDG_DATA_HOME", QFile::encodeName(data_));
    startDir_ = QDir::currentPath();
    QVERIFY(QDir::setCurrent(source_));
    writeFile(destPreferencePath(), encodeDestPreference(dest_).value());
    runSettings().remove(kTrashKey);
    dialogs_ = std::make_unique<test::FakeDialogs>();
}

void TestTrashRun::cleanup() {
    dialogs_.reset();
    // Off again for every other test of the window: none moves its archives.
    runSettings().remove(kTrashKey);
    QFile::remove(destPreferencePath());
    // Leaves the temporary folder before root_ deletes it, so the process is not left in a folder
    // that is gone.
    QDir::setCurrent(startDir_);
    // A variable that was not set comes back as an empty one, which the XDG rules treat the same
    // way.
    qputenv("XDG_DATA_HOME", dataHomeBefore_);
    root_.reset();
}

// Off at first; the choice is kept for the next start, and then used.
void TestTrashRun::menuItemIsRemembered() {
    QVERIFY(test::writeZip(QDir(source_).filePath(QStringLiteral("a.zip")), {{QStringLiteral("a.txt"), "a"}}));
    {
        // Each block ends the life of its window, so the next one can know the choice only from
        // the stored settings.
        FrmSource w;
        QVERIFY(w.mnuFile->actions().contains(w.mnuTrash));
        QCOMPARE(w.mnuTrash->text(), QStringLiteral("Move Unpacked Archives to the &Trash"));
        QVERIFY(w.mnuTrash->isCheckable());
        QVERIFY(!w.mnuTrash->isChecked());
        // trigger() flips a checkable action just as a click in the menu does.
        w.mnuTrash->trigger();
    }
    QCOMPARE(runSettings().value(kTrashKey).toBool(), true);
    {
        FrmSource w;
        QVERIFY(w.mnuTrash->isChecked());
        w.cmdOk->click();
        w.cmdExtract->click();
        // The line proves that the remembered choice is acted on, and not merely shown as a tick.
        QCOMPARE(lines(w.List1), QStringList{"Extracting: a.zip (moved to the trash)"});
        w.mnuTrash->trigger();
    }
    QCOMPARE(runSettings().value(kTrashKey).toBool(), false);
    FrmSource w;
    QVERIFY(!w.mnuTrash->isChecked());
}

// Each row gives the archives to make, the state before the run and what must be found after it.
// The lists stay and trashed are written in name order, because they are compared with sorted
// names.
void TestTrashRun::run_data() {
    QTest::addColumn<bool>("on");
    // "a.zip" holds from-a.txt; "!bad.zip" is none; "crc:c.zip" fails on its
    // second file; "split:set.zip" is set.z01 ... set.zip (zip -s).
    QTest::addColumn<QStringList>("archives");
    QTest::addColumn<bool>("skipByAnswer");    // from-a.txt is there, and the user skips it
    QTest::addColumn<bool>("trashUnmakeable"); // XDG_DATA_HOME is a file
    QTest::addColumn<QStringList>("logged");
    QTest::addColumn<QStringList>("stay"); // in the source folder
    QTest::addColumn<QStringList>("trashed");
    QTest::addColumn<QString>("message");

    const QString ok = QStringLiteral("Operation completed successfully. Total Zip Files Processed: %1");
    // c.zip stays although its first file comes out: one failed entry is enough to keep an
    // archive. Three are processed and two of them failed.
    QTest::newRow("what was unpacked goes, what failed stays")
        << true << QStringList{"a.zip", "!bad.zip", "crc:c.zip"} << false << false
        << QStringList{"Extracting: a.zip (moved to the trash)", "Extracting: bad.zip (failed: not a ZIP archive)",
                       "Extracting: c.zip (failed: CRC error)"}
        << QStringList{"bad.zip", "c.zip"} << QStringList{"a.zip"}
        << "Operation completed with errors. Total Zip Files Processed: 3, failed: 2";
    // Five files on disk, but one archive: one line in the list and a count of 1.
    QTest::newRow("a split archive goes whole")
        << true << QStringList{"split:set.zip"} << false << false
        << QStringList{"Extracting: set.zip (moved to the trash)"} << QStringList{}
        << QStringList{"set.z01", "set.z02", "set.z03", "set.z04", "set.zip"} << ok.arg(1);
    QTest::newRow("a file skipped by the user's answer: the archive goes")
        << true << QStringList{"a.zip"} << true << false
        << QStringList{"Extracting: a.zip (1 skipped: already there) (moved to the trash)"} << QStringList{}
        << QStringList{"a.zip"} << ok.arg(1);
    QTest::newRow("off: every archive stays")
        << false << QStringList{"a.zip", "split:set.zip"} << false << false
        << QStringList{"Extracting: a.zip", "Extracting: set.zip"}
        << QStringList{"a.zip", "set.z01", "set.z02", "set.z03", "set.z04", "set.zip"} << QStringList{} << ok.arg(2);
    // %DATA% stands for the data folder, whose name is not known until init has made it; run()
    // fills it in. The system answers "Not a directory" because a plain file lies where the
    // trash's parent folder should be.
    QTest::newRow("a trash that cannot be made: said on the line, the run succeeds")
        << true << QStringList{"a.zip"} << false << true
        << QStringList{"Extracting: a.zip (not moved to the trash: cannot make the trash folder %DATA%/Trash: "
                       "Not a directory)"}
        << QStringList{"a.zip"} << QStringList{} << ok.arg(1);
}

void TestTrashRun::run() {
    QFETCH(bool, on);
    QFETCH(QStringList, archives);
    QFETCH(bool, skipByAnswer);
    QFETCH(bool, trashUnmakeable);
    QFETCH(QStringList, logged);
    QFETCH(QStringList, stay);
    QFETCH(QStringList, trashed);
    QFETCH(QString, message);

    // The prefix chooses how the file is made and is cut off to get its name: mid(1) after "!",
    // mid(4) after "crc:", mid(6) after "split:".
    for (const QString &archive : archives) {
        if (archive.startsWith(QLatin1Char('!'))) {
            writeFile(QDir(source_).filePath(archive.mid(1)), "not an archive at all");
        } else if (archive.startsWith(QLatin1String("crc:"))) {
            // Opens, and writes its first file, but not its second.
            const QString path = QDir(source_).filePath(archive.mid(4));
            QVERIFY(test::writeZip(
                path, {{"good.txt", "extracted all the same", false}, {"bad.txt", "one byte of this changes", false}}));
            QFile f(path);
            QVERIFY(f.open(QIODevice::ReadWrite));
            QByteArray bytes = f.readAll();
            // The search works only because the text lies uncompressed in the archive. Turning one
            // "o" into "O" keeps all lengths and offsets valid, so the archive opens and just the
            // checksum of the second file no longer fits.
            const qsizetype at = bytes.indexOf("one byte");
            QVERIFY(at > 0);
            bytes[at] = 'O';
            // Reading left the position at the end; without seek(0) the changed copy would be
            // appended to the old one.
            QVERIFY(f.seek(0) && f.write(bytes) == bytes.size());
        } else if (archive.startsWith(QLatin1String("split:"))) {
            // Skips this row alone; the others still run.
            if (QStandardPaths::findExecutable(QStringLiteral("zip")).isEmpty())
                QSKIP("zip is not installed");
            // A folder apart from source_, so that noise.bin is not among the files that are
            // compared there later.
            QTemporaryDir stage;
            // 300000 bytes, stored without compression (-0) and cut at 64k, fill four segments of
            // 65536 and part of a fifth: set.z01 to set.z04 and set.zip, the names the rows
            // expect.
            QByteArray noise(300000, '\0');
            // A fixed formula gives the same bytes in each run: i = 1 gives 324027 after the
            // shift, of which the low byte, 187, is kept.
            for (qsizetype i = 0; i < noise.size(); ++i)
                noise[i] = char((i * 2654435761u) >> 13);
            writeFile(stage.filePath(QStringLiteral("noise.bin")), noise);
            QProcess zip;
            zip.setWorkingDirectory(stage.path());
            zip.start(QStringLiteral("zip"),
                      {"-q", "-0", "-s", "64k", QDir(source_).filePath(archive.mid(6)), QStringLiteral("noise.bin")});
            QVERIFY(zip.waitForFinished() && zip.exitCode() == 0);
        } else {
            // "a.zip" becomes an archive with one file, from-a.txt, whose content is the five
            // bytes "a.zip".
            const QString name = QStringLiteral("from-") + archive.section(QLatin1Char('.'), 0, 0) + ".txt";
            QVERIFY(test::writeZip(QDir(source_).filePath(archive), {{name, archive.toUtf8()}}));
        }
    }
    if (skipByAnswer) {
        // Must have the name that a.zip unpacks to, or there would be no question to answer. Its
        // 14 bytes against the archive's 5 let the last check tell which one is there.
        writeFile(QDir(dest_).filePath(QStringLiteral("from-a.txt")), "the user's own");
        dialogs_->existingChoices = {Dialogs::ExistingChoice::Skip};
    }
    if (trashUnmakeable) {
        // The folder has to go first, since a file cannot be opened for writing under the name of
        // a folder.
        QVERIFY(QDir(data_).removeRecursively());
        writeFile(data_, "a file where the data folder should be");
    }
    // Stored before the window is built, which takes the state of its menu item from there.
    runSettings().setValue(kTrashKey, on);

    FrmSource w;
    w.cmdOk->click();
    w.cmdExtract->click();

    QStringList expected;
    // A copy of each line, because replace() changes the string it is called on.
    for (QString line : logged)
        expected << line.replace(QLatin1String("%DATA%"), data_);
    QCOMPARE(lines(w.List1), expected);
    QCOMPARE(dialogs_->messages.size(), 1);
    QCOMPARE(dialogs_->messages[0].text, message);
    QCOMPARE(dialogs_->existingPrompts.size(), skipByAnswer ? 1 : 0);
    QCOMPARE(filesIn(source_), stay);
    if (!trashUnmakeable) {
        const auto items = test::readTrash(data_ + QStringLiteral("/Trash"));
        // Compares the whole contents, so a file too many in the trash fails as well as one too
        // few.
        QCOMPARE(items.keys(), trashed);
        for (auto it = items.begin(); it != items.end(); ++it) {
            QVERIFY2(it->hasFile && it->wellFormed, qPrintable(it.key()));
            // The trash must remember the full path each file came from; a restore depends on it.
            QCOMPARE(it->path, QDir(source_).filePath(it.key()));
        }
    }
    if (skipByAnswer)
        QCOMPARE(QFile(QDir(dest_).filePath(QStringLiteral("from-a.txt"))).size(), qint64(14)); // kept
}

// The archive being extracted when the user leaves stays, even when it
// finished just then, and so do the archives done ahead of the window.
void TestTrashRun::leftBeforeTheEnd_data() {
    QTest::addColumn<bool>("finishes"); // the first archive comes out whole at the cancel
    QTest::newRow("cancelled") << false;
    QTest::newRow("whole, just as the user left") << true;
}

// Drives BatchRun and ZipComponent without a window and with a scripted engine, so the moment of
// the cancel is fixed. The archives are never unpacked, so their content does not matter.
void TestTrashRun::leftBeforeTheEnd() {
    QFETCH(bool, finishes);
    for (const char *name : {"a.zip", "b.zip", "c.zip"})
        writeFile(QDir(source_).filePath(QString::fromLatin1(name)), "scripted");

    ZipComponent zip;
    zip.setTrashArchives(true);
    // Declared after zip and so destroyed before it: the run holds a pointer to it.
    BatchRun run(&zip);
    zip.setEngine([&](const std::string &path, const std::string &, const archive::Options &options) {
        archive::Outcome o;
        o.archiveFiles = {path};
        if (QFileInfo(QString::fromStdString(path)).fileName() == QLatin1String("a.zip")) {
            // This report sets off the cancel through the progress signal connected below.
            options.progress(archive::Progress{});
            // The cancel may reach the engine a little later, so it is waited for, 1000 times 10
            // ms or about ten seconds at most, lest the test hang. The other two archives skip
            // this and finish at once.
            for (int i = 0; i < 1000 && !options.cancel->load(); ++i)
                std::this_thread::sleep_for(std::chrono::milliseconds(10));
            if (!finishes) {
                o.ok = false;
                o.kind = archive::FailureKind::Cancelled;
                o.reason = "cancelled";
            }
        }
        return o;
    });
    connect(&zip, &ZipComponent::progress, this, [&] { run.cancel(); }); // as the user leaving

    run.start(source_, dest_);
    QStringList logged;
    // An empty name ends the run. A line is taken only when extractCurrent says there is one, and
    // after the cancel none may come, not even for an archive that finished.
    while (!run.nextArchive().isEmpty())
        if (run.extractCurrent())
            logged << run.lastLine().text;

    QVERIFY(run.isCancelled());
    QCOMPARE(logged, QStringList());
    QCOMPARE(filesIn(source_), (QStringList{"a.zip", "b.zip", "c.zip"}));
    // Not even an empty trash folder may have been made.
    QVERIFY(!QFileInfo::exists(data_ + QStringLiteral("/Trash")));
}

QTEST_MAIN(TestTrashRun)
#include "tst_trashrun.moc"
