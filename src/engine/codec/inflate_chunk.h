// A Deflate decoder (RFC 1951) that can start at any block of a stream,
// also one whose 32 KiB of output before it are not known yet: then every
// byte that refers back into that window comes out as a marker naming its
// place there, resolved once the window is known. It stops at the first
// block that starts at or after a given bit, so that pieces of one stream
// decoded apart join exactly.
#pragma once

#include "engine/base/status.h"
#include "engine/codec/inflate_huffman.h"

#include <atomic>
#include <cstddef>
#include <cstdint>
#include <memory>
#include <vector>

namespace quarrix::archive::detail {

// The compressed bytes, read at any offset (by several threads at once).
class CompressedSource {
public:
    virtual ~CompressedSource() = default;
    // Up to want bytes at offset; fewer only at the end of the stream.
    virtual Status read(std::uint64_t offset, std::uint8_t *to, std::size_t want, std::size_t &got) const = 0;
    virtual std::uint64_t size() const = 0;
};

inline constexpr std::size_t kWindowSize = 32768;
// A marker is kMarkerBase + its place in the unknown window (0: its oldest byte).
inline constexpr std::uint16_t kMarkerBase = 256;

class ChunkInflater {
public:
    enum class Stop {
        Boundary,   // at a block that starts at or after the stop bit
        Final,      // after the end of the final block
        Full,       // the output holds the limit; run() again goes on
        Bad,        // invalid data
        CutShort,   // the stream ends inside a block
        ReadFailed, // readStatus() says why
        Halted,     // told to stop
    };

    explicit ChunkInflater(const CompressedSource &source);
    ~ChunkInflater();
    ChunkInflater(const ChunkInflater &) = delete;
    ChunkInflater &operator=(const ChunkInflater &) = delete;

    // Starts at a block header at this bit with an unknown window: output
    // comes as 16-bit symbols until 32 KiB of it hold no marker, then as bytes.
    void startUnknownWindow(std::uint64_t bit);
    // Starts at a block header with the window known: the w <= 32 KiB bytes
    // before it (fewer: all the stream made so far).
    void startKnownWindow(std::uint64_t bit, const std::uint8_t *window, std::size_t w);
    // Block headers found by trial are held to what encoders write.
    void setStrict(bool strict) { strict_ = strict; }

    // Decodes until a block header at or after stopBit, the end of the
    // final block, or limit symbols of output held. halt is looked at
    // between blocks.
    Stop run(std::uint64_t stopBit, std::size_t limit, const std::atomic<bool> *halt = nullptr);

    // Where decoding stands: at a Boundary, the block header's first bit.
    std::uint64_t bitPosition() const;
    // At a Boundary: the header's first three bits (final flag and type), or -1 past the end.
    int headerBits() const { return headerBits_; }
    // The first block was a stored one.
    bool startedStored() const { return startedStored_; }
    const Status &readStatus() const { return readStatus_; }

    // Output held: symbols (with markers) first, then bytes.
    std::size_t symbolCount() const { return symPos_ - kWindowSize; }
    const std::uint16_t *symbols() const { return sym_.get() + kWindowSize; }
    // For resolving the symbols into bytes in place, once decoding is done.
    std::uint16_t *symbols() { return sym_.get() + kWindowSize; }
    std::size_t byteCount() const { return bytePos_ - byteStart_; }
    const std::uint8_t *bytes() const { return bytes_.get() + byteStart_; }
    bool inSymbols() const { return symbolMode_; }
    // Drops the output held, keeping its last 32 KiB (symbols, markers
    // among them, or bytes) as the window of what follows.
    void dropOutput();
    // The last 32 KiB of the stream so far as this decoder knows it: the
    // window's markers where the output is shorter and still refers to them,
    // fewer entries only where the stream itself is shorter.
    void tail(std::vector<std::uint16_t> &to) const;

private:
    enum class State { Header, Stored, Huffman, Done };
    template <typename T>
    Stop huffman(T *out, std::size_t &pos, std::size_t soft);
    template <typename T>
    Stop stored(T *out, std::size_t &pos, std::size_t soft);
    Stop header(std::uint64_t stopBit, const std::atomic<bool> *halt);
    Stop dynamicHeader();
    // Room, growth and the marker check, once pos reaches the soft end.
    bool grow(std::size_t need);
    void toBytes();
    std::size_t held() const;

    void seek(std::uint64_t bit);
    bool readMore();
    void refillSlow();
    void refill() {
        if (inEnd_ - in_ >= 8) {
            std::uint64_t v;
            __builtin_memcpy(&v, in_, 8);
            bitbuf_ |= v << bitcount_;
            in_ += (63 - bitcount_) >> 3;
            bitcount_ |= 56;
        } else {
            refillSlow();
        }
    }
    std::uint32_t bits(unsigned n) const { return static_cast<std::uint32_t>(bitbuf_ & ((std::uint64_t(1) << n) - 1)); }
    void consume(unsigned n) {
        bitbuf_ >>= n;
        bitcount_ -= n;
    }
    bool overrun() const { return pad_ > bitcount_; }

    const CompressedSource &source_;
    // Input: [inBase_, inBase_ + inLen_) of the stream, in_ the next byte to load.
    std::unique_ptr<std::uint8_t[]> inBuf_;
    std::uint64_t inBase_ = 0;
    std::size_t inLen_ = 0;
    const std::uint8_t *in_ = nullptr;
    const std::uint8_t *inEnd_ = nullptr;
    bool sourceDone_ = false;
    Status readStatus_;
    std::uint64_t bitbuf_ = 0;
    unsigned bitcount_ = 0;
    unsigned pad_ = 0; // zero bits past the stream's end at the top of bitbuf_

    State state_ = State::Header;
    bool final_ = false;
    bool strict_ = false;
    bool startedStored_ = false;
    bool firstBlock_ = true;
    int headerBits_ = -1;
    std::uint32_t storedLeft_ = 0;
    const std::uint32_t *lit_ = nullptr;
    const std::uint32_t *dist_ = nullptr;
    std::unique_ptr<std::uint32_t[]> litTable_;
    std::unique_ptr<std::uint32_t[]> distTable_;

    // Symbol mode: sym_[0, kWindowSize) are the markers of the unknown window.
    bool symbolMode_ = false;
    std::unique_ptr<std::uint16_t[]> sym_;
    std::size_t symCap_ = 0;
    std::size_t symPos_ = kWindowSize;
    std::size_t markerCheck_ = 0; // where to look for markers next
    bool markersFresh_ = false;   // sym_[0, kWindowSize) holds the window's markers, not kept output
    // Byte mode: bytes_[0, byteStart_) is the window.
    std::unique_ptr<std::uint8_t[]> bytes_;
    std::size_t byteCap_ = 0;
    std::size_t byteStart_ = 0;
    std::size_t bytePos_ = 0;
    std::size_t limit_ = 0;
};

} // namespace quarrix::archive::detail
