#include "app/batchrun.h"

#include "zip/zipcomponent.h"

#include <QStringList>

namespace quarrix {

namespace {

QString asText(const ZipRenamed &r) { return r.name + QLatin1String(" as ") + r.storedAs; }

// Entries the destination could not hold under their own names (letter-case
// twins on a folder that ignores case) are kept under another; the user
// must be able to find them. The line names the first, its details all; so
// too for files left out because they were there already.
BatchRun::LogLine logLine(const QString &archive, const ZipOutcome &outcome) {
    BatchRun::LogLine line{QLatin1String("Extracting: ") + archive, {}};
    if (!outcome.ok)
        line.text += QLatin1String(" (failed: ") + outcome.reason + QLatin1Char(')');
    if (!outcome.folder.isEmpty())
        line.text += QLatin1String(" (into ") + outcome.folder + QLatin1String("/)");
    QStringList details;
    if (!outcome.skipped.isEmpty()) {
        line.text += QStringLiteral(" (%1 skipped: already there)").arg(outcome.skipped.size());
        for (const QString &name : outcome.skipped)
            details << name + QLatin1String(": skipped, already there");
    }
    // DOS's own code page is what names without the UTF-8 flag mostly are;
    // another one is a guess the user may want to know of.
    if (!outcome.codePage.isEmpty() && outcome.codePage != QLatin1String("CP437"))
        line.text += QLatin1String(" (names read as ") + outcome.codePage + QLatin1Char(')');
    if (!outcome.renamed.isEmpty()) {
        const QString first = asText(outcome.renamed.front());
        line.text += outcome.renamed.size() == 1
            ? QLatin1String(" (renamed: ") + first + QLatin1Char(')')
            : QStringLiteral(" (%1 renamed: %2, ...)").arg(outcome.renamed.size()).arg(first);
    }
    for (const ZipRenamed &r : outcome.renamed)
        details << asText(r) + QLatin1String(": ") + r.reason;
    line.details = details.join(QLatin1Char('\n'));
    return line;
}

} // namespace

BatchRun::BatchRun(ZipComponent *zip, QObject *parent) : QObject(parent), zip_(zip) {}

void BatchRun::start(const QString &sourceFolder, const QString &destFolder, const QString &unreadable) {
    source_ = sourceFolder;
    destination_ = destFolder;
    listed_ = false;
    cancelled_ = false;
    current_.clear();
    lastLine_ = {};
    archives_ = 0;
    failed_ = 0;
    error_.clear();
    zip_->forgetRunChoices();
    if (!unreadable.isEmpty())
        setUnreadable(unreadable);
}

QString BatchRun::nextArchive() {
    if (!listed_) {
        listed_ = true;
        // Joined as a folder path and a name: at the root this gives "//",
        // which the file system reads as one separator.
        if (error_.isEmpty()) {
            current_ = listing_.first(source_ + QLatin1String("/*.zip"));
            if (!listing_.error().isEmpty())
                setUnreadable(listing_.error());
        }
    } else {
        current_ = listing_.next();
    }
    if (cancelled_)
        current_.clear();
    if (current_.isEmpty())
        zip_->forgetRunChoices(); // the run ends here
    return current_;
}

bool BatchRun::extractCurrent() {
    zip_->setDestinationFolder(destination_);
    zip_->setArchiveName(current_);
    zip_->extract(0);
    if (cancelled_)
        return false;
    const ZipOutcome &outcome = zip_->lastOutcome();
    ++archives_;
    if (!outcome.ok)
        ++failed_;
    lastLine_ = logLine(current_, outcome);
    return true;
}

void BatchRun::cancel() {
    cancelled_ = true;
    zip_->cancel();
}

QString BatchRun::completionMessage() const {
    const QString count = QString::number(archives_);
    if (succeeded())
        return QLatin1String("Operation completed successfully. Total Zip Files Processed: ") + count;
    QString text = QLatin1String("Operation completed with errors. Total Zip Files Processed: ") + count;
    if (failed_ > 0)
        text += QLatin1String(", failed: ") + QString::number(failed_);
    if (!error_.isEmpty())
        text += QLatin1String("\n\n") + error_;
    return text;
}

void BatchRun::setUnreadable(const QString &why) {
    error_ = QStringLiteral("The folder %1 cannot be read: %2").arg(source_, why);
}

} // namespace quarrix
