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
    out.kind = outcome.kind;
    out.reason = QString::fromStdString(outcome.reason);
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

ZipComponent::ZipComponent(QObject *parent) : QObject(parent), m_engine(archive::extractArchive) {}

ZipComponent::~ZipComponent() = default;

void ZipComponent::prepareProcess() { archive::prepareProcess(); }

void ZipComponent::setEngine(Engine engine) { m_engine = std::move(engine); }

void ZipComponent::setDestinationFolder(const QString &folder) { m_destination = folder; }

void ZipComponent::setArchiveName(const QString &name) { m_archiveName = name; }

void ZipComponent::cancel() { m_cancel = true; }

short ZipComponent::extract(short /*reserved*/) {
    if (m_running)
        return 1; // one archive at a time; a nested call is refused

    m_running = true;
    m_cancel = false;
    m_shared = std::make_shared<Shared>();
    const std::shared_ptr<Shared> shared = m_shared;

    const std::string archivePath = QDir::current().absoluteFilePath(m_archiveName).toStdString();
    const std::string destination = m_destination.toStdString();

    archive::Options options;
    options.threads = m_threads;
    options.cancel = &m_cancel;
    options.progress = [shared](const archive::Progress &p) {
        std::lock_guard lock(shared->mutex);
        shared->entryName.assign(p.entryName);
        shared->latest = p;
        shared->latest.entryName = {}; // points into the engine's memory
        shared->fresh = true;
    };

    QEventLoop loop;
    archive::Outcome outcome;
    m_engineThread.start([&, archivePath, destination, options] {
        outcome = m_engine(archivePath, destination, options);
        // Queued to the loop's thread; the loop outlives the job because the
        // UI thread waits for it before leaving this function. When the loop
        // is not run, the event goes with it.
        QMetaObject::invokeMethod(&loop, "quit", Qt::QueuedConnection);
    });

    // An archive that is done before the window's events are due again is
    // waited for here; the events wait for the next pass, at most one
    // interval later.
    if (!m_engineThread.waitUntil(m_nextEventPass)) {
        QTimer ticker;
        ticker.setInterval(kProgressIntervalMs);
        connect(&ticker, &QTimer::timeout, this, &ZipComponent::emitLatest);
        ticker.start();
        loop.exec();
        m_nextEventPass = std::chrono::steady_clock::now() + kEventInterval;
    }
    m_engineThread.wait();

    emitLatest(); // the last figure, usually 100, is never dropped by the throttle
    m_outcome = toZipOutcome(outcome);
    m_running = false;
    return m_outcome.ok ? 0 : 1;
}

void ZipComponent::emitLatest() {
    if (!m_shared)
        return;
    archive::Progress p;
    QString name;
    {
        std::lock_guard lock(m_shared->mutex);
        if (!m_shared->fresh)
            return;
        m_shared->fresh = false;
        p = m_shared->latest;
        name = QString::fromStdString(m_shared->entryName);
    }
    emit progress(name, qint64(p.entryBytesDone), qint64(p.entryBytesTotal), qint64(p.archiveBytesDone),
                  qint64(p.archiveBytesTotal), p.percent);
}

} // namespace quarrix
