// One batch run: every *.zip of a source folder (and the first part,
// *.z01, of a split archive whose *.zip is missing), in name order, extracted
// one after the other by the Zip component into a destination folder. It
// keeps the counts and words what the user is told: a log line per archive
// and the completion message. The window only shows them.
#pragma once

#include "platform/files/filelisting.h"

#include <QObject>
#include <QString>
#include <QStringList>

namespace quarrix {

class ZipComponent;
struct ZipOutcome;

class BatchRun : public QObject {
    Q_OBJECT
public:
    explicit BatchRun(ZipComponent *zip, QObject *parent = nullptr);

    struct LogLine {
        QString text;
        QString details; // one line per renamed or skipped entry, for the line's tooltip
    };

    // Starts a run. unreadable is why the source folder could not be made
    // current; the run then takes no archive and fails with that reason.
    void start(const QString &sourceFolder, const QString &destFolder, const QString &unreadable = {});

    // The next archive's bare name, resolved against the current directory;
    // empty at the end or once the run is cancelled.
    QString nextArchive();
    const QString &currentArchive() const { return current_; }

    // Extracts the current archive and words its log line. False when the
    // run was cancelled meanwhile: that archive is neither logged nor counted.
    // After Stop the run takes the rest of the archives only to tell those
    // done ahead; false for each of the others (nothing of them to tell).
    bool extractCurrent();
    const LogLine &lastLine() const { return lastLine_; }

    // Stops the archive being extracted soon, and the run with it.
    void cancel();
    bool isCancelled() const { return cancelled_; }
    // The user answered Stop in a question: the run ends as by cancel(), but
    // the archive asked about is logged (as stopped) and counted, and the
    // run has its completion message.
    bool isStopped() const { return stopped_; }

    int archives() const { return archives_; } // extracted, whether they failed or not
    int failed() const { return failed_; }
    // Why the source folder could not be read; empty when it could.
    const QString &error() const { return error_; }
    bool succeeded() const { return failed_ == 0 && error_.isEmpty(); }
    QString completionMessage() const;

private:
    LogLine logLine(const QString &archive, const ZipOutcome &outcome);
    static void addInnerArchives(LogLine &line, QStringList &details, const ZipOutcome &outcome);
    void setUnreadable(const QString &why);

    QStringList firstSegmentsAlone(const QStringList &archives) const;

    ZipComponent *zip_;
    QStringList names_; // the run's archives, in name order
    qsizetype next_ = 0;
    QString source_;
    QString destination_;
    bool listed_ = false;
    bool cancelled_ = false;
    bool stopped_ = false;
    QString current_;
    LogLine lastLine_;
    bool driveKindSaid_ = false; // a line of this run said what kind of drive renamed entries
    int archives_ = 0;
    int failed_ = 0;
    QString error_;
};

} // namespace quarrix
