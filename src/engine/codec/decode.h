// Decoders, one per compression method, from an entry's raw bytes into a sink.
#pragma once

#include "engine/io/entry_io.h"

#include <cstdint>
#include <memory>
#include <string>

struct libdeflate_decompressor;
struct inflate_state;

namespace quarrix::archive::detail {

// Entries up to this size are inflated in one call into an exact-size
// buffer; larger ones are streamed so memory stays bounded. Measured:
// libdeflate in one call beats ISA-L streaming only for small entries,
// and from about 1 MiB up they are level, so a larger bound buys nothing
// but memory (this much twice, per worker).
inline constexpr std::uint64_t kWholeInflateLimit = 4ull << 20;
inline constexpr std::size_t kChunkSize = 1u << 20;

// Per-thread buffers and decoder states, reused from entry to entry and
// from archive to archive.
class Scratch {
public:
    Scratch();
    ~Scratch();
    Scratch(const Scratch &) = delete;
    Scratch &operator=(const Scratch &) = delete;

    ByteBuffer in;  // raw chunks
    ByteBuffer out; // decoded chunks
    ByteBuffer wholeIn;
    ByteBuffer wholeOut;
    libdeflate_decompressor *deflate = nullptr;
    inflate_state *inflate = nullptr;
    void *zstd = nullptr; // ZSTD_DCtx, created on first use
};

// The calling thread's scratch, made on first use and kept until the thread ends.
Scratch &threadScratch();

// Threads that may come free while an entry decodes (the other archives of
// a run ending): a decoder that can take on workers midway asks for them.
class ThreadSupply {
public:
    virtual ~ThreadSupply() = default;
    // Takes up to most more threads, the job's until it ends; how many it got.
    virtual int take(int most) = 0;
    // Whether threads are likely to come free before the entry ends: the
    // rest of the run is small beside it.
    virtual bool grows() const = 0;
    // The most threads the job could ever hold.
    virtual int most() const = 0;
};

struct DecodeJob {
    RawReader &in;
    EntrySink &out;
    Scratch &scratch;
    std::uint64_t size;     // declared uncompressed size
    std::uint64_t compSize; // raw bytes
    std::uint16_t flags;    // general purpose bits: some methods keep their options there
    // Threads this one entry may decode on; 1 decodes it on the calling thread alone.
    int threads = 1;
    ThreadSupply *moreThreads = nullptr; // more of them later, or none
};

// Decodes the whole entry. The sink's status tells write, size and cancel
// failures; the returned status tells any failure, those included.
Status decode(std::uint16_t method, DecodeJob job);

// Whether decode() knows the method.
bool decodable(std::uint16_t method);
// "unsupported compression method 9 (Deflate64)".
std::string unsupportedMethodReason(std::uint16_t method);

Status decodeStored(DecodeJob &job);
Status decodeDeflate(DecodeJob &job);
Status decodeBzip2(DecodeJob &job);
Status decodeLzma(DecodeJob &job);
Status decodeXz(DecodeJob &job);
Status decodeZstd(DecodeJob &job);
Status decodeDeflate64(DecodeJob &job);
Status decodePpmd(DecodeJob &job);
Status decodeShrink(DecodeJob &job);
Status decodeImplode(DecodeJob &job);

// Shared by the decoders: the failure once input stops early.
Status endOfInput(const RawReader &in, const char *method);
Status badData(const char *method);

} // namespace quarrix::archive::detail
