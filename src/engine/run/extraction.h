// State shared by the steps of one extraction: the plan, the destination,
// progress, cancellation and the problems found so far.
#pragma once

#include "engine/crypto/crypto.h"
#include "engine/fs/safe_fs.h"
#include "engine/io/entry_io.h"
#include "engine/io/progress.h"
#include "engine/run/plan.h"
#include "engine/secret.h"

#include <atomic>
#include <cstdint>
#include <ctime>
#include <mutex>
#include <optional>
#include <string>
#include <unordered_map>
#include <unordered_set>
#include <vector>

namespace quarrix::archive::detail {

class BatchTurn;

class Problems {
public:
    void add(const PlannedEntry &entry, Status status);
    // Entries that failed so far, sorted.
    std::vector<std::uint64_t> failedIndices();
    // Sorted by entry index.
    std::vector<EntryProblem> take();

private:
    struct Item {
        std::uint64_t index;
        EntryProblem problem;
    };
    std::mutex mutex_;
    std::vector<Item> items_;
};

// Of an archive's problems (in entry order), the one its outcome gives as
// its reason: a cancel, else the first.
Status mostTelling(const std::vector<EntryProblem> &problems);

// On a destination that takes names differing in case for one although its
// file system tells them apart (NTFS under Linux, for Windows), the names
// already in a folder by that rule, read once per folder and archive.
class FoldedNames {
public:
    // The name in the folder (dirFd, at rel) that the destination takes
    // for leaf, if there is one.
    std::optional<std::string> find(int dirFd, std::string_view rel, const std::string &leaf, const NameRules &rules);

private:
    std::mutex mutex_;
    std::unordered_map<std::string, std::unordered_map<std::string, std::string>> byFolder_; // rel -> key -> name
};

// What an extraction decides before its workers start: set up by one thread
// step by step (open, plan, the destination, folders, the password), then
// only read, by every worker at once.
struct ExtractionSetup {
    Plan plan;
    Destination dest;
    std::string destPath; // as the caller gave it, for reasons the user reads
    std::string archivePath;
    std::uint64_t archiveSize = 0;        // when opened
    const ArchiveFile *archive = nullptr; // shared by all workers (positioned reads)
    timespec runStart{};                  // leftovers older than this are removed
    bool sweepDestination = true;         // the destination's leftovers too, not only its existing folders
    // Folders that could not be made, and why.
    std::unordered_map<std::uint32_t, Status> failedFolders; // by node of plan.folders
    // Folders this run made, empty but for what it writes.
    std::vector<bool> newFolders; // by node of plan.folders
    bool rootIsNew = false;       // the destination is the archive's own folder, made by this run
    NameRules names;              // what names the destination holds, from its traits
    bool foldsUnlikeDisk = false; // names.foldCase where the file system itself tells case apart
    std::uint64_t randomSeed = 0;
    // Files that exist already: the caller's question, or this answer for all.
    ExistingCallback existing;
    ExistingAnswer existingDefault = ExistingAnswer::Skip;
    // With Options::nested: the .zip files written are noted for unpacking.
    bool collectsArchives = false;
    // The password that opened the first encrypted entry.
    std::optional<Secret> password;
    // The archive's place in a batch, which shares the run's threads among
    // its archives; nullptr when it runs alone.
    const BatchTurn *turn = nullptr;
    // The archive's workers and the bytes of its files, to tell an entry
    // that would end long after the others from one that ends with them.
    int workers = 1;
    std::uint64_t fileBytes = 0;
};

// What was done to entries whose name was taken, and the .zip files written
// for Options::nested, noted by any worker; taken once they are all done,
// each list in entry order.
class Placements {
public:
    void noteSkipped(const PlannedEntry &e);
    void noteReplaced(const PlannedEntry &e);
    void noteKeptBeside(const PlannedEntry &e, std::string storedAs); // relative to the destination
    void notePublished(const PlannedEntry &e, std::string path);      // relative to the destination

    std::vector<std::uint64_t> takeSkipped();
    std::vector<std::uint64_t> takeReplaced();
    std::vector<std::pair<std::uint64_t, std::string>> takeKeptBeside();
    std::vector<std::pair<std::uint64_t, std::string>> takePublished();

private:
    std::mutex mutex_;
    std::vector<std::uint64_t> skipped_, replaced_;
    std::vector<std::pair<std::uint64_t, std::string>> keptBeside_, published_;
};

// What the workers write while they run: each part guards itself (its own
// lock, or atomics), so that any worker may write it at any time.
struct ExtractionShared {
    explicit ExtractionShared(const std::atomic<bool> *cancel) : stop(cancel) {}

    ProgressAggregator *progress = nullptr;
    StopSignal stop;
    Problems problems;
    std::atomic<std::uint64_t> extracted{0};
    Placements placed;
    FoldedNames foldedNames;
    // Held while the caller is asked about a file that exists: one question at a time.
    std::mutex existingMutex;
    // Stored modes and times that the destination did not keep, said once per archive.
    std::atomic<bool> modesLost{false}, timesLost{false};
    void noteKept(const AttributesKept &kept, bool hadMode) {
        if (!kept.mode && hadMode)
            modesLost.store(true, std::memory_order_relaxed);
        if (!kept.time)
            timesLost.store(true, std::memory_order_relaxed);
    }
    // Threads of the run that no worker runs on: a large entry borrows them
    // to decode on while it is written. The run's, shared by the archives of
    // a batch; this archive's own otherwise.
    std::atomic<int> ownSpareThreads{0};
    std::atomic<int> *spareThreads = &ownSpareThreads;
    // Takes up to most of the spare threads; how many it got.
    int takeSpareThreads(int most) {
        int spare = spareThreads->load();
        while (spare > 0 && most > 0 && !spareThreads->compare_exchange_weak(spare, spare - std::min(spare, most))) {
        }
        return most > 0 ? std::max(0, std::min(spare, most)) : 0;
    }
};

struct Extraction : ExtractionSetup, ExtractionShared {
    explicit Extraction(const std::atomic<bool> *cancel) : ExtractionShared(cancel) {}

    bool stopped() const { return stop.raised(); }
    // Ends the archive at once after a failure that no later entry could
    // escape: the disk full or read-only, the destination gone or no longer
    // writable, the archive file cut short.
    void noteFailure(const Status &s);
    // A file system failure about rel (a path below the destination, "" for
    // the destination itself) as the user reads it: "cannot write
    // /dest/a.txt: Permission denied". Other failures are left as they are.
    Status named(Status s, std::string_view rel) const;
    // The failure of this folder (its parents' failures are recorded for it too).
    const Status *folderFailure(std::uint32_t folder) const;
    // Whether this run made the folder (a node of plan.folders), so that
    // nothing of the user's can be in it.
    bool isNewFolder(std::uint32_t folder) const;
    // With Options::nested: e, written as leaf, is unpacked in turn if it
    // is a .zip file.
    void notePublished(const PlannedEntry &e, std::string_view leaf);
};

// "12.4 GB": decimal units, rounded up for what is needed and down for what is free.
std::string formatSize(std::uint64_t bytes, bool roundUp);

// Creates every planned folder, parents first, once each.
void createFolders(Extraction &x);

// Extracts one file entry into the already opened folder dirFd. newFolder:
// this run made the folder, so nothing can be in the entry's way.
class Scratch;
// skipped: the name was taken and the entry left out, as the caller chose.
Status extractFile(Extraction &x, Scratch &scratch, const PlannedEntry &entry, int dirFd, bool newFolder,
                   std::uint64_t random, bool &skipped);

// Whether password opens the encrypted entry (crypto.h).
PasswordFit passwordFits(const ArchiveFile &archive, const PlannedEntry &entry, std::string_view password);

// Where an entry's name is taken in its folder: what to do. name is the
// leaf to write; Keep Both changes it to the first free "name (n).ext".
enum class Placement {
    Write,   // under name, which is free
    Replace, // over what is there
    Skip,    // leave what is there; the entry counts as skipped
    AsIs,    // what is there holds the same bytes; the entry counts as extracted
    Refused, // a folder is there
};
Placement placeOver(Extraction &x, const PlannedEntry &e, int dirFd, const EntryAt &there, Scratch &scratch,
                    std::string &name);

// Decodes the entry into out without a word to the run's progress: to
// compare it with a file that is there, not to write it.
Status decodeQuietly(Extraction &x, Scratch &scratch, const PlannedEntry &e, Output &out);

// With Options::ownFolder: makes the archive's own folder in the
// destination and makes it the destination, unless the archive keeps
// itself apart already (or always); folder is the name made, or empty. In
// a batch (turn), it takes no name an earlier archive still writes to.
class BatchTurn;
Status enterOwnFolder(Extraction &x, const std::string &archivePath, BatchTurn *turn, std::string &folder,
                      bool always = false);
// Removes the archive's own folder again, and the empty folders the run
// made in it, when nothing came of the archive.
void leaveOwnFolder(Extraction &x, const std::string &folder);

// Leaves out macOS's metadata entries (AppleDouble "._" files, __MACOSX,
// .DS_Store), reading the first bytes of "._" files to tell them apart from
// the user's; on the calling thread, before anything is written.
void leaveOutMacMetadata(Extraction &x, Scratch &scratch);

// Links, after all files: each only if it stays inside the destination.
void createLinks(Extraction &x, Scratch &scratch);

// Permissions and times of stored folders, deepest first.
void finishFolders(Extraction &x);

} // namespace quarrix::archive::detail
