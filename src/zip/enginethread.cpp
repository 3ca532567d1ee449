#include "zip/enginethread.h"

#include <algorithm>
#include <utility>

namespace quarrix {

namespace {
// Longer than a small archive takes, short enough not to matter when idle.
constexpr std::chrono::microseconds kSpinTime{1500};
} // namespace

EngineThread::~EngineThread() {
    if (!thread_.joinable())
        return;
    {
        std::lock_guard lock(mutex_);
        stopping_ = true;
    }
    changed_.notify_all();
    thread_.join();
}

void EngineThread::start(std::function<void()> job) {
    {
        std::lock_guard lock(mutex_);
        job_ = std::move(job);
        busy_.store(true, std::memory_order_release);
    }
    if (!thread_.joinable())
        thread_ = std::thread([this] { loop(); });
    changed_.notify_all();
}

void EngineThread::wait() {
    if (spinUntil(false, std::chrono::steady_clock::time_point::max()))
        return;
    std::unique_lock lock(mutex_);
    changed_.wait(lock, [this] { return !busy_.load(std::memory_order_relaxed); });
}

bool EngineThread::waitUntil(std::chrono::steady_clock::time_point deadline) {
    // Never spins past the deadline: a caller whose deadline has come must
    // get on with its own work even while jobs keep finishing quickly.
    if (spinUntil(false, deadline))
        return true;
    std::unique_lock lock(mutex_);
    return changed_.wait_until(lock, deadline, [this] { return !busy_.load(std::memory_order_relaxed); });
}

bool EngineThread::spinUntil(bool busy, std::chrono::steady_clock::time_point deadline) const {
    const auto end = std::min(deadline, std::chrono::steady_clock::now() + kSpinTime);
    do {
        for (int i = 0; i < 64; ++i)
            if (busy_.load(std::memory_order_acquire) == busy)
                return true;
        std::this_thread::yield();
    } while (std::chrono::steady_clock::now() < end);
    return busy_.load(std::memory_order_acquire) == busy;
}

void EngineThread::loop() {
    for (;;) {
        spinUntil(true,
                  std::chrono::steady_clock::time_point::max()); // the next archive of a run usually comes at once
        std::unique_lock lock(mutex_);
        changed_.wait(lock, [this] { return stopping_ || busy_.load(std::memory_order_relaxed); });
        if (!busy_.load(std::memory_order_relaxed))
            return; // stopping with nothing left to run
        std::function<void()> job = std::move(job_);
        lock.unlock();
        job();
        lock.lock();
        busy_.store(false, std::memory_order_release);
        changed_.notify_all();
    }
}

} // namespace quarrix
