// The bit-level pieces of a bzip2 stream, for decoding its blocks apart:
// the 48-bit markers a block and the stream's end start with (at any bit
// offset, not byte aligned), a block wrapped as a stream of its own so that
// libbz2 decodes it alone, and the front of a stream that lets libbz2 carry
// on in the middle of another.
//
// A stream: "BZh" and the level '1'..'9' (100 kB to 900 kB blocks), then
// blocks, each the block marker, the CRC of its decoded bytes and its
// coded data, then the end marker, the stream's CRC (every block's CRC
// folded in: rotated left by one, xor the block's) and padding to a byte.
#pragma once

#include <cstddef>
#include <cstdint>
#include <vector>

namespace quarrix::archive::detail {

inline constexpr std::uint64_t kBzBlockMarker = 0x314159265359ull;
inline constexpr std::uint64_t kBzEndMarker = 0x177245385090ull;
inline constexpr unsigned kBzMarkerBits = 48;
inline constexpr unsigned kBzHeaderBits = 32;
// Marker and CRC: where a block's coded data begins, and a stream's end.
inline constexpr unsigned kBzMarkerAndCrcBits = 80;

// A block can hold no more coded bits than this: every symbol of a full
// block at the longest code, with the largest tables and selectors. A
// marker found farther from the one before cannot end that block.
std::uint64_t bzMaxBlockBits(int level);

inline std::uint32_t bzFoldCrc(std::uint32_t combined, std::uint32_t blockCrc) {
    return (combined << 1 | combined >> 31) ^ blockCrc;
}

struct BzMarker {
    std::uint64_t bit; // of the entry's raw bytes, most significant bit of a byte first
    bool end;          // the end marker, not a block's
};

// Markers that start in the count bytes at data (at any of their 8 bits),
// appended to found in order; firstByte is where data is in the entry.
// Reads data[0, count + 7): the caller provides those bytes.
void findBzMarkers(const std::uint8_t *data, std::size_t count, std::uint64_t firstByte, std::vector<BzMarker> &found);

// bits (at most 57) from data, starting bit bits into it.
std::uint64_t bzBits(const std::uint8_t *data, std::uint64_t bit, unsigned bits);

// Appends a stand-alone stream of one block: header with level, the block's
// bits (bits of them from src, starting at bit offset 0..7 of src[0]),
// and the end marker with the block's CRC, which is the stream's too.
void wrapBzBlock(const std::uint8_t *src, unsigned offset, std::uint64_t bits, int level, std::uint32_t blockCrc,
                 std::vector<std::uint8_t> &out);

// The front of a stream, with header, that makes libbz2 carry on from
// the block at bit offset (0..7) of the byte firstByte of another stream
// after blocks whose folded CRC is combined: a block of its own whose CRC
// is combined, which leaves libbz2's stream CRC where the real one is,
// and whose bits end at that very bit offset. Its last byte holds the bits
// of firstByte from offset on; the real bytes after firstByte follow it
// as they are. skip: the bytes that block decodes to, to drop. Empty when
// no such block was found.
struct BzResume {
    std::vector<std::uint8_t> front;
    std::size_t skip = 0;
};
BzResume bzResumeFront(int level, std::uint32_t combined, unsigned offset, std::uint8_t firstByte);

// The CRC that bzip2 keeps of a block's bytes (CRC-32, most significant bit first).
std::uint32_t bzCrc(const std::uint8_t *data, std::size_t n, std::uint32_t crc = 0);

} // namespace quarrix::archive::detail
