// One long-lived thread that runs the archive engine for the Zip component,
// one job at a time. The engine keeps its scratch buffers per thread, so a
// thread per archive would build them again for every archive of a run.
//
// Both sides spin for a moment before they sleep: a folder of small archives
// hands over a job every fraction of a millisecond, and waking a sleeping
// thread costs about as much as a small archive takes to unpack.
#pragma once

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <functional>
#include <mutex>
#include <thread>

namespace quarrix {

class EngineThread {
public:
    EngineThread() = default;
    ~EngineThread(); // waits for a running job, then ends the thread
    EngineThread(const EngineThread &) = delete;
    EngineThread &operator=(const EngineThread &) = delete;

    // Hands a job to the thread; the caller must wait() before the next one.
    void start(std::function<void()> job);
    // Blocks until the job started last has returned.
    void wait();
    // The same, but gives up at the deadline: true if the job has returned.
    bool waitUntil(std::chrono::steady_clock::time_point deadline);

private:
    void loop();
    // Spins a moment, at most to the deadline, for busy_ to become `busy`;
    // true if it did.
    bool spinUntil(bool busy, std::chrono::steady_clock::time_point deadline) const;

    std::mutex mutex_;
    std::condition_variable changed_;
    std::function<void()> job_;
    std::atomic<bool> busy_{false}; // a job is waiting or running
    bool stopping_ = false;
    std::thread thread_; // started with the first job
};

} // namespace quarrix
