// Deflate64 ("enhanced deflate", ZIP method 9): deflate with a 64 KiB
// window. Blocks, Huffman codes and the bit order are those of deflate;
// only three things differ:
//  - distances reach up to 65536 bytes back: distance codes 30 and 31 are
//    used (base 32769 and 49153, 14 extra bits each);
//  - length code 285 is not the fixed length 258 but base 3 with 16 extra
//    bits, so a match is 3..65538 bytes long;
//  - the window the distances refer to is 64 KiB.
//
// A streaming inflater of our own. Decoded bytes go into one buffer that
// keeps the last 64 KiB in front of the write position: once it is nearly
// full the new bytes go to the sink and the window slides to the buffer's
// start. Huffman codes are decoded through a main table indexed by the next
// few input bits, with subtables for the longer codes.
#include "engine/codec/decode.h"

#include <algorithm>
#include <array>
#include <cstring>
#include <memory>

namespace quarrix::archive::detail {
namespace {

constexpr const char kName[] = "Deflate64";

constexpr std::size_t kWindowSize = 65536;
constexpr std::size_t kMaxMatch = 65538;
// Matches are copied 8 bytes at a time and may write this much past their end.
constexpr std::size_t kCopySlack = 8;
constexpr std::size_t kBufferSize = kChunkSize;
static_assert(kBufferSize >= 2 * kWindowSize + kMaxMatch + kCopySlack);

// Block types, from the two bits after the final-block bit.
constexpr unsigned kStoredBlock = 0;
constexpr unsigned kFixedBlock = 1;
constexpr unsigned kDynamicBlock = 2;

constexpr unsigned kMaxCodeLen = 15;
constexpr unsigned kLitLenSymbols = 288; // 286 and 287 take part in the code but never occur
constexpr unsigned kDistSymbols = 32;    // all 32 used, unlike deflate's 30
constexpr unsigned kCodeLenSymbols = 19;
constexpr unsigned kMaxCodeLenCodeLen = 7;
constexpr unsigned kEndOfBlockSymbol = 256;
constexpr unsigned kFirstLengthSymbol = 257;
constexpr unsigned kMinLitLenCodes = 257; // HLIT counts from here
constexpr unsigned kMinDistCodes = 1;     // HDIST counts from here
constexpr unsigned kMinCodeLenCodes = 4;  // HCLEN counts from here
// Code length symbols 16, 17 and 18: repeat the previous length, or zeros.
constexpr unsigned kRepeatPrevious = 16;
constexpr unsigned kRepeatZeroShort = 17;
constexpr unsigned kRepeatZeroLong = 18;
static_assert(kRepeatZeroLong + 1 == kCodeLenSymbols, "the last code length symbol");

// The order in which a dynamic block lists the code length code's lengths.
constexpr std::uint8_t kCodeLenOrder[kCodeLenSymbols] = {16, 17, 18, 0, 8,  7, 9,  6, 10, 5,
                                                         11, 4,  12, 3, 13, 2, 14, 1, 15};

constexpr std::uint16_t kLengthBase[] = {3,  4,  5,  6,  7,  8,  9,  10, 11,  13,  15,  17,  19,  23, 27,
                                         31, 35, 43, 51, 59, 67, 83, 99, 115, 131, 163, 195, 227, 3};
constexpr std::uint8_t kLengthExtra[] = {0, 0, 0, 0, 0, 0, 0, 0, 1, 1, 1, 1, 2, 2, 2,
                                         2, 3, 3, 3, 3, 4, 4, 4, 4, 5, 5, 5, 5, 16};
constexpr std::uint16_t kDistBase[kDistSymbols] = {1,    2,    3,    4,    5,    7,     9,     13,    17,    25,   33,
                                                   49,   65,   97,   129,  193,  257,   385,   513,   769,   1025, 1537,
                                                   2049, 3073, 4097, 6145, 8193, 12289, 16385, 24577, 32769, 49153};
constexpr std::uint8_t kDistExtra[kDistSymbols] = {0, 0, 0, 0, 1, 1, 2,  2,  3,  3,  4,  4,  5,  5,  6,  6,
                                                   7, 7, 8, 8, 9, 9, 10, 10, 11, 11, 12, 12, 13, 13, 14, 14};
static_assert(std::size(kLengthBase) == 286 - kFirstLengthSymbol);
static_assert(std::size(kLengthExtra) == std::size(kLengthBase));

// One decoding table entry, 32 bits:
//   bits 0-4    input bits the entry stands for: the code's length (in a
//               subtable: the part after the main table's bits), or for a
//               link the main table's bits
//   bits 5-7    kLiteral, kLink, kEndOfBlock
//   bits 8-12   extra bits after the code (lengths, distances), or for a
//               link its subtable's index bits
//   bit 13      kInvalid: a symbol that must not occur
//   bits 16-31  the literal byte, the base length or distance, the code
//               length symbol, or for a link its subtable's offset
constexpr std::uint32_t kBitsMask = 0x1f;
constexpr std::uint32_t kLiteral = 1u << 5;
constexpr std::uint32_t kLink = 1u << 6;
constexpr std::uint32_t kEndOfBlock = 1u << 7;
constexpr std::uint32_t kInvalid = 1u << 13;
constexpr unsigned kExtraShift = 8;
constexpr unsigned kValueShift = 16;

constexpr std::uint32_t entry(std::uint32_t value, std::uint32_t extra = 0, std::uint32_t flags = 0) {
    return value << kValueShift | extra << kExtraShift | flags;
}

// Each symbol's entry without its code length.
constexpr auto kLitLenEntries = [] {
    std::array<std::uint32_t, kLitLenSymbols> e{};
    for (unsigned s = 0; s < kEndOfBlockSymbol; ++s)
        e[s] = entry(s, 0, kLiteral);
    e[kEndOfBlockSymbol] = kEndOfBlock;
    for (unsigned s = kFirstLengthSymbol; s < kFirstLengthSymbol + std::size(kLengthBase); ++s)
        e[s] = entry(kLengthBase[s - kFirstLengthSymbol], kLengthExtra[s - kFirstLengthSymbol]);
    for (unsigned s = kFirstLengthSymbol + std::size(kLengthBase); s < kLitLenSymbols; ++s)
        e[s] = kInvalid;
    return e;
}();
constexpr auto kDistEntries = [] {
    std::array<std::uint32_t, kDistSymbols> e{};
    for (unsigned s = 0; s < kDistSymbols; ++s)
        e[s] = entry(kDistBase[s], kDistExtra[s]);
    return e;
}();
constexpr auto kCodeLenEntries = [] {
    std::array<std::uint32_t, kCodeLenSymbols> e{};
    for (unsigned s = 0; s < kCodeLenSymbols; ++s)
        e[s] = entry(s);
    return e;
}();

// Main table index bits: most codes are found in one look-up.
constexpr unsigned kLitLenMainBits = 10;
constexpr unsigned kDistMainBits = 8;
// Each long code belongs to one subtable, of at most 2^(15 - main bits) entries.
constexpr std::size_t tableSize(unsigned symbols, unsigned mainBits) {
    return (std::size_t(1) << mainBits) + (std::size_t(symbols) << (kMaxCodeLen - mainBits));
}

enum class Incomplete { Rejected, OneCodeAllowed };

// Fills table for the canonical Huffman code given by lens (0: symbol
// unused). False for an over-subscribed or an incomplete code; only a
// distance code may be incomplete, and then only with no codes or a single
// one-bit code (deflate's way to give one distance).
bool buildTable(std::uint32_t *table, const std::uint8_t *lens, unsigned symbols, const std::uint32_t *entries,
                unsigned mainBits, Incomplete incomplete) {
    unsigned count[kMaxCodeLen + 1] = {};
    for (unsigned s = 0; s < symbols; ++s)
        ++count[lens[s]];
    count[0] = 0;
    int left = 1; // codes of the current length still free
    unsigned maxLen = 0;
    for (unsigned len = 1; len <= kMaxCodeLen; ++len) {
        left = 2 * left - int(count[len]);
        if (left < 0)
            return false;
        if (count[len])
            maxLen = len;
    }
    const std::size_t mainSize = std::size_t(1) << mainBits;
    if (left > 0) {
        const bool allowed =
            incomplete == Incomplete::OneCodeAllowed && (maxLen == 0 || (maxLen == 1 && count[1] == 1));
        if (!allowed)
            return false;
        for (std::size_t i = 0; i < mainSize; ++i)
            table[i] = kInvalid;
    }

    // Codes in canonical order: by length, then by symbol. Deflate sends a
    // code's most significant bit first but we index with the bits as they
    // arrive, so each code is put in bit-reversed.
    const unsigned subBits = maxLen > mainBits ? maxLen - mainBits : 0;
    std::size_t nextSub = mainSize;
    std::size_t subStart = 0;
    std::uint32_t subPrefix = ~0u;
    std::uint32_t code = 0;
    for (unsigned len = 1; len <= maxLen; ++len, code <<= 1) {
        for (unsigned s = 0; s < symbols; ++s) {
            if (lens[s] != len)
                continue;
            std::uint32_t rev = 0;
            for (unsigned b = 0; b < len; ++b)
                rev |= ((code >> b) & 1u) << (len - 1 - b);
            ++code;
            if (len <= mainBits) {
                for (std::size_t i = rev; i < mainSize; i += std::size_t(1) << len)
                    table[i] = entries[s] | len;
                continue;
            }
            // Codes that share their first mainBits bits follow one another.
            const std::uint32_t prefix = rev & (std::uint32_t(mainSize) - 1);
            if (prefix != subPrefix) {
                subPrefix = prefix;
                subStart = nextSub;
                nextSub += std::size_t(1) << subBits;
                table[prefix] = entry(std::uint32_t(subStart), subBits, kLink) | mainBits;
            }
            const unsigned subLen = len - mainBits;
            for (std::size_t i = rev >> mainBits; i < (std::size_t(1) << subBits); i += std::size_t(1) << subLen)
                table[subStart + i] = entries[s] | subLen;
        }
    }
    return true;
}

// Input bits, least significant first. After a refill at least 56 bits are
// held; the bits above count are those of the byte at p or zero, so that
// refilling with whole words over them changes nothing.
struct BitReader {
    std::uint64_t buf = 0;
    unsigned count = 0;
    const std::uint8_t *p = nullptr;
    const std::uint8_t *end = nullptr;

    std::size_t available() const { return std::size_t(end - p); }
    // Needs 8 bytes of input at p.
    void refillFast() {
        std::uint64_t word;
        std::memcpy(&word, p, sizeof word);
        buf |= word << count; // little-endian machines only, as the engine's other readers
        p += (63 - count) >> 3;
        count |= 56;
    }
    std::uint32_t peek(unsigned n) const { return std::uint32_t(buf) & ((std::uint32_t(1) << n) - 1); }
    void drop(unsigned n) {
        buf >>= n;
        count -= n;
    }
    std::uint32_t take(unsigned n) {
        const std::uint32_t v = peek(n);
        drop(n);
        return v;
    }
};

enum class Step { More, EndOfBlock, Bad };

// Decodes one literal, match or end of block. refill() must leave at least
// 56 bits; between refills at most 15 + 16 (a length) or 15 + 14 (a
// distance) are taken.
template <typename Refill>
inline Step decodeSymbol(BitReader &r, std::uint8_t *buf, std::size_t &pos, const std::uint32_t *litLen,
                         const std::uint32_t *dist, Refill refill) {
    refill();
    std::uint32_t e = litLen[r.peek(kLitLenMainBits)];
    if (e & kLink) {
        r.drop(e & kBitsMask);
        e = litLen[(e >> kValueShift) + r.peek((e >> kExtraShift) & kBitsMask)];
    }
    r.drop(e & kBitsMask);
    if (e & kLiteral) {
        buf[pos++] = std::uint8_t(e >> kValueShift);
        return Step::More;
    }
    if (e & (kEndOfBlock | kInvalid))
        return e & kInvalid ? Step::Bad : Step::EndOfBlock;
    const std::size_t length = (e >> kValueShift) + r.take((e >> kExtraShift) & kBitsMask);

    refill();
    e = dist[r.peek(kDistMainBits)];
    if (e & kLink) {
        r.drop(e & kBitsMask);
        e = dist[(e >> kValueShift) + r.peek((e >> kExtraShift) & kBitsMask)];
    }
    r.drop(e & kBitsMask);
    if (e & kInvalid)
        return Step::Bad;
    const std::size_t distance = (e >> kValueShift) + r.take((e >> kExtraShift) & kBitsMask);
    // Once the window has slid, pos stays at least kWindowSize, the longest distance.
    if (distance > pos)
        return Step::Bad;

    std::uint8_t *to = buf + pos;
    const std::uint8_t *from = to - distance;
    pos += length;
    if (distance >= kCopySlack) {
        // Each 8 bytes read were written before: overlapping matches repeat correctly.
        std::uint8_t *const stop = to + length;
        do {
            std::memcpy(to, from, kCopySlack);
            to += kCopySlack;
            from += kCopySlack;
        } while (to < stop);
    } else if (distance == 1) {
        std::memset(to, *from, length);
    } else {
        for (std::size_t i = 0; i < length; ++i)
            to[i] = from[i];
    }
    return Step::More;
}

class Inflater {
public:
    explicit Inflater(DecodeJob &job) : job_(job) {
        job.scratch.out.resize(kBufferSize);
        buf_ = job.scratch.out.data();
    }

    Status run() {
        for (bool last = false; !last;) {
            if (job_.out.cancelled() || (pos_ > outLimit_ && !flush()))
                return job_.out.status();
            ensure(3);
            last = bits_.take(1);
            Status s;
            switch (bits_.take(2)) {
            case kStoredBlock: s = storedBlock(); break;
            case kFixedBlock:
                useFixedCodes();
                s = huffmanBlock();
                break;
            case kDynamicBlock:
                s = readDynamicCodes();
                if (s.ok())
                    s = huffmanBlock();
                break;
            default: return bad();
            }
            if (!s.ok())
                return s;
        }
        if (cutShort())
            return endOfInput(job_.in, kName);
        if (pos_ > flushed_ && !job_.out.put(buf_ + flushed_, pos_ - flushed_))
            return job_.out.status();
        return {};
    }

private:
    // Bytes per symbol the fast loop may read: two word refills.
    static constexpr std::size_t kFastInput = 16;

    // The next chunk of input; false once there is none (or a read failed).
    bool nextChunk() {
        if (ended_)
            return false;
        if (!job_.in.fill()) {
            ended_ = true;
            return false;
        }
        bits_.p = job_.in.data();
        bits_.end = bits_.p + job_.in.available();
        job_.in.consume(job_.in.available()); // the chunk stays valid until the next fill
        return true;
    }

    // Refills across chunk ends. Past the end of the input it adds zero
    // bits and counts them; using any of them means the data was cut short.
    void refill() {
        if (bits_.available() >= sizeof bits_.buf) {
            bits_.refillFast();
            return;
        }
        while (bits_.count <= 56) {
            if (bits_.p == bits_.end && !nextChunk()) {
                bits_.count += 8;
                phantom_ += 8;
                continue;
            }
            bits_.buf |= std::uint64_t(*bits_.p++) << bits_.count;
            bits_.count += 8;
        }
    }
    void ensure(unsigned n) {
        if (bits_.count < n)
            refill();
    }
    bool cutShort() const { return bits_.count < phantom_; }
    // Invalid data, unless it only looks so because input ran out.
    Status bad() const { return cutShort() ? endOfInput(job_.in, kName) : badData(kName); }

    // Passes the new bytes on and slides the window to the buffer's start.
    bool flush() {
        if (pos_ > flushed_ && !job_.out.put(buf_ + flushed_, pos_ - flushed_))
            return false;
        if (pos_ > kWindowSize) {
            std::memmove(buf_, buf_ + pos_ - kWindowSize, kWindowSize);
            pos_ = kWindowSize;
        }
        flushed_ = pos_;
        return true;
    }

    // LEN and NLEN (its complement) from the next byte boundary, then LEN
    // bytes as they are. The room kept for a longest match holds them all.
    Status storedBlock() {
        bits_.drop(bits_.count & 7);
        ensure(32);
        const std::uint32_t len = bits_.take(16);
        const std::uint32_t nlen = bits_.take(16);
        if (cutShort())
            return endOfInput(job_.in, kName);
        if ((len ^ nlen) != 0xffff)
            return badData(kName);
        std::size_t left = len;
        for (; left > 0 && bits_.count >= 8; --left)
            buf_[pos_++] = std::uint8_t(bits_.take(8));
        if (cutShort())
            return endOfInput(job_.in, kName);
        if (bits_.count == 0)
            bits_.buf = 0; // its bits above count are of bytes now copied directly
        while (left > 0) {
            if (bits_.p == bits_.end && !nextChunk())
                return endOfInput(job_.in, kName);
            const std::size_t n = std::min(left, bits_.available());
            std::memcpy(buf_ + pos_, bits_.p, n);
            bits_.p += n;
            pos_ += n;
            left -= n;
        }
        return {};
    }

    void useFixedCodes() {
        if (fixedCodes_)
            return;
        std::uint8_t lens[kLitLenSymbols + kDistSymbols];
        std::memset(lens, 8, 144);
        std::memset(lens + 144, 9, 256 - 144);
        std::memset(lens + 256, 7, 280 - 256);
        std::memset(lens + 280, 8, kLitLenSymbols - 280);
        std::memset(lens + kLitLenSymbols, 5, kDistSymbols);
        // Both codes are complete.
        buildTable(litLen_.data(), lens, kLitLenSymbols, kLitLenEntries.data(), kLitLenMainBits, Incomplete::Rejected);
        buildTable(dist_.data(), lens + kLitLenSymbols, kDistSymbols, kDistEntries.data(), kDistMainBits,
                   Incomplete::OneCodeAllowed);
        fixedCodes_ = true;
    }

    // A dynamic block's header: the code lengths of its two codes, themselves
    // Huffman coded with a code whose lengths come first.
    Status readDynamicCodes() {
        fixedCodes_ = false;
        ensure(14);
        const unsigned litLenCodes = bits_.take(5) + kMinLitLenCodes;
        const unsigned distCodes = bits_.take(5) + kMinDistCodes;
        const unsigned codeLenCodes = bits_.take(4) + kMinCodeLenCodes;
        std::uint8_t codeLenLens[kCodeLenSymbols] = {};
        for (unsigned i = 0; i < codeLenCodes; ++i) {
            ensure(3);
            codeLenLens[kCodeLenOrder[i]] = std::uint8_t(bits_.take(3));
        }
        if (!buildTable(codeLen_.data(), codeLenLens, kCodeLenSymbols, kCodeLenEntries.data(), kMaxCodeLenCodeLen,
                        Incomplete::Rejected))
            return bad();

        std::uint8_t lens[kLitLenSymbols + kDistSymbols] = {};
        const unsigned total = litLenCodes + distCodes;
        for (unsigned i = 0; i < total;) {
            ensure(kMaxCodeLenCodeLen + 7);
            const std::uint32_t e = codeLen_[bits_.peek(kMaxCodeLenCodeLen)];
            bits_.drop(e & kBitsMask);
            const unsigned sym = e >> kValueShift;
            if (sym < kRepeatPrevious) {
                lens[i++] = std::uint8_t(sym);
                continue;
            }
            std::uint8_t value = 0;
            unsigned repeat;
            if (sym == kRepeatPrevious) {
                if (i == 0)
                    return bad();
                value = lens[i - 1];
                repeat = 3 + bits_.take(2);
            } else if (sym == kRepeatZeroShort) {
                repeat = 3 + bits_.take(3);
            } else { // kRepeatZeroLong
                repeat = 11 + bits_.take(7);
            }
            if (repeat > total - i)
                return bad();
            std::memset(lens + i, value, repeat);
            i += repeat;
        }
        if (cutShort())
            return endOfInput(job_.in, kName);
        if (lens[kEndOfBlockSymbol] == 0)
            return badData(kName); // a block that could never end
        if (!buildTable(litLen_.data(), lens, litLenCodes, kLitLenEntries.data(), kLitLenMainBits, Incomplete::Rejected)
            || !buildTable(dist_.data(), lens + litLenCodes, distCodes, kDistEntries.data(), kDistMainBits,
                           Incomplete::OneCodeAllowed))
            return badData(kName);
        return {};
    }

    Status huffmanBlock() {
        for (;;) {
            if (pos_ > outLimit_ && !flush())
                return job_.out.status();
            Step step;
            if (bits_.available() >= kFastInput) {
                step = fastSymbols();
            } else {
                step = decodeSymbol(bits_, buf_, pos_, litLen_.data(), dist_.data(), [this] { refill(); });
                if (ended_ && cutShort())
                    return endOfInput(job_.in, kName);
            }
            if (step == Step::EndOfBlock)
                return {};
            if (step == Step::Bad)
                return bad();
        }
    }

    // Symbols while their input and a longest match's room are sure, with
    // the state in locals: stores through the byte buffer could otherwise
    // alias the members and force them back to memory.
    Step fastSymbols() {
        BitReader r = bits_;
        std::size_t pos = pos_;
        std::uint8_t *const buf = buf_;
        const std::size_t limit = outLimit_;
        const std::uint32_t *const litLen = litLen_.data();
        const std::uint32_t *const dist = dist_.data();
        Step step = Step::More;
        while (r.available() >= kFastInput && pos <= limit) {
            step = decodeSymbol(r, buf, pos, litLen, dist, [&r] { r.refillFast(); });
            if (step != Step::More)
                break;
        }
        bits_ = r;
        pos_ = pos;
        return step;
    }

    DecodeJob &job_;
    BitReader bits_;
    std::size_t phantom_ = 0; // zero bits added past the end of the input
    bool ended_ = false;
    std::uint8_t *buf_;
    std::size_t pos_ = 0;     // write position in buf_
    std::size_t flushed_ = 0; // buf_ up to here has gone to the sink
    // A longest match and its copy slack fit after this position.
    const std::size_t outLimit_ = kBufferSize - kMaxMatch - kCopySlack;
    bool fixedCodes_ = false; // the tables hold the fixed codes
    std::array<std::uint32_t, tableSize(kLitLenSymbols, kLitLenMainBits)> litLen_;
    std::array<std::uint32_t, tableSize(kDistSymbols, kDistMainBits)> dist_;
    std::array<std::uint32_t, std::size_t(1) << kMaxCodeLenCodeLen> codeLen_;
};

} // namespace

Status decodeDeflate64(DecodeJob &job) {
    // The tables are some 60 KiB: on the heap rather than a worker's stack.
    auto inflater = std::make_unique<Inflater>(job);
    return inflater->run();
}

} // namespace quarrix::archive::detail
