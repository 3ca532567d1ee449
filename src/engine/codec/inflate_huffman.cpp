/*
 * Turns a list of code lengths into a decoding table, and keeps one ready-made pair of tables for
 * the fixed codes. buildTable first checks that the lengths can form a prefix code, then assigns
 * canonical codes, reverses them and writes each symbol's entry into every slot whose index begins
 * with its code. Codes longer than the first index go through a link entry to a smaller table
 * placed further on in the same array. Literal/length tables built leniently get a last pass that
 * merges short neighbouring literals into one entry. The fixed tables take the same path, on first
 * use.
 */
#include "engine/codec/inflate_huffman.h"

#include <algorithm>
#include <array>

namespace quarrix::archive::detail::inflate {
namespace {

// RFC 1951, 3.2.5: lengths of codes 257..285 and distances of codes 0..29.
constexpr std::uint16_t kLengthBase[29] = {3,  4,  5,  6,  7,  8,  9,  10, 11,  13,  15,  17,  19,  23, 27,
                                           31, 35, 43, 51, 59, 67, 83, 99, 115, 131, 163, 195, 227, 258};
// Parallel to kLengthBase: the extra bits' value is added to the base. Index 8 (symbol 265) has
// base 11 and one extra bit, so it covers lengths 11 and 12.
constexpr std::uint8_t kLengthExtra[29] = {0, 0, 0, 0, 0, 0, 0, 0, 1, 1, 1, 1, 2, 2, 2,
                                           2, 3, 3, 3, 3, 4, 4, 4, 4, 5, 5, 5, 5, 0};
constexpr std::uint16_t kDistBase[30] = {1,    2,    3,    4,    5,    7,    9,    13,    17,    25,
                                         33,   49,   65,   97,   129,  193,  257,  385,   513,   769,
                                         1025, 1537, 2049, 3073, 4097, 6145, 8193, 12289, 16385, 24577};
constexpr std::uint8_t kDistExtra[30] = {0, 0, 0, 0, 1, 1, 2, 2,  3,  3,  4,  4,  5,  5,  6,
                                         6, 7, 7, 8, 8, 9, 9, 10, 10, 11, 11, 12, 12, 13, 13};

// Only a kBase entry counts its extra bits in the total, since a link's extra field is an index
// width and a literal's is the pair flag. A base with 7 code bits and 2 extra bits has a total of
// 9.
constexpr std::uint32_t makeEntry(std::uint32_t kind, std::uint32_t value, unsigned extra, unsigned bits) {
    const std::uint32_t total = kind == kBase ? bits + extra : bits;
    return value << 16 | total << 11 | kind << 8 | extra << 4 | bits;
}

std::uint32_t symbolEntry(Alphabet alphabet, unsigned symbol, unsigned bits) {
    switch (alphabet) {
    case Alphabet::LitLen:
        if (symbol < 256)
            return makeEntry(kLiteral, symbol, 0, bits);
        if (symbol == 256)
            return makeEntry(kEnd, 0, 0, bits);
        if (symbol < 286)
            return makeEntry(kBase, kLengthBase[symbol - 257], kLengthExtra[symbol - 257], bits);
        // 286 and 287 can be given code lengths but stand for nothing, so their slots are written
        // as invalid; 30 and 31 are treated alike for distances.
        return makeEntry(kInvalid, 0, 0, bits);
    case Alphabet::Dist:
        if (symbol < 30)
            return makeEntry(kBase, kDistBase[symbol], kDistExtra[symbol], bits);
        return makeEntry(kInvalid, 0, 0, bits);
    case Alphabet::Lengths: return makeEntry(kLiteral, symbol, 0, bits);
    }
    return makeEntry(kInvalid, 0, 0, bits);
}

unsigned reverseBits(unsigned code, unsigned n) {
    unsigned r = 0;
    for (unsigned i = 0; i < n; ++i, code >>= 1)
        r = r << 1 | (code & 1);
    return r;
}

// Where the first table's bits hold two literal codes, its entry gives
// both: a literal whose extra bits are 1 has the second in its value's
// high byte. From the top down, so that the entries read are still single.
void pairLiterals(std::uint32_t *table) {
    for (unsigned i = (1u << kLitRootBits); i-- > 0;) {
        const std::uint32_t first = table[i];
        const unsigned bits = entryBits(first);
        if (entryKind(first) != kLiteral || bits >= kLitRootBits)
            continue;
        // Shifting out the first code leaves zeros at the top of the index, not real input. The
        // second code therefore counts only if it fits in the bits left: after a 4-bit literal it
        // may have at most 7 of the 11.
        const std::uint32_t second = table[i >> bits];
        if (entryKind(second) != kLiteral || entryBits(second) > kLitRootBits - bits)
            continue;
        table[i] = makeEntry(kLiteral, entryValue(first) | entryValue(second) << 8, 1, bits + entryBits(second));
    }
}

} // namespace

// n must not exceed kLitCodes, the size of the work arrays below. When the lengths themselves are
// refused, the table has not been touched yet.
bool buildTable(std::uint32_t *table, Alphabet alphabet, const std::uint8_t *lengths, unsigned n,
                Strictness strictness) {
    const unsigned root = alphabet == Alphabet::LitLen ? kLitRootBits
        : alphabet == Alphabet::Dist                   ? kDistRootBits
                                                       : kLengthsRootBits;
    const std::size_t capacity = alphabet == Alphabet::LitLen ? kLitTableSize
        : alphabet == Alphabet::Dist                          ? kDistTableSize
                                                              : kLengthsTableSize;
    const unsigned maxBits = alphabet == Alphabet::Lengths ? 7 : kMaxCodeBits;

    unsigned count[kMaxCodeBits + 1] = {};
    for (unsigned s = 0; s < n; ++s) {
        if (lengths[s] > maxBits)
            return false;
        ++count[lengths[s]];
    }
    // Symbols of length 0 have no code; counted, they would shift the first code of every length.
    count[0] = 0;
    int left = 1;
    unsigned longest = 0, used = 0;
    for (unsigned len = 1; len <= kMaxCodeBits; ++len) {
        // left is the number of codes still free at this length. Lengths 1, 2, 2 give 2 - 1 = 1,
        // then 2 - 2 = 0: complete.
        left = left * 2 - static_cast<int>(count[len]);
        if (left < 0)
            return false; // over-subscribed
        if (count[len]) {
            longest = len;
            used += count[len];
        }
    }
    const bool complete = left == 0;
    if (strictness == Strictness::Complete && !complete) {
        // A single one-bit code is how an encoder writes a code of one
        // symbol; no codes at all, a block of literals only (distances).
        const bool single = used == 1 && longest == 1 && alphabet != Alphabet::Lengths;
        const bool none = used == 0 && alphabet == Alphabet::Dist;
        if (!single && !none)
            return false;
    }
    // A complete code overwrites every slot a lookup can reach, so old contents matter only here.
    // The fill spans the whole capacity because second-level tables can have gaps too.
    if (!complete) // codes left unused fail where they are met
        std::fill(table, table + capacity, makeEntry(kInvalid, 0, 0, 0));
    if (used == 0)
        return true;

    // Canonical codes (3.2.2), then symbols in code order.
    unsigned next[kMaxCodeBits + 2] = {};
    unsigned offset[kMaxCodeBits + 2] = {};
    // For lengths 1, 2, 2 the first codes are 0 and binary 10, and the sorted symbols of length 2
    // start at place 1.
    for (unsigned len = 1, code = 0; len <= kMaxCodeBits; ++len) {
        code = (code + count[len - 1]) << 1;
        next[len] = code;
        offset[len + 1] = offset[len] + count[len];
    }
    std::array<std::uint16_t, kLitCodes> sorted{};
    for (unsigned s = 0; s < n; ++s)
        if (lengths[s])
            sorted[offset[lengths[s]]++] = static_cast<std::uint16_t>(s);

    // Codes are read first bit first: a table is indexed by the code reversed.
    std::array<std::uint16_t, kLitCodes> reversed{};
    for (unsigned i = 0; i < used; ++i) {
        const unsigned len = lengths[sorted[i]];
        reversed[i] = static_cast<std::uint16_t>(reverseBits(next[len]++, len));
    }
    const unsigned rootMask = (1u << root) - 1;
    std::size_t nextTable = std::size_t(1) << root;
    for (unsigned i = 0; i < used;) {
        const unsigned s = sorted[i];
        const unsigned len = lengths[s];
        const unsigned rev = reversed[i];
        if (len <= root) {
            const std::uint32_t e = symbolEntry(alphabet, s, len);
            // The index bits above the code belong to whatever follows, so the entry is repeated
            // for all their values: a 3-bit code reversed to 3 fills 3, 11, 19 and so on.
            for (std::size_t k = rev; k <= rootMask; k += std::size_t(1) << len)
                table[k] = e;
            ++i;
            continue;
        }
        // Codes sharing their first bits come one after another, the longest
        // last; the table under them is as wide as that one needs.
        const unsigned prefix = rev & rootMask;
        unsigned end = i + 1;
        while (end < used && (reversed[end] & rootMask) == prefix)
            ++end;
        const unsigned linkBits = lengths[sorted[end - 1]] - root;
        const std::size_t linkStart = nextTable;
        nextTable += std::size_t(1) << linkBits;
        // Checked before the link and its table are written, so that no write goes past the array.
        if (nextTable > capacity)
            return false;
        table[prefix] = makeEntry(kLink, static_cast<std::uint32_t>(linkStart), linkBits, root);
        for (; i < end; ++i) {
            // The link entry has already consumed the root bits, so entries here count only the
            // remaining ones: a 13-bit literal code under an 11-bit root consumes 2.
            const unsigned subLen = lengths[sorted[i]] - root;
            const std::uint32_t e = symbolEntry(alphabet, sorted[i], subLen);
            for (std::size_t k = reversed[i] >> root; k < (std::size_t(1) << linkBits); k += std::size_t(1) << subLen)
                table[linkStart + k] = e;
        }
    }
    // Has to come after all slots are filled, since pairing reads other entries of the first
    // table.
    if (alphabet == Alphabet::LitLen && strictness == Strictness::Lenient)
        pairLiterals(table);
    return true;
}

namespace {

struct FixedTables {
    std::uint32_t lit[kLitTableSize];
    std::uint32_t dist[kDistTableSize];
    // Both sets of lengths are complete codes, so the results need no check. No code is longer
    // than its root, so neither table uses links.
    FixedTables() {
        std::uint8_t lengths[kLitCodes];
        std::fill(lengths, lengths + 144, 8);
        std::fill(lengths + 144, lengths + 256, 9);
        std::fill(lengths + 256, lengths + 280, 7);
        std::fill(lengths + 280, lengths + 288, 8);
        buildTable(lit, Alphabet::LitLen, lengths, kLitCodes, Strictness::Lenient);
        std::fill(lengths, lengths + kDistCodes, 5);
        buildTable(dist, Alphabet::Dist, lengths, kDistCodes, Strictness::Lenient);
    }
};

const FixedTables &fixedTables() {
    // Initialisation of a local static is thread-safe, so several decoders may ask for the tables
    // at once; they are only read afterwards.
    static const FixedTables tables;
    return tables;
}

} // namespace

const std::uint32_t *fixedLitTable() { return fixedTables().lit; }
const std::uint32_t *fixedDistTable() { return fixedTables().dist; }

} // namespace quarrix::archive::detail::inflate
