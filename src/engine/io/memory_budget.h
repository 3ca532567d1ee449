// One memory budget for every extraction in the process: the large
// buffers of parallel inflates, block decoders, liblzma's threads and
// write-behind come out of it, and PPMd's models, so that a run of many
// large archives at once holds about what one holds. Taken without waiting:
// a decoder that finds too little free decodes on one thread, in little
// memory, instead; only a PPMd model, which cannot be smaller, waits.
#pragma once

#include <cstddef>
#include <functional>

namespace quarrix::archive::detail {

// Measured on 16 archives of a 72 MiB deflated or bzip2 entry each, on 15
// cores: with 128 MiB shared (and the run's threads shared) the run peaked
// at 97 MiB in 2.2 s, against 1.5 GB in 2.3 s with each entry's own 192 MiB.
// One large deflated entry on 15 cores keeps a chunk's bytes for each first
// pass in flight: with 128 MiB only 17 of its 14 workers' passes and the
// chunks waiting to be written had room, and first passes waited; 192 MiB
// holds 33 (768 MiB: 0.25 s against 0.32 s, 175 MiB at the peak).
inline constexpr std::size_t kMemoryBudget = 192u << 20;
// PPMd models may take the budget further, to this much in all, and the
// rest then finds nothing free: models cannot be smaller, and run on one
// thread each. 15 entries of 5 MiB, each with a 64 MiB model, on 15 cores:
// 4.9 s and 191 MiB at the peak, against 15.4 s with the models kept within
// 128 MiB (and 4.0 s, 248 MiB, with a budget of 256 MiB for models alone).
inline constexpr std::size_t kMemoryCeiling = 224u << 20;

// Bytes of the budget, given back when it goes.
class MemoryShare {
public:
    MemoryShare() = default;
    ~MemoryShare() { reset(); }
    MemoryShare(MemoryShare &&o) noexcept : bytes_(o.bytes_) { o.bytes_ = 0; }
    MemoryShare &operator=(MemoryShare &&o) noexcept {
        if (this != &o) {
            reset();
            bytes_ = o.bytes_;
            o.bytes_ = 0;
        }
        return *this;
    }
    MemoryShare(const MemoryShare &) = delete;
    MemoryShare &operator=(const MemoryShare &) = delete;

    std::size_t bytes() const { return bytes_; }
    explicit operator bool() const { return bytes_ != 0; }
    void reset();

private:
    friend MemoryShare takeMemory(std::size_t least, std::size_t most);
    friend MemoryShare waitForMemory(std::size_t bytes, const std::function<bool()> &stopped);
    explicit MemoryShare(std::size_t bytes) : bytes_(bytes) {}
    std::size_t bytes_ = 0;
};

// As much of `most` as is free, and at least `least` (> 0); an empty share
// when not even that much is free.
MemoryShare takeMemory(std::size_t least, std::size_t most);

// Exactly `bytes`, for what cannot do with less (a PPMd model): waits
// until they are free, or until all that is out is held by threads that
// wait themselves (then the budget is overdrawn by this one, rather than
// no one going on). An empty share when stopped() turns true meanwhile.
MemoryShare waitForMemory(std::size_t bytes, const std::function<bool()> &stopped);

// The most the budget had out at once since the process started.
std::size_t memoryTakenPeak();

} // namespace quarrix::archive::detail
