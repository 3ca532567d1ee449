// Implode (method 6): PKZIP 1.x's LZ77 over a 4 or 8 KiB window, with
// Shannon-Fano codes. Bit 1 of the general purpose flags selects the 8 KiB
// window, bit 2 a code for literals; without it literals are plain bytes.
//
// The data starts with the code trees: for literals (when present), match
// lengths and distances, in this order. Each is a byte n, then n + 1 bytes
// that run-length code the code lengths of all the tree's symbols in symbol
// order: the low nibble is a length less one, the high nibble how many
// symbols in a row have it, less one. Codes are assigned from the longest
// down, counting up from zero, symbols of the same length in their order;
// they are stored first bit first.
//
// Then, LSB first, until the declared size: a 1 bit and a literal, or a 0
// bit and a match: the low 6 (4 KiB) or 7 (8 KiB) bits of the distance
// less one as plain bits, the distance's upper 6 bits as a code, then the
// length less the minimum as a code; its largest value, 63, is followed by
// 8 plain bits to add. The minimum match is 3 with a literal code, else 2.
// Nothing follows but the bits that fill up the last byte: a whole byte
// more is more data than declared.
#include "engine/codec/decode.h"
#include "engine/codec/lsb_bit_reader.h"
#include "engine/format/zipformat.h"

#include <algorithm>
#include <array>
#include <vector>

namespace quarrix::archive::detail {
namespace {

constexpr std::size_t kSmallWindow = 4096;
constexpr std::size_t kLargeWindow = 8192;
constexpr unsigned kSmallWindowLowBits = 6;
constexpr unsigned kLargeWindowLowBits = 7;

constexpr unsigned kLiteralSymbols = 256;
constexpr unsigned kLengthSymbols = 64;
constexpr unsigned kDistanceSymbols = 64;
constexpr unsigned kLengthEscape = 63; // followed by kLengthExtraBits more
constexpr unsigned kLengthExtraBits = 8;
constexpr unsigned kLiteralBits = 8;
constexpr unsigned kMinMatchWithLiteralTree = 3;
constexpr unsigned kMinMatch = 2;
constexpr std::size_t kMaxMatch = kMinMatchWithLiteralTree + kLengthEscape + (1u << kLengthExtraBits) - 1;

constexpr unsigned kMaxCodeBits = 16;
constexpr unsigned kLengthNibbleMask = 0x0f;
constexpr unsigned kCountShift = 4;

// A decoding table: the first kRootBits stream bits pick an entry, which is
// a symbol and its code length, or for longer codes a second-level table
// picked by the bits after those.
class CodeTable {
public:
    static constexpr unsigned kRootBits = 9;

    // False when the lengths (1 to 16, one per symbol) make no prefix code.
    bool build(const std::uint8_t *lengths, unsigned symbols);
    // The next symbol, or -1 for bits no code starts with, or data cut short.
    int decode(LsbBitReader &bits, bool &cutShort) const;

private:
    // length: of the code, 0 for none; for a link, the second level's bits.
    struct Entry {
        std::uint16_t value = 0; // symbol, or the second level's first entry
        std::uint8_t length = 0;
        bool link = false;
    };
    std::vector<Entry> entries_;
};

bool CodeTable::build(const std::uint8_t *lengths, unsigned symbols) {
    // Symbols by code length, ties in symbol order; codes count up from the
    // longest length's end of the list.
    std::array<std::uint16_t, kLiteralSymbols> order;
    for (unsigned s = 0; s < symbols; ++s)
        order[s] = static_cast<std::uint16_t>(s);
    std::stable_sort(order.begin(), order.begin() + symbols,
                     [&](std::uint16_t a, std::uint16_t b) { return lengths[a] < lengths[b]; });
    std::array<std::uint32_t, kLiteralSymbols> codes; // left-aligned in 16 bits
    std::uint32_t code = 0;
    for (unsigned i = symbols; i-- > 0;) {
        const unsigned step = 1u << (kMaxCodeBits - lengths[order[i]]);
        if (code % step != 0 || code + step > (1u << kMaxCodeBits))
            return false; // overlaps a longer code, or over-subscribed
        codes[order[i]] = code;
        code += step;
    }

    // Stream order of each code: first bit lowest.
    auto streamBits = [&](unsigned s) {
        const unsigned len = lengths[s];
        const std::uint32_t stored = codes[s] >> (kMaxCodeBits - len);
        std::uint32_t r = 0;
        for (unsigned b = 0; b < len; ++b)
            r |= ((stored >> (len - 1 - b)) & 1u) << b;
        return r;
    };
    constexpr std::uint32_t rootMask = (1u << kRootBits) - 1;
    entries_.assign(1u << kRootBits, Entry{});
    // Second levels, as wide as the longest code under each root entry.
    std::array<std::uint8_t, 1u << kRootBits> subBits{};
    for (unsigned s = 0; s < symbols; ++s)
        if (lengths[s] > kRootBits) {
            std::uint8_t &b = subBits[streamBits(s) & rootMask];
            b = std::max<std::uint8_t>(b, static_cast<std::uint8_t>(lengths[s] - kRootBits));
        }
    for (std::uint32_t r = 0; r <= rootMask; ++r)
        if (subBits[r] > 0) {
            entries_[r] = {static_cast<std::uint16_t>(entries_.size()), subBits[r], true};
            entries_.resize(entries_.size() + (std::size_t(1) << subBits[r]));
        }
    for (unsigned s = 0; s < symbols; ++s) {
        const unsigned len = lengths[s];
        const std::uint32_t bits = streamBits(s);
        if (len <= kRootBits) {
            for (std::uint32_t i = bits; i <= rootMask; i += 1u << len)
                entries_[i] = {static_cast<std::uint16_t>(s), static_cast<std::uint8_t>(len), false};
        } else {
            const Entry &link = entries_[bits & rootMask];
            const unsigned subLen = len - kRootBits;
            for (std::uint32_t i = bits >> kRootBits; i < (1u << link.length); i += 1u << subLen)
                entries_[link.value + i] = {static_cast<std::uint16_t>(s), static_cast<std::uint8_t>(len), false};
        }
    }
    return true;
}

int CodeTable::decode(LsbBitReader &bits, bool &cutShort) const {
    const unsigned have = bits.ensure(kMaxCodeBits);
    const std::uint32_t peek = bits.peek();
    Entry e = entries_[peek & ((1u << kRootBits) - 1)];
    if (e.link)
        e = entries_[e.value + ((peek >> kRootBits) & ((1u << e.length) - 1))];
    if (e.length == 0)
        return -1;
    if (e.length > have) {
        cutShort = true;
        return -1;
    }
    bits.drop(e.length);
    return e.value;
}

class Exploder {
public:
    explicit Exploder(DecodeJob &job)
        : job_(job), bits_(job.in), window_((job.flags & kFlagImplode8kDictionary) ? kLargeWindow : kSmallWindow),
          lowBits_((job.flags & kFlagImplode8kDictionary) ? kLargeWindowLowBits : kSmallWindowLowBits),
          literalTree_(job.flags & kFlagImplodeLiteralTree),
          minMatch_(literalTree_ ? kMinMatchWithLiteralTree : kMinMatch) {}

    Status run();

private:
    Status readTree(CodeTable &table, unsigned symbols);
    Status plain(unsigned n, unsigned &value) {
        return bits_.read(n, value) ? Status{} : endOfInput(job_.in, "Implode");
    }
    // Puts what is not yet put and keeps the window's worth for matches.
    bool slide();

    DecodeJob &job_;
    LsbBitReader bits_;
    const std::size_t window_;
    const unsigned lowBits_;
    const bool literalTree_;
    const unsigned minMatch_;
    CodeTable literals_, lengths_, distances_;
    std::size_t pos_ = 0; // decoded bytes in scratch.out
    std::size_t put_ = 0; // of which put already
};

Status Exploder::readTree(CodeTable &table, unsigned symbols) {
    std::array<std::uint8_t, kLiteralSymbols> lengths;
    unsigned runs = 0;
    if (Status s = plain(8, runs); !s.ok())
        return s;
    unsigned filled = 0;
    for (unsigned i = 0; i <= runs; ++i) {
        unsigned run = 0;
        if (Status s = plain(8, run); !s.ok())
            return s;
        const unsigned len = (run & kLengthNibbleMask) + 1;
        const unsigned count = (run >> kCountShift) + 1;
        if (count > symbols - filled)
            return badData("Implode");
        std::fill_n(lengths.begin() + filled, count, static_cast<std::uint8_t>(len));
        filled += count;
    }
    if (filled != symbols || !table.build(lengths.data(), symbols))
        return badData("Implode");
    return {};
}

bool Exploder::slide() {
    std::uint8_t *buf = job_.scratch.out.data();
    if (!job_.out.put(buf + put_, pos_ - put_))
        return false;
    const std::size_t keep = std::min(pos_, window_);
    std::copy(buf + pos_ - keep, buf + pos_, buf);
    pos_ = put_ = keep;
    return true;
}

Status Exploder::run() {
    if (literalTree_)
        if (Status s = readTree(literals_, kLiteralSymbols); !s.ok())
            return s;
    if (Status s = readTree(lengths_, kLengthSymbols); !s.ok())
        return s;
    if (Status s = readTree(distances_, kDistanceSymbols); !s.ok())
        return s;

    std::uint8_t *const buf = job_.scratch.out.data();
    const std::size_t limit = job_.scratch.out.size() - kMaxMatch;
    std::uint64_t done = 0; // bytes decoded
    bool cutShort = false;  // else invalid, when a read fails
    auto fail = [&] { return cutShort ? endOfInput(job_.in, "Implode") : badData("Implode"); };
    auto plainBits = [&](unsigned n, unsigned &value) { return bits_.read(n, value) || !(cutShort = true); };
    auto code = [&](const CodeTable &table, unsigned &value) {
        const int v = table.decode(bits_, cutShort);
        value = static_cast<unsigned>(v);
        return v >= 0;
    };
    while (done < job_.size) {
        if (pos_ > limit && !slide())
            return job_.out.status();
        unsigned isLiteral = 0;
        if (!plainBits(1, isLiteral))
            return fail();
        if (isLiteral) {
            unsigned byte = 0;
            if (!(literalTree_ ? code(literals_, byte) : plainBits(kLiteralBits, byte)))
                return fail();
            buf[pos_++] = static_cast<std::uint8_t>(byte);
            ++done;
            continue;
        }
        unsigned low = 0, high = 0, length = 0, extra = 0;
        if (!plainBits(lowBits_, low) || !code(distances_, high) || !code(lengths_, length))
            return fail();
        if (length == kLengthEscape && !plainBits(kLengthExtraBits, extra))
            return fail();
        length += extra + minMatch_;
        const std::size_t distance = (std::size_t(high) << lowBits_ | low) + 1;
        if (distance > done)
            return badData("Implode"); // before the start
        // No end marker: a match ends where the declared size does.
        const std::size_t n = static_cast<std::size_t>(std::min<std::uint64_t>(length, job_.size - done));
        const std::uint8_t *from = buf + pos_ - distance;
        for (std::size_t i = 0; i < n; ++i) // byte by byte: it may overlap itself
            buf[pos_ + i] = from[i];
        pos_ += n;
        done += n;
    }
    if (pos_ > put_ && !job_.out.put(buf + put_, pos_ - put_))
        return job_.out.status();
    if (!bits_.onlyPadding())
        return job_.in.status().ok() ? Status::fail(FailureKind::CrcError, "size mismatch (more data than declared)")
                                     : job_.in.status();
    return {};
}

} // namespace

Status decodeImplode(DecodeJob &job) {
    if (job.size == 0 && job.compSize == 0)
        return {};
    Exploder decoder(job);
    return decoder.run();
}

} // namespace quarrix::archive::detail
