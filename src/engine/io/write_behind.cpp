/*
 * Passes decoded bytes from one producer thread to one writer thread through a ring of fixed
 * buffers. The producer fills the buffer at tail_, through write() or through room() followed by
 * commitRoom(), and handOver() queues it once full; loop() writes from head_ and frees it. One
 * mutex guards the indices and the failure, and one condition variable wakes both sides. flush()
 * has to come before destruction, or queued bytes are lost.
 */
#include "engine/io/write_behind.h"

#include <algorithm>
#include <cstring>
#include <new>
#include <system_error>

namespace quarrix::archive::detail {

WriteBehind::WriteBehind(Output &out) : out_(out) {
    // Its buffers come out of the process's memory budget; without them, written through.
    memory_ = takeMemory(kBuffers * kBufferSize, kBuffers * kBufferSize);
    if (!memory_)
        return;
    try {
        buffers_.resize(kBuffers);
        for (Buffer &b : buffers_)
            b.bytes.resize(kBufferSize);
        // Started last, when the buffers it reads have their memory.
        thread_ = std::thread(&WriteBehind::loop, this);
    } catch (const std::system_error &) {
        // An empty buffers_ is what write(), room() and flush() take as the sign that there is no
        // writer.
        buffers_.clear(); // no thread: written through
    } catch (const std::bad_alloc &) {
        buffers_.clear();
    }
}

WriteBehind::~WriteBehind() {
    if (!thread_.joinable())
        return;
    {
        std::lock_guard lock(mutex_);
        stop_ = true;
    }
    changed_.notify_all();
    thread_.join();
}

void WriteBehind::loop() {
    std::unique_lock lock(mutex_);
    for (;;) {
        changed_.wait(lock, [&] { return stop_ || queued_ > 0; });
        if (stop_)
            return;
        Buffer &b = buffers_[head_];
        if (failed_.ok()) {
            // Unlocked so that the producer can go on filling during a slow write. The buffer
            // still counts in queued_, so the producer cannot reach it.
            lock.unlock();
            Status s;
            try {
                s = out_.write(b.bytes.data(), b.used);
            } catch (const std::bad_alloc &) {
                s = Status::outOfMemory();
            }
            lock.lock();
            if (!s.ok() && failed_.ok())
                failed_ = std::move(s);
        }
        // After a failure the rest is dropped, so that the decoder never waits for it.
        b.used = 0;
        head_ = (head_ + 1) % kBuffers;
        --queued_;
        changed_.notify_all();
    }
}

void WriteBehind::handOver(std::unique_lock<std::mutex> &lock) {
    ++queued_;
    tail_ = (tail_ + 1) % kBuffers;
    changed_.notify_all();
    // With all 8 queued, tail_ has come round to head_, and filling it would overwrite bytes not
    // yet written.
    changed_.wait(lock, [&] { return queued_ < kBuffers; });
}

Status WriteBehind::write(const std::uint8_t *data, std::size_t len) {
    if (buffers_.empty())
        return out_.write(data, len);
    std::unique_lock lock(mutex_);
    while (failed_.ok() && len > 0) {
        // The buffer at tail_ is the producer's alone while it is not queued.
        Buffer &b = buffers_[tail_];
        const std::size_t n = std::min(len, kBufferSize - b.used);
        lock.unlock();
        std::memcpy(b.bytes.data() + b.used, data, n);
        lock.lock();
        b.used += n;
        data += n;
        len -= n;
        if (b.used == kBufferSize)
            handOver(lock);
    }
    return failed_;
}

std::span<std::uint8_t> WriteBehind::room(std::size_t most) {
    if (buffers_.empty())
        return {};
    std::lock_guard lock(mutex_);
    Buffer &b = buffers_[tail_];
    return {b.bytes.data() + b.used, std::min(most, kBufferSize - b.used)};
}

Status WriteBehind::commitRoom(std::size_t n) {
    std::unique_lock lock(mutex_);
    if (!failed_.ok())
        return failed_;
    Buffer &b = buffers_[tail_];
    // n must not exceed what room() gave, with no write() in between, since that moves the place
    // the bytes were put.
    b.used += n;
    if (b.used == kBufferSize)
        handOver(lock);
    return failed_;
}

Status WriteBehind::flush() {
    if (buffers_.empty())
        return out_.flush();
    std::unique_lock lock(mutex_);
    // A partly filled buffer goes too, as the writer sees only queued ones.
    if (buffers_[tail_].used > 0 && failed_.ok())
        handOver(lock);
    changed_.wait(lock, [&] { return queued_ == 0; });
    if (!failed_.ok())
        return failed_;
    lock.unlock();
    return out_.flush();
}

} // namespace quarrix::archive::detail
