// The main window's archive control: extracts one archive per call with the
// archive engine on worker threads, while the caller's event loop keeps the
// window painting and progress arrives on the UI thread. Told the run's
// archives first, it works ahead of the calls, several archives at a time,
// and each call returns when its own archive is done.
//
// The window's events are passed about thirty times a second, not once per
// archive: a folder of hundreds of small archives would otherwise spend more
// time repainting the window than unpacking.
#pragma once

#include "zip/enginethread.h"
#include "zip/zipoutcome.h"

#include <QObject>
#include <QString>
#include <QStringList>

#include <atomic>
#include <chrono>
#include <functional>
#include <memory>
#include <string>
#include <vector>

namespace quarrix {

namespace archive {
class Batch;
struct Options;
struct Outcome;
struct ExistingFile;
class HeldFolder;
class Secret;
} // namespace archive

class ZipComponent : public QObject {
    Q_OBJECT
public:
    explicit ZipComponent(QObject *parent = nullptr);
    ~ZipComponent() override;

    // Once at start-up, before any extraction: what the engine needs of the
    // whole process.
    static void prepareProcess();

    void setDestinationFolder(const QString &folder);
    // A bare name or a relative path is resolved against the current directory
    // when extract() runs.
    void setArchiveName(const QString &name);

    // The archives of the run, in the order extract() will be called for
    // them (names resolved against the current directory now). The first
    // extract() starts them all, into the destination set then; each call
    // then waits for its own. A call for another archive than the next one
    // of the list drops the list (what was extracted ahead stays).
    // forgetRunChoices() ends it.
    void setRunArchives(const QStringList &names);

    // Extracts the archive named last into the destination folder and returns
    // when it is done: 0 when every entry was extracted, 1 otherwise. Progress
    // is emitted from inside this call. The argument is reserved and ignored.
    short extract(short reserved = 0);

    // Asks a running extract() to stop soon; it still returns normally, after
    // the engine has removed its temporary files. A password prompt that is
    // up closes. No later archive of the run is started then: extract() for
    // one gives it as cancelled, unless it was done ahead already.
    // Answering Stop in a question does the same (see ZipOutcome::stopped).
    void cancel();

    // Encrypted archives: extract() asks for the password over the window
    // the component belongs to, at most three times per archive. The
    // passwords the user keeps for the run are tried first on the next
    // encrypted archives, the one given last first. Files that exist
    // already: extract() asks what to do, and an answer "for all" holds for
    // the rest of the run. This forgets both (at the start and end of a run).
    void forgetRunChoices();

    // Each archive into a folder of its own, named after it (see the
    // engine's Options::ownFolder).
    void setOwnFolders(bool on) { ownFolders_ = on; }
    // Writes macOS's metadata files too (see the engine's Options::keepMacMetadata).
    void setKeepMacMetadata(bool on) { keepMacMetadata_ = on; }
    // Each archive extracted with no failure goes to the desktop's trash
    // once extract() has its outcome (a split one with its segments);
    // lastOutcome() says whether it went.
    void setTrashArchives(bool on) { trashArchives_ = on; }
    // The .zip files extracted unpacked in turn (the engine's Options::nested).
    void setNested(bool on) { nested_ = on; }
    // How many levels of archives inside archives it unpacks.
    static int nestedLevels();
    bool isExtracting() const { return running_; }

    const ZipOutcome &lastOutcome() const { return outcome_; }

    // Engine workers per archive; 0 lets the engine choose.
    void setThreads(int threads) { threads_ = threads; }
    // Archives extracted at once in a run; 0 lets the engine choose.
    void setArchivesInFlight(int archives) { inFlight_ = archives; }

    // What extracts an archive: the archive engine (when empty), unless a
    // test puts a scripted one in its place. Runs on a worker thread.
    using Engine = std::function<archive::Outcome(const std::string &archivePath, const std::string &destFolder,
                                                  const archive::Options &options)>;
    void setEngine(Engine engine);

signals:
    void progress(const QString &entryName, qint64 entryBytesDone, qint64 entryBytesTotal, qint64 archiveBytesDone,
                  qint64 archiveBytesTotal, int percent);
    // Just before a question about the archive being extracted is shown
    // (its password, a file that exists), after its latest progress:
    // archivePercent is how far that archive has come, 0 when it has
    // reported nothing yet.
    void aboutToAsk(int archivePercent);

private:
    struct Shared;

    void emitLatest();
    // The archive's latest progress, then aboutToAsk().
    void announceQuestion();
    archive::Options runOptions(const std::string &destination);
    // The batch whose next archive is archivePath, made when there is none.
    archive::Batch &batchFor(const std::string &archivePath, const std::string &destination);
    // On the UI thread, for the engine's thread: the password to try next
    // in out, or false to give up.
    bool answerPasswordRequest(bool previousWasWrong, archive::Secret &out);
    // On the UI thread, for the engine's thread: what to do with a file that
    // exists (an archive::ExistingAnswer).
    int answerExisting(const archive::ExistingFile &file);

    QString destination_;
    QString archiveName_;
    int threads_ = 0;
    int inFlight_ = 0;
    std::vector<std::string> runArchives_; // told, not yet started
    std::unique_ptr<archive::Batch> batch_;
    std::string batchDestination_;
    std::size_t batchNext_ = 0; // the batch's archive the next call is for
    Engine engine_;             // empty: the archive engine
    bool running_ = false;
    std::atomic<bool> cancel_{false};
    bool stopped_ = false; // the user answered Stop during this extract()
    std::shared_ptr<Shared> shared_;
    struct Passwords;
    std::unique_ptr<Passwords> passwords_;
    bool ownFolders_ = false;
    bool keepMacMetadata_ = false;
    bool trashArchives_ = false;
    bool nested_ = false;
    // The run's destination, opened at its first archive and kept to its
    // end, so that every archive lands in that very folder.
    std::shared_ptr<const archive::HeldFolder> heldDestination_;
    int existingForAll_ = -1; // an archive::ExistingAnswer chosen "for all", or -1
    EngineThread engineThread_;
    // When the window's events are to be passed again at the latest.
    std::chrono::steady_clock::time_point nextEventPass_{};
    ZipOutcome outcome_;
};

} // namespace quarrix
