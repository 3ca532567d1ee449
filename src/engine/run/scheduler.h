// Splitting the files of an archive into work units and running them on
// worker threads: the calling thread and threads of a process-wide pool
// that stay from archive to archive.
#pragma once

#include "engine/run/plan.h"

#include <cstddef>
#include <cstdint>
#include <functional>
#include <string_view>
#include <vector>

namespace quarrix::archive::detail {

// Files of the plan that are to be written, and their declared bytes.
struct FileTotals {
    std::size_t files = 0;
    std::uint64_t bytes = 0;
};
FileTotals countFiles(const Plan &plan);

// How many workers: the caller's choice, or as many as the archive's files
// and bytes keep busy, within the machine.
int chooseThreads(int requested, const FileTotals &totals);
// The threads a run may use in all: the caller's choice, or the machine's cores.
int threadBudget(int requested);
// Whether work of `mine` bytes, on one thread, would end well after `others`
// threads are done with `rest` bytes between them: half as large again as
// each one's part. Only then do more threads for it shorten the run.
bool endsWellAfter(std::uint64_t mine, std::uint64_t rest, int others);

// A run of file entries of one folder: order[first, first + count).
struct WorkUnit {
    std::string_view folder;
    std::uint32_t folderNode = 0; // the folder's node in the plan's folder tree
    std::size_t first = 0;
    std::size_t count = 0;
    std::uint64_t bytes = 0;
};

struct WorkPlan {
    std::vector<std::size_t> order; // indices into Plan::entries, archive order within a unit
    std::vector<WorkUnit> units;    // largest first, so that the long jobs start early
};

// Units small enough that `workers` threads share the work evenly; one
// worker gets a few long runs.
WorkPlan makeWorkUnits(const Plan &plan, int workers);

// Runs work(worker, unit) for every unit on up to `workers` threads; worker 0
// is the calling thread, the others come from the pool. Units are handed out
// in order; a pool thread that comes late finds none left and does nothing.
// Safe to call from several threads at once. work must not throw: a pool
// thread has nobody to hand an exception to, so work reports its failures
// itself (running out of memory included).
void runWorkUnits(const std::vector<WorkUnit> &units, int workers,
                  const std::function<void(int worker, const WorkUnit &unit)> &work);

} // namespace quarrix::archive::detail
