#include "zip/enginethread.h"

#include <algorithm>
#include <utility>

namespace quarrix {

namespace {
// Longer than a small archive takes, short enough not to matter when idle.
constexpr std::chrono::microseconds kSpinTime{1500};
} // namespace

EngineThread::~EngineThread() {
    if (!m_thread.joinable())
        return;
    {
        std::lock_guard lock(m_mutex);
        m_stopping = true;
    }
    m_changed.notify_all();
    m_thread.join();
}

void EngineThread::start(std::function<void()> job) {
    {
        std::lock_guard lock(m_mutex);
        m_job = std::move(job);
        m_busy.store(true, std::memory_order_release);
    }
    if (!m_thread.joinable())
        m_thread = std::thread([this] { loop(); });
    m_changed.notify_all();
}

void EngineThread::wait() {
    if (spinUntil(false, std::chrono::steady_clock::time_point::max()))
        return;
    std::unique_lock lock(m_mutex);
    m_changed.wait(lock, [this] { return !m_busy.load(std::memory_order_relaxed); });
}

bool EngineThread::waitUntil(std::chrono::steady_clock::time_point deadline) {
    // Never spins past the deadline: a caller whose deadline has come must
    // get on with its own work even while jobs keep finishing quickly.
    if (spinUntil(false, deadline))
        return true;
    std::unique_lock lock(m_mutex);
    return m_changed.wait_until(lock, deadline, [this] { return !m_busy.load(std::memory_order_relaxed); });
}

bool EngineThread::spinUntil(bool busy, std::chrono::steady_clock::time_point deadline) const {
    const auto end = std::min(deadline, std::chrono::steady_clock::now() + kSpinTime);
    do {
        for (int i = 0; i < 64; ++i)
            if (m_busy.load(std::memory_order_acquire) == busy)
                return true;
        std::this_thread::yield();
    } while (std::chrono::steady_clock::now() < end);
    return m_busy.load(std::memory_order_acquire) == busy;
}

void EngineThread::loop() {
    for (;;) {
        spinUntil(true,
                  std::chrono::steady_clock::time_point::max()); // the next archive of a run usually comes at once
        std::unique_lock lock(m_mutex);
        m_changed.wait(lock, [this] { return m_stopping || m_busy.load(std::memory_order_relaxed); });
        if (!m_busy.load(std::memory_order_relaxed))
            return; // stopping with nothing left to run
        std::function<void()> job = std::move(m_job);
        lock.unlock();
        job();
        lock.lock();
        m_busy.store(false, std::memory_order_release);
        m_changed.notify_all();
    }
}

} // namespace quarrix
