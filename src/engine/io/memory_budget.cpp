/*
 * Keeps count of bytes, not the memory itself: one tally behind a mutex says how much is out, and
 * a MemoryShare takes its bytes off again when reset. takeMemory answers at once from what is
 * free, while waitForMemory sleeps until a reset makes room. The per-thread tally lets waiters add
 * up what they hold between them.
 */
#include "engine/io/memory_budget.h"

#include <algorithm>
#include <chrono>
#include <condition_variable>
#include <mutex>

namespace quarrix::archive::detail {
namespace {

struct Budget {
    std::mutex mutex;
    std::condition_variable freed;
    std::size_t taken = 0;
    std::size_t peak = 0;
    std::size_t heldByWaiters = 0; // of what is taken, by threads waiting in waitForMemory
};

// What this thread holds, so that a thread that waits is known to hold it
// while it does.
thread_local std::size_t heldHere = 0;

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
    const std::size_t bytes = std::min(std::max(least, most), free);
    b.taken += bytes;
    b.peak = std::max(b.peak, b.taken);
    heldHere += bytes;
    return MemoryShare(bytes);
}

MemoryShare waitForMemory(std::size_t bytes, const std::function<bool()> &stopped) {
    Budget &b = budget();
    std::unique_lock lock(b.mutex);
    const std::size_t mine = heldHere;
    b.heldByWaiters += mine;
    for (;;) {
        const bool fits = b.taken + bytes <= kMemoryCeiling;
        // Threads holding 100 and 90 MiB that both ask for 64 would wait on each other for ever;
        // once both wait, taken equals heldByWaiters and one goes on.
        if (fits || b.taken <= b.heldByWaiters) {
            b.heldByWaiters -= mine;
            b.taken += bytes;
            b.peak = std::max(b.peak, b.taken);
            heldHere += bytes;
            return MemoryShare(bytes);
        }
        if (stopped && stopped()) {
            b.heldByWaiters -= mine;
            return {};
        }
        // The timeout is needed because nothing signals freed when stopped() turns true or another
        // thread starts waiting.
        b.freed.wait_for(lock, std::chrono::milliseconds(20));
    }
}

void MemoryShare::reset() {
    if (bytes_ == 0)
        return;
    Budget &b = budget();
    {
        std::lock_guard lock(b.mutex);
        b.taken -= bytes_;
        heldHere -= std::min(heldHere, bytes_);
        bytes_ = 0;
    }
    b.freed.notify_all();
}

std::size_t memoryTakenPeak() {
    Budget &b = budget();
    std::lock_guard lock(b.mutex);
    return b.peak;
}

} // namespace quarrix::archive::detail
