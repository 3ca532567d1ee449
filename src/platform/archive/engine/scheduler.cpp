/*
 * Divides the planned files into units, picks a number of workers and runs the units on them.
 * Small files of one folder are grouped so that a worker opens the folder once for many files, and
 * big files stand alone to spread the load. Workers share one atomic counter and take the next
 * unit when they finish, so no unit is assigned beforehand.
 */
#include "platform/archive/engine/scheduler.h"

#include "platform/archive/engine/names.h"

#include <algorithm>
#include <atomic>
#include <thread>

namespace quarrix::archive::detail {
namespace {

constexpr std::uint64_t kBigEntry = 4ull << 20;   // alone in its unit
constexpr std::uint64_t kUnitBytes = 16ull << 20; // a run of small entries stops here
constexpr std::size_t kUnitEntries = 512;
constexpr std::uint64_t kTinyArchive = 2ull << 20; // not worth a second thread
constexpr std::size_t kTinyUnits = 4;
constexpr int kMaxThreads = 8;

} // namespace

// Units hold indices and folder views into the plan, so its entries must stay unchanged while
// units are in use.
std::vector<WorkUnit> makeWorkUnits(const Plan &plan)
{
    std::vector<WorkUnit> units;
    WorkUnit run;
    auto flush = [&] {
        if (!run.entries.empty())
            units.push_back(std::move(run));
        // Needed after the move, which leaves the old byte count in place.
        run = WorkUnit{};
    };
    for (std::size_t i = 0; i < plan.entries.size(); ++i) {
        const PlannedEntry &e = plan.entries[i];
        if (e.type != EntryType::File || !e.refusal.ok() || e.superseded)
            continue;
        const std::string_view folder = parentOf(e.path);
        if (e.size >= kBigEntry) {
            // The open run is not flushed, so small files on either side of a big one can still
            // share a unit.
            units.push_back(WorkUnit{folder, {i}, e.size});
            continue;
        }
        // A run of 15 MiB that meets a 2 MiB file is closed at 15 and the file starts a new one.
        if (!run.entries.empty()
            && (run.folder != folder || run.bytes + e.size > kUnitBytes || run.entries.size() >= kUnitEntries))
            flush();
        run.folder = folder;
        run.entries.push_back(i);
        run.bytes += e.size;
    }
    flush();
    std::stable_sort(units.begin(), units.end(),
                     [](const WorkUnit &a, const WorkUnit &b) { return a.bytes > b.bytes; });
    return units;
}

// A request above 0 is limited only by the units: 12 threads for 5 units gives 5. Otherwise 1 MiB
// in 3 units gets one thread, and 20 larger units on 16 cores get 8.
int chooseThreads(int requested, const std::vector<WorkUnit> &units, std::uint64_t totalBytes)
{
    const int unitCount = static_cast<int>(std::min<std::size_t>(units.size(), 1024));
    if (unitCount <= 1)
        return 1;
    if (requested > 0)
        return std::min(requested, unitCount);
    if (totalBytes < kTinyArchive && units.size() <= kTinyUnits)
        return 1;
    // hardware_concurrency may return 0 when the number is unknown.
    const int hardware = static_cast<int>(std::max(1u, std::thread::hardware_concurrency()));
    return std::min({hardware, kMaxThreads, unitCount});
}

// Returns after all threads are joined. work must not throw, as an exception leaving a thread ends
// the process.
void runWorkUnits(const std::vector<WorkUnit> &units, int workers,
                  const std::function<void(int, const WorkUnit &)> &work)
{
    std::atomic<std::size_t> next{0};
    auto loop = [&](int worker) {
        // fetch_add gives each index to exactly one worker. Relaxed order is enough because the
        // units are only read.
        for (std::size_t i; (i = next.fetch_add(1, std::memory_order_relaxed)) < units.size();)
            work(worker, units[i]);
    };
    std::vector<std::thread> threads;
    threads.reserve(static_cast<std::size_t>(workers > 1 ? workers - 1 : 0));
    for (int w = 1; w < workers; ++w) {
        try {
            threads.emplace_back(loop, w);
        } catch (...) {
            break; // fewer threads is fine: the ones running take all units
        }
    }
    loop(0);
    for (std::thread &t : threads)
        t.join();
}

} // namespace quarrix::archive::detail
