/*
 * Keeps one tally, behind a mutex, of the bytes handed out as MemoryShares: takeMemory adds to it
 * or returns an empty share without waiting, and reset() takes them off.
 */
#include "engine/memory_budget.h"

#include <algorithm>
#include <mutex>

namespace quarrix::archive::detail {
namespace {

struct Budget {
    std::mutex mutex;
    std::size_t taken = 0;
    std::size_t peak = 0;
};

Budget &budget() {
    static Budget b;
    return b;
}

} // namespace

MemoryShare takeMemory(std::size_t least, std::size_t most) {
    Budget &b = budget();
    std::lock_guard lock(b.mutex);
    const std::size_t free = kMemoryBudget - std::min(b.taken, kMemoryBudget);
    if (least == 0 || free < least)
        return {};
    // Asked for 8 to 64 MiB with 20 free, this gives 20.
    const std::size_t bytes = std::min(std::max(least, most), free);
    b.taken += bytes;
    b.peak = std::max(b.peak, b.taken);
    return MemoryShare(bytes);
}

void MemoryShare::reset() {
    if (bytes_ == 0)
        return;
    Budget &b = budget();
    std::lock_guard lock(b.mutex);
    b.taken -= bytes_;
    // Zeroed so that a second reset(), such as the destructor's, gives nothing back twice.
    bytes_ = 0;
}

std::size_t memoryTakenPeak() {
    Budget &b = budget();
    std::lock_guard lock(b.mutex);
    return b.peak;
}

} // namespace quarrix::archive::detail
