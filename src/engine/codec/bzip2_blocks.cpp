#include "engine/codec/bzip2_blocks.h"

#include <bzlib.h>

#include <array>
#include <cstring>

namespace quarrix::archive::detail {
namespace {

constexpr std::uint64_t kMarkerMask = (1ull << kBzMarkerBits) - 1;
constexpr std::uint32_t kCrcPoly = 0x04c11db7;

// For each value of the second and third bytes of an 8-byte window, the
// bit offsets (0..7, into the first byte) at which a marker could start
// there: a marker starting in the first byte covers both of them whole, so
// nearly all windows are passed over on those two bytes alone. Low 8 bits:
// block marker; high 8 bits: end marker.
const std::uint16_t *secondAndThird() {
    static const std::vector<std::uint16_t> table = [] {
        std::vector<std::uint16_t> t(1u << 16);
        for (unsigned s = 0; s < 8; ++s) {
            t[(kBzBlockMarker >> (24 + s)) & 0xffff] |= static_cast<std::uint16_t>(1u << s);
            t[(kBzEndMarker >> (24 + s)) & 0xffff] |= static_cast<std::uint16_t>(1u << (8 + s));
        }
        return t;
    }();
    return table.data();
}

std::uint64_t load64(const std::uint8_t *p) {
    std::uint64_t w = 0;
    for (int i = 0; i < 8; ++i)
        w = w << 8 | p[i];
    return w;
}

constexpr std::array<std::uint32_t, 256> kCrcTable = [] {
    std::array<std::uint32_t, 256> t{};
    for (std::uint32_t i = 0; i < 256; ++i) {
        std::uint32_t c = i << 24;
        for (int k = 0; k < 8; ++k)
            c = (c & 0x80000000u) ? (c << 1) ^ kCrcPoly : c << 1;
        t[i] = c;
    }
    return t;
}();

// Appends bits most significant first.
class BitWriter {
public:
    explicit BitWriter(std::vector<std::uint8_t> &out) : out_(out) {}
    void put(std::uint64_t value, unsigned bits) {
        while (bits > 0) {
            const unsigned take = bits < 8 - used_ ? bits : 8 - used_;
            const unsigned part = static_cast<unsigned>(value >> (bits - take)) & ((1u << take) - 1);
            acc_ = static_cast<std::uint8_t>(acc_ | part << (8 - used_ - take));
            used_ += take;
            bits -= take;
            if (used_ == 8)
                flushByte();
        }
    }
    // Bits of src from bit offset on, bits of them, at any alignment of ours.
    void copy(const std::uint8_t *src, unsigned offset, std::uint64_t bits) {
        if (used_ == 0 && offset == 0) {
            const std::size_t whole = static_cast<std::size_t>(bits / 8);
            out_.insert(out_.end(), src, src + whole);
            src += whole;
            bits -= whole * 8;
        } else if (used_ == 0) {
            // Byte aligned here, not in src: each byte from two of src's.
            const std::size_t whole = static_cast<std::size_t>(bits / 8);
            const std::size_t at = out_.size();
            out_.resize(at + whole);
            std::uint8_t *o = out_.data() + at;
            for (std::size_t k = 0; k < whole; ++k)
                o[k] = static_cast<std::uint8_t>(src[k] << offset | src[k + 1] >> (8 - offset));
            src += whole;
            bits -= whole * 8;
        }
        while (bits > 0) {
            const unsigned take = bits < 32 ? static_cast<unsigned>(bits) : 32;
            put(bzBits(src, offset, take), take);
            offset += take;
            src += offset / 8;
            offset %= 8;
            bits -= take;
        }
    }
    unsigned used() const { return used_; }
    void finish() {
        if (used_ > 0)
            flushByte();
    }

private:
    void flushByte() {
        out_.push_back(acc_);
        acc_ = 0;
        used_ = 0;
    }
    std::vector<std::uint8_t> &out_;
    std::uint8_t acc_ = 0;
    unsigned used_ = 0;
};

void putHeader(std::vector<std::uint8_t> &out, int level) {
    out.push_back('B');
    out.push_back('Z');
    out.push_back('h');
    out.push_back(static_cast<std::uint8_t>('0' + level));
}

// The CRC register before the 32 bits that take it to reg (pushed through
// the polynomial the other way).
std::uint32_t unshift32(std::uint32_t reg) {
    for (int i = 0; i < 32; ++i)
        reg = (reg & 1) ? ((reg ^ kCrcPoly) >> 1) | 0x80000000u : reg >> 1;
    return reg;
}

} // namespace

std::uint64_t bzMaxBlockBits(int level) {
    const std::uint64_t symbols = 100000ull * static_cast<unsigned>(level) + 1;
    const std::uint64_t header = kBzMarkerAndCrcBits + 1 + 24 + 16 + 16 * 16;
    const std::uint64_t selectors = 3 + 15 + 32767ull * 6;
    const std::uint64_t tables = 6 * (5 + 258 * 40);
    return header + selectors + tables + symbols * 20 + 1024;
}

std::uint32_t bzCrc(const std::uint8_t *data, std::size_t n, std::uint32_t crc) {
    std::uint32_t reg = ~crc;
    for (std::size_t i = 0; i < n; ++i)
        reg = reg << 8 ^ kCrcTable[(reg >> 24) ^ data[i]];
    return ~reg;
}

std::uint64_t bzBits(const std::uint8_t *data, std::uint64_t bit, unsigned bits) {
    data += bit / 8;
    const unsigned offset = static_cast<unsigned>(bit % 8);
    const unsigned bytes = (offset + bits + 7) / 8;
    std::uint64_t w = 0;
    for (unsigned i = 0; i < bytes; ++i)
        w = w << 8 | data[i];
    w >>= bytes * 8 - offset - bits;
    return bits == 64 ? w : w & ((1ull << bits) - 1);
}

void findBzMarkers(const std::uint8_t *data, std::size_t count, std::uint64_t firstByte, std::vector<BzMarker> &found) {
    const std::uint16_t *table = secondAndThird();
    for (std::size_t i = 0; i < count; ++i) {
        const unsigned shifts = table[data[i + 1] << 8 | data[i + 2]];
        if (shifts == 0)
            continue;
        const std::uint64_t w = load64(data + i);
        for (unsigned s = 0; s < 8; ++s) {
            const std::uint64_t v = (w >> (16 - s)) & kMarkerMask;
            if ((shifts >> s & 1) && v == kBzBlockMarker)
                found.push_back({(firstByte + i) * 8 + s, false});
            else if ((shifts >> (8 + s) & 1) && v == kBzEndMarker)
                found.push_back({(firstByte + i) * 8 + s, true});
        }
    }
}

void wrapBzBlock(const std::uint8_t *src, unsigned offset, std::uint64_t bits, int level, std::uint32_t blockCrc,
                 std::vector<std::uint8_t> &out) {
    out.clear();
    out.reserve(static_cast<std::size_t>(bits / 8) + 16);
    putHeader(out, level);
    BitWriter w(out);
    w.copy(src, offset, bits);
    w.put(kBzEndMarker, kBzMarkerBits);
    w.put(blockCrc, 32);
    w.finish();
}

BzResume bzResumeFront(int level, std::uint32_t combined, unsigned offset, std::uint8_t firstByte) {
    // A block's bit length depends on its bytes: a few lengths of them are
    // tried until one ends at the wanted offset. Its bytes end in four that
    // give it the CRC wanted.
    std::vector<std::uint8_t> content;
    std::vector<char> packed;
    for (unsigned filler = 0; filler < 512; ++filler) {
        content.clear();
        for (unsigned k = 0; k < filler; ++k)
            content.push_back(static_cast<std::uint8_t>(k * 37 + filler * 11 + 5));
        const std::uint32_t reg = ~bzCrc(content.data(), content.size());
        const std::uint32_t word = unshift32(~combined) ^ reg;
        for (int k = 3; k >= 0; --k)
            content.push_back(static_cast<std::uint8_t>(word >> (8 * k)));
        if (bzCrc(content.data(), content.size()) != combined)
            return {};

        packed.resize(content.size() + 600);
        unsigned packedSize = static_cast<unsigned>(packed.size());
        if (BZ2_bzBuffToBuffCompress(packed.data(), &packedSize, reinterpret_cast<char *>(content.data()),
                                     static_cast<unsigned>(content.size()), 1, 0, 0)
            != BZ_OK)
            return {};
        const auto *p = reinterpret_cast<const std::uint8_t *>(packed.data());
        const std::uint64_t total = std::uint64_t{packedSize} * 8;
        // The end marker sits before its CRC and up to 7 bits of padding.
        std::uint64_t endBit = 0;
        for (unsigned pad = 0; pad < 8 && endBit == 0; ++pad) {
            const std::uint64_t at = total - pad - kBzMarkerAndCrcBits;
            if (bzBits(p, at, kBzMarkerBits) == kBzEndMarker && bzBits(p, at + kBzMarkerBits, 32) == combined
                && (pad == 0 || bzBits(p, total - pad, pad) == 0))
                endBit = at;
        }
        if (endBit == 0 || endBit % 8 != offset)
            continue;
        BzResume r;
        putHeader(r.front, level);
        BitWriter w(r.front);
        w.copy(p + kBzHeaderBits / 8, 0, endBit - kBzHeaderBits);
        if (offset > 0)
            w.put(firstByte & ((1u << (8 - offset)) - 1), 8 - offset);
        w.finish();
        r.skip = content.size();
        return r;
    }
    return {};
}

} // namespace quarrix::archive::detail
