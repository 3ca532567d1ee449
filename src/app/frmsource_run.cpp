// The batch run: Ok opens the destination step, Extract unpacks every *.zip
// of the source folder, the finish reports the count, Launch Explorer leaves.
#include "app/frmsource.h"

#include "platform/dialogs/dialogs.h"
#include "platform/widgets/dirlistbox.h"
#include "platform/widgets/drivelistbox.h"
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
#include <QStringList>
#include <QTimer>

namespace quarrix {

// Off unless asked for: QT_LOGGING_RULES="quarrix.run.info=true" prints how
// long a run took, from the Extract click to the completion message.
Q_LOGGING_CATEGORY(lcRun, "quarrix.run", QtWarningMsg)

void FrmSource::cmdOk_Click() {
    if (m_running)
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
    const std::optional<QString> stored = loadDestPreference(destPreferencePath());
    DestPath = stored ? *stored : dirDir2->path();
}

// Opens the destination list at a folder. One that is gone (a stored default
// removed since) is told, and the list stays at its folder, which DestPath
// then names.
void FrmSource::openDestination(const QString &folder) {
    if (!folder.isEmpty() && !dirDir2->setPath(folder)) {
        Dialogs::instance().message(
            this,
            QStringLiteral("The destination folder %1 cannot be opened: it no longer exists or its drive is "
                           "not ready.\nPlease pick another folder.")
                .arg(folder),
            QStringLiteral("Quarrix"), Dialogs::Icon::Warning);
    }
    DestPath = dirDir2->path();
}

void FrmSource::cmdExtract_Click() {
    if (m_running)
        return; // a second Extract while the archives are being unpacked
    m_running = true;
    m_runClock.start();
    FrmPref::unload();
    // Archive names are resolved against the current directory: a source
    // folder that cannot be made current is not listed at all.
    QString why;
    if (!makeCurrentDirectory(SourcePath, &why))
        m_runError = QStringLiteral("The folder %1 cannot be read: %2").arg(SourcePath, why);
    RunStarted = 0;
    hideControl(dirDir2);
    showControl(List1);

    for (;;) {
        GetZips();
        if (CurrentZip.isEmpty() || m_endRequested)
            break;
        Extract();
    }
    m_running = false;
    if (m_endRequested)
        endProgram();
}

void FrmSource::GetZips() {
    if (RunStarted == 0) {
        // Joined as a folder path and a name: at the root this gives "//",
        // which the file system reads as one separator.
        if (m_runError.isEmpty()) {
            CurrentZip = m_listing.first(SourcePath + QLatin1String("/*.zip"));
            if (!m_listing.error().isEmpty())
                m_runError = QStringLiteral("The folder %1 cannot be read: %2").arg(SourcePath, m_listing.error());
        }
        RunStarted = 1;
    } else {
        CurrentZip = m_listing.next();
    }
    if (CurrentZip.isEmpty() && !m_endRequested)
        finishRun();
}

void FrmSource::Extract() {
    showControl(cmdExit);
    hideControl(cmdMakeNew);
    hideControl(lblDest);
    showControl(lblProgress);
    hideControl(dirDir2);
    showControl(List1);
    showControl(frmProgress);
    Zip->setDestinationFolder(DestPath);
    Zip->setArchiveName(CurrentZip);
    Zip->extract(0);
    if (m_endRequested)
        return; // cancelled on the way out: nothing to log
    Zip1_Extracting();
    setCurrentFileCaption(CurrentZip);
}

void FrmSource::Zip1_Extracting() {
    QString line = QLatin1String("Extracting: ") + CurrentZip;
    const ZipOutcome &outcome = Zip->lastOutcome();
    if (!outcome.ok) {
        line += QLatin1String(" (failed: ") + outcome.reason + QLatin1Char(')');
        ++m_failedArchives;
    }
    // Entries the destination could not hold under their own names (letter-case
    // twins on a folder that ignores case) are kept under another; the user
    // must be able to find them. The line names the first, its tip all.
    QStringList tip;
    if (!outcome.renamed.isEmpty()) {
        const auto asText = [](const ZipRenamed &r) { return r.name + QLatin1String(" as ") + r.storedAs; };
        const QString first = asText(outcome.renamed.front());
        line += outcome.renamed.size() == 1
                    ? QLatin1String(" (renamed: ") + first + QLatin1Char(')')
                    : QStringLiteral(" (%1 renamed: %2, ...)").arg(outcome.renamed.size()).arg(first);
        for (const ZipRenamed &r : outcome.renamed)
            tip << asText(r) + QLatin1String(": ") + r.reason;
    }
    List1->appendLine(line, tip.join(QLatin1Char('\n')));
    scrollLogToBottomSoon();
}

// Scrolling lays the whole log out again, so it is done once per pass of the
// event loop, just before the log is painted, not once per line.
void FrmSource::scrollLogToBottomSoon() {
    if (m_logScrollPending)
        return;
    m_logScrollPending = true;
    QTimer::singleShot(0, this, [this] {
        m_logScrollPending = false;
        List1->scrollToBottom();
    });
}

void FrmSource::Zip_Progress(const QString &, qint64, qint64, qint64, qint64, int percent) {
    prbCurrentFile->setValue(percent);
    setCurrentFileCaption(QLatin1String("Current File: ") + CurrentZip);
}

// A long name is shortened in the middle, so that its start and its end
// show; the tooltip has it whole.
void FrmSource::setCurrentFileCaption(const QString &text) {
    lblCurrentFile->setText(lblCurrentFile->fontMetrics().elidedText(text, Qt::ElideMiddle, lblCurrentFile->width()));
    lblCurrentFile->setToolTip(text);
}

void FrmSource::finishRun() {
    hideControl(cmdExtract);
    hideControl(cmdMakeNew);
    hideControl(cmdOk);
    ZipCount = QString::number(List1->count());
    if (lcRun().isInfoEnabled()) {
        // Runs once the message box's own loop has started, that is once it is shown.
        QTimer::singleShot(0, this, [this] {
            qCInfo(lcRun, "%s archives: Extract to completion message %.3f s", qPrintable(ZipCount),
                   double(m_runClock.nsecsElapsed()) / 1e9);
        });
    }
    if (m_failedArchives == 0 && m_runError.isEmpty()) {
        Dialogs::instance().message(
            this, QLatin1String("Operation completed successfully. Total Zip Files Processed: ") + ZipCount,
            QStringLiteral("Complete"));
    } else {
        QString text = QLatin1String("Operation completed with errors. Total Zip Files Processed: ") + ZipCount;
        if (m_failedArchives > 0)
            text += QLatin1String(", failed: ") + QString::number(m_failedArchives);
        if (!m_runError.isEmpty())
            text += QLatin1String("\n\n") + m_runError;
        Dialogs::instance().message(this, text, QStringLiteral("Complete"), Dialogs::Icon::Warning);
    }
    m_fileBrowser = findFileBrowser();
    if (m_fileBrowser.found())
        cmdGotoDir->setToolTip(QStringLiteral("End the program and launch %1.").arg(m_fileBrowser.name));
    showControl(cmdGotoDir);
}

void FrmSource::cmdGotoDir_Click() {
    if (!startFileBrowser(m_fileBrowser)) {
        Dialogs::instance().message(this,
                                    m_fileBrowser.found()
                                        ? QStringLiteral("The file manager %1 could not be started.").arg(m_fileBrowser.program)
                                        : QStringLiteral("No file manager was found on this system."),
                                    QStringLiteral("Quarrix"), Dialogs::Icon::Warning);
    }
    endProgram();
}

} // namespace quarrix
