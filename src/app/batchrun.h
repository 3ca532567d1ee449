// One batch run: every *.zip of a source folder, in name order, extracted
// one after the other by the Zip component into a destination folder. It
// keeps the counts and words what the user is told: a log line per archive
// and the completion message. The window only shows them.
#pragma once

#include "platform/files/filelisting.h"

#include <QObject>
#include <QString>

namespace quarrix {

class ZipComponent;

class BatchRun : public QObject {
    Q_OBJECT
public:
    explicit BatchRun(ZipComponent *zip, QObject *parent = nullptr);

    struct LogLine {
        QString text;
        QString details; // one line per renamed entry, for the line's tooltip
    };

    // Starts a run. unreadable is why the source folder could not be made
    // current; the run then takes no archive and fails with that reason.
    void start(const QString &sourceFolder, const QString &destFolder, const QString &unreadable = {});

    // The next archive's bare name, resolved against the current directory;
    // empty at the end or once the run is cancelled.
    QString nextArchive();
    const QString &currentArchive() const { return m_current; }

    // Extracts the current archive and words its log line. False when the
    // run was cancelled meanwhile: that archive is neither logged nor counted.
    bool extractCurrent();
    const LogLine &lastLine() const { return m_lastLine; }

    // Stops the archive being extracted soon, and the run with it.
    void cancel();
    bool isCancelled() const { return m_cancelled; }

    int archives() const { return m_archives; } // extracted, whether they failed or not
    int failed() const { return m_failed; }
    // Why the source folder could not be read; empty when it could.
    const QString &error() const { return m_error; }
    bool succeeded() const { return m_failed == 0 && m_error.isEmpty(); }
    QString completionMessage() const;

private:
    void setUnreadable(const QString &why);

    ZipComponent *m_zip;
    FileListing m_listing;
    QString m_source;
    QString m_destination;
    bool m_listed = false;
    bool m_cancelled = false;
    QString m_current;
    LogLine m_lastLine;
    int m_archives = 0;
    int m_failed = 0;
    QString m_error;
};

} // namespace quarrix
