#include "engine/codec/stream_length.h"
#include "engine/codec/decode.h"
#include "engine/format/zipformat.h"

#include <bzlib.h>
#include <zlib.h>

#include <algorithm>
#include <vector>

namespace quarrix::archive::detail {
namespace {

// Read a little at first, as most entries are small, then more and more.
constexpr std::size_t kFirstChunk = 16u << 10;
constexpr std::size_t kMeasureChunk = 256u << 10;

// Feeds the file's bytes from dataStart into step(in, inLen, out, outLen),
// which says how many of them it took, how many bytes it made and whether
// the stream ended; until it ends, fails or the bytes run out.
template <typename Step>
StreamLength measure(const ArchiveFile &file, std::uint64_t dataStart, const std::atomic<bool> *cancel,
                     const char *method, Step step) {
    StreamLength out;
    out.known = true;
    std::vector<std::uint8_t> in(kFirstChunk), sink(kMeasureChunk);
    std::uint64_t offset = dataStart;
    for (;; in.resize(std::min(in.size() * 2, kMeasureChunk))) {
        if (cancel && cancel->load(std::memory_order_relaxed)) {
            out.status = cancelledStatus();
            return out;
        }
        std::size_t got = 0;
        if (Status s = file.read(offset, in.data(), in.size(), got); !s.ok()) {
            out.status = std::move(s);
            return out;
        }
        std::size_t used = 0;
        bool ended = false, failed = false;
        // The whole chunk, however much it decodes to.
        for (;;) {
            std::size_t took = 0, made = 0;
            const int r = step(in.data() + used, got - used, sink.data(), sink.size(), took, made);
            used += took;
            out.decoded += made;
            ended = r > 0;
            failed = r < 0;
            if (ended || failed || (took == 0 && made == 0))
                break; // done, or it wants more input
        }
        out.raw = offset + used - dataStart;
        if (ended)
            return out;
        if (failed || (got > 0 && used == 0)) {
            out.status = badData(method);
            return out;
        }
        if (got == 0) {
            out.status = Status::damaged("entry data cut short");
            return out;
        }
        offset += used;
    }
}

// The library could not set up its decoder: out of memory.
StreamLength decoderNotMade() {
    StreamLength out;
    out.known = true;
    out.status = Status::outOfMemory();
    return out;
}

StreamLength measureDeflate(const ArchiveFile &file, std::uint64_t dataStart, const std::atomic<bool> *cancel) {
    z_stream zs{};
    if (inflateInit2(&zs, -MAX_WBITS) != Z_OK) {
        return decoderNotMade();
    }
    StreamLength out = measure(file, dataStart, cancel, "deflate",
                               [&](const std::uint8_t *in, std::size_t inLen, std::uint8_t *to, std::size_t toLen,
                                   std::size_t &took, std::size_t &made) {
                                   zs.next_in = const_cast<Bytef *>(in);
                                   zs.avail_in = static_cast<uInt>(inLen);
                                   zs.next_out = to;
                                   zs.avail_out = static_cast<uInt>(toLen);
                                   const int r = inflate(&zs, Z_NO_FLUSH);
                                   took = inLen - zs.avail_in;
                                   made = toLen - zs.avail_out;
                                   if (r == Z_STREAM_END)
                                       return 1;
                                   return r == Z_OK || r == Z_BUF_ERROR ? 0 : -1;
                               });
    inflateEnd(&zs);
    return out;
}

StreamLength measureBzip2(const ArchiveFile &file, std::uint64_t dataStart, const std::atomic<bool> *cancel) {
    bz_stream bs{};
    if (BZ2_bzDecompressInit(&bs, 0, 0) != BZ_OK) {
        return decoderNotMade();
    }
    StreamLength out = measure(file, dataStart, cancel, "bzip2",
                               [&](const std::uint8_t *in, std::size_t inLen, std::uint8_t *to, std::size_t toLen,
                                   std::size_t &took, std::size_t &made) {
                                   bs.next_in = reinterpret_cast<char *>(const_cast<std::uint8_t *>(in));
                                   bs.avail_in = static_cast<unsigned>(inLen);
                                   bs.next_out = reinterpret_cast<char *>(to);
                                   bs.avail_out = static_cast<unsigned>(toLen);
                                   const int r = BZ2_bzDecompress(&bs);
                                   took = inLen - bs.avail_in;
                                   made = toLen - bs.avail_out;
                                   if (r == BZ_STREAM_END)
                                       return 1;
                                   return r == BZ_OK ? 0 : -1;
                               });
    BZ2_bzDecompressEnd(&bs);
    return out;
}

} // namespace

StreamLength measureStream(const ArchiveFile &file, std::uint16_t method, std::uint64_t dataStart,
                           const std::atomic<bool> *cancel) {
    switch (method) {
    case kMethodDeflate: return measureDeflate(file, dataStart, cancel);
    case kMethodBzip2: return measureBzip2(file, dataStart, cancel);
    default: return {};
    }
}

} // namespace quarrix::archive::detail
