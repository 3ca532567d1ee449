/*
 * Builds ZIP archives in memory, byte by byte, including ones whose headers disagree with their
 * contents. The compress function picks an encoder by method number, and build lays out local
 * headers and payloads, then the central directory, then the end records. An entry's optional
 * fields replace the computed values one at a time, so one header can be made to differ from
 * another. The extra-field builders return complete blocks, id and length included, that fit an
 * entry's localExtra or centralExtra. By contrast, claimingDisk patches an archive that is already
 * finished. Failures reported by the bzip2, lzma, xz and zstd encoders are thrown as
 * std::runtime_error.
 */
#include "engine/zipforge.h"
#include "engine/format/zipformat.h"

#include <bzlib.h>
#include <libdeflate.h>
#include <lzma.h>
#include <zstd.h>

#include <QtEndian>
#include <cstdlib>
#include <stdexcept>

namespace forge {
using namespace quarrix::archive::detail;
namespace {

// Appends in little-endian order whatever the host, as ZIP requires: 0x1234 becomes the bytes 34
// 12.
void put16(QByteArray &out, quint16 v) {
    char b[2];
    qToLittleEndian(v, b);
    out.append(b, 2);
}
void put32(QByteArray &out, quint32 v) {
    char b[4];
    qToLittleEndian(v, b);
    out.append(b, 4);
}

quint32 crc32(const QByteArray &data) {
    return libdeflate_crc32(0, data.constData(), static_cast<size_t>(data.size()));
}

QByteArray deflate(const QByteArray &data) {
    libdeflate_compressor *c = libdeflate_alloc_compressor(6);
    // The buffer has libdeflate's worst-case size, so the call below cannot run out of room, which
    // it would report as 0.
    QByteArray out(static_cast<qsizetype>(libdeflate_deflate_compress_bound(c, data.size())), '\0');
    const size_t n = libdeflate_deflate_compress(c, data.constData(), data.size(), out.data(), out.size());
    libdeflate_free_compressor(c);
    out.resize(static_cast<qsizetype>(n));
    return out;
}

QByteArray bzip2(const QByteArray &data) {
    // Room for data that does not shrink: 1% and 600 bytes over the input, so empty input still
    // gets 600. The call reads len as the capacity and overwrites it with the size produced, which
    // the resize then uses.
    unsigned len = static_cast<unsigned>(data.size() + data.size() / 100 + 600);
    QByteArray out(len, '\0');
    if (BZ2_bzBuffToBuffCompress(out.data(), &len, const_cast<char *>(data.constData()),
                                 static_cast<unsigned>(data.size()), 9, 0, 0)
        != BZ_OK)
        throw std::runtime_error("bzip2");
    out.resize(len);
    return out;
}

QByteArray lzmaZip(const QByteArray &data) {
    // ZIP's LZMA: version 2 bytes, properties size 2 bytes, 5 properties bytes, raw LZMA1.
    lzma_options_lzma opts;
    lzma_lzma_preset(&opts, 6);
    lzma_filter filters[2] = {{LZMA_FILTER_LZMA1, &opts}, {LZMA_VLI_UNKNOWN, nullptr}};
    uint8_t props[5];
    lzma_properties_encode(filters, props);
    QByteArray out;
    // The length 5 is a little-endian 16-bit number, hence the bytes 5 and 0. The properties must
    // be stored here because the raw encoder writes none into its output, and a decoder cannot
    // start without them.
    out.append(char(16)).append(char(2)).append(char(5)).append(char(0));
    out.append(reinterpret_cast<const char *>(props), 5);
    QByteArray body(data.size() + data.size() / 2 + 1024, '\0');
    size_t pos = 0;
    if (lzma_raw_buffer_encode(filters, nullptr, reinterpret_cast<const uint8_t *>(data.constData()), data.size(),
                               reinterpret_cast<uint8_t *>(body.data()), &pos, body.size())
        != LZMA_OK)
        throw std::runtime_error("lzma");
    return out + body.left(static_cast<qsizetype>(pos));
}

QByteArray xz(const QByteArray &data) {
    QByteArray out(data.size() + data.size() / 2 + 1024, '\0');
    size_t pos = 0;
    if (lzma_easy_buffer_encode(6, LZMA_CHECK_CRC64, nullptr, reinterpret_cast<const uint8_t *>(data.constData()),
                                data.size(), reinterpret_cast<uint8_t *>(out.data()), &pos, out.size())
        != LZMA_OK)
        throw std::runtime_error("xz");
    out.resize(static_cast<qsizetype>(pos));
    return out;
}

QByteArray zstd(const QByteArray &data) {
    QByteArray out(static_cast<qsizetype>(ZSTD_compressBound(data.size())), '\0');
    const size_t n = ZSTD_compress(out.data(), out.size(), data.constData(), data.size(), 3);
    // The result is either a size or an error code in the same integer, so it has to be tested
    // before it is used as a length.
    if (ZSTD_isError(n))
        throw std::runtime_error("zstd");
    out.resize(static_cast<qsizetype>(n));
    return out;
}

} // namespace

// Stored data passes through unchanged. A method without an encoder throws, so an entry using one
// must bring its own raw payload, for which build does not call this.
QByteArray compress(quint16 method, const QByteArray &data) {
    switch (method) {
    case kMethodStore: return data;
    case kMethodDeflate: return deflate(data);
    case kMethodBzip2: return bzip2(data);
    case kMethodLzma: return lzmaZip(data);
    case kMethodZstd: return zstd(data);
    case kMethodXz: return xz(data);
    default: throw std::runtime_error("no encoder for this method");
    }
}

QByteArray zstdWithChecksum(const QByteArray &data) {
    ZSTD_CCtx *c = ZSTD_createCCtx();
    // Adds a checksum of the content to the end of the frame. ZSTD_compress2 honours parameters
    // set on the context; the context is freed before the error test so that a throw does not leak
    // it.
    ZSTD_CCtx_setParameter(c, ZSTD_c_checksumFlag, 1);
    QByteArray out(static_cast<qsizetype>(ZSTD_compressBound(data.size())), '\0');
    const size_t n = ZSTD_compress2(c, out.data(), out.size(), data.constData(), data.size());
    ZSTD_freeCCtx(c);
    if (ZSTD_isError(n))
        throw std::runtime_error("zstd");
    out.resize(static_cast<qsizetype>(n));
    return out;
}

Entry unixFile(const QByteArray &name, const QByteArray &data, quint32 mode) {
    Entry e;
    e.name = name;
    e.data = data;
    e.host = kHostUnix;
    // The Unix mode sits in the upper 16 bits: 0120777, a symbolic link, is 0xA1FF and gives
    // 0xA1FF0000.
    e.externalAttributes = mode << 16;
    return e;
}

Entry unixLink(const QByteArray &name, const QByteArray &target) { return unixFile(name, target, 0120777); }

QByteArray build(const QList<Entry> &entries, const Options &options) {
    QByteArray out = options.prefix;
    // Subtracted from each offset written. With a 100-byte prefix, the first local header is at
    // offset 100 if offsets include the prefix, otherwise at 0, as if the prefix were not there.
    const quint32 base = options.offsetsIncludePrefix ? 0 : static_cast<quint32>(options.prefix.size());
    QByteArray central;
    QList<quint32> offsets;
    for (const Entry &e : entries) {
        // Raw bytes replace only the payload; the CRC and size below still come from data unless
        // they are overridden too.
        const QByteArray payload = e.raw ? *e.raw : compress(e.method, e.data);
        const quint32 crc = e.crc ? *e.crc : crc32(e.data);
        const quint32 size = static_cast<quint32>(e.declaredSize ? *e.declaredSize : quint64(e.data.size()));
        const quint32 compSize = e.compSize ? *e.compSize : static_cast<quint32>(payload.size());
        // A shared header is named by the index of an earlier entry, since offsets holds only
        // those already handled. Such an entry writes no local header or payload, only a central
        // record pointing at the other one's.
        const quint32 offset =
            e.sharesHeaderOf ? offsets.at(*e.sharesHeaderOf) : static_cast<quint32>(out.size()) - base;
        offsets << offset;
        const quint16 needed = e.method == kMethodLzma ? 63 : 20;

        if (!e.sharesHeaderOf) {
            const QByteArray localName = e.localName ? *e.localName : e.name;
            put32(out, kLocalSig);
            put16(out, needed);
            put16(out, e.flags);
            put16(out, e.method);
            put16(out, e.dosTime);
            put16(out, e.dosDate);
            put32(out, crc);
            // The local sizes can be overridden alone; the central record keeps compSize and size.
            put32(out, e.localCompSize ? *e.localCompSize : compSize);
            put32(out, e.localSize ? *e.localSize : size);
            put16(out, static_cast<quint16>(localName.size()));
            put16(out, static_cast<quint16>(e.localExtra.size()));
            out += localName + e.localExtra + payload;
        }

        put32(central, kCentralSig);
        put16(central, static_cast<quint16>(e.host << 8 | 30));
        put16(central, needed);
        put16(central, e.flags);
        put16(central, e.method);
        put16(central, e.dosTime);
        put16(central, e.dosDate);
        put32(central, crc);
        put32(central, compSize);
        put32(central, size);
        put16(central, static_cast<quint16>(e.name.size()));
        put16(central, static_cast<quint16>(e.centralExtra.size()));
        put16(central, 0); // comment
        put16(central, 0); // disk
        put16(central, 0); // internal attributes
        put32(central, e.externalAttributes);
        put32(central, offset);
        central += e.name + e.centralExtra;
    }
    const quint32 cdOffset = static_cast<quint32>(out.size()) - base;
    out += central;
    out += options.beforeEnd;
    // More than 65535 entries do not fit the end record's 16-bit count, so they force zip64 even
    // when the option is off.
    const bool zip64 = options.zip64 || entries.size() > 0xffff;
    if (zip64) {
        const quint32 recordAt = static_cast<quint32>(out.size()) - base;
        put32(out, kZip64EocdSig);
        put32(out, static_cast<quint32>(kZip64EocdSize - 12)); // size of the rest of the record
        put32(out, 0);
        put16(out, 45);
        put16(out, 45);
        put32(out, 0);
        put32(out, 0);
        // The entry count on this disk, then the total, each 64 bits wide and written as a low
        // half and a zero high half.
        for (int i = 0; i < 2; ++i) {
            put32(out, static_cast<quint32>(entries.size()));
            put32(out, 0);
        }
        put32(out, static_cast<quint32>(central.size()));
        put32(out, 0);
        put32(out, cdOffset);
        put32(out, 0);
        put32(out, kZip64LocatorSig);
        put32(out, 0);
        put32(out, recordAt);
        put32(out, 0);
        put32(out, 1);
    }
    // 0xffff tells a reader to take the count from the zip64 record. The directory's size and
    // offset below stay real in either case.
    const quint16 count = zip64 ? 0xffff : static_cast<quint16>(entries.size());
    put32(out, kEocdSig);
    put16(out, 0);
    put16(out, 0);
    put16(out, count);
    put16(out, count);
    put32(out, static_cast<quint32>(central.size()));
    put32(out, cdOffset);
    // The length covers the comment only, so the suffix is left as bytes after the archive's end.
    put16(out, static_cast<quint16>(options.comment.size()));
    out += options.comment + options.suffix;
    return out;
}

QByteArray extendedTimestamp(qint32 mtime) {
    QByteArray f;
    put16(f, kExtendedTimestampId);
    // Five bytes follow: a flags byte, whose bit 0 says that only the modification time is
    // present, and the time itself.
    put16(f, 5);
    f.append(char(1));
    put32(f, static_cast<quint32>(mtime));
    return f;
}

QByteArray infoZipUnix(quint32 mtime, bool local) {
    QByteArray f;
    put16(f, kInfoZipUnixId);
    // The local form has two 4-byte times and two 2-byte ids, 12 bytes; the central form has the
    // times only, 8.
    put16(f, local ? 12 : 8);
    put32(f, mtime + 1); // atime
    put32(f, mtime);
    if (local) {
        put16(f, 1000); // uid
        put16(f, 1000); // gid
    }
    return f;
}

QByteArray ntfsTimes(qint64 unixSeconds, quint32 hundredNs) {
    // NTFS counts 100 ns steps from 1601, and the constant is 1970 on that scale, so 0 seconds
    // gives 116444736000000000. Seconds before 1970 also come out right, because the unsigned
    // wrap-around cancels in the sum.
    const quint64 ticks = quint64(unixSeconds) * 10000000ull + 116444736000000000ull + hundredNs;
    QByteArray f;
    put16(f, kNtfsId);
    // 32 is 4 reserved bytes, the attribute's tag and size at 2 each, and three 8-byte times, all
    // set to the same moment.
    put16(f, 32);
    put32(f, 0);
    put16(f, 1);
    put16(f, 24);
    for (int i = 0; i < 3; ++i) {
        put32(f, static_cast<quint32>(ticks));
        put32(f, static_cast<quint32>(ticks >> 32));
    }
    return f;
}

QByteArray unicodePath(const QByteArray &headerName, const QByteArray &utf8Name, bool goodCrc) {
    QByteArray f;
    put16(f, kUnicodePathId);
    put16(f, static_cast<quint16>(5 + utf8Name.size()));
    f.append(char(1));
    // The CRC ties the field to the name in the header. Flipping its lowest bit guarantees a
    // mismatch, which marks the Unicode name as stale.
    put32(f, crc32(headerName) ^ (goodCrc ? 0u : 1u));
    return f + utf8Name;
}

// Rewrites the disk numbers in a copy of the archive. It needs one built with zip64 and with
// neither comment nor suffix, because it finds the records by counting back from the end: in 200
// bytes, the end record is at 178, the locator at 158 and the zip64 record at 102. Disks are
// numbered from 0, so the total is disk + 1.
QByteArray claimingDisk(QByteArray a, quint32 disk) {
    // Unlike the functions of the same names above, these overwrite bytes at a position, so the
    // archive keeps its length and its offsets stay valid.
    const auto put16 = [&a](qsizetype at, quint16 v) {
        a[at] = char(v & 0xff);
        a[at + 1] = char(v >> 8);
    };
    const auto put32 = [&put16](qsizetype at, quint32 v) {
        put16(at, quint16(v & 0xffff));
        put16(at + 2, quint16(v >> 16));
    };
    // No comment: the end record closes the file, the locator and the zip64 record before it.
    const qsizetype eocd = a.size() - 22, locator = eocd - 20, record = locator - 56;
    put16(eocd + 4, 0xffff);       // this disk: see the zip64 record
    put16(eocd + 6, 0xffff);       // the central directory's disk: likewise
    put32(record + 16, disk);      // this disk
    put32(record + 20, disk);      // the central directory is on it
    put32(locator + 4, disk);      // the zip64 record is on it
    put32(locator + 16, disk + 1); // disks in all
    return a;
}

} // namespace forge
