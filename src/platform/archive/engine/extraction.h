// State shared by the steps of one extraction: the plan, the destination,
// progress, cancellation and the problems found so far.
#pragma once

#include "platform/archive/engine/entry_io.h"
#include "platform/archive/engine/plan.h"
#include "platform/archive/engine/progress.h"
#include "platform/archive/engine/safe_fs.h"

#include <atomic>
#include <cstdint>
#include <mutex>
#include <string>
#include <ctime>
#include <unordered_map>
#include <vector>

struct zip;

namespace quarrix::archive::detail {

class Problems {
public:
    void add(const PlannedEntry &entry, Status status);
    // Entries that failed so far, sorted.
    std::vector<std::uint64_t> failedIndices();
    // Sorted by entry index, and which was first in the archive.
    std::vector<EntryProblem> take(std::uint64_t &count, Status &first);

private:
    struct Item {
        std::uint64_t index;
        EntryProblem problem;
    };
    std::mutex mutex_;
    std::vector<Item> items_;
};

struct Extraction {
    explicit Extraction(const std::atomic<bool> *cancel) : stop(cancel) {}

    Plan plan;
    Destination dest;
    ProgressAggregator *progress = nullptr;
    StopSignal stop;
    std::string archivePath;
    std::uint64_t archiveSize = 0; // when opened
    timespec runStart{};           // leftovers older than this are removed
    Problems problems;
    std::atomic<std::uint64_t> extracted{0};
    // Folders that could not be made, and why; read-only once workers run.
    std::unordered_map<std::string, Status> failedFolders;
    std::uint64_t randomSeed = 0;

    bool stopped() const { return stop.raised(); }
    // Ends the archive at once after a failure that no later entry could
    // escape: the disk full or read-only, the destination gone or no longer
    // writable, the archive file cut short.
    void noteFailure(const Status &s);
    // The failure of this folder (its parents' failures are recorded for it too).
    const Status *folderFailure(std::string_view folder) const;
};

// Creates every planned folder, parents first, once each.
void createFolders(Extraction &x);

// Extracts one file entry into the already opened folder dirFd.
class Scratch;
Status extractFile(Extraction &x, struct zip *za, Scratch &scratch, const PlannedEntry &entry,
                   int dirFd, std::uint64_t random);

// Links, after all files: each only if it stays inside the destination.
void createLinks(Extraction &x, struct zip *za, Scratch &scratch);

// Permissions and times of stored folders, deepest first.
void finishFolders(Extraction &x);

} // namespace quarrix::archive::detail
