// The ZIP format: each record's signature, size and field offsets, the
// flags, extra field ids and compression method numbers, as APPNOTE.TXT
// names them. All fields are little-endian.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string_view>

namespace quarrix::archive::detail {

// End of central directory record: the last record of an archive, followed
// only by the archive comment.
constexpr std::uint32_t kEocdSig = 0x06054b50;
constexpr std::size_t kEocdSize = 22;
constexpr std::size_t kEocdDisk = 4;        // 16 bits: number of this disk (segment)
constexpr std::size_t kEocdCdDisk = 6;      // 16 bits: disk where the central directory starts
constexpr std::size_t kEocdDiskEntries = 8; // 16 bits: entries on this disk
constexpr std::size_t kEocdEntries = 10;    // 16 bits: entries in the whole directory
constexpr std::size_t kEocdCdSize = 12;     // 32 bits
constexpr std::size_t kEocdCdOffset = 16;   // 32 bits, from the archive's start
constexpr std::size_t kEocdCommentLen = 20; // 16 bits
constexpr std::size_t kMaxCommentLen = 65535;

// Zip64 end of central directory locator: just before the end record.
constexpr std::uint32_t kZip64LocatorSig = 0x07064b50;
constexpr std::size_t kZip64LocatorSize = 20;
constexpr std::size_t kZip64LocatorDisk = 4;         // 32 bits: disk holding the zip64 end record
constexpr std::size_t kZip64LocatorRecordOffset = 8; // 64 bits: of the zip64 end record
constexpr std::size_t kZip64LocatorDisks = 16;       // 32 bits: total number of disks

// Zip64 end of central directory record (its fixed part; extensible data may follow).
constexpr std::uint32_t kZip64EocdSig = 0x06064b50;
constexpr std::size_t kZip64EocdSize = 56;
constexpr std::size_t kZip64EocdRecordSize = 4;      // 64 bits: size of the rest, from the next field on
constexpr std::size_t kZip64EocdRecordSizeBase = 12; // the signature and that field itself
constexpr std::size_t kZip64EocdNeeded = 14;         // 16 bits: version needed to extract
constexpr std::size_t kZip64EocdDisk = 16;           // 32 bits
constexpr std::size_t kZip64EocdCdDisk = 20;         // 32 bits
constexpr std::size_t kZip64EocdDiskEntries = 24;    // 64 bits
constexpr std::size_t kZip64EocdEntries = 32;        // 64 bits
constexpr std::size_t kZip64EocdCdSize = 40;         // 64 bits
constexpr std::size_t kZip64EocdCdOffset = 48;       // 64 bits

// Central directory file header, followed by name, extra field and comment.
constexpr std::uint32_t kCentralSig = 0x02014b50;
constexpr std::size_t kCentralSize = 46;
constexpr std::size_t kCentralMadeBy = 4;              // 16 bits: host system (high byte) and version
constexpr std::size_t kCentralFlags = 8;               // 16 bits
constexpr std::size_t kCentralMethod = 10;             // 16 bits
constexpr std::size_t kCentralDosTime = 12;            // 16 bits: local time, 2-second steps
constexpr std::size_t kCentralDosDate = 14;            // 16 bits: years since 1980, month, day
constexpr std::size_t kCentralCrc = 16;                // 32 bits
constexpr std::size_t kCentralCompSize = 20;           // 32 bits
constexpr std::size_t kCentralSize32 = 24;             // 32 bits: uncompressed size
constexpr std::size_t kCentralNameLen = 28;            // 16 bits
constexpr std::size_t kCentralExtraLen = 30;           // 16 bits
constexpr std::size_t kCentralCommentLen = 32;         // 16 bits
constexpr std::size_t kCentralDiskStart = 34;          // 16 bits: disk holding the local header
constexpr std::size_t kCentralExternalAttributes = 38; // 32 bits: host-specific (Unix mode above, DOS below)
constexpr std::size_t kCentralLocalOffset = 42;        // 32 bits: of the local header

// Local file header, followed by name, extra field and the entry's data.
constexpr std::uint32_t kLocalSig = 0x04034b50;
constexpr std::size_t kLocalSize = 30;
constexpr std::size_t kLocalFlags = 6;     // 16 bits
constexpr std::size_t kLocalMethod = 8;    // 16 bits
constexpr std::size_t kLocalDosTime = 10;  // 16 bits
constexpr std::size_t kLocalDosDate = 12;  // 16 bits
constexpr std::size_t kLocalCrc = 14;      // 32 bits
constexpr std::size_t kLocalCompSize = 18; // 32 bits
constexpr std::size_t kLocalSize32 = 22;   // 32 bits: uncompressed size
constexpr std::size_t kLocalNameLen = 26;  // 16 bits
constexpr std::size_t kLocalExtraLen = 28; // 16 bits

// A 32-bit size or offset with this value defers to the zip64 extra field,
// which holds the deferred values as 64 bits each in this order:
// uncompressed size, compressed size, local header offset, then a 32-bit
// disk number when the 16-bit one holds its own marker.
constexpr std::uint32_t kZip64Marker = 0xffffffff;
constexpr std::uint16_t kZip64Marker16 = 0xffff;
// A zip64 value no file can hold (off_t is signed 64 bits).
constexpr std::uint64_t kMaxZip64Value = (1ull << 63) - 1;

// Data descriptor: the CRC-32 and sizes after an entry's data, when its
// writer learnt them only then (bit 3). The signature is optional, and
// the sizes are 64 bits each in zip64 entries (and with some writers).
constexpr std::uint32_t kDescriptorSig = 0x08074b50;
constexpr std::size_t kDescriptorCrc = 0;      // 32 bits, after the signature if there is one
constexpr std::size_t kDescriptorCompSize = 4; // 32 or 64 bits, then the uncompressed size

// Written before the central directory when it is encrypted (APPNOTE 4.3.11).
constexpr std::uint32_t kArchiveExtraDataSig = 0x08064b50;
// A zip64 end record needing this version or later may describe an
// encrypted or compressed central directory.
constexpr std::uint16_t kVersionCentralEncryption = 62;
// The first segment of a split archive may begin with this marker.
constexpr std::uint32_t kSplitMarkerSig = 0x08074b50;

// General purpose flags.
constexpr std::uint16_t kFlagEncrypted = 0x0001;
constexpr std::uint16_t kFlagImplode8kDictionary = 0x0002; // Implode: 8 KiB window, not 4 KiB
constexpr std::uint16_t kFlagImplodeLiteralTree = 0x0004;  // Implode: three Shannon-Fano trees, not two
constexpr std::uint16_t kFlagDataDescriptor = 0x0008;      // sizes and CRC follow the data
constexpr std::uint16_t kFlagStrongEncryption = 0x0040;
constexpr std::uint16_t kFlagUtf8 = 0x0800;
constexpr std::uint16_t kFlagMaskedHeaders = 0x2000; // local header values hidden: central directory encrypted

// Host systems (the high byte of "version made by").
constexpr std::uint8_t kHostUnix = 3;

// MS-DOS attributes in the low byte of the external attributes, which
// most writers fill whatever their host.
constexpr std::uint32_t kDosFolder = 0x10;

// Extra fields: a sequence of (id, size, body) records.
constexpr std::size_t kExtraHeaderSize = 4;
constexpr std::size_t kExtraId = 0;      // 16 bits
constexpr std::size_t kExtraBodyLen = 2; // 16 bits
constexpr std::uint16_t kZip64Id = 0x0001;
constexpr std::uint16_t kNtfsId = 0x000a;              // 4 reserved bytes, then tagged attributes
constexpr std::uint16_t kNtfsTimesTag = 0x0001;        // mtime, atime, ctime: 64 bits each
constexpr std::uint16_t kExtendedTimestampId = 0x5455; // flags byte, then the times it announces
constexpr std::uint8_t kExtendedTimestampMtime = 0x01;
constexpr std::uint16_t kInfoZipUnixId = 0x5855; // old Info-ZIP Unix field: atime, mtime (UTC), then uid, gid
constexpr std::uint16_t kUnicodePathId = 0x7075; // version byte, CRC-32 of the header name, UTF-8 name
constexpr std::uint8_t kUnicodePathVersion = 1;
constexpr std::uint16_t kAesId = 0x9901;

// Compression methods.
constexpr std::uint16_t kMethodStore = 0;
constexpr std::uint16_t kMethodShrink = 1;
constexpr std::uint16_t kMethodReduce1 = 2; // to 5: Reduce with factors 1 to 4
constexpr std::uint16_t kMethodReduce4 = 5;
constexpr std::uint16_t kMethodImplode = 6;
constexpr std::uint16_t kMethodTokenize = 7;
constexpr std::uint16_t kMethodDeflate = 8;
constexpr std::uint16_t kMethodDeflate64 = 9;
constexpr std::uint16_t kMethodDclImplode = 10;
constexpr std::uint16_t kMethodBzip2 = 12;
constexpr std::uint16_t kMethodLzma = 14;
constexpr std::uint16_t kMethodCmpsc = 16;
constexpr std::uint16_t kMethodTerse = 18;
constexpr std::uint16_t kMethodLz77z = 19;
constexpr std::uint16_t kMethodOldZstd = 20;
constexpr std::uint16_t kMethodZstd = 93;
constexpr std::uint16_t kMethodMp3 = 94;
constexpr std::uint16_t kMethodXz = 95;
constexpr std::uint16_t kMethodJpeg = 96;
constexpr std::uint16_t kMethodWavPack = 97;
constexpr std::uint16_t kMethodPpmd = 98;
constexpr std::uint16_t kMethodAes = 99; // WinZip AES: the real method is in its extra field

// Unix mode bits in the upper 16 bits of the external attributes, as
// Unix writers store them; their file types, whatever the host's values.
constexpr std::uint32_t kUnixTypeMask = 0170000;
constexpr std::uint32_t kUnixFolder = 0040000;
constexpr std::uint32_t kUnixLink = 0120000;

// Method 14's data starts with a header of its own before the LZMA stream.
constexpr std::size_t kLzmaHeaderSize = 4;
constexpr std::size_t kLzmaPropsLen = 2; // 16 bits, after the 16-bit encoder version

// The bytes of a record or field held as text.
inline const std::uint8_t *bytesOf(std::string_view s) { return reinterpret_cast<const std::uint8_t *>(s.data()); }

inline std::uint16_t le16(const std::uint8_t *p) { return std::uint16_t(p[0] | p[1] << 8); }

inline std::uint32_t le32(const std::uint8_t *p) {
    return std::uint32_t(p[0]) | std::uint32_t(p[1]) << 8 | std::uint32_t(p[2]) << 16 | std::uint32_t(p[3]) << 24;
}

inline std::uint64_t le64(const std::uint8_t *p) { return le32(p) | std::uint64_t(le32(p + 4)) << 32; }

} // namespace quarrix::archive::detail
