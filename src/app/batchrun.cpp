#include "app/batchrun.h"

#include "zip/enginetext.h"
#include "zip/zipcomponent.h"

#include <QStringList>

#include <algorithm>

namespace quarrix {

// Entries the destination could not hold under their own names (a Windows
// drive's characters, letter-case twins on a folder that ignores case) are
// kept under another; the user must be able to find them. The line counts
// them, its details name them all, and the first such line of a run says
// what kind of drive made it; so too for files left out because they were
// there already, replaced, or kept beside under another name, and for
// macOS's metadata files left out.
BatchRun::LogLine BatchRun::logLine(const QString &archive, const ZipOutcome &outcome) {
    const auto asText = [](const ZipRenamed &r) { return tr("%1 as %2").arg(r.name, r.storedAs); };
    BatchRun::LogLine line{tr("Extracting: %1").arg(archive), {}};
    if (outcome.stopped)
        line.text += tr(" (stopped)");
    else if (!outcome.ok)
        line.text += tr(" (failed: %1)").arg(translateEngineText(outcome.reason));
    if (!outcome.folder.isEmpty())
        line.text += tr(" (into %1/)").arg(outcome.folder);
    QStringList details;
    if (!outcome.skipped.isEmpty()) {
        line.text += tr(" (%1 skipped: already there)").arg(outcome.skipped.size());
        for (const QString &name : outcome.skipped)
            details << tr("%1: skipped, already there").arg(name);
    }
    if (!outcome.replaced.isEmpty()) {
        line.text += tr(" (%1 replaced)").arg(outcome.replaced.size());
        for (const QString &name : outcome.replaced)
            details << tr("%1: replaced the file there").arg(name);
    }
    if (outcome.keptBeside.size() == 1)
        line.text += tr(" (1 kept as %1)").arg(outcome.keptBeside.front().storedAs);
    else if (!outcome.keptBeside.isEmpty())
        line.text += tr(" (%1 kept beside the files there)").arg(outcome.keptBeside.size());
    for (const ZipRenamed &k : outcome.keptBeside)
        details << tr("%1: kept as %2").arg(k.name, k.storedAs);
    // What macOS adds for Finder is left out unless kept (File menu).
    if (!outcome.leftOut.isEmpty()) {
        line.text += outcome.leftOut.size() == 1
            ? tr(" (1 macOS metadata file left out)")
            : tr(" (%1 macOS metadata files left out)").arg(outcome.leftOut.size());
        for (const QString &name : outcome.leftOut)
            details << tr("%1: left out, macOS metadata").arg(name);
    }
    // DOS's own code page is what names without the UTF-8 flag mostly are;
    // another one is a guess the user may want to know of.
    if (!outcome.codePage.isEmpty() && outcome.codePage != QLatin1String("CP437"))
        line.text += tr(" (names read as %1)").arg(outcome.codePage);
    const auto forDrive = std::count_if(outcome.renamed.begin(), outcome.renamed.end(),
                                        [](const ZipRenamed &r) { return r.forDestination; });
    if (forDrive > 0)
        line.text += tr(" (%1 renamed for this drive)").arg(forDrive);
    if (outcome.renamed.size() > forDrive)
        line.text += tr(" (%1 renamed)").arg(outcome.renamed.size() - forDrive);
    if (!outcome.renamedFor.isEmpty() && !driveKindSaid_) {
        line.text += tr(" (names adjusted for %1)").arg(translateEngineText(outcome.renamedFor));
        driveKindSaid_ = true;
    }
    for (const QString &note : outcome.notKept)
        line.text += QStringLiteral(" (%1)").arg(translateEngineText(note));
    for (const ZipRenamed &r : outcome.renamed)
        details << QStringLiteral("%1: %2").arg(asText(r), translateEngineText(r.reason));
    addInnerArchives(line, details, outcome);
    // Last, as it happened last: once the archive was done.
    if (outcome.trashed)
        line.text += tr(" (moved to the trash)");
    else if (!outcome.notTrashed.isEmpty())
        line.text += tr(" (not moved to the trash: %1)").arg(translateEngineText(outcome.notTrashed));
    line.details = details.join(QLatin1Char('\n'));
    return line;
}

// Archives inside the archive: how many were unpacked, and each one left as
// a file with why; the only one left is named on the line itself.
void BatchRun::addInnerArchives(LogLine &line, QStringList &details, const ZipOutcome &outcome) {
    // A nested zip bomb leaves thousands; more than a tooltip can show.
    constexpr qsizetype kMostNamed = 100;
    const auto asText = [](const ZipInnerArchive &left) {
        return left.tooDeep
            ? tr("%1: not unpacked, nested more than %2 levels").arg(left.path).arg(ZipComponent::nestedLevels())
            : tr("%1: not unpacked: %2").arg(left.path, translateEngineText(left.reason));
    };
    if (outcome.innerUnpacked == 1)
        line.text += tr(" (1 inner archive unpacked)");
    else if (outcome.innerUnpacked > 1)
        line.text += tr(" (%1 inner archives unpacked)").arg(outcome.innerUnpacked);
    if (outcome.innerLeft.size() == 1)
        line.text += QStringLiteral(" (%1)").arg(asText(outcome.innerLeft.front()));
    else if (!outcome.innerLeft.isEmpty())
        line.text += tr(" (%1 inner archives not unpacked)").arg(outcome.innerLeft.size());
    for (qsizetype i = 0; i < outcome.innerLeft.size() && i < kMostNamed; ++i)
        details << asText(outcome.innerLeft[i]);
    if (outcome.innerLeft.size() > kMostNamed)
        details << tr("and %1 more inner archives not unpacked").arg(outcome.innerLeft.size() - kMostNamed);
}

BatchRun::BatchRun(ZipComponent *zip, QObject *parent) : QObject(parent), zip_(zip) {}

void BatchRun::start(const QString &sourceFolder, const QString &destFolder, const QString &unreadable) {
    source_ = sourceFolder;
    destination_ = destFolder;
    listed_ = false;
    cancelled_ = false;
    stopped_ = false;
    current_.clear();
    lastLine_ = {};
    driveKindSaid_ = false;
    archives_ = 0;
    failed_ = 0;
    error_.clear();
    zip_->forgetRunChoices();
    if (!unreadable.isEmpty())
        setUnreadable(unreadable);
}

// The first parts (NAME.z01) of split archives whose last part, NAME.zip,
// is not among the archives: what the parts there hold is saved.
QStringList BatchRun::firstSegmentsAlone(const QStringList &archives) const {
    QStringList alone;
    FileListing listing;
    for (QString name = listing.first(source_ + QLatin1String("/*.z01")); !name.isEmpty(); name = listing.next()) {
        const QString last = name.left(name.size() - 3) + QLatin1String("zip");
        if (!archives.contains(last, Qt::CaseInsensitive))
            alone << name;
    }
    return alone;
}

QString BatchRun::nextArchive() {
    if (!listed_) {
        listed_ = true;
        // Joined as a folder path and a name: at the root this gives "//",
        // which the file system reads as one separator.
        names_.clear();
        next_ = 0;
        if (error_.isEmpty()) {
            FileListing listing;
            for (QString name = listing.first(source_ + QLatin1String("/*.zip")); !name.isEmpty();
                 name = listing.next())
                names_ << name;
            if (!listing.error().isEmpty())
                setUnreadable(listing.error());
            names_ << firstSegmentsAlone(names_);
            std::sort(names_.begin(), names_.end(), nameOrderLess);
            // The Zip component works ahead of the calls, so it is told the whole list.
            zip_->setRunArchives(names_);
        }
    }
    current_ = next_ < names_.size() ? names_.at(next_++) : QString();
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
    // Once stopped, an archive that was not done ahead is not started, or
    // stopped too: its line would tell of files that are not there.
    if (stopped_ && outcome.cancelled)
        return false;
    stopped_ = stopped_ || outcome.stopped;
    ++archives_;
    if (!outcome.ok && !outcome.stopped)
        ++failed_; // the user's stop is no failure of the archive
    lastLine_ = logLine(current_, outcome);
    return true;
}

void BatchRun::cancel() {
    cancelled_ = true;
    zip_->cancel();
}

QString BatchRun::completionMessage() const {
    const QString count = QString::number(archives_);
    if (stopped_) {
        QString text = tr("Operation stopped. Total Zip Files Processed: %1").arg(count);
        if (failed_ > 0)
            text += tr(", failed: %1").arg(failed_);
        return text;
    }
    if (succeeded())
        return tr("Operation completed successfully. Total Zip Files Processed: %1").arg(count);
    QString text = tr("Operation completed with errors. Total Zip Files Processed: %1").arg(count);
    if (failed_ > 0)
        text += tr(", failed: %1").arg(failed_);
    if (!error_.isEmpty())
        text += QLatin1String("\n\n") + error_;
    return text;
}

void BatchRun::setUnreadable(const QString &why) { error_ = tr("The folder %1 cannot be read: %2").arg(source_, why); }

} // namespace quarrix
