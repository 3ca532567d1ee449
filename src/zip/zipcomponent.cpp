#include "zip/zipcomponent.h"

#include "engine/extract.h"

#include <QDir>
#include <QEventLoop>
#include <QTimer>

#include <mutex>

namespace quarrix {

namespace {
// About thirty updates a second: smooth for the eye, cheap for the UI thread.
constexpr int kProgressIntervalMs = 33;
constexpr std::chrono::milliseconds kEventInterval{kProgressIntervalMs};

ZipOutcome toZipOutcome(const archive::Outcome &outcome) {
    ZipOutcome out;
    out.ok = outcome.ok;
    out.cancelled = outcome.kind == archive::FailureKind::Cancelled;
    out.reason = QString::fromStdString(outcome.reason);
    out.codePage = QString::fromStdString(outcome.codePage);
    out.renamed.reserve(qsizetype(outcome.renamed.size()));
    for (const archive::RenamedEntry &r : outcome.renamed)
        out.renamed.append(
            {QString::fromStdString(r.name), QString::fromStdString(r.storedAs), QString::fromStdString(r.reason)});
    return out;
}
} // namespace

// What the engine's thread leaves for the UI thread to pick up.
struct ZipComponent::Shared {
    std::mutex mutex;
    std::string entryName;
    archive::Progress latest;
    bool fresh = false; // latest not yet emitted
};

ZipComponent::ZipComponent(QObject *parent) : QObject(parent), engine_(archive::extractArchive) {}

ZipComponent::~ZipComponent() = default;

void ZipComponent::prepareProcess() { archive::prepareProcess(); }

void ZipComponent::setEngine(Engine engine) { engine_ = std::move(engine); }

void ZipComponent::setDestinationFolder(const QString &folder) { destination_ = folder; }

void ZipComponent::setArchiveName(const QString &name) { archiveName_ = name; }

void ZipComponent::cancel() { cancel_ = true; }

short ZipComponent::extract(short /*reserved*/) {
    if (running_)
        return 1; // one archive at a time; a nested call is refused

    running_ = true;
    cancel_ = false;
    shared_ = std::make_shared<Shared>();
    const std::shared_ptr<Shared> shared = shared_;

    const std::string archivePath = QDir::current().absoluteFilePath(archiveName_).toStdString();
    const std::string destination = destination_.toStdString();

    archive::Options options;
    options.threads = threads_;
    options.cancel = &cancel_;
    options.progress = [shared](const archive::Progress &p) {
        std::lock_guard lock(shared->mutex);
        shared->entryName.assign(p.entryName);
        shared->latest = p;
        shared->latest.entryName = {}; // points into the engine's memory
        shared->fresh = true;
    };

    QEventLoop loop;
    archive::Outcome outcome;
    engineThread_.start([&, archivePath, destination, options] {
        outcome = engine_(archivePath, destination, options);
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

    emitLatest(); // the last figure, usually 100, is never dropped by the throttle
    outcome_ = toZipOutcome(outcome);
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

} // namespace quarrix
