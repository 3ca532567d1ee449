#include "zip/zipcomponent.h"

#include "engine/batch.h"
#include "engine/extract.h"
#include "engine/trash.h"
#include "platform/dialogs/dialogs.h"

#include <QDateTime>
#include <QDir>
#include <QEventLoop>
#include <QFileInfo>
#include <QTimer>
#include <QWidget>

#include <algorithm>
#include <mutex>
#include <optional>

namespace quarrix {

namespace {
// About thirty updates a second: smooth for the eye, cheap for the UI thread.
constexpr int kProgressIntervalMs = 33;
constexpr std::chrono::milliseconds kEventInterval{kProgressIntervalMs};
// Prompts per archive before its encrypted entries fail as "wrong password".
constexpr int kPasswordPrompts = 3;

ZipOutcome toZipOutcome(const archive::Outcome &outcome) {
    ZipOutcome out;
    out.ok = outcome.ok;
    out.cancelled = outcome.kind == archive::FailureKind::Cancelled;
    out.reason = QString::fromStdString(outcome.reason);
    out.codePage = QString::fromStdString(outcome.codePage);
    for (const std::string &name : outcome.skipped)
        out.skipped.append(QString::fromStdString(name));
    out.folder = QString::fromStdString(outcome.folder);
    for (const std::string &name : outcome.replaced)
        out.replaced.append(QString::fromStdString(name));
    for (const archive::RenamedEntry &r : outcome.keptBeside)
        out.keptBeside.append({QString::fromStdString(r.name), QString::fromStdString(r.storedAs),
                               QString::fromStdString(r.reason), false});
    out.renamed.reserve(qsizetype(outcome.renamed.size()));
    for (const archive::RenamedEntry &r : outcome.renamed)
        out.renamed.append({QString::fromStdString(r.name), QString::fromStdString(r.storedAs),
                            QString::fromStdString(r.reason), r.forDestination});
    out.renamedFor = QString::fromStdString(outcome.renamedFor);
    for (const std::string &note : outcome.notKept)
        out.notKept.append(QString::fromStdString(note));
    for (const std::string &name : outcome.leftOut)
        out.leftOut.append(QString::fromStdString(name));
    out.innerUnpacked = qint64(outcome.innerArchivesUnpacked);
    for (const archive::InnerArchiveLeft &left : outcome.innerArchivesLeft)
        out.innerLeft.append({QString::fromStdString(left.path), left.tooDeep, QString::fromStdString(left.reason)});
    return out;
}
} // namespace

// What the engine's thread leaves for the UI thread to pick up.
struct ZipComponent::Shared {
    std::mutex mutex;
    std::string entryName;
    archive::Progress latest;
    bool fresh = false;    // latest not yet emitted
    bool reported = false; // latest is of the archive being extracted
};

// The prompts of the archive being extracted, and the passwords kept for the run.
struct ZipComponent::Passwords {
    int prompts = 0;
    std::size_t keptOffered = 0;   // of the kept passwords, how many were tried on this archive
    bool lastWasKept = false;      // and one of them was the one tried last
    bool lastWasNewlyKept = false; // the one tried last was typed and kept just now
    // The one given last first: archives of one password tend to come together.
    std::vector<archive::Secret> kept;
};

ZipComponent::ZipComponent(QObject *parent) : QObject(parent), passwords_(std::make_unique<Passwords>()) {}

ZipComponent::~ZipComponent() = default; // the batch cancels and waits for what it runs

void ZipComponent::prepareProcess() { archive::prepareProcess(); }

int ZipComponent::nestedLevels() { return archive::kNestedLevels; }

void ZipComponent::setEngine(Engine engine) { engine_ = std::move(engine); }

void ZipComponent::setDestinationFolder(const QString &folder) { destination_ = folder; }

void ZipComponent::setArchiveName(const QString &name) { archiveName_ = name; }

void ZipComponent::setRunArchives(const QStringList &names) {
    batch_.reset();
    runArchives_.clear();
    for (const QString &name : names)
        runArchives_.push_back(QDir::current().absoluteFilePath(name).toStdString());
}

void ZipComponent::cancel() {
    cancel_ = true;
    if (batch_)
        batch_->cancel(); // the archives worked ahead too
    Dialogs::instance().closePrompts();
}

void ZipComponent::forgetRunChoices() {
    passwords_->kept.clear();
    existingForAll_ = -1;
    heldDestination_.reset();
    batch_.reset(); // every archive of it is done, or stops now
    runArchives_.clear();
}

int ZipComponent::answerExisting(const archive::ExistingFile &file) {
    using Choice = Dialogs::ExistingChoice;
    if (existingForAll_ >= 0)
        return existingForAll_;
    if (cancel_)
        return int(archive::ExistingAnswer::Skip);
    const QString path = QString::fromStdString(file.path);
    const qsizetype slash = path.lastIndexOf(QLatin1Char('/'));
    QString folder = destination_;
    if (slash >= 0)
        folder += QLatin1Char('/') + path.left(slash);
    const Dialogs::ExistingPrompt prompt{path.mid(slash + 1),       QDir::toNativeSeparators(QDir::cleanPath(folder)),
                                         qint64(file.existingSize), QDateTime::fromSecsSinceEpoch(file.existingMtime),
                                         qint64(file.newSize),      QDateTime::fromSecsSinceEpoch(file.newMtime)};
    QWidget *window = qobject_cast<QWidget *>(parent());
    announceQuestion();
    const std::optional<Choice> choice = Dialogs::instance().askExisting(window, prompt);
    if (!choice || cancel_)
        return int(archive::ExistingAnswer::Skip); // closed without an answer: nothing is lost
    switch (*choice) {
    case Choice::Stop: // the outcome says so; whoever runs the archives ends the run
        stopped_ = true;
        cancel();
        return int(archive::ExistingAnswer::Skip);
    case Choice::Replace: return int(archive::ExistingAnswer::Replace);
    case Choice::ReplaceAll: return existingForAll_ = int(archive::ExistingAnswer::Replace);
    case Choice::Skip: return int(archive::ExistingAnswer::Skip);
    case Choice::SkipAll: return existingForAll_ = int(archive::ExistingAnswer::Skip);
    case Choice::KeepBoth: return int(archive::ExistingAnswer::KeepBoth);
    }
    return int(archive::ExistingAnswer::Skip);
}

bool ZipComponent::answerPasswordRequest(bool previousWasWrong, archive::Secret &out) {
    Passwords &state = *passwords_;
    if (cancel_)
        return false;
    // Kept just now and wrong: a typing mistake, not one for the next archives.
    if (previousWasWrong && state.lastWasNewlyKept) {
        state.kept.erase(state.kept.begin());
        state.keptOffered = state.kept.size();
    }
    state.lastWasNewlyKept = false;
    if (state.keptOffered < state.kept.size()) {
        out = state.kept[state.keptOffered++];
        state.lastWasKept = true;
        return true;
    }
    // The kept password failing is no mistake of the user's: no "Wrong password" for it.
    const bool wrong = previousWasWrong && !state.lastWasKept;
    state.lastWasKept = false;
    if (state.prompts >= kPasswordPrompts)
        return false;
    ++state.prompts;
    QWidget *window = qobject_cast<QWidget *>(parent());
    announceQuestion();
    std::optional<Dialogs::PasswordAnswer> answer = Dialogs::instance().askPassword(
        window, QFileInfo(archiveName_).fileName(), wrong, kPasswordPrompts - state.prompts + 1);
    if (!answer || cancel_)
        return false;
    QByteArray utf8 = answer->password.toUtf8();
    std::fill(answer->password.begin(), answer->password.end(), QChar(0));
    out = archive::Secret(std::string_view(utf8.constData(), std::size_t(utf8.size())));
    std::fill(utf8.begin(), utf8.end(), '\0');
    const auto same = [&](const archive::Secret &k) { return k.view() == out.view(); };
    if (answer->keepForRun && std::none_of(state.kept.begin(), state.kept.end(), same)) {
        state.kept.insert(state.kept.begin(), out);
        state.lastWasNewlyKept = true;
    }
    state.keptOffered = state.kept.size(); // every one of them is tried on this archive already
    return true;
}

archive::Options ZipComponent::runOptions(const std::string &destination) {
    archive::Options options;
    options.threads = threads_;
    // Asked on an engine thread, once the archive is the one being
    // extracted; the prompt is the UI thread's, reached through extract()'s
    // own event loop below.
    options.password = [this](const archive::PasswordRequest &request) {
        std::optional<archive::Secret> answer;
        QMetaObject::invokeMethod(
            this,
            [&] {
                archive::Secret password;
                if (answerPasswordRequest(request.previousWasWrong, password))
                    answer = std::move(password);
            },
            Qt::BlockingQueuedConnection);
        return answer;
    };
    options.existing = [this](const archive::ExistingFile &file) {
        int answer = int(archive::ExistingAnswer::Skip);
        QMetaObject::invokeMethod(
            this, [&] { answer = answerExisting(file); }, Qt::BlockingQueuedConnection);
        return archive::ExistingAnswer(answer);
    };
    options.ownFolder = ownFolders_;
    options.keepMacMetadata = keepMacMetadata_;
    options.nested = nested_;
    if (!heldDestination_ || heldDestination_->path() != destination) {
        std::string error; // the engine tells it, opening the folder by its path
        heldDestination_ = archive::HeldFolder::open(destination, error);
    }
    options.heldDestination = heldDestination_;
    // Only the archive being extracted reports; the batch keeps the others'.
    options.progress = [shared = shared_](const archive::Progress &p) {
        std::lock_guard lock(shared->mutex);
        shared->entryName.assign(p.entryName);
        shared->latest = p;
        shared->latest.entryName = {}; // points into the engine's memory
        shared->fresh = shared->reported = true;
    };
    return options;
}

archive::Batch &ZipComponent::batchFor(const std::string &archivePath, const std::string &destination) {
    const bool next = batch_ && batchDestination_ == destination && batchNext_ < batch_->size()
        && batch_->archivePath(batchNext_) == archivePath;
    if (!next) {
        batch_.reset(); // a call off the list: the rest of the list is not extracted
        std::vector<std::string> archives{archivePath};
        int inFlight = 1;
        if (!runArchives_.empty() && runArchives_.front() == archivePath) {
            archives = std::move(runArchives_);
            inFlight = inFlight_;
        }
        runArchives_.clear();
        archive::Batch::Extract scripted;
        if (engine_)
            scripted = [engine = engine_](const std::string &archive, const std::string &dest,
                                          const archive::Options &options,
                                          auto & /*turn*/) { return engine(archive, dest, options); };
        batch_ = std::make_unique<archive::Batch>(std::move(archives), destination, runOptions(destination), inFlight,
                                                  std::move(scripted));
        batchDestination_ = destination;
        batchNext_ = 0;
    }
    return *batch_;
}

short ZipComponent::extract(short /*reserved*/) {
    if (running_)
        return 1; // one archive at a time; a nested call is refused

    running_ = true;
    cancel_ = false;
    stopped_ = false;
    if (!shared_)
        shared_ = std::make_shared<Shared>();
    {
        std::lock_guard lock(shared_->mutex);
        shared_->fresh = shared_->reported = false;
    }
    passwords_->prompts = 0;
    passwords_->keptOffered = 0;
    passwords_->lastWasKept = passwords_->lastWasNewlyKept = false;

    const std::string archivePath = QDir::current().absoluteFilePath(archiveName_).toStdString();
    const std::string destination = destination_.toStdString();
    archive::Batch &batch = batchFor(archivePath, destination);
    const std::size_t index = batchNext_++;

    QEventLoop loop;
    archive::Outcome outcome;
    if (batch.done(index) && std::chrono::steady_clock::now() < nextEventPass_) {
        // Done ahead, and the window's events are not due yet: taken here,
        // without handing a job to the engine's thread and back.
        outcome = batch.wait(index);
    } else {
        engineThread_.start([&] {
            outcome = batch.wait(index);
            // Queued to the loop's thread; the loop outlives the job because the
            // UI thread waits for it before leaving this function. When the loop
            // is not run, the event goes with it.
            QMetaObject::invokeMethod(&loop, "quit", Qt::QueuedConnection);
        });

        // An archive that is done before the window's events are due again is
        // waited for here; the events wait for the next pass, at most one
        // interval later.
        if (!engineThread_.waitUntil(nextEventPass_)) {
            QTimer ticker;
            ticker.setInterval(kProgressIntervalMs);
            connect(&ticker, &QTimer::timeout, this, &ZipComponent::emitLatest);
            ticker.start();
            loop.exec();
            nextEventPass_ = std::chrono::steady_clock::now() + kEventInterval;
        }
        engineThread_.wait();
    }

    emitLatest(); // the last figure, usually 100, is never dropped by the throttle
    outcome_ = toZipOutcome(outcome);
    outcome_.stopped = stopped_;
    // Its outcome is final now; a run cancelled meanwhile keeps every archive.
    if (trashArchives_ && !cancel_) {
        const archive::TrashOutcome trashed = archive::moveToTrash(outcome);
        outcome_.trashed = trashed.moved;
        outcome_.notTrashed = QString::fromStdString(trashed.note);
    }
    if (batchNext_ >= batch.size())
        batch_.reset(); // all of it is done
    running_ = false;
    return outcome_.ok ? 0 : 1;
}

void ZipComponent::emitLatest() {
    if (!shared_)
        return;
    archive::Progress p;
    QString name;
    {
        std::lock_guard lock(shared_->mutex);
        if (!shared_->fresh)
            return;
        shared_->fresh = false;
        p = shared_->latest;
        name = QString::fromStdString(shared_->entryName);
    }
    emit progress(name, qint64(p.entryBytesDone), qint64(p.entryBytesTotal), qint64(p.archiveBytesDone),
                  qint64(p.archiveBytesTotal), p.percent);
}

void ZipComponent::announceQuestion() {
    emitLatest();
    int percent = 0;
    if (shared_) {
        std::lock_guard lock(shared_->mutex);
        if (shared_->reported)
            percent = shared_->latest.percent;
    }
    emit aboutToAsk(percent);
}

} // namespace quarrix
