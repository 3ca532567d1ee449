// Builds ZIP archives byte by byte, for cases no ordinary tool writes:
// chosen methods (xz, zstd, LZMA, Deflate64 ids), raw name bytes, flags,
// extra fields, host systems, broken CRCs and data before or after.
#pragma once

#include <QByteArray>
#include <QList>
#include <optional>

namespace forge {

inline constexpr quint8 kHostDos = 0;
inline constexpr quint8 kHostUnix = 3;
inline constexpr quint8 kHostNtfs = 10;

struct Entry {
    QByteArray name;               // exact bytes of the stored name
    QByteArray data;               // uncompressed contents
    quint16 method = 0;            // compressed with our own encoders for 0, 8, 12, 14, 93, 95
    std::optional<QByteArray> raw; // given compressed bytes instead (any method)
    quint16 flags = 0;             // general purpose bits (0x800: UTF-8 name)
    quint8 host = kHostUnix;
    quint32 externalAttributes = 0;
    QByteArray localExtra;
    QByteArray centralExtra;
    quint16 dosTime = 0x6000;            // 12:00:00
    quint16 dosDate = 0x5a21;            // 2025-01-01
    std::optional<quint32> crc;          // overrides the computed CRC-32
    std::optional<quint64> declaredSize; // overrides the uncompressed size
    // Local header fields that disagree with the central directory.
    std::optional<QByteArray> localName;
    std::optional<quint32> localSize;
    std::optional<quint32> localCompSize;
    std::optional<quint32> compSize; // overrides the compressed size in both headers
    // No local header of its own: the central record points at that of
    // the entry with this index (whose name it should then share).
    std::optional<int> sharesHeaderOf;
};

struct Options {
    QByteArray prefix; // e.g. a self-extractor stub
    bool offsetsIncludePrefix = true;
    QByteArray suffix; // data after the end
    QByteArray comment;
    bool zip64 = false;   // zip64 end records even for few entries
    QByteArray beforeEnd; // bytes between the central directory and the end records
};

// More than 65,535 entries get zip64 end records.

// Unix file entry with mode bits (e.g. 0100644) in the external attributes.
Entry unixFile(const QByteArray &name, const QByteArray &data, quint32 mode = 0100644);
Entry unixLink(const QByteArray &name, const QByteArray &target);

QByteArray compress(quint16 method, const QByteArray &data);
// A Zstandard frame that ends in the 4-byte checksum of its content.
QByteArray zstdWithChecksum(const QByteArray &data);
QByteArray build(const QList<Entry> &entries, const Options &options = {});
// An archive built with zip64 end records, changed to claim that it is
// disk `disk` of disk + 1 (the last segment of a split archive).
QByteArray claimingDisk(QByteArray zip64Archive, quint32 disk);

// Extra field helpers.
QByteArray extendedTimestamp(qint32 mtime);
QByteArray ntfsTimes(qint64 unixSeconds, quint32 hundredNs = 0);
// The old Info-ZIP Unix field (0x5855): atime and mtime, and in the local
// header uid and gid too.
QByteArray infoZipUnix(quint32 mtime, bool local);
QByteArray unicodePath(const QByteArray &headerName, const QByteArray &utf8Name, bool goodCrc = true);

} // namespace forge
