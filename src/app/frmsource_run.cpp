// The run in the window: Ok opens the destination step, Extract drives the
// batch run (BatchRun) and shows what it says, the finish reports the count,
// Launch Explorer leaves.
#include "app/frmsource.h"

#include "app/batchrun.h"
#include "platform/dialogs/dialogs.h"
#include "platform/widgets/dirlistbox.h"
#include "platform/widgets/drivelistbox.h"
#include "platform/widgets/elidedlabel.h"
#include "platform/widgets/loglist.h"
#include "prefs/destpreference.h"
#include "prefs/frmpref.h"

#include <QDir>
#include <QGroupBox>
#include <QLabel>
#include <QListWidget>
#include <QLoggingCategory>
#include <QProgressBar>
#include <QPushButton>
#include <QTimer>

namespace quarrix {

// Off unless asked for: QT_LOGGING_RULES="quarrix.run.info=true" prints how
// long a run took, from the Extract click to the completion message.
Q_LOGGING_CATEGORY(lcRun, "quarrix.run", QtWarningMsg)

void FrmSource::cmdOk_Click() {
    if (running_)
        return;
    Check_DestPreference();
    if (SourcePath.isEmpty())
        SourcePath = QDir::currentPath();
    hideControl(cmdOk);
    hideControl(dirDir);
    hideControl(drvDrive);
    hideControl(lblSource);
    showControl(lblDest);
    showControl(dirDir2);
    showControl(drvDrv2);
    openDestination(DestPath);
    hideControl(cmdExit);
    showControl(cmdMakeNew);
    // The list the user picks from next; hiding the source list would
    // otherwise pass the focus on to whatever control comes next.
    dirDir2->setFocus();
}

void FrmSource::Check_DestPreference() {
    const std::optional<QString> stored = loadDestPreference(destPreferenceFolders());
    DestPath = stored ? *stored : dirDir2->path();
}

// Opens the destination list at a folder. One that is gone (a stored default
// removed since) is told, and the list stays at its folder, which DestPath
// then names.
void FrmSource::openDestination(const QString &folder) {
    if (!folder.isEmpty() && !dirDir2->setPath(folder)) {
        Dialogs::instance().message(
            this,
            tr("The destination folder %1 cannot be opened: it no longer exists or its drive is "
               "not ready.\nPlease pick another folder.")
                .arg(folder),
            QStringLiteral("Quarrix"), Dialogs::Icon::Warning);
    }
    DestPath = dirDir2->path();
}

void FrmSource::cmdExtract_Click() {
    if (running_)
        return; // a second Extract while the archives are being unpacked
    running_ = true;
    runClock_.start();
    FrmPref::unload();
    // Archive names are resolved against the current directory: a source
    // folder that cannot be made current is not listed at all.
    QString why;
    const bool readable = makeCurrentDirectory(SourcePath, &why);
    batchRun_->start(SourcePath, DestPath, readable ? QString() : why);
    hideControl(dirDir2);
    showControl(List1);

    for (;;) {
        GetZips();
        if (batchRun_->isCancelled())
            break;
        if (CurrentZip.isEmpty()) {
            finishRun();
            break;
        }
        Extract();
    }
    running_ = false;
    if (batchRun_->isCancelled())
        endProgram();
}

void FrmSource::GetZips() { CurrentZip = batchRun_->nextArchive(); }

void FrmSource::Extract() {
    showControl(cmdExit);
    hideControl(cmdMakeNew);
    hideControl(lblDest);
    showControl(lblProgress);
    hideControl(dirDir2);
    showControl(List1);
    showControl(frmProgress);
    // The label is this archive's from its start: a question about it (its
    // password, a file that is there) may come before any progress does.
    // After Stop the archives left are only looked at for those done ahead.
    if (!batchRun_->isStopped())
        setCurrentFileCaption(tr("Current File: %1").arg(CurrentZip));
    if (!batchRun_->extractCurrent())
        return; // cancelled on the way out, or not done before Stop: nothing to log
    Zip1_Extracting();
    setCurrentFileCaption(CurrentZip);
}

void FrmSource::Zip1_Extracting() {
    const BatchRun::LogLine &line = batchRun_->lastLine();
    List1->appendLine(line.text, line.details);
    scrollLogToBottomSoon();
}

// Scrolling lays the whole log out again, so it is done once per pass of the
// event loop, just before the log is painted, not once per line.
void FrmSource::scrollLogToBottomSoon() {
    if (logScrollPending_)
        return;
    logScrollPending_ = true;
    QTimer::singleShot(0, this, [this] {
        logScrollPending_ = false;
        List1->scrollToBottom();
    });
}

void FrmSource::Zip_Progress(const QString &, qint64, qint64, qint64, qint64, int percent) {
    if (batchRun_->isStopped())
        return; // the bar stays where the stopped archive left it
    prbCurrentFile->setValue(percent);
    setCurrentFileCaption(tr("Current File: %1").arg(CurrentZip));
}

// A question about the archive (its password, a file that is there) is
// about to be shown: the label and the bar beside it are that archive's,
// also when it has reported no progress yet and the bar still had the
// value of the one before.
void FrmSource::Zip_AboutToAsk(int archivePercent) {
    prbCurrentFile->setValue(archivePercent);
    setCurrentFileCaption(tr("Current File: %1").arg(CurrentZip));
}

// A name too long for the label is shortened in the middle, so that its
// start and its end show; the tooltip then has it whole.
void FrmSource::setCurrentFileCaption(const QString &text) { lblCurrentFile->setFullText(text); }

void FrmSource::finishRun() {
    hideControl(cmdExtract);
    hideControl(cmdMakeNew);
    hideControl(cmdOk);
    ZipCount = QString::number(batchRun_->archives());
    if (lcRun().isInfoEnabled()) {
        // Runs once the message box's own loop has started, that is once it is shown.
        QTimer::singleShot(0, this, [this] {
            qCInfo(lcRun, "%s archives: Extract to completion message %.3f s", qPrintable(ZipCount),
                   double(runClock_.nsecsElapsed()) / 1e9);
        });
    }
    Dialogs::instance().message(this, batchRun_->completionMessage(), tr("Complete"),
                                batchRun_->succeeded() ? Dialogs::Icon::None : Dialogs::Icon::Warning);
    fileBrowser_ = findFileBrowser();
    if (fileBrowser_.found())
        cmdGotoDir->setToolTip(tr("End the program and launch %1.").arg(fileBrowser_.name));
    showControl(cmdGotoDir);
}

void FrmSource::cmdGotoDir_Click() {
    // Only a browser that started takes over: otherwise the log is the
    // user's only record of the run, and the window stays with it.
    if (!startFileBrowser(fileBrowser_)) {
        Dialogs::instance().message(this,
                                    fileBrowser_.found()
                                        ? tr("The file manager %1 could not be started.").arg(fileBrowser_.program)
                                        : tr("No file manager was found on this system."),
                                    QStringLiteral("Quarrix"), Dialogs::Icon::Warning);
        return;
    }
    endProgram();
}

} // namespace quarrix
