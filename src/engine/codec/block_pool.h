// A few threads of one entry's own that decode its independent pieces (bzip2
// blocks, Zstandard frames), while the calling thread hands the pieces out
// in order and takes their results in the same order.
#pragma once

#include <condition_variable>
#include <cstddef>
#include <deque>
#include <mutex>
#include <thread>
#include <vector>

namespace quarrix::archive::detail {

class BlockPool {
public:
    // One piece of work. Its owner keeps it alive until wait() returned
    // for it or the pool is gone.
    class Task {
    public:
        virtual ~Task() = default;
        // Runs once, on a worker or on the thread that waits for it. Must not throw.
        virtual void run() noexcept = 0;

    private:
        friend class BlockPool;
        enum class State { Idle, Queued, Running, Done };
        State state_ = State::Idle; // guarded by the pool's mutex
    };

    // Starts up to threads workers; where the system refuses threads, the
    // ones it gave do the work, or the waiting thread alone.
    explicit BlockPool(int threads);
    // Tasks not started are dropped; running ones finish first.
    ~BlockPool();
    BlockPool(const BlockPool &) = delete;
    BlockPool &operator=(const BlockPool &) = delete;

    void submit(Task &task);
    // Until task has run. A task no worker has taken yet runs right here.
    void wait(Task &task);
    int workers() const { return static_cast<int>(threads_.size()); }

private:
    void work();

    std::mutex mutex_;
    std::condition_variable queued_;
    std::condition_variable finished_;
    std::deque<Task *> queue_;
    bool stopping_ = false;
    std::vector<std::thread> threads_;
};

} // namespace quarrix::archive::detail
