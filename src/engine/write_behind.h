// Writing a large entry's decoded bytes on a thread of their own, so that
// the entry takes as long as the slower of decoding and writing instead of
// both added up.
#pragma once

#include "engine/entry_io.h"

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
    // Measured: writes of 2 MiB into the page cache run at a third of the
    // speed of writes of 128-512 KiB (what is copied stays in the cache).
    static constexpr std::size_t kBuffers = 8;
    static constexpr std::size_t kBufferSize = 512u << 10;

    explicit WriteBehind(Output &out);
    // Stops the writer; what it did not write yet is dropped.
    ~WriteBehind() override;
    WriteBehind(const WriteBehind &) = delete;
    WriteBehind &operator=(const WriteBehind &) = delete;

    Status write(const std::uint8_t *data, std::size_t len) override;
    // Returns once all written so far has reached the output, with its status.
    Status flush() override;

private:
    struct Buffer {
        ByteBuffer bytes;
        std::size_t used = 0;
    };
    void loop();
    // Hands the buffer being filled to the writer and waits for a free one.
    void handOver(std::unique_lock<std::mutex> &lock);

    Output &out_;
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
