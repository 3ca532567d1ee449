// Writing a large entry's decoded bytes on a thread of their own, so that
// the entry takes as long as the slower of decoding and writing instead of
// both added up.
#pragma once

#include "engine/io/entry_io.h"
#include "engine/io/memory_budget.h"

#include <condition_variable>
#include <cstddef>
#include <cstdint>
#include <mutex>
#include <thread>
#include <vector>

namespace quarrix::archive::detail {

// An Output in front of another: write() copies into one of a few fixed
// buffers and returns; a writer thread hands full buffers on in order. The
// writer's first failure comes back from the next write() and from flush(),
// and once it failed nothing more reaches the output. Without a thread (it
// could not be started) it writes through.
class WriteBehind : public Output {
public:
    // Measured: a 2 GiB stored entry written through buffers of 256 KiB
    // took as long as cp takes to copy it, through 512 KiB a third longer
    // and through 1 MiB or more twice as long: what was just put in a
    // buffer must still be in the cache when the writer copies it on.
    static constexpr std::size_t kBuffers = 8;
    static constexpr std::size_t kBufferSize = 256u << 10;

    explicit WriteBehind(Output &out);
    // Stops the writer; what it did not write yet is dropped.
    ~WriteBehind() override;
    WriteBehind(const WriteBehind &) = delete;
    WriteBehind &operator=(const WriteBehind &) = delete;

    Status write(const std::uint8_t *data, std::size_t len) override;
    // Returns once all written so far has reached the output, with its status.
    Status flush() override;
    // The rest of the buffer being filled, to read or decode straight into.
    std::span<std::uint8_t> room(std::size_t most) override;
    Status commitRoom(std::size_t n) override;
    // Writes at an offset go straight to the output, which takes them from any thread.
    bool takesWritesAt() const override { return out_.takesWritesAt(); }
    Status writeAt(std::uint64_t offset, const std::uint8_t *data, std::size_t len) override {
        return out_.writeAt(offset, data, len);
    }

private:
    struct Buffer {
        ByteBuffer bytes;
        std::size_t used = 0;
    };
    void loop();
    // Hands the buffer being filled to the writer and waits for a free one.
    void handOver(std::unique_lock<std::mutex> &lock);

    Output &out_;
    MemoryShare memory_; // what buffers_ take of the process's budget
    std::vector<Buffer> buffers_;
    std::mutex mutex_;
    std::condition_variable changed_;
    // Buffers [head_, tail_) (modulo kBuffers) wait for the writer; tail_ is being filled.
    std::size_t head_ = 0;
    std::size_t tail_ = 0;
    std::size_t queued_ = 0;
    bool writing_ = false; // the writer holds buffer head_ outside the lock
    bool stop_ = false;
    Status failed_;
    std::thread thread_;
};

} // namespace quarrix::archive::detail
