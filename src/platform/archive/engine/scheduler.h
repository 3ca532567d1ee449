// Splitting the files of an archive into work units and running them on
// worker threads, each with its own libzip handle.
#pragma once

#include "platform/archive/engine/plan.h"

#include <cstdint>
#include <functional>
#include <string_view>
#include <vector>

namespace quarrix::archive::detail {

// A run of file entries of one folder, or one big entry alone.
struct WorkUnit {
    std::string_view folder;
    std::vector<std::size_t> entries; // indices into Plan::entries, archive order
    std::uint64_t bytes = 0;
};

// Largest first, so that the long jobs start early.
std::vector<WorkUnit> makeWorkUnits(const Plan &plan);

// How many workers: the caller's choice, or the machine's and archive's.
int chooseThreads(int requested, const std::vector<WorkUnit> &units, std::uint64_t totalBytes);

// Runs work(worker, unit) for every unit on `workers` threads (worker 0 is
// the calling thread). Units are handed out in order.
void runWorkUnits(const std::vector<WorkUnit> &units, int workers,
                  const std::function<void(int worker, const WorkUnit &unit)> &work);

} // namespace quarrix::archive::detail
