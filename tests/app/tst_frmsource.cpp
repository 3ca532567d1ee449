// The main window: its steps, its keys, the default destination, the run
// with its log and count, New Dir, and leaving during a run.
#include "app/frmsource.h"
#include "app/runsettings.h"
#include "engine/extract.h"
#include "help/frmnfo.h"
#include "help/helpfilepath.h"
#include "platform/widgets/dirlistbox.h"
#include "platform/widgets/drivelistbox.h"
#include "platform/widgets/elidedlabel.h"
#include "platform/widgets/loglist.h"
#include "prefs/destpreference.h"

#include "common/fakedialogs.h"
#include "common/zipwriter.h"

#include <QAction>
#include <QApplication>
#include <QClipboard>
#include <QDirIterator>
#include <QGroupBox>
#include <QLabel>
#include <QListWidget>
#include <QMenu>
#include <QProgressBar>
#include <QPushButton>
#include <QScopeGuard>
#include <QScrollBar>
#include <QSettings>
#include <QTemporaryDir>
#include <QThread>
#include <QtTest>

#include <unistd.h>

using namespace quarrix;

namespace {

// Shown in every step.
const QStringList kAlways = {"Image2", "Image1", "cmdNfo", "Label1"};

// Returns the object names of the controls the window counts as part of its current step. It asks
// isShown() and not isVisible(): Extract belongs to the source step while Ok covers it, and
// several tests compare steps without ever showing the window. The names are sorted so that the
// list compares equal to what step() builds, whatever the order of the controls here.
QStringList shownControls(FrmSource &w) {
    QStringList names;
    const QList<QWidget *> controls = {w.drvDrv2,  w.cmdGotoDir, w.frmProgress, w.cmdMakeNew, w.cmdNfo,
                                       w.drvDrive, w.cmdExit,    w.List1,       w.dirDir2,    w.cmdOk,
                                       w.dirDir,   w.cmdExtract, w.Label1,      w.Image2,     w.Image1,
                                       w.lblDest,  w.lblSource,  w.lblProgress};
    for (QWidget *c : controls)
        if (w.isShown(c))
            names << c->objectName();
    names.sort();
    return names;
}

// Takes only the names that tell one step from another, adds kAlways and sorts just as
// shownControls() does. The sorting on both sides is what lets the tests list the names in any
// order.
QStringList step(QStringList names) {
    names << kAlways;
    names.sort();
    return names;
}

// Gives the log's lines in row order, which is the order the run logged them in. Tests that expect
// another order must sort the result themselves, as run() does.
QStringList lines(const QListWidget *list) {
    QStringList out;
    for (int i = 0; i < list->count(); ++i)
        out << list->item(i)->text();
    return out;
}

// Replaces any earlier content of the file. The file is closed, and so flushed, when f goes out of
// scope, so a window can read it right after the call.
void writeFile(const QString &path, const QByteArray &content) {
    QFile f(path);
    QVERIFY(f.open(QIODevice::WriteOnly));
    f.write(content);
}

// A file that cannot be opened gives an empty array, the same as an empty file. The callers
// compare with content that is not empty, so a missing file fails their check.
QByteArray readFile(const QString &path) {
    QFile f(path);
    return f.open(QIODevice::ReadOnly) ? f.readAll() : QByteArray();
}

// Lists the files, at any depth, whose path holds "/.quarrix-". Hidden files must be asked for,
// since these names begin with a dot and QDirIterator would otherwise pass over them. Tests expect
// an empty list after a run that was cancelled or stopped.
QStringList temporaryFiles(const QString &folder) {
    QStringList found;
    QDirIterator it(folder, QDir::Files | QDir::Hidden, QDirIterator::Subdirectories);
    while (it.hasNext())
        if (it.next().contains(QLatin1String("/.quarrix-")))
            found << it.filePath();
    return found;
}

} // namespace

// Qt Test finds the private slots through the meta-object and runs them in the order declared. A
// slot ending in _data gives the rows for the test of the same name, and init() and cleanup() run
// around each row. A row therefore starts with new folders, no stored destination and new fake
// dialogs; only root_ and the application itself last from one row to the next.
class TestFrmSource : public QObject {
    Q_OBJECT
private slots:
    void init();
    void cleanup();

    void startsInTheSourceStep();
    void keys_data();
    void keys();
    void destinationDefault_data();
    void destinationDefault();
    void run_data();
    void run();
    void labelAndBarDuringTheRun();
    void orderOfLogLabelAndBar();
    void secondExtractDuringARunIsIgnored();
    void exitDuringARunCancelsCleanly();
    void logEndsOnTheLastArchive();
    void renamedEntriesAreNamedInTheLog();
    void unreadableSourceIsAFailure_data();
    void unreadableSourceIsAFailure();
    void longReasonsCanBeRead();
    void launchExplorerThatCannotStart();
    void labelDuringAQuestion();
    void labelAndBarBelongToTheAskedArchive_data();
    void labelAndBarBelongToTheAskedArchive();
    void currentFileLabelFits_data();
    void currentFileLabelFits();
    void stopInTheFileExistsQuestion_data();
    void stopInTheFileExistsQuestion();
    void newDir_data();
    void newDir();
    void newDirAtTheRoot();
    void aboutIsTheSameAsNfo();
    void keepMacFilesIsRemembered();
    void passwordsKeptForTheRun();
    void archivesInsideArchives();

private:
    // Source and destination folders; the window starts in the source one.
    QTemporaryDir root_;
    // Set anew by init() for each row. startDir_ is the process's directory from before the row,
    // which cleanup() goes back to.
    QString source_, dest_, startDir_;
    // Made anew for each row, so that the scripted answers, the hooks and the recorded messages
    // and prompts of one row cannot reach the next.
    std::unique_ptr<test::FakeDialogs> dialogs_;
};

// Must run before a window is built: the window takes its source folder from the process's current
// directory, which is changed here. The old directory has to be saved before that change.
void TestFrmSource::init() {
    QVERIFY(root_.isValid());
    // Rows may start within one millisecond: a count keeps their folders apart.
    static int rows = 0;
    const QString stamp =
        QString::number(QDateTime::currentMSecsSinceEpoch()) + QLatin1Char('-') + QString::number(++rows);
    source_ = root_.filePath(QStringLiteral("src") + stamp);
    dest_ = root_.filePath(QStringLiteral("dest") + stamp);
    QVERIFY(QDir().mkpath(source_));
    QVERIFY(QDir().mkpath(dest_));
    startDir_ = QDir::currentPath();
    QVERIFY(QDir::setCurrent(source_));
    // A destination left by an earlier row would be taken as the default and hide the fall back to
    // the start folder. Tests that want a default write the file themselves.
    QFile::remove(destPreferencePath());
    dialogs_ = std::make_unique<test::FakeDialogs>();
}

// Leaves the row's source folder and removes the stored destination again, so the last row leaves
// no preference file behind and the process does not stay in a folder that root_ deletes at the
// end.
void TestFrmSource::cleanup() {
    dialogs_.reset();
    QFile::remove(destPreferencePath());
    QDir::setCurrent(startDir_);
}

void TestFrmSource::startsInTheSourceStep() {
    FrmSource w;
    w.show();
    QVERIFY(QTest::qWaitForWindowActive(&w));
    QCOMPARE(w.windowTitle(), QStringLiteral("Quarrix v1.01"));
    // The layout is fixed, so the inner size is compared to the pixel. Minimum and maximum being
    // equal is what keeps the user from resizing it.
    QCOMPARE(w.centralWidget()->size(), QSize(355, 356));
    QCOMPARE(w.minimumSize(), w.maximumSize()); // fixed single border
    QVERIFY(!(w.windowFlags() & Qt::WindowMaximizeButtonHint));
    QCOMPARE(shownControls(w), step({"lblSource", "dirDir", "drvDrive", "cmdExit", "cmdOk", "cmdExtract"}));
    // Extract is shown but covered by Ok.
    QVERIFY(w.cmdOk->isVisible());
    QVERIFY(!w.cmdExtract->isVisible());
    // The folder list has the focus at the start. The Tab row of keys() counts its steps from
    // here, so a change of the first focus or of the tab order shows up there too.
    QCOMPARE(QApplication::focusWidget(), w.dirDir);
    QCOMPARE(HelpFilePath, QCoreApplication::applicationDirPath() + QStringLiteral("/quarrix.hlp"));
    QCOMPARE(w.SourcePath, QString()); // until the user changes the folder
    QCOMPARE(w.dirDir->path(), source_);
    QCOMPARE(w.prbCurrentFile->minimum(), 0);
    QCOMPARE(w.prbCurrentFile->maximum(), 100);
}

void TestFrmSource::keys_data() {
    QTest::addColumn<QStringList>("keys"); // "Return", "Alt+X", "Tab"
    QTest::addColumn<QString>("outcome");  // "destination", "closed", "finished"

    QTest::newRow("Enter at start is Ok") << QStringList{"Return"} << "destination";
    QTest::newRow("Alt+X in the source step is Exit") << QStringList{"Alt+X"} << "closed";
    // The same access key has two meanings: Exit in the source step, Extract in the destination
    // step. Return comes first to press Ok and so move to the second step.
    QTest::newRow("Alt+X in the destination step is Extract") << QStringList{"Return", "Alt+X"} << "finished";
    // Two tabs lead from the folder list to Exit. If Enter still went to the default button there,
    // Ok would be clicked and the window would stand in the destination step instead of being
    // closed.
    QTest::newRow("Enter on a focused button clicks that button")
        << QStringList{"Tab", "Tab", "Return"} << "closed"; // dirDir, Ok, Exit
}

// Sends the keys one after another to a window that really is active, since focus and access keys
// depend on that, and then checks which of the three outcomes was reached.
void TestFrmSource::keys() {
    QFETCH(QStringList, keys);
    QFETCH(QString, outcome);
    FrmSource w;
    w.show();
    QVERIFY(QTest::qWaitForWindowActive(&w));
    for (const QString &key : keys) {
        // Looked up again for each key, because the key before it may have moved the focus or
        // changed the step. With no focused widget the key goes to the window itself.
        QWidget *target = QApplication::focusWidget() ? QApplication::focusWidget() : &w;
        if (key == QLatin1String("Return"))
            QTest::keyClick(target, Qt::Key_Return);
        else if (key == QLatin1String("Tab"))
            QTest::keyClick(target, Qt::Key_Tab);
        else
            QTest::keyClick(&w, Qt::Key_X, Qt::AltModifier);
        QTest::qWait(150); // access keys animate their click
    }
    if (outcome == QLatin1String("closed")) {
        QTRY_VERIFY(!w.isVisible());
    } else if (outcome == QLatin1String("destination")) {
        QCOMPARE(shownControls(w), step({"lblDest", "dirDir2", "drvDrv2", "cmdMakeNew", "cmdExtract"}));
        QVERIFY(w.cmdExtract->isVisible());
    } else {
        // The row's source folder is empty, so the run has nothing to unpack and ends with its one
        // completion message. The wait covers the animated click of the access key.
        QTRY_COMPARE(dialogs_->messages.size(), 1);
        QVERIFY(w.cmdGotoDir->isVisible());
    }
}

void TestFrmSource::destinationDefault_data() {
    QTest::addColumn<QByteArray>("prefFile"); // "-" for no file; %D is the destination folder
    QTest::addColumn<QString>("expected");    // "dest" or "start" (the folder of start-up)
    QTest::addColumn<int>("messages");

    // The dash stands for a file that is not there at all, which has to be kept apart from the
    // empty file of the next row. Both lead to the start folder without a message.
    QTest::newRow("no Pref.dat") << QByteArray("-") << "start" << 0;
    QTest::newRow("empty Pref.dat") << QByteArray() << "start" << 0;
    QTest::newRow("stored folder") << QByteArray("\"%D\"\r\n") << "dest" << 0;
    // An unquoted value ends at the first comma: from "%D,ignored" only the folder is used. If the
    // rest were kept, the path would not exist and the row would end in the start folder with a
    // message.
    QTest::newRow("unquoted, up to a comma") << QByteArray("%D,ignored\r\n") << "dest" << 0;
    // A stored folder that no longer exists is the one case here that tells the user something:
    // one message, then the start folder as if nothing were stored.
    QTest::newRow("stored folder removed since") << QByteArray("\"%D/gone\"\r\n") << "start" << 1;
}

// Clicks Ok on a window built over the row's preference file and checks that the destination, the
// folder list showing it and the number of messages agree. The window is never shown, as the steps
// do not depend on that.
void TestFrmSource::destinationDefault() {
    QFETCH(QByteArray, prefFile);
    QFETCH(QString, expected);
    QFETCH(int, messages);
    // The placeholder is filled in here and not in the rows, because Qt Test builds the table
    // before init() has made the destination folder.
    if (prefFile != "-")
        writeFile(destPreferencePath(), QByteArray(prefFile).replace("%D", dest_.toUtf8()));
    FrmSource w;
    w.cmdOk->click();
    // The start folder is source_, since init() made it the current directory before the window
    // was built.
    const QString folder = expected == QLatin1String("dest") ? dest_ : source_;
    QCOMPARE(w.DestPath, folder);
    QCOMPARE(w.dirDir2->path(), folder);
    QCOMPARE(w.SourcePath, source_); // the current directory at Ok
    QCOMPARE(dialogs_->messages.size(), messages);
    QCOMPARE(shownControls(w), step({"lblDest", "dirDir2", "drvDrv2", "cmdMakeNew", "cmdExtract"}));
}

void TestFrmSource::run_data() {
    QTest::addColumn<QStringList>("archives"); // good ones hold one file; "!" marks a broken one
    QTest::addColumn<QStringList>("logged");   // sorted lines of the log
    QTest::addColumn<QString>("message");
    QTest::addColumn<bool>("warning");

    // The expected lines are in the order of a plain, case-sensitive sort, where capitals come
    // before small letters: B.ZIP stands before a.zip. This is not a statement about the order of
    // the run.
    QTest::newRow("three archives, any letter case")
        << QStringList{"a.zip", "B.ZIP", "c.zip"}
        << QStringList{"Extracting: B.ZIP", "Extracting: a.zip", "Extracting: c.zip"}
        << "Operation completed successfully. Total Zip Files Processed: 3" << false;
    // A folder without archives is a success with a count of 0, not an error.
    QTest::newRow("nothing to do") << QStringList{} << QStringList{}
                                   << "Operation completed successfully. Total Zip Files Processed: 0" << false;
    // The total includes the failed archive: one good and one broken give "Processed: 2, failed:
    // 1" and a warning icon. The broken one does not keep the good one from being unpacked.
    QTest::newRow("a broken archive is logged with its reason and counted")
        << QStringList{"good.zip", "!broken.zip"}
        << QStringList{"Extracting: broken.zip (failed: not a ZIP archive)", "Extracting: good.zip"}
        << "Operation completed with errors. Total Zip Files Processed: 2, failed: 1" << true;
}

// Builds the row's archives, runs them with the real engine and checks the log, the count, the
// message, the files and the final step against each other.
void TestFrmSource::run() {
    QFETCH(QStringList, archives);
    QFETCH(QStringList, logged);
    QFETCH(QString, message);
    QFETCH(bool, warning);

    // Each good archive holds one file named after it, such as from-a.zip.txt, so a file in the
    // destination proves which archive was unpacked.
    for (const QString &archive : archives) {
        if (archive.startsWith(QLatin1Char('!'))) {
            writeFile(QDir(source_).filePath(archive.mid(1)), "not an archive at all");
        } else {
            QVERIFY(test::writeZip(QDir(source_).filePath(archive),
                                   {{QStringLiteral("from-") + archive + QStringLiteral(".txt"), archive.toUtf8()}}));
        }
    }
    // Not archives of the run: a folder named like one, and a hidden file.
    QVERIFY(QDir(source_).mkdir(QStringLiteral("x.zip")));
    // Were it taken for an archive of the run, it would add a line to the log, raise the count and
    // write "y" into the destination. Each of the three is checked below.
    QVERIFY(test::writeZip(QDir(source_).filePath(QStringLiteral(".y.zip")), {{QStringLiteral("y"), "y"}}));
    writeFile(destPreferencePath(), encodeDestPreference(dest_).value());

    FrmSource w;
    w.cmdOk->click();
    w.cmdExtract->click(); // the whole run happens inside the click

    QStringList log = lines(w.List1);
    // The order of the run is kept before sorting, because the label must name the archive that
    // was logged last, not the last one by the alphabet.
    const QStringList inOrder = log;
    log.sort();
    QCOMPARE(log, logged);
    // ZipCount is text, and it counts each logged line, a failed archive included.
    QCOMPARE(w.ZipCount, QString::number(logged.size()));
    QCOMPARE(dialogs_->messages.size(), 1);
    QCOMPARE(dialogs_->messages[0].text, message);
    QCOMPARE(dialogs_->messages[0].title, QStringLiteral("Complete"));
    QCOMPARE(dialogs_->messages[0].icon, warning ? Dialogs::Icon::Warning : Dialogs::Icon::None);
    // The process must still be in the folder it started from, since relative paths and the next
    // window's start folder depend on it.
    QCOMPARE(QDir::currentPath(), source_);

    for (const QString &archive : archives)
        if (!archive.startsWith(QLatin1Char('!')))
            QVERIFY(QFile::exists(QDir(dest_).filePath(QStringLiteral("from-") + archive + QStringLiteral(".txt"))));
    QVERIFY(!QFile::exists(QDir(dest_).filePath(QStringLiteral("y"))));

    if (archives.isEmpty()) {
        // With nothing to unpack the window never enters the progress step: the destination
        // caption stays, and the progress frame and Exit do not appear.
        QCOMPARE(shownControls(w), step({"lblDest", "List1", "drvDrv2", "cmdGotoDir"}));
    } else {
        QCOMPARE(shownControls(w), step({"lblProgress", "List1", "frmProgress", "drvDrv2", "cmdExit", "cmdGotoDir"}));
        // The label names the last archive, bare; the bar keeps its last value.
        const QString last = inOrder.last().mid(QStringLiteral("Extracting: ").size()).section(QLatin1Char(' '), 0, 0);
        // The name is cut out of the last log line: the prefix goes, then everything from the
        // first blank, so "broken.zip (failed: not a ZIP archive)" gives "broken.zip". The names
        // in the table must hold no blanks for this to work.
        QCOMPARE(w.lblCurrentFile->text(), last);
    }
}

// Uses the real engine on one entry of 8 MiB, enough work to report progress, and records the
// label and the bar at each report the window gets.
void TestFrmSource::labelAndBarDuringTheRun() {
    QVERIFY(test::writeZip(QDir(source_).filePath(QStringLiteral("one.zip")),
                           {{QStringLiteral("big.bin"), QByteArray(8 << 20, 'x')}}));
    writeFile(destPreferencePath(), encodeDestPreference(dest_).value());
    FrmSource w;
    QStringList labels;
    QList<int> bar;
    // Connected after the window's own handler, so it sees what that did.
    connect(w.Zip, &ZipComponent::progress, this, [&] {
        labels << w.lblCurrentFile->text();
        bar << w.prbCurrentFile->value();
    });
    w.cmdOk->click();
    w.cmdExtract->click();
    // Without this check a run that reported nothing would pass the loop below without comparing a
    // single label.
    QVERIFY(!labels.isEmpty());
    for (const QString &label : labels)
        QCOMPARE(label, QStringLiteral("Current File: one.zip"));
    QCOMPARE(bar.last(), 100);
    QCOMPARE(w.prbCurrentFile->value(), 100); // never reset
    // The prefix is there only while the run reports progress; the finished window shows the bare
    // name.
    QCOMPARE(w.lblCurrentFile->text(), QStringLiteral("one.zip"));
    QCOMPARE(lines(w.List1), QStringList{"Extracting: one.zip"});
}

// With a scripted engine: the log line comes only after the archive's
// progress has been shown, the label has its prefix only while progress is
// reported, and the bar keeps its value across an archive that reports
// none. The archives run ahead of the window; what it shows follows the
// run's order all the same.
void TestFrmSource::orderOfLogLabelAndBar() {
    // The percentages must differ between archives, because the checks find the reporting archive
    // from the number alone: 10 and 40 mean a.zip, 70 means c.zip, and b.zip reports nothing.
    const QMap<QString, QList<int>> reports = {
        {QStringLiteral("a.zip"), {10, 40}}, {QStringLiteral("b.zip"), {}}, {QStringLiteral("c.zip"), {70}}};
    const QMap<int, QString> reporter = {{10, "a.zip"}, {40, "a.zip"}, {70, "c.zip"}};
    // The run needs these files only so that it finds three archives. What is in them does not
    // matter to the scripted engine, which looks at the path alone.
    for (const QString &name : reports.keys())
        writeFile(QDir(source_).filePath(name), "scripted");
    writeFile(destPreferencePath(), encodeDestPreference(dest_).value());

    FrmSource w;
    // Stands in for the unpacking. Archives may run ahead of the window, so it only reads the
    // constant table and its own arguments and writes nothing that the test reads.
    w.Zip->setEngine([&](const std::string &path, const std::string &, const archive::Options &options) {
        const QString name = QFileInfo(QString::fromStdString(path)).fileName();
        for (int percent : reports.value(name)) {
            archive::Progress p;
            p.percent = percent;
            options.progress(p);
            QThread::msleep(60); // lets the window see each report
        }
        return archive::Outcome{};
    });
    // What the window showed when one progress report arrived. The percentage comes from the
    // signal itself, so it tells which archive the report belongs to independently of the label
    // being checked.
    struct Seen {
        QString label;
        int logLines;
        int percent;
    };
    QList<Seen> seen;
    connect(w.Zip, &ZipComponent::progress, this, [&](const QString &, qint64, qint64, qint64, qint64, int percent) {
        seen.append({w.lblCurrentFile->text(), w.List1->count(), percent});
    });
    QList<int> barAtLine; // the bar as each archive's line was logged
    // Listens to the list's model, because a line being inserted is the one moment at which the
    // bar can be tied to the archive that has just been finished.
    connect(w.List1->model(), &QAbstractItemModel::rowsInserted, this, [&] { barAtLine << w.prbCurrentFile->value(); });

    w.cmdOk->click();
    w.cmdExtract->click();

    // The number of reports is left open; at least one is needed for the loop to prove something.
    QVERIFY(!seen.isEmpty());
    const QStringList order = {"a.zip", "b.zip", "c.zip"};
    for (const Seen &s : seen) {
        const QString archive = reporter.value(s.percent);
        // The place of an archive in the order equals the number of lines logged before it. A
        // report of 70 is from c.zip, at index 2, so the lines of a.zip and b.zip must be there
        // and its own must not.
        QCOMPARE(s.logLines, int(order.indexOf(archive))); // the current archive is not logged yet
        QCOMPARE(s.label, QStringLiteral("Current File: ") + archive);
    }
    // Traced through the reports: a.zip ends at 40, b.zip is logged with the bar still at 40, and
    // c.zip moves it to 70 before its line is added.
    QCOMPARE(barAtLine, (QList<int>{40, 40, 70})); // b reported nothing: the bar kept a's value
    QCOMPARE(w.prbCurrentFile->value(), 70);
    QCOMPARE(w.lblCurrentFile->text(), QStringLiteral("c.zip"));
    QCOMPARE(lines(w.List1), (QStringList{"Extracting: a.zip", "Extracting: b.zip", "Extracting: c.zip"}));
}

// Clicks Extract and New Dir from inside the first progress report, while the outer click on
// Extract has not yet returned. Both have to do nothing until the run is over.
void TestFrmSource::secondExtractDuringARunIsIgnored() {
    for (const char *name : {"first.zip", "second.zip"})
        QVERIFY(test::writeZip(QDir(source_).filePath(QString::fromLatin1(name)),
                               {{QStringLiteral("f.bin"), QByteArray(4 << 20, 'y')}}));
    writeFile(destPreferencePath(), encodeDestPreference(dest_).value());
    FrmSource w;
    w.cmdOk->click();
    bool clicked = false;
    connect(w.Zip, &ZipComponent::progress, this, [&] {
        // Progress arrives many times; the flag keeps the extra clicks to one of each and also
        // proves afterwards that they were made during the run.
        if (!clicked) {
            clicked = true;
            w.cmdExtract->click(); // as a user clicking again while it runs
            w.cmdMakeNew->click();
        }
    });
    w.cmdExtract->click();
    QVERIFY(clicked);
    // A second run would have logged its archives as well and ended with a message of its own, so
    // two lines and one message show that the click was ignored.
    QCOMPARE(w.List1->count(), 2);
    QCOMPARE(dialogs_->messages.size(), 1);
    QVERIFY(dialogs_->prompts.isEmpty()); // New Dir asked nothing
}

// Presses Exit at the first progress report and checks what is left: a closed window, no message,
// no temporary file and no half-written file.
void TestFrmSource::exitDuringARunCancelsCleanly() {
    QList<test::ZipEntry> entries;
    // Six entries of 32 MiB each, so the first report comes while most of the 192 MiB is still to
    // be written and the cancel meets real work.
    for (int i = 0; i < 6; ++i)
        entries.append({QStringLiteral("part%1.bin").arg(i), QByteArray(32 << 20, char('a' + i))});
    QVERIFY(test::writeZip(QDir(source_).filePath(QStringLiteral("big.zip")), entries));
    writeFile(destPreferencePath(), encodeDestPreference(dest_).value());

    FrmSource w;
    w.show();
    w.cmdOk->click();
    // Connected for one signal only, so Exit is clicked once however many reports are still on
    // their way.
    connect(w.Zip, &ZipComponent::progress, w.cmdExit, &QPushButton::click, Qt::SingleShotConnection);
    // Returns only when the run has ended, so the checks below need no waiting.
    w.cmdExtract->click();

    QVERIFY(!w.isRunning());
    QVERIFY(!w.isVisible());                // the program ended
    QCOMPARE(dialogs_->messages.size(), 0); // no completion message
    QCOMPARE(temporaryFiles(dest_), QStringList());
    QCOMPARE(w.List1->count(), 0); // the cancelled archive is not logged
    // Entries finished before the cancel may stay, and the folder may just as well be empty. A
    // file under its final name must have the full size.
    for (const QFileInfo &file : QDir(dest_).entryInfoList(QDir::Files))
        QCOMPARE(file.size(), qint64(32 << 20)); // whole, or not there
}

// The log is scrolled once per pass of the events, not once per line; by the
// time the completion message is up, the last line is in view.
void TestFrmSource::logEndsOnTheLastArchive() {
    constexpr int kArchives = 60; // many more than the log shows at once
    // The number is padded to two digits, so the names run from a00.zip to a59.zip and sort the
    // same way as they count.
    for (int i = 0; i < kArchives; ++i)
        writeFile(QDir(source_).filePath(QStringLiteral("a%1.zip").arg(i, 2, 10, QLatin1Char('0'))), "scripted");
    writeFile(destPreferencePath(), encodeDestPreference(dest_).value());
    FrmSource w;
    w.Zip->setEngine(
        [](const std::string &, const std::string &, const archive::Options &) { return archive::Outcome{}; });
    // The window has to be on the screen, because the checks below compare the last row with the
    // visible part of the list.
    w.show();
    QVERIFY(QTest::qWaitForWindowExposed(&w));
    w.cmdOk->click();
    bool lastInView = false;
    // The hook runs while the completion message is up, which is the moment the rule is about.
    // Looking after the run would not tell whether the list had been scrolled in time.
    dialogs_->onMessage = [&] {
        // What the message box's own loop does before the box is seen.
        QCoreApplication::processEvents();
        const QRect last = w.List1->visualItemRect(w.List1->item(w.List1->count() - 1));
        lastInView = w.List1->viewport()->rect().contains(last);
    };
    w.cmdExtract->click();
    QCOMPARE(w.List1->count(), kArchives);
    // Proves that the log was longer than its view. If all lines fitted, the last one would be in
    // view without any scrolling.
    QVERIFY(w.List1->verticalScrollBar()->maximum() > 0);
    QVERIFY(lastInView);
}

// Letter-case twins kept under other names: the log line says so, still one
// line per archive, so the count stays right; the item's tip lists them all.
void TestFrmSource::renamedEntriesAreNamedInTheLog() {
    // Three cases: nothing renamed, one entry, several entries. Each record holds the old name,
    // the new name and the reason, which is the order the tip puts them in.
    const QMap<QString, std::vector<archive::RenamedEntry>> renamed = {
        {QStringLiteral("a.zip"), {}},
        {QStringLiteral("b.zip"), {{"README", "README (2)", "differs only in letter case from another entry"}}},
        {QStringLiteral("c.zip"),
         {{"x/A.txt", "x/A (2).txt", "differs only in letter case from another entry"},
          {"x/B.txt", "x/B (2).txt", "differs only in letter case from another entry"}}}};
    for (const QString &name : renamed.keys())
        writeFile(QDir(source_).filePath(name), "scripted");
    writeFile(destPreferencePath(), encodeDestPreference(dest_).value());
    FrmSource w;
    // The outcome is otherwise left as it is constructed, which counts as a success. Renamed
    // entries must therefore not turn the final message into one with errors.
    w.Zip->setEngine([&](const std::string &path, const std::string &, const archive::Options &) {
        archive::Outcome o;
        o.renamed = renamed.value(QFileInfo(QString::fromStdString(path)).fileName());
        return o;
    });
    w.cmdOk->click();
    w.cmdExtract->click();

    QMap<QString, QListWidgetItem *> byArchive;
    // The second word of a line is the archive's name: "Extracting: b.zip (1 renamed for this
    // drive)" gives "b.zip". Three keys from the map then mean three different archives, whatever
    // their order.
    for (int i = 0; i < w.List1->count(); ++i)
        byArchive[w.List1->item(i)->text().section(QLatin1Char(' '), 1, 1)] = w.List1->item(i);
    QCOMPARE(byArchive.size(), 3);
    QCOMPARE(byArchive["a.zip"]->text(), QStringLiteral("Extracting: a.zip"));
    // With nothing to add, the tip is the line itself; the renamed entries follow below it, one to
    // a line.
    QCOMPARE(byArchive["a.zip"]->toolTip(), QStringLiteral("Extracting: a.zip"));
    QCOMPARE(byArchive["b.zip"]->text(), QStringLiteral("Extracting: b.zip (1 renamed for this drive)"));
    QCOMPARE(byArchive["c.zip"]->text(), QStringLiteral("Extracting: c.zip (2 renamed for this drive)"));
    QCOMPARE(byArchive["c.zip"]->toolTip(),
             byArchive["c.zip"]->text() + QLatin1Char('\n')
                 + QStringLiteral("x/A.txt as x/A (2).txt: differs only in letter case from another entry\n"
                                  "x/B.txt as x/B (2).txt: differs only in letter case from another entry"));
    QCOMPARE(dialogs_->messages.size(), 1);
    QCOMPARE(dialogs_->messages[0].text,
             QStringLiteral("Operation completed successfully. Total Zip Files Processed: 3"));
}

// A source folder that is gone or cannot be listed when Extract is pressed
// is a failed run with its reason, not a success with nothing done.
void TestFrmSource::unreadableSourceIsAFailure_data() {
    QTest::addColumn<QString>("change");
    QTest::addColumn<QString>("reason");
    QTest::newRow("removed") << "remove"
                             << "No such file or directory";
    QTest::newRow("replaced by a file") << "file"
                                        << "Not a directory";
    if (::geteuid() != 0) // root reads any folder
        QTest::newRow("not readable") << "chmod"
                                      << "Permission denied";
}

// Takes the source folder away between Ok, when it could still be read, and Extract, when it no
// longer can. The reason in the message is the system's own text for each kind of failure.
void TestFrmSource::unreadableSourceIsAFailure() {
    QFETCH(QString, change);
    QFETCH(QString, reason);
    writeFile(QDir(source_).filePath("a.zip"), "never read");
    writeFile(destPreferencePath(), encodeDestPreference(dest_).value());
    FrmSource w;
    bool engineCalled = false;
    w.Zip->setEngine([&](const std::string &, const std::string &, const archive::Options &) {
        engineCalled = true;
        return archive::Outcome{};
    });
    QVERIFY(w.dirDir->setPath(source_));
    // Ok has to come before the change: the test is about a folder that was accepted and then
    // lost.
    w.cmdOk->click();
    // Leaves the folder before it is removed or locked, so that the process does not stand in a
    // directory that is gone.
    QVERIFY(QDir::setCurrent(root_.path()));
    if (change == "chmod") {
        // Write permission alone is not enough to list a folder, which needs read permission.
        QVERIFY(QFile::setPermissions(source_, QFileDevice::WriteOwner));
    } else {
        QVERIFY(QDir(source_).removeRecursively());
        if (change == "file")
            writeFile(source_, "a file now");
    }
    w.cmdExtract->click();
    // Given back before the first check, because a failed check returns at once and would leave a
    // locked folder that root_ could not clean up. When the folder was removed the call changes
    // nothing, so its result is not looked at.
    QFile::setPermissions(source_, QFileDevice::ReadOwner | QFileDevice::WriteOwner | QFileDevice::ExeOwner);

    // The failure has to be found while listing the folder, before an archive is handed to the
    // engine.
    QVERIFY(!engineCalled);
    QCOMPARE(w.List1->count(), 0);
    QCOMPARE(dialogs_->messages.size(), 1);
    // The count is 0 and there is no "failed:" part, since no archive was tried; the folder's own
    // failure stands in a second paragraph.
    QCOMPARE(dialogs_->messages[0].text,
             QStringLiteral("Operation completed with errors. Total Zip Files Processed: 0\n\n"
                            "The folder %1 cannot be read: %2")
                 .arg(source_, reason));
    QCOMPARE(dialogs_->messages[0].icon, Dialogs::Icon::Warning);
    QVERIFY(w.isShown(w.cmdGotoDir)); // the finished step all the same
}

// A question about an archive asked before it reported any progress: the
// label names that archive, not the one before it.
void TestFrmSource::labelDuringAQuestion() {
    for (const char *name : {"a.zip", "secret.zip"})
        writeFile(QDir(source_).filePath(QString::fromLatin1(name)), "scripted");
    writeFile(destPreferencePath(), encodeDestPreference(dest_).value());
    FrmSource w;
    // a.zip ends without a report or a question, and secret.zip asks before it has reported
    // anything. Nothing but the question can therefore bring the second name into the label.
    w.Zip->setEngine([](const std::string &path, const std::string &, const archive::Options &options) {
        if (QFileInfo(QString::fromStdString(path)).fileName() == QLatin1String("secret.zip") && options.password)
            options.password(archive::PasswordRequest{path, false});
        return archive::Outcome{};
    });
    QString labelAsked;
    // Read while the question is open. After the run the label would show the bare name in any
    // case and prove nothing.
    dialogs_->onPassword = [&] { labelAsked = w.lblCurrentFile->text(); };
    w.cmdOk->click();
    w.cmdExtract->click();
    // The engine passes the full path in its request; the user is shown the file name only.
    QCOMPARE(dialogs_->passwordPrompts, QStringList{"secret.zip"});
    QCOMPARE(labelAsked, QStringLiteral("Current File: secret.zip"));
}

// The second archive asks while the first is still being unpacked (the
// archives run ahead of the window): the question waits until the first
// one's line is logged, and then the label and the bar are the asked
// archive's, whether it reported progress just before asking or none yet.
void TestFrmSource::labelAndBarBelongToTheAskedArchive_data() {
    QTest::addColumn<QString>("question");
    QTest::addColumn<int>("reportedBefore"); // -1: nothing before the question
    // -1 and not 0 means no report, since a report of 0 percent would be a report all the same.
    QTest::newRow("password, nothing reported") << "password" << -1;
    QTest::newRow("password after 30%") << "password" << 30;
    QTest::newRow("file exists, nothing reported") << "existing" << -1;
    QTest::newRow("file exists after 30%") << "existing" << 30;
}

void TestFrmSource::labelAndBarBelongToTheAskedArchive() {
    QFETCH(QString, question);
    QFETCH(int, reportedBefore);
    for (const char *name : {"a.zip", "b.zip"})
        writeFile(QDir(source_).filePath(QString::fromLatin1(name)), "scripted");
    writeFile(destPreferencePath(), encodeDestPreference(dest_).value());
    FrmSource w;
    // With two archives at a time b.zip asks at once, while a.zip still sleeps through its two
    // pauses of 60 ms. With one at a time the question could not come early and the test would
    // show nothing.
    w.Zip->setArchivesInFlight(2);
    w.Zip->setEngine([&](const std::string &path, const std::string &, const archive::Options &options) {
        if (QFileInfo(QString::fromStdString(path)).fileName() == QLatin1String("a.zip")) {
            for (int percent : {10, 40}) {
                archive::Progress p;
                p.percent = percent;
                options.progress(p);
                QThread::msleep(60); // lets the window see each report
            }
            return archive::Outcome{};
        }
        // The report made just before the question also arrives early, while a.zip is still the
        // one on display, and must not move the bar before its turn.
        if (reportedBefore >= 0) {
            archive::Progress p;
            p.percent = reportedBefore;
            options.progress(p);
        }
        if (question == QLatin1String("password")) {
            options.password(archive::PasswordRequest{path, false});
        } else {
            // Only the request is scripted: no readme.txt needs to exist in the destination for
            // the question to be asked.
            archive::ExistingFile file;
            file.path = "readme.txt";
            options.existing(file);
        }
        return archive::Outcome{};
    });
    QString label;
    // Values the window cannot show, so a hook that was never called fails the checks instead of
    // passing by chance.
    int bar = -1, logged = -1;
    // One hook for both kinds of question, as the rule is the same for them. It takes all three
    // values at the moment the user would see the question.
    const auto seeAsked = [&] {
        label = w.lblCurrentFile->text();
        bar = w.prbCurrentFile->value();
        logged = w.List1->count();
    };
    dialogs_->onPassword = seeAsked;
    dialogs_->onExisting = seeAsked;
    w.cmdOk->click();
    w.cmdExtract->click();
    // Each row asks one question of one kind, so the two lists together must hold one entry.
    QCOMPARE(dialogs_->passwordPrompts.size() + dialogs_->existingPrompts.size(), 1);
    QCOMPARE(logged, 1); // a.zip's line came first
    QCOMPARE(label, QStringLiteral("Current File: b.zip"));
    // Without an earlier report the bar must stand at 0, not at the 40 that a.zip left: qMax(-1,
    // 0) is 0. This differs from an archive that neither reports nor asks, which leaves the bar
    // alone, as orderOfLogLabelAndBar() shows.
    QCOMPARE(bar, qMax(reportedBefore, 0));
    QCOMPARE(lines(w.List1), (QStringList{"Extracting: a.zip", "Extracting: b.zip"}));
}

// The label has the frame's room: a name is shortened only when it is wider
// than the label, never one that the frame would hold.
void TestFrmSource::currentFileLabelFits_data() {
    QTest::addColumn<QString>("archive");
    QTest::addColumn<bool>("whole");
    QTest::newRow("short") << "short.zip" << true;
    QTest::newRow("longer than the caption's own room") << "weekend-photos-backup.zip" << true;
    QTest::newRow("too long for the frame") << QString(40, 'w') + QStringLiteral("-backup.zip") << false;
}

// Checks both texts the label shows, the one with the prefix during the run and the bare name
// after it. Widths are measured with the label's own font, so the test does not depend on which
// font is installed.
void TestFrmSource::currentFileLabelFits() {
    QFETCH(QString, archive);
    QFETCH(bool, whole);
    writeFile(QDir(source_).filePath(archive), "scripted");
    writeFile(destPreferencePath(), encodeDestPreference(dest_).value());
    FrmSource w;
    w.show();
    QVERIFY(QTest::qWaitForWindowExposed(&w));
    w.Zip->setEngine([](const std::string &, const std::string &, const archive::Options &o) {
        o.progress(archive::Progress{"entry", 1, 2, 1, 2, 50});
        return archive::Outcome{};
    });
    QString duringRun;
    // The connection is made after the window's own, so the label already holds the text for this
    // report.
    connect(w.Zip, &ZipComponent::progress, this, [&] { duringRun = w.lblCurrentFile->text(); });
    w.cmdOk->click();
    w.cmdExtract->click();

    const QString caption = QStringLiteral("Current File: ") + archive;
    const QFontMetrics metrics = w.lblCurrentFile->fontMetrics();
    QCOMPARE(w.lblCurrentFile->width(), w.prbCurrentFile->width()); // the frame's room, as the bar has
    // The label keeps the whole name even when it draws a shortened one.
    QCOMPARE(w.lblCurrentFile->fullText(), archive);
    for (const QString &full : {caption, archive}) {
        const QString shown = full == caption ? duringRun : w.lblCurrentFile->text();
        QVERIFY(metrics.horizontalAdvance(shown) <= w.lblCurrentFile->width());
        // Also in the long row a text that happens to fit must be shown whole. Shortening is
        // allowed only where the measured width is greater than the label's.
        if (whole || metrics.horizontalAdvance(full) <= w.lblCurrentFile->width()) {
            QCOMPARE(shown, full);
        } else {
            // U+2026 is the ellipsis. The end of the name must survive, so the cut is in the
            // middle and the extension can still be read.
            QVERIFY2(shown.contains(QChar(0x2026)), qPrintable(shown));
            QVERIFY(shown.endsWith(QStringLiteral("-backup.zip")));
        }
    }
    // Guards the row itself: 2535 / 15 is 169 pixels, and with a font so small that the caption
    // fitted there, the row would no longer show that the label uses the wider room.
    if (archive.startsWith(QLatin1String("weekend")))
        QVERIFY2(metrics.horizontalAdvance(caption) > 2535 / 15, "the name would fit the caption's own room");
    // The tip appears only when the label had to leave something out.
    QCOMPARE(w.lblCurrentFile->toolTip(), whole ? QString() : archive);
}

// Stop in the File Exists question ends the run as Exit does: the archive
// asked about stops, no later one is started (one archive at a time) or
// each of those begun ahead is whole, nothing is half-written, and the
// user's file is kept. But the program goes on: the window is in its
// finished step, with the stopped archive's line in the log, a line for
// each archive done ahead whose files are all there, and the message that
// the run was stopped.
void TestFrmSource::stopInTheFileExistsQuestion_data() {
    QTest::addColumn<int>("inFlight");
    QTest::newRow("one archive at a time") << 1;
    QTest::newRow("archives run ahead") << 0;
}

// Runs three real archives, answers the one question with Stop and then checks the window, the log
// and each file in the destination. How much was finished ahead depends on timing, so the checks
// accept any number of later archives but no incomplete one.
void TestFrmSource::stopInTheFileExistsQuestion() {
    QFETCH(int, inFlight);
    // All archives unpack into the same folder and the files are looked up by bare name, so entry
    // names must not repeat between archives.
    QMap<QString, QByteArray> contents; // of every entry of the run
    const auto add = [&](const QString &archive, QList<test::ZipEntry> entries) {
        for (const test::ZipEntry &e : entries)
            contents.insert(e.name, e.data);
        QVERIFY(test::writeZip(QDir(source_).filePath(archive), entries));
    };
    // The order matters: one file is finished before the clash, and the four entries of 16 MiB
    // after it leave plenty undone when the stop comes.
    QList<test::ZipEntry> first = {{QStringLiteral("first.bin"), QByteArray(1 << 20, 'f')},
                                   {QStringLiteral("clash.txt"), "from the archive"}};
    for (int i = 0; i < 4; ++i)
        first.append({QStringLiteral("big%1.bin").arg(i), QByteArray(16 << 20, char('0' + i))});
    add(QStringLiteral("a.zip"), first);
    add(QStringLiteral("b.zip"), {{QStringLiteral("later-b.bin"), QByteArray(4 << 20, 'b')}});
    add(QStringLiteral("c.zip"), {{QStringLiteral("later-c.bin"), QByteArray(4 << 20, 'c')}});
    // Already there before the run, so unpacking clash.txt raises the question. Its content
    // differs from the archive's, which shows at the end whose file was kept.
    writeFile(QDir(dest_).filePath(QStringLiteral("clash.txt")), "the user's own");
    writeFile(destPreferencePath(), encodeDestPreference(dest_).value());
    dialogs_->existingChoices = {Dialogs::ExistingChoice::Stop};

    FrmSource w;
    w.Zip->setArchivesInFlight(inFlight);
    w.show();
    w.cmdOk->click();
    w.cmdExtract->click();

    QCOMPARE(dialogs_->existingPrompts.size(), 1);
    QVERIFY(!w.isRunning());
    QVERIFY(w.isVisible()); // the program goes on
    QCOMPARE(shownControls(w), step({"lblProgress", "List1", "frmProgress", "drvDrv2", "cmdExit", "cmdGotoDir"}));
    const QStringList log = lines(w.List1);
    QVERIFY(!log.isEmpty());
    // The stopped archive still gets its line, marked as stopped, and the file that was left alone
    // is counted as skipped.
    QCOMPARE(log.first(), QStringLiteral("Extracting: a.zip (stopped) (1 skipped: already there)"));
    // Done ahead before the stop: logged as usual, and all of it is there.
    const QMap<QString, QString> laterFile = {{QStringLiteral("Extracting: b.zip"), QStringLiteral("later-b.bin")},
                                              {QStringLiteral("Extracting: c.zip"), QStringLiteral("later-c.bin")}};
    // With one archive at a time no further line is allowed. Otherwise each line must be the plain
    // success line of b.zip or c.zip, and the file it stands for must be complete.
    for (const QString &line : log.mid(1)) {
        QVERIFY2(inFlight != 1 && laterFile.contains(line), qPrintable(line));
        QCOMPARE(readFile(QDir(dest_).filePath(laterFile.value(line))), contents.value(laterFile.value(line)));
    }
    // The stopped archive counts as processed, so the count, the number in the message and the
    // number of log lines are the same.
    QCOMPARE(w.ZipCount, QString::number(log.size()));
    QCOMPARE(dialogs_->messages.size(), 1);
    QCOMPARE(dialogs_->messages[0].text,
             QStringLiteral("Operation stopped. Total Zip Files Processed: %1").arg(log.size()));
    QCOMPARE(dialogs_->messages[0].icon, Dialogs::Icon::None);
    // The second word of the last line is the archive's name, also when a note in brackets
    // follows: "Extracting: a.zip (stopped) ..." gives "a.zip".
    QCOMPARE(w.lblCurrentFile->text(), log.last().section(QLatin1Char(' '), 1, 1));
    QCOMPARE(temporaryFiles(dest_), QStringList());
    QFile mine(QDir(dest_).filePath(QStringLiteral("clash.txt")));
    QVERIFY(mine.open(QIODevice::ReadOnly));
    QCOMPARE(mine.readAll(), QByteArray("the user's own"));
    // Hidden files are listed too, so a leftover under a dotted name would fail as a name that no
    // archive holds. clash.txt is passed over because the map has the archive's content for it,
    // while the user's content was checked above.
    for (const QFileInfo &file : QDir(dest_).entryInfoList(QDir::Files | QDir::Hidden)) {
        if (file.fileName() == QLatin1String("clash.txt"))
            continue;
        QVERIFY2(contents.contains(file.fileName()), qPrintable(file.fileName()));
        // With one archive at a time b.zip and c.zip must not have been started, so none of their
        // files may exist, not even a complete one.
        if (inFlight == 1)
            QVERIFY2(!file.fileName().startsWith(QLatin1String("later-")),
                     qPrintable(file.fileName() + QStringLiteral(" of a later archive")));
        QFile f(file.filePath());
        QVERIFY(f.open(QIODevice::ReadOnly));
        QVERIFY2(f.readAll() == contents.value(file.fileName()), qPrintable(file.fileName() + " is not whole"));
    }
}

// Launch Explorer where no file manager can be started: the message, then
// the finished step with its log, not the program's end.
void TestFrmSource::launchExplorerThatCannotStart() {
    // An empty folder used as the only place to look, for programs and for desktop entries alike,
    // so that no file manager can be found on a machine that has one.
    QTemporaryDir nowhere;
    const QByteArray path = qgetenv("PATH"), dataDirs = qgetenv("XDG_DATA_DIRS"), dataHome = qgetenv("XDG_DATA_HOME");
    // The environment belongs to the whole process. The guard puts it back on every way out, a
    // failed check included, so later tests do not run with the empty search path.
    const auto restore = qScopeGuard([&] {
        qputenv("PATH", path);
        qputenv("XDG_DATA_DIRS", dataDirs);
        qputenv("XDG_DATA_HOME", dataHome);
    });
    qputenv("PATH", QFile::encodeName(nowhere.path()));
    qputenv("XDG_DATA_DIRS", QFile::encodeName(nowhere.path()));
    qputenv("XDG_DATA_HOME", QFile::encodeName(nowhere.path()));
    writeFile(QDir(source_).filePath(QStringLiteral("a.zip")), "scripted");
    writeFile(destPreferencePath(), encodeDestPreference(dest_).value());
    FrmSource w;
    w.Zip->setEngine(
        [](const std::string &, const std::string &, const archive::Options &) { return archive::Outcome{}; });
    w.show();
    w.cmdOk->click();
    w.cmdExtract->click();
    QTRY_COMPARE(dialogs_->messages.size(), 1);
    QCOMPARE(w.List1->count(), 1);
    // The first message was the run's completion; this click must add the second and leave the
    // window, its step and its log as they were.
    w.cmdGotoDir->click();
    QCOMPARE(dialogs_->messages.size(), 2);
    QCOMPARE(dialogs_->messages[1].text, QStringLiteral("No file manager was found on this system."));
    QVERIFY(w.isVisible());
    QCOMPARE(w.List1->count(), 1);
    QVERIFY(w.isShown(w.cmdGotoDir));
}

// A reason longer than the log is wide: the log scrolls sideways, the
// line's tooltip holds it whole, and it can be copied.
void TestFrmSource::longReasonsCanBeRead() {
    // The 200 letters at the end make the line far wider than the list, whose width is checked
    // below as 337 pixels.
    const std::string reason = "not enough space: needs 12.4 GB, 3.1 GB free on the destination's file system "
                               "("
        + std::string(200, 'x') + ")";
    writeFile(QDir(source_).filePath("big.zip"), "scripted");
    writeFile(QDir(source_).filePath("small.zip"), "scripted");
    writeFile(destPreferencePath(), encodeDestPreference(dest_).value());
    FrmSource w;
    w.show();
    QVERIFY(QTest::qWaitForWindowExposed(&w));
    // Only the archive whose path ends in big.zip fails, with the long reason; small.zip succeeds
    // and gives the second line that the copy checks need.
    w.Zip->setEngine([&](const std::string &path, const std::string &, const archive::Options &) {
        archive::Outcome o;
        if (QString::fromStdString(path).endsWith("big.zip")) {
            o.ok = false;
            o.kind = archive::FailureKind::CannotWrite;
            o.reason = reason;
        }
        return o;
    });
    w.cmdOk->click();
    w.cmdExtract->click();
    QCOMPARE(w.List1->count(), 2);
    const QString line = QStringLiteral("Extracting: big.zip (failed: %1)").arg(QString::fromStdString(reason));
    QCOMPARE(w.List1->item(0)->text(), line);
    QCOMPARE(w.List1->item(0)->toolTip(), line);
    QCOMPARE(w.List1->size(), QSize(337, 121)); // the window keeps its layout
    // Waited for, since the list may work out its scroll range only when events are next handled.
    QTRY_VERIFY(w.List1->horizontalScrollBar()->maximum() > 0);
    // Scrolled to its end, the line's end is in view.
    w.List1->horizontalScrollBar()->setValue(w.List1->horizontalScrollBar()->maximum());
    const QRect row = w.List1->visualItemRect(w.List1->item(0));
    // Two things together show that the line can be read to its end: scrolled fully, the row ends
    // within the viewport, give or take 2 pixels, and the row is at least as wide as its text, so
    // nothing is cut off inside it.
    QVERIFY2(row.right() <= w.List1->viewport()->width() + 2
                 && row.width() >= w.List1->fontMetrics().horizontalAdvance(line),
             qPrintable(QStringLiteral("row %1..%2, viewport %3")
                            .arg(row.left())
                            .arg(row.right())
                            .arg(w.List1->viewport()->width())));

    // Emptied first, so that text left from before cannot be taken for the copy.
    QApplication::clipboard()->clear();
    w.List1->setFocus();
    // Making the row current also selects it, so the key copies this one line.
    w.List1->setCurrentRow(0);
    QTest::keyClick(w.List1, Qt::Key_C, Qt::ControlModifier);
    QCOMPARE(QApplication::clipboard()->text(), line);
    w.List1->selectAll();
    QTest::keyClick(w.List1, Qt::Key_C, Qt::ControlModifier);
    // Several lines are joined by a line break, with none after the last.
    QCOMPARE(QApplication::clipboard()->text(), line + QStringLiteral("\nExtracting: small.zip"));
    QApplication::clipboard()->clear();
    // With no selection left, Copy All below has to take the lines from the list itself.
    w.List1->clearSelection();
    QStringList menu;
    for (QAction *a : w.List1->actions())
        menu << a->text().remove(QLatin1Char('&'));
    // The access key marks are taken out before comparing. The order is checked as well, since the
    // next step picks Copy All by its index.
    QCOMPARE(menu, (QStringList{"Copy", "Copy All"}));
    w.List1->actions().at(1)->trigger();
    QCOMPARE(QApplication::clipboard()->text(), line + QStringLiteral("\nExtracting: small.zip"));

    // A long archive name in the label: shortened in the middle, whole in its tip.
    const QString longName = QString(60, 'n') + QStringLiteral("-end.zip");
    // The second window reads the same source folder, so the first run's archives must go for the
    // long name to be the only one.
    QVERIFY(QFile::remove(QDir(source_).filePath("big.zip")) && QFile::remove(QDir(source_).filePath("small.zip")));
    writeFile(QDir(source_).filePath(longName), "scripted");
    FrmSource w2;
    w2.show();
    w2.Zip->setEngine([&](const std::string &, const std::string &, const archive::Options &o) {
        o.progress(archive::Progress{"entry", 1, 2, 1, 2, 50});
        return archive::Outcome{};
    });
    w2.cmdOk->click();
    w2.cmdExtract->click();
    QCOMPARE(w2.lblCurrentFile->toolTip(), longName);
    // Start, ellipsis and end are checked separately, since how many letters fit between them
    // depends on the font.
    QVERIFY(w2.lblCurrentFile->text().startsWith(QStringLiteral("nnn")));
    QVERIFY(w2.lblCurrentFile->text().endsWith(QStringLiteral("-end.zip")));
    QVERIFY(w2.lblCurrentFile->text().contains(QChar(0x2026)));
    QVERIFY(w2.lblCurrentFile->fontMetrics().horizontalAdvance(w2.lblCurrentFile->text())
            <= w2.lblCurrentFile->width());
}

void TestFrmSource::newDir_data() {
    QTest::addColumn<QList<std::optional<QString>>>("answers");
    QTest::addColumn<QString>("destAfter"); // relative to the destination folder
    QTest::addColumn<QString>("told");      // part of the message, empty for none

    using Answers = QList<std::optional<QString>>;
    // The first folder becomes the destination, so the second name is taken relative to it and
    // lands in a/b, not beside a.
    QTest::newRow("two in a row: b inside a") << Answers{QStringLiteral("a"), QStringLiteral("b")} << "a/b"
                                              << "";
    // Blanks are part of a valid name and must not be trimmed at either end.
    QTest::newRow("blanks kept as entered") << Answers{QStringLiteral(" x y ")} << " x y "
                                            << "";
    // No answer means the question was cancelled; the next row is a confirmed but empty name. Both
    // leave the destination alone without a message.
    QTest::newRow("cancel") << Answers{std::nullopt} << ""
                            << "";
    QTest::newRow("empty name") << Answers{QString()} << ""
                                << "";
    QTest::newRow("existing name") << Answers{QStringLiteral("taken")} << ""
                                   << "exists already";
    // Only one level is made at a time: missing/child is refused with a message instead of making
    // both folders.
    QTest::newRow("below a missing folder") << Answers{QStringLiteral("missing/child")} << ""
                                            << "does not exist";
    // 300 letters are more than the 255 bytes that the usual Linux file systems allow for one
    // name.
    QTest::newRow("name too long") << Answers{QString(300, QLatin1Char('n'))} << ""
                                   << "too long";
}

// Answers the prompt once for each click and checks that the destination moves only when a folder
// was made. A refused name must leave the old destination in place, with the reason told once.
void TestFrmSource::newDir() {
    QFETCH(QList<std::optional<QString>>, answers);
    QFETCH(QString, destAfter);
    QFETCH(QString, told);
    // Made for every row, though only the row with the existing name runs into it.
    QVERIFY(QDir(dest_).mkdir(QStringLiteral("taken")));
    writeFile(destPreferencePath(), encodeDestPreference(dest_).value());

    FrmSource w;
    w.cmdOk->click();
    dialogs_->answers = answers;
    for (int i = 0; i < answers.size(); ++i)
        w.cmdMakeNew->click();

    // An empty destAfter means the destination has not moved.
    const QString expected = destAfter.isEmpty() ? dest_ : dest_ + QLatin1Char('/') + destAfter;
    QCOMPARE(w.DestPath, expected);
    QCOMPARE(w.dirDir2->path(), expected);
    QVERIFY(QFileInfo(expected).isDir());
    // The fake joins the prompt's text and its title with a bar, so one comparison covers both.
    QCOMPARE(dialogs_->prompts.first(), QStringLiteral("Enter the name of the new directory:|Make a New Directory"));
    if (told.isEmpty()) {
        QCOMPARE(dialogs_->messages.size(), 0);
    } else {
        QCOMPARE(dialogs_->messages.size(), 1);
        QVERIFY2(dialogs_->messages[0].text.contains(told), qPrintable(dialogs_->messages[0].text));
    }
    // Still the destination step.
    QCOMPARE(shownControls(w), step({"lblDest", "dirDir2", "drvDrv2", "cmdMakeNew", "cmdExtract"}));
}

// At a root folder the joined path holds "//": the folder is made in the root.
void TestFrmSource::newDirAtTheRoot() {
    if (geteuid() != 0)
        QSKIP("making a folder in / needs root");
    // The process number keeps the name apart from that of another test run on the same machine.
    const QString name = QStringLiteral("quarrix-test-%1").arg(QCoreApplication::applicationPid());
    FrmSource w;
    w.cmdOk->click();
    QVERIFY(w.dirDir2->setPath(QStringLiteral("/")));
    QCOMPARE(w.DestPath, QStringLiteral("/"));
    dialogs_->answers = {name};
    w.cmdMakeNew->click();
    // The result is noted and the folder removed before the first check, because a failed check
    // returns at once and would leave the folder in the root.
    const bool made = QFileInfo(QLatin1Char('/') + name).isDir();
    QDir(QStringLiteral("/")).rmdir(name);
    QVERIFY(made);
    // The new destination has a single slash, whatever the path looked like when it was joined.
    QCOMPARE(w.DestPath, QLatin1Char('/') + name);
    QCOMPARE(dialogs_->messages.size(), 0);
}

// "About Quarrix" does exactly what "&NFO" does: one credits window.
void TestFrmSource::aboutIsTheSameAsNfo() {
    FrmSource w;
    w.cmdNfo->click();
    FrmNfo *nfo = FrmNfo::instance();
    QVERIFY(nfo && nfo->isVisible());
    w.mnuAbout->trigger();
    // The same object must answer the second command. The loop over the top-level windows then
    // makes sure that no second one was made beside it.
    QCOMPARE(FrmNfo::instance(), nfo);
    int creditWindows = 0;
    for (QWidget *top : QApplication::topLevelWidgets())
        creditWindows += qobject_cast<FrmNfo *>(top) ? 1 : 0;
    QCOMPARE(creditWindows, 1);
    nfo->close();
    // Carries out pending deletions at once. No event loop runs between the two lines, so the
    // closed window could otherwise still be there when About is chosen again.
    QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    w.mnuAbout->trigger();
    QVERIFY(FrmNfo::instance()); // a fresh one after Close
    // Closed and deleted here as well, so that no credits window is left for the tests that
    // follow.
    FrmNfo::instance()->close();
    QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
}

// File > Keep macOS Metadata Files: off at first, so Finder's extras are
// left out and the log line counts them; turned on, they are written, and
// the next window starts with it on.
void TestFrmSource::keepMacFilesIsRemembered() {
    const QString key = QStringLiteral("run/keepMacosMetadataFiles");
    // Makes a new settings object for each use. It is destroyed at the end of the statement, which
    // writes a pending change, so each call sees what the window has stored.
    const auto settings = [] {
        return std::make_unique<QSettings>(QSettings::IniFormat, QSettings::UserScope, QStringLiteral("quarrix"),
                                           QStringLiteral("quarrix"));
    };
    // Removed before the first window is built, as the test starts from the default, and again by
    // the guard on every way out, so the choice does not reach other tests.
    settings()->remove(key);
    const auto forget = qScopeGuard([&] { settings()->remove(key); });
    const QByteArray appleDouble =
        QByteArray::fromHex("0005160700020000") + QByteArray("Mac OS X        ") + QByteArray(64, '\0');
    // One real file and two that count as metadata, which is where the 2 in the log line comes
    // from.
    QVERIFY(test::writeZip(QDir(source_).filePath(QStringLiteral("photos.zip")),
                           {{QStringLiteral("photos/a.jpg"), "jpeg"},
                            {QStringLiteral("photos/.DS_Store"), QByteArray(32, '\1')},
                            {QStringLiteral("__MACOSX/photos/._a.jpg"), appleDouble}}));
    writeFile(destPreferencePath(), encodeDestPreference(dest_).value());
    const QString metadata = QDir(dest_).filePath(QStringLiteral("__MACOSX/photos/._a.jpg"));
    {
        // This window has its own block, so it is gone before the second one is built. The second
        // can then know the choice only from the settings.
        FrmSource w;
        QVERIFY(w.mnuFile->actions().contains(w.mnuKeepMacFiles));
        QVERIFY(w.mnuKeepMacFiles->isCheckable());
        QVERIFY(!w.mnuKeepMacFiles->isChecked());
        w.cmdOk->click();
        w.cmdExtract->click();
        QCOMPARE(lines(w.List1), QStringList{"Extracting: photos.zip (2 macOS metadata files left out)"});
        QCOMPARE(w.List1->item(0)->toolTip(),
                 w.List1->item(0)->text()
                     + "\nphotos/.DS_Store: left out, macOS metadata"
                       "\n__MACOSX/photos/._a.jpg: left out, macOS metadata");
        QCOMPARE(dialogs_->messages.value(0).text,
                 QStringLiteral("Operation completed successfully. Total Zip Files Processed: 1"));
        QVERIFY(QFile::exists(QDir(dest_).filePath(QStringLiteral("photos/a.jpg"))));
        // Neither the two files nor the folder that would hold only metadata may be made.
        QVERIFY(!QFile::exists(QDir(dest_).filePath(QStringLiteral("photos/.DS_Store"))));
        QVERIFY(!QFile::exists(QDir(dest_).filePath(QStringLiteral("__MACOSX"))));
        // Turned on after the run, so the first run is entirely under the default and the second
        // entirely under the new choice.
        w.mnuKeepMacFiles->trigger();
    }
    QVERIFY(settings()->value(key).toBool());
    FrmSource w;
    QVERIFY(w.mnuKeepMacFiles->isChecked());
    w.cmdOk->click();
    w.cmdExtract->click();
    QCOMPARE(lines(w.List1), QStringList{"Extracting: photos.zip"});
    // Kept metadata is written byte for byte, at the path it has in the archive.
    QCOMPARE(readFile(metadata), appleDouble);
    QVERIFY(QFile::exists(QDir(dest_).filePath(QStringLiteral("photos/.DS_Store"))));
}

// Each password given with "Use this password for the other archives" is
// kept and tried in turn: the second archive's is asked once, and a third
// archive of the first one's password opens without asking.
void TestFrmSource::passwordsKeptForTheRun() {
    // The first and third archive share a password and the second has another, so the third opens
    // only if the first password is still remembered after the second was added.
    const QList<std::pair<QString, QByteArray>> archives = {{QStringLiteral("a.zip"), "first-secret"},
                                                            {QStringLiteral("b.zip"), "second-secret"},
                                                            {QStringLiteral("c.zip"), "first-secret"}};
    for (const auto &[name, password] : archives)
        QVERIFY(
            test::writeZip(QDir(source_).filePath(name),
                           {{QStringLiteral("from-") + name + QStringLiteral(".txt"), name.toUtf8(), true, password}}));
    writeFile(destPreferencePath(), encodeDestPreference(dest_).value());
    // Two answers for three archives, both marked to be kept for the others.
    dialogs_->passwords = {Dialogs::PasswordAnswer{QStringLiteral("first-secret"), true},
                           Dialogs::PasswordAnswer{QStringLiteral("second-secret"), true}};
    FrmSource w;
    w.cmdOk->click();
    w.cmdExtract->click();
    // b.zip is asked about because the kept password does not open it; c.zip is missing from the
    // list because one of the kept ones does.
    QCOMPARE(dialogs_->passwordPrompts, (QStringList{"a.zip", "b.zip"}));
    QCOMPARE(lines(w.List1), (QStringList{"Extracting: a.zip", "Extracting: b.zip", "Extracting: c.zip"}));
    // The content is compared too, since a file that merely exists would not prove that the right
    // password was used.
    for (const auto &[name, password] : archives)
        QCOMPARE(readFile(QDir(dest_).filePath(QStringLiteral("from-") + name + QStringLiteral(".txt"))),
                 name.toUtf8());
    QCOMPARE(dialogs_->messages.value(0).text,
             QStringLiteral("Operation completed successfully. Total Zip Files Processed: 3"));
}

// Supplies main() with a QApplication, which the widgets need. The test defined below it runs like
// the others, because the class declaration lists its slot.
QTEST_MAIN(TestFrmSource)
// File > Unpack Archives Inside Archives: kept for the next start, and the
// run unpacks the archive inside, its log line counting it.
void TestFrmSource::archivesInsideArchives() {
    // Sets a known start instead of relying on what an earlier run stored; the guard puts it back
    // on every way out.
    storeNestedChoice(false);
    const auto reset = qScopeGuard([] { storeNestedChoice(false); });
    // Built in root_ and not in the source folder, where the run would find it as an archive of
    // its own and log a second line.
    const QString innerPath = root_.filePath(QStringLiteral("bundle.zip"));
    QVERIFY(test::writeZip(innerPath, {{QStringLiteral("a.txt"), "a"}}));
    QFile inner(innerPath);
    QVERIFY(inner.open(QIODevice::ReadOnly));
    // The inner archive goes in as the bytes of an ordinary entry, beside a plain file that makes
    // the outer one more than a wrapper.
    QVERIFY(test::writeZip(
        QDir(source_).filePath(QStringLiteral("outer.zip")),
        {{QStringLiteral("docs/bundle.zip"), inner.readAll(), false}, {QStringLiteral("top.txt"), "top"}}));
    writeFile(destPreferencePath(), encodeDestPreference(dest_).value());
    {
        FrmSource w;
        QVERIFY(w.mnuNested->isCheckable());
        QVERIFY(!w.mnuNested->isChecked());
        w.mnuNested->trigger();
        // The choice is stored as soon as it is made, while the window is still open, not when it
        // closes.
        QVERIFY(loadNestedChoice());
    }
    FrmSource w;
    QVERIFY(w.mnuNested->isChecked());
    w.cmdOk->click();
    w.cmdExtract->click();
    // The inner archive gets no line of its own; it is counted in the line of the archive that
    // holds it.
    QCOMPARE(lines(w.List1), QStringList{QStringLiteral("Extracting: outer.zip (1 inner archive unpacked)")});
    // An inner archive is unpacked into a folder with its name less the extension: docs/bundle.zip
    // becomes docs/bundle/, with a.txt inside.
    QFile unpacked(QDir(dest_).filePath(QStringLiteral("docs/bundle/a.txt")));
    QVERIFY(unpacked.open(QIODevice::ReadOnly));
    QCOMPARE(unpacked.readAll(), QByteArray("a"));
    // The folder takes the place of the inner archive, so the ZIP itself must not be left beside
    // it.
    QVERIFY(!QFile::exists(QDir(dest_).filePath(QStringLiteral("docs/bundle.zip"))));
}

#include "tst_frmsource.moc"
