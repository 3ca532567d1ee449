// Deflate's prefix codes (RFC 1951, 3.2.2) as lookup tables: a first table
// indexed by the next few bits, with second-level tables for longer codes.
#pragma once

#include <cstddef>
#include <cstdint>

namespace quarrix::archive::detail::inflate {

// One table entry:
//   bits 0-3   bits this lookup consumes
//   bits 4-7   extra bits that follow (a length or distance), a link's
//              second-level index bits, or 1 for a literal that is two
//   bits 8-10  kind
//   bits 11-15 bits and extra bits together
//   bits 16-31 value: the literal (two: the first in the low byte), the
//              base length or distance, the symbol of a code-length code,
//              or where a link's table starts
enum Kind : std::uint32_t { kLiteral = 0, kBase = 1, kEnd = 2, kLink = 3, kInvalid = 4 };

constexpr unsigned entryBits(std::uint32_t e) { return e & 15; }
constexpr unsigned entryExtra(std::uint32_t e) { return (e >> 4) & 15; }
constexpr std::uint32_t entryKind(std::uint32_t e) { return (e >> 8) & 7; }
constexpr unsigned entryTotal(std::uint32_t e) { return (e >> 11) & 31; }
constexpr std::uint32_t entryValue(std::uint32_t e) { return e >> 16; }

inline constexpr unsigned kLitRootBits = 11;
inline constexpr unsigned kDistRootBits = 8;
inline constexpr unsigned kLengthsRootBits = 7;
// Enough for any code that is not over-subscribed: a second-level table
// holds at least as many codes as its index has bits, plus one.
inline constexpr std::size_t kLitTableSize = (1u << kLitRootBits) + 1024;
inline constexpr std::size_t kDistTableSize = (1u << kDistRootBits) + 640;
inline constexpr std::size_t kLengthsTableSize = 1u << kLengthsRootBits;

inline constexpr unsigned kMaxCodeBits = 15;
inline constexpr unsigned kLitCodes = 288; // 286 and 287 take part in the fixed code only
inline constexpr unsigned kDistCodes = 32; // 30 and 31 likewise
inline constexpr unsigned kLengthCodes = 19;

enum class Alphabet { LitLen, Dist, Lengths };

// How strictly a set of code lengths is judged. Every encoder writes
// complete codes (a single one-bit code aside); a block header found by
// trial is taken only when its codes are such. A stream decoded from a
// known position is held to no more than not being over-subscribed:
// unused codes fail where they are met.
enum class Strictness { Lenient, Complete };

// Fills table (of the alphabet's size above) for the n code lengths. False
// when the lengths cannot form a prefix code at that strictness.
bool buildTable(std::uint32_t *table, Alphabet alphabet, const std::uint8_t *lengths, unsigned n,
                Strictness strictness);

// The fixed codes of block type 1, built once.
const std::uint32_t *fixedLitTable();
const std::uint32_t *fixedDistTable();

} // namespace quarrix::archive::detail::inflate
