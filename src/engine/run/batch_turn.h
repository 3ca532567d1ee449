// One archive's place in a Batch, as the extraction sees it: the steps that
// must follow the order of the run.
#pragma once

#include "engine/run/plan.h"

#include <atomic>
#include <ctime>
#include <string>

namespace quarrix::archive::detail {

class BatchTurn {
public:
    virtual ~BatchTurn() = default;
    // Waits until every earlier archive of the run has claimed its paths (or
    // is done), so that steps that pick names (its own folder) go in order.
    virtual void enterOrdered() = 0;
    // Records what this archive writes, lets the next archive take its turn,
    // then waits until every earlier archive that writes one of these paths
    // (or a folder where this one writes a file, or a file where it needs a
    // folder) is done. Returns early when the run is cancelled.
    virtual void claim(PlannedPaths paths) = 0;
    // Whether an earlier archive still at work will write a file or a
    // folder at key (of a path as plannedPaths makes it): a name that an
    // archive's own folder must not take, as if the archives ran one after
    // another. Only after enterOrdered(), when all of them have claimed.
    virtual bool takenByEarlier(const std::string &key) = 0;
    // The run's threads that no archive in flight runs on: an archive's
    // further workers and a large entry's decoding threads come out of them.
    virtual std::atomic<int> &spareThreads() = 0;
    // The most of them one large entry takes: its fair part beside the
    // other archives still to run, so that two large ones both go faster.
    // It grows as the run nears its end and its archives' threads come free.
    virtual int spareThreadsPerEntry() const = 0;
    // All the run's threads.
    virtual int runThreads() const = 0;
    // Whether the rest of the run, spread over the other archives' threads,
    // is small beside this archive: it ends well after them, and their
    // threads come free while it runs.
    virtual bool endsAfterTheOthers() const = 0;
    // When the run started: a temporary file older than this is a leftover
    // of an earlier run, any newer one may be another archive's at work.
    virtual timespec runStart() const = 0;
    // True for the first archive that asks: the destination is swept of
    // leftovers once per run, not once per archive.
    virtual bool sweepsDestination() = 0;
};

// extractArchive for one archive of a Batch, at its place in the run.
Outcome extractInTurn(const std::string &archivePath, const std::string &destFolder, const Options &options,
                      BatchTurn &turn);

} // namespace quarrix::archive::detail
