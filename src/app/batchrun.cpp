#include "app/batchrun.h"

#include "zip/zipcomponent.h"

#include <QStringList>

namespace quarrix {

namespace {

QString asText(const ZipRenamed &r) { return r.name + QLatin1String(" as ") + r.storedAs; }

// Entries the destination could not hold under their own names (letter-case
// twins on a folder that ignores case) are kept under another; the user
// must be able to find them. The line names the first, its details all.
BatchRun::LogLine logLine(const QString &archive, const ZipOutcome &outcome) {
    BatchRun::LogLine line{QLatin1String("Extracting: ") + archive, {}};
    if (!outcome.ok)
        line.text += QLatin1String(" (failed: ") + outcome.reason + QLatin1Char(')');
    if (outcome.renamed.isEmpty())
        return line;
    const QString first = asText(outcome.renamed.front());
    line.text += outcome.renamed.size() == 1
        ? QLatin1String(" (renamed: ") + first + QLatin1Char(')')
        : QStringLiteral(" (%1 renamed: %2, ...)").arg(outcome.renamed.size()).arg(first);
    QStringList details;
    for (const ZipRenamed &r : outcome.renamed)
        details << asText(r) + QLatin1String(": ") + r.reason;
    line.details = details.join(QLatin1Char('\n'));
    return line;
}

} // namespace

BatchRun::BatchRun(ZipComponent *zip, QObject *parent) : QObject(parent), m_zip(zip) {}

void BatchRun::start(const QString &sourceFolder, const QString &destFolder, const QString &unreadable) {
    m_source = sourceFolder;
    m_destination = destFolder;
    m_listed = false;
    m_cancelled = false;
    m_current.clear();
    m_lastLine = {};
    m_archives = 0;
    m_failed = 0;
    m_error.clear();
    if (!unreadable.isEmpty())
        setUnreadable(unreadable);
}

QString BatchRun::nextArchive() {
    if (!m_listed) {
        m_listed = true;
        // Joined as a folder path and a name: at the root this gives "//",
        // which the file system reads as one separator.
        if (m_error.isEmpty()) {
            m_current = m_listing.first(m_source + QLatin1String("/*.zip"));
            if (!m_listing.error().isEmpty())
                setUnreadable(m_listing.error());
        }
    } else {
        m_current = m_listing.next();
    }
    if (m_cancelled)
        m_current.clear();
    return m_current;
}

bool BatchRun::extractCurrent() {
    m_zip->setDestinationFolder(m_destination);
    m_zip->setArchiveName(m_current);
    m_zip->extract(0);
    if (m_cancelled)
        return false;
    const ZipOutcome &outcome = m_zip->lastOutcome();
    ++m_archives;
    if (!outcome.ok)
        ++m_failed;
    m_lastLine = logLine(m_current, outcome);
    return true;
}

void BatchRun::cancel() {
    m_cancelled = true;
    m_zip->cancel();
}

QString BatchRun::completionMessage() const {
    const QString count = QString::number(m_archives);
    if (succeeded())
        return QLatin1String("Operation completed successfully. Total Zip Files Processed: ") + count;
    QString text = QLatin1String("Operation completed with errors. Total Zip Files Processed: ") + count;
    if (m_failed > 0)
        text += QLatin1String(", failed: ") + QString::number(m_failed);
    if (!m_error.isEmpty())
        text += QLatin1String("\n\n") + m_error;
    return text;
}

void BatchRun::setUnreadable(const QString &why) {
    m_error = QStringLiteral("The folder %1 cannot be read: %2").arg(m_source, why);
}

} // namespace quarrix
