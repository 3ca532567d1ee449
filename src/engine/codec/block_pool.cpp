/*
 * Runs submitted tasks in order of arrival on worker threads, while a thread that waits for a task
 * still queued takes it out and runs it itself. One mutex guards the queue, the stop flag and each
 * task's state, and it is released while a task runs. A task has to be submitted before wait(),
 * which returns at once for an Idle one.
 */
#include "engine/codec/block_pool.h"

#include <algorithm>
#include <new>
#include <system_error>

namespace quarrix::archive::detail {

BlockPool::BlockPool(int threads) {
    for (int i = 0; i < threads; ++i) {
        try {
            threads_.emplace_back([this] { work(); });
        } catch (const std::system_error &) {
            break;
        } catch (const std::bad_alloc &) {
            break;
        }
    }
}

BlockPool::~BlockPool() {
    {
        std::lock_guard lock(mutex_);
        stopping_ = true;
        for (Task *t : queue_)
            t->state_ = Task::State::Idle;
        queue_.clear();
    }
    queued_.notify_all();
    for (std::thread &t : threads_)
        t.join();
}

void BlockPool::submit(Task &task) {
    {
        std::lock_guard lock(mutex_);
        task.state_ = Task::State::Queued;
        queue_.push_back(&task);
    }
    queued_.notify_one();
}

void BlockPool::wait(Task &task) {
    std::unique_lock lock(mutex_);
    if (task.state_ == Task::State::Queued) {
        // Removed under the same lock that workers pop under, so the task cannot run twice.
        queue_.erase(std::find(queue_.begin(), queue_.end(), &task));
        task.state_ = Task::State::Running;
        lock.unlock();
        task.run();
        lock.lock();
        task.state_ = Task::State::Done;
        return;
    }
    finished_.wait(lock, [&] { return task.state_ != Task::State::Running; });
}

void BlockPool::work() {
    std::unique_lock lock(mutex_);
    for (;;) {
        queued_.wait(lock, [&] { return stopping_ || !queue_.empty(); });
        if (stopping_)
            return;
        Task *task = queue_.front();
        queue_.pop_front();
        task->state_ = Task::State::Running;
        lock.unlock();
        task->run();
        lock.lock();
        task->state_ = Task::State::Done;
        // Wakes every waiter, since each one checks only its own task's state.
        finished_.notify_all();
    }
}

} // namespace quarrix::archive::detail
