// The fuzz target's second check: an input that starts as a raw bzip2, xz
// or Zstandard stream is decoded serially and on threads, every size going
// to them and little memory held for pieces in flight (so that the
// splitting, the too-large pieces and the serial fall-back are reached),
// read in small chunks; the two must agree: both whole and the same bytes,
// or both failed alike, the one's bytes a beginning of the other's.
#include "engine/codec/block_decode.h"
#include "engine/io/archive_file.h"

#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>

namespace d = quarrix::archive::detail;

namespace {

// Decoded bytes beyond this fail both decodes alike (the sink's size check).
constexpr std::uint64_t kDeclared = 4u << 20;

[[noreturn]] void disagree(const char *what) {
    std::fprintf(stderr, "fuzz_extract: serial and threaded decodes disagree: %s\n", what);
    std::abort();
}

class Collect final : public d::Output {
public:
    std::string bytes;
    d::Status write(const std::uint8_t *data, std::size_t len) override {
        bytes.append(reinterpret_cast<const char *>(data), len);
        return {};
    }
};

struct Result {
    d::Status status;
    std::string bytes;
};

Result decodeRaw(std::uint16_t method, const d::ArchiveFile &file, std::uint64_t size, int threads,
                 const d::PieceLimits &limits, std::size_t chunk) {
    d::ByteBuffer buffer(chunk);
    d::RawReader reader(file, 0, size, buffer);
    Collect out;
    const quarrix::archive::ProgressCallback none;
    d::ProgressAggregator progress(none, kDeclared);
    const d::StopSignal stop(nullptr);
    d::EntrySink sink(out, kDeclared, progress, "raw", stop);
    d::Scratch scratch;
    d::DecodeJob job{reader, sink, scratch, kDeclared, size, 0, threads};
    d::Status s = method == 12 ? d::decodeBzip2Pieces(job, limits)
        : method == 93         ? d::decodeZstdPieces(job, limits)
                               : d::decodeXzThreads(job, limits);
    if (!sink.status().ok())
        s = sink.status();
    return {s, std::move(out.bytes)};
}

int rawMethod(const std::uint8_t *data, std::size_t size) {
    if (size >= 3 && std::memcmp(data, "BZh", 3) == 0)
        return 12;
    static const unsigned char kXzMagic[6] = {0xfd, '7', 'z', 'X', 'Z', 0};
    if (size >= sizeof kXzMagic && std::memcmp(data, kXzMagic, sizeof kXzMagic) == 0)
        return 95;
    if (size >= 4
        && ((data[0] == 0x28 && data[1] == 0xb5 && data[2] == 0x2f && data[3] == 0xfd)
            || ((data[0] & 0xf0) == 0x50 && data[1] == 0x2a && data[2] == 0x4d && data[3] == 0x18)))
        return 93;
    return 0;
}

} // namespace

void fuzzRawStream(const std::string &path, const std::uint8_t *data, std::size_t size) {
    const int method = rawMethod(data, size);
    if (method == 0)
        return;
    d::ArchiveFile file;
    if (!file.open(path).ok())
        disagree("the input cannot be opened");
    d::PieceLimits little;
    little.minCompressed = 0;
    little.blockHeld = 4096;
    little.frameHeld = 4096;
    little.frameInput = 16384;
    little.heldTotal = 65536;
    const Result serial = decodeRaw(static_cast<std::uint16_t>(method), file, size, 1, d::PieceLimits{}, 1 << 20);
    // The thread count from the input, so that the fuzzer varies it too.
    const int threads = 2 + data[size - 1] % 4;
    const Result threaded = decodeRaw(static_cast<std::uint16_t>(method), file, size, threads, little, 1000);
    if (serial.status.ok() != threaded.status.ok())
        disagree(serial.status.ok() ? "only the serial one is whole" : "only the threaded one is whole");
    if (serial.status.ok()) {
        if (serial.bytes != threaded.bytes)
            disagree("different bytes");
        return;
    }
    if (serial.status.kind != threaded.status.kind)
        disagree(("failed differently: " + serial.status.reason + " / " + threaded.status.reason).c_str());
    const std::string &shorter = serial.bytes.size() < threaded.bytes.size() ? serial.bytes : threaded.bytes;
    const std::string &longer = serial.bytes.size() < threaded.bytes.size() ? threaded.bytes : serial.bytes;
    if (longer.compare(0, shorter.size(), shorter) != 0)
        disagree("different bytes before the failure");
}
