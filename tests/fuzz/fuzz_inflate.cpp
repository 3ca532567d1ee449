// The fuzz target's third check: an input that starts with "RAWDEFL" is a
// raw Deflate stream after it, inflated by ISA-L in one go and by the
// parallel inflater in chunks of a few hundred bytes on 1 to 4 threads
// (first passes with unknown windows, second passes from the windows found,
// bytes kept by the first passes, the joins that decode a chunk again).
// Whatever the parallel inflater makes whole, ISA-L makes too, byte for
// byte; and what ISA-L makes whole, within the size the sink takes, the
// parallel inflater makes too.
#include "engine/codec/inflate_parallel.h"
#include "engine/io/entry_io.h"
#include "engine/io/progress.h"

#include <isa-l/igzip_lib.h>

#include <algorithm>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <mutex>
#include <optional>
#include <string>
#include <zlib.h>

namespace d = quarrix::archive::detail;

namespace {

constexpr char kPrefix[] = "RAWDEFL";
constexpr std::size_t kPrefixSize = sizeof kPrefix - 1;
constexpr std::uint64_t kDeclared = 4u << 20;

[[noreturn]] void disagree(const char *what) {
    std::fprintf(stderr, "fuzz_extract: ISA-L and the parallel inflater disagree: %s\n", what);
    std::abort();
}

class Bytes final : public d::CompressedSource {
public:
    Bytes(const std::uint8_t *data, std::size_t size) : data_(data), size_(size) {}
    d::Status read(std::uint64_t offset, std::uint8_t *to, std::size_t want, std::size_t &got) const override {
        got = offset >= size_ ? 0 : static_cast<std::size_t>(std::min<std::uint64_t>(want, size_ - offset));
        std::memcpy(to, data_ + offset, got);
        return {};
    }
    std::uint64_t size() const override { return size_; }

private:
    const std::uint8_t *data_;
    std::size_t size_;
};

// Takes writes at any offset from any thread, as a file does.
class Collect final : public d::Output {
public:
    std::string bytes;
    d::Status write(const std::uint8_t *data, std::size_t len) override { return writeAt(bytes.size(), data, len); }
    bool takesWritesAt() const override { return true; }
    d::Status writeAt(std::uint64_t offset, const std::uint8_t *data, std::size_t len) override {
        const std::lock_guard lock(mutex_);
        if (bytes.size() < offset + len)
            bytes.resize(static_cast<std::size_t>(offset + len));
        std::memcpy(bytes.data() + offset, data, len);
        return {};
    }

private:
    std::mutex mutex_;
};

// The whole stream by ISA-L, or nothing when it fails, is cut short or
// inflates to more than the sink takes.
std::optional<std::string> inflateWhole(const std::uint8_t *data, std::size_t size) {
    inflate_state st;
    isal_inflate_init(&st);
    st.next_in = const_cast<std::uint8_t *>(data);
    st.avail_in = static_cast<std::uint32_t>(size);
    std::string out(static_cast<std::size_t>(kDeclared) + 1, '\0');
    st.next_out = reinterpret_cast<std::uint8_t *>(out.data());
    st.avail_out = static_cast<std::uint32_t>(out.size());
    if (isal_inflate(&st) < 0 || st.block_state != ISAL_BLOCK_FINISH)
        return std::nullopt;
    out.resize(out.size() - st.avail_out);
    if (out.size() > kDeclared)
        return std::nullopt;
    return out;
}

// Threads that come free midway: none for the first asks, then some, up to
// eight, as the input says.
class LaterThreads : public d::ThreadSupply {
public:
    LaterThreads(int refusals, int step) : refusals_(refusals), step_(step) {}
    int take(int most) override {
        if (most <= 0 || ++asks_ <= refusals_)
            return 0;
        const int got = std::min({most, step_, kMost - 1 - given_});
        given_ += got;
        return got;
    }
    bool grows() const override { return true; }
    int most() const override { return kMost; }

private:
    static constexpr int kMost = 8;
    const int refusals_, step_;
    int asks_ = 0;
    int given_ = 0;
};

} // namespace

void fuzzRawDeflate(const std::uint8_t *data, std::size_t size) {
    if (size <= kPrefixSize || std::memcmp(data, kPrefix, kPrefixSize) != 0)
        return;
    const std::uint8_t *stream = data + kPrefixSize;
    const std::size_t n = size - kPrefixSize;
    const std::optional<std::string> whole = inflateWhole(stream, n);
    // The thread count and chunk size from the input, so that the fuzzer varies them too.
    const int threads = 1 + data[size - 1] % 4;
    const std::uint64_t chunk = 200 + (data[size - 1] >> 2) * 16;
    const Bytes source(stream, n);
    Collect out;
    const quarrix::archive::ProgressCallback none;
    const std::uint64_t declared = whole ? whole->size() : kDeclared;
    d::ProgressAggregator progress(none, declared);
    const d::StopSignal stop(nullptr);
    d::EntrySink sink(out, declared, progress, "raw", stop);
    // Threads coming free midway, for one input in two.
    const std::uint8_t growth = size >= kPrefixSize + 2 ? data[size - 2] : 0;
    LaterThreads later((growth >> 2) & 7, 1 + (growth & 3) * 2);
    const std::optional<d::Status> s =
        d::inflateParallel(source, sink, threads, chunk, (growth & 0x80) ? &later : nullptr);
    if (!s)
        return; // not one thread started: nothing to compare
    std::optional<std::uint32_t> crc;
    if (whole)
        crc = static_cast<std::uint32_t>(
            crc32(0, reinterpret_cast<const Bytef *>(whole->data()), static_cast<uInt>(whole->size())));
    const bool ok = s->ok() && (!whole || sink.finish(crc).ok());
    if (ok && !whole)
        disagree("only the parallel one is whole");
    if (!ok && whole)
        disagree(("only ISA-L's is whole: " + (s->ok() ? sink.status().reason : s->reason)).c_str());
    if (ok && out.bytes != *whole)
        disagree("different bytes");
}
