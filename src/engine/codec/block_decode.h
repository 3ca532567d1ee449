// Entries made of independent pieces (bzip2 blocks and streams, xz blocks,
// Zstandard frames) decode on several threads at once, their output still
// going to the sink in order. An entry of one piece, or a small one, decodes
// on the calling thread alone, as does everything after any doubt about
// where the pieces are.
#pragma once

#include "engine/codec/decode.h"
#include "engine/io/memory_budget.h"

#include <cstddef>
#include <cstdint>
#include <vector>

namespace quarrix::archive::detail {

// Held bytes for a parallel decode below which one thread does as well.
inline constexpr std::size_t kLeastHeld = 8u << 20;

// Entries of fewer raw bytes than this decode on the calling thread alone:
// below it, starting threads costs about what they would save.
inline constexpr std::uint64_t kParallelMinCompressed = 1ull << 20;

struct PieceLimits {
    std::uint64_t minCompressed = kParallelMinCompressed;
    // bzip2: decoded bytes held for one block until its turn to be written.
    // A block that decodes to more (one of long runs grows to 46 MB) is
    // decoded again by the writing thread, straight into the sink.
    std::size_t blockHeld = 4u << 20;
    // Zstandard: the same for a run of frames; and a frame of more raw bytes
    // than frameInput decodes on the writing thread, as does the rest of
    // the entry after it.
    std::size_t frameHeld = 32u << 20;
    std::size_t frameInput = 32u << 20;
    // Bytes held for everything in flight together: decoded bytes, and for
    // Zstandard raw ones.
    std::size_t heldTotal = 64u << 20;
    // xz: the memory the threads of liblzma may use; beyond it, fewer
    // threads, down to one.
    std::uint64_t xzThreadingMemory = 128ull << 20;
};

// What an entry of pieces may hold while they decode on threads, out of the
// process's memory budget: as much of most as is free, at least least.
// Empty, and the entry decodes on the calling thread alone, for an entry
// without threads or of too few raw bytes, or when not even least is free.
MemoryShare memoryForPieces(const DecodeJob &job, const PieceLimits &limits, std::size_t least, std::size_t most);

Status decodeBzip2Pieces(DecodeJob &job, const PieceLimits &limits);
Status decodeZstdPieces(DecodeJob &job, const PieceLimits &limits);
Status decodeXzThreads(DecodeJob &job, const PieceLimits &limits);

// An entry's raw bytes as a decoder takes them: some held in memory first
// (in the order given), then, with a reader, the rest of the entry from it.
class ChunkSource {
public:
    explicit ChunkSource(RawReader *in) : in_(in) {}

    // The bytes must stay where they are until the source is done with.
    void hold(const std::uint8_t *data, std::size_t n) {
        if (n > 0)
            spans_.push_back({data, n});
    }

    // Makes the next chunk current once this one is used up; false when
    // there is no more (see status()).
    bool fill();
    const std::uint8_t *data() const { return data_; }
    std::size_t available() const { return avail_; }
    void consume(std::size_t n) {
        data_ += n;
        avail_ -= n;
    }
    bool atEnd() const { return avail_ == 0 && next_ == spans_.size() && (!in_ || in_->atEnd()); }
    const Status &status() const;

private:
    struct Span {
        const std::uint8_t *data;
        std::size_t size;
    };
    RawReader *in_;
    std::vector<Span> spans_;
    std::size_t next_ = 0;
    const std::uint8_t *data_ = nullptr;
    std::size_t avail_ = 0;
};

} // namespace quarrix::archive::detail
