// One Deflate stream inflated on several threads, in two passes a chunk of
// the compressed bytes: a first pass finds where a block starts in the
// chunk by trying each bit, and decodes from there with its window unknown,
// only to learn where the chunk's last block ends, how much it inflates to
// and its last 32 KiB of output (symbols, where they refer to the unknown
// window; the last 4 MiB of what it decodes once its own window holds no
// marker are kept as bytes). The chunks are joined in order, which makes
// each one's window known; a second pass then inflates again with ISA-L,
// from that window, only what comes before the bytes kept, and one thread
// writes both where they go. A chunk whose start is not where the one
// before it really ended is decoded again from there, so a block start
// found wrongly never changes the output.
#pragma once

#include "engine/codec/decode.h"
#include "engine/codec/inflate_chunk.h"

#include <atomic>
#include <cstdint>
#include <optional>

namespace quarrix::archive::detail {

// Deflated entries from this compressed size up are inflated in parallel
// when they may use more than one thread: below it, starting the threads
// and finding the chunks' starts gains less than it costs. On 15 cores, an
// entry of 8 MiB compressed (16 MiB of mixed text and binary) took 26 ms on
// one thread and 24 ms in parallel; of 17 MiB, 53 ms and 27 ms.
inline constexpr std::uint64_t kParallelInflateMin = 12ull << 20;
// Nor on fewer threads: chunks decoded twice, first with unknown windows,
// cost more than a stream decoded from its start (a 2 GiB entry on 2 or 3
// threads took as long as on one, 2.6 s; on 4, three of them decoding,
// 0.67 times as long).
inline constexpr int kParallelInflateMinThreads = 4;

// Process-wide; tests and the fuzz target set them lower.
struct ParallelInflateTuning {
    std::atomic<std::uint64_t> minCompressed{kParallelInflateMin};
    // Compressed bytes per chunk; 0 chooses them from the entry's ratio.
    std::atomic<std::uint64_t> chunkBytes{0};
};
ParallelInflateTuning &parallelInflateTuning();

// Inflates the raw Deflate stream of source into sink on up to `threads`
// threads (one of them writing), and those moreThreads gives it meanwhile,
// chunkBytes compressed bytes a chunk. The
// chunks are written where they go as soon as their second pass makes them,
// so the sink's output must take writes at any offset (a file); the sink
// counts them in order.
// Nothing when it cannot, or when not one thread could be started (and
// nothing was written).
std::optional<Status> inflateParallel(const CompressedSource &source, EntrySink &sink, int threads,
                                      std::uint64_t chunkBytes, ThreadSupply *moreThreads = nullptr);

// The job inflated so when it is large enough, may use threads, and its
// bytes can be read anywhere (not encrypted); nothing otherwise.
std::optional<Status> inflateParallel(DecodeJob &job);

} // namespace quarrix::archive::detail
