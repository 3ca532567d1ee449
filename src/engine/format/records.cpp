#include "engine/format/records.h"
#include "engine/format/zipformat.h"

#include <algorithm>
#include <cstdint>
#include <cstring>
#include <initializer_list>

namespace quarrix::archive::detail {
namespace {

// Enough of a local extra field for its zip64 record in the usual case,
// so that most entries cost a single read.
constexpr std::size_t kExtraSlack = 64;

// Replaces each 32-bit value that defers to the zip64 field by the field's
// next 64-bit value, in the order the format lays them out. A value that
// holds the marker without a zip64 field for it is taken as it stands:
// some writers store an entry of exactly 4 GiB - 1 bytes so.
void applyZip64(std::string_view extra, std::initializer_list<std::uint64_t *> values, bool &impossible,
                bool &markerAsValue) {
    const std::optional<std::string_view> body = findExtraField(extra, kZip64Id);
    std::size_t pos = 0;
    for (std::uint64_t *v : values) {
        if (*v != kZip64Marker)
            continue;
        if (!body || pos + 8 > body->size()) {
            markerAsValue = true;
            return;
        }
        *v = le64(bytesOf(*body) + pos);
        if (*v > kMaxZip64Value)
            impossible = true;
        pos += 8;
    }
}

Status mismatch(const char *what) {
    return Status::damaged(std::string("local header does not match the central directory (") + what + ")");
}

std::string withThousands(std::uint64_t n) {
    std::string digits = std::to_string(n);
    for (std::size_t i = digits.size(); i > 3; i -= 3)
        digits.insert(i - 3, 1, ',');
    return digits;
}

// Both values, so that whoever reads the reason can tell which record is off.
Status sizeMismatch(const char *what, std::uint64_t central, std::uint64_t local) {
    return Status::damaged(std::string(what) + ' ' + withThousands(central) + " in the central directory, "
                           + withThousands(local) + " in the local header");
}

Status noLocalHeader() { return Status::damaged("no local header where the central directory says"); }

Status overlapping() { return Status::fail(FailureKind::Damaged, "overlapping entries (possible zip bomb)"); }

std::string leafOfPath(const std::string &path) {
    const std::size_t slash = path.rfind('/');
    return slash == std::string::npos ? path : path.substr(slash + 1);
}

// In a split archive, what looks like entries over each other (or a local
// header past its segment's end) is a segment shorter than the central
// directory says: of the segments from first to last (not the set's last
// file), the shortest one is cut.
Status segmentCutShort(const ArchiveFile &file, std::uint32_t first, std::uint32_t last) {
    std::uint32_t cut = first;
    for (std::uint32_t d = first; d <= last && d + 1 < file.segmentCount(); ++d)
        if (file.segmentSize(d) < file.segmentSize(cut))
            cut = d;
    return Status::fail(FailureKind::Damaged, "split archive: " + leafOfPath(file.segmentPath(cut)) + " is cut short");
}

// Taken as it stood, a marker value led nowhere: the zip64 field is what is missing.
Status zip64Missing() { return Status::damaged("ZIP64 field missing"); }

struct Range {
    std::uint64_t start, end;
};

} // namespace

std::optional<std::string_view> findExtraField(std::string_view extra, std::uint16_t id) {
    const std::uint8_t *p = bytesOf(extra);
    for (std::size_t pos = 0; pos + kExtraHeaderSize <= extra.size();) {
        const std::size_t size = le16(p + pos + kExtraBodyLen);
        if (pos + kExtraHeaderSize + size > extra.size())
            return std::nullopt; // a record cut short: what follows is not a field
        if (le16(p + pos + kExtraId) == id)
            return extra.substr(pos + kExtraHeaderSize, size);
        pos += kExtraHeaderSize + size;
    }
    return std::nullopt;
}

bool parseCentralDirectory(const std::uint8_t *cd, std::size_t len, std::vector<CentralRecord> &out) {
    std::size_t pos = 0;
    while (pos < len) {
        if (len - pos < kCentralSize || le32(cd + pos) != kCentralSig)
            return false;
        const std::uint8_t *p = cd + pos;
        const std::size_t nameLen = le16(p + kCentralNameLen);
        const std::size_t extraLen = le16(p + kCentralExtraLen);
        const std::size_t total = kCentralSize + nameLen + extraLen + le16(p + kCentralCommentLen);
        if (total > len - pos)
            return false;
        CentralRecord r;
        r.host = static_cast<std::uint8_t>(le16(p + kCentralMadeBy) >> 8);
        r.flags = le16(p + kCentralFlags);
        r.method = le16(p + kCentralMethod);
        r.dosTime = le16(p + kCentralDosTime);
        r.dosDate = le16(p + kCentralDosDate);
        r.crc = le32(p + kCentralCrc);
        r.compSize = le32(p + kCentralCompSize);
        r.size = le32(p + kCentralSize32);
        r.localOffset = le32(p + kCentralLocalOffset);
        r.disk = le16(p + kCentralDiskStart);
        r.externalAttributes = le32(p + kCentralExternalAttributes);
        r.name = std::string_view(reinterpret_cast<const char *>(p + kCentralSize), nameLen);
        r.extra = std::string_view(reinterpret_cast<const char *>(p + kCentralSize + nameLen), extraLen);
        applyZip64(r.extra, {&r.size, &r.compSize, &r.localOffset}, r.impossibleSize, r.markerAsValue);
        if (r.disk == kZip64Marker16) {
            // The 32-bit disk number follows the three 64-bit values the record deferred.
            std::size_t deferred = 0;
            for (std::uint32_t v :
                 {le32(p + kCentralSize32), le32(p + kCentralCompSize), le32(p + kCentralLocalOffset)})
                deferred += v == kZip64Marker ? 8 : 0;
            if (auto body = findExtraField(r.extra, kZip64Id); body && body->size() >= deferred + 4)
                r.disk = le32(bytesOf(*body) + deferred);
        }
        out.push_back(r);
        pos += total;
    }
    return true;
}

LocalHeaderCheck checkLocalHeaders(const ArchiveFile &file, std::uint64_t archiveStart, std::uint64_t cdStart,
                                   const std::vector<CentralRecord> &records, const std::vector<bool> &wantsLocalExtra,
                                   const std::atomic<bool> *cancel) {
    LocalHeaderCheck out;
    std::vector<Range> ranges;
    ranges.reserve(records.size());
    std::vector<std::uint8_t> buf;
    out.dataOffsets.assign(records.size(), 0);
    out.localExtras.resize(records.size());
    const bool split = file.segmentCount() > 1;
    for (std::size_t i = 0; i < records.size(); ++i) {
        if (cancel && i % 1024 == 0 && cancel->load(std::memory_order_relaxed)) {
            out.archive = Status::fail(FailureKind::Cancelled, "cancelled");
            return out;
        }
        const CentralRecord &r = records[i];
        const std::uint64_t base = archiveStart + (split ? file.segmentStart(r.disk) : 0);
        const std::uint64_t at = base + r.localOffset;
        if (split && r.disk + 1 < file.segmentCount() && r.localOffset >= file.segmentSize(r.disk)) {
            out.archive = segmentCutShort(file, r.disk, r.disk);
            return out;
        }
        if (at < base || at > static_cast<std::uint64_t>(INT64_MAX) || r.impossibleSize) {
            out.entries.emplace_back(i, r.impossibleSize ? Status::damaged("impossible ZIP64 size") : noLocalHeader());
            continue;
        }
        const std::size_t want = kLocalSize + r.name.size() + kExtraSlack;
        buf.resize(want);
        std::size_t got = 0;
        if (Status s = file.read(at, buf.data(), want, got); !s.ok()) {
            out.archive = std::move(s);
            return out;
        }
        if (got < kLocalSize || le32(buf.data()) != kLocalSig) {
            out.entries.emplace_back(i, r.markerAsValue ? zip64Missing() : noLocalHeader());
            continue;
        }
        const std::size_t nameLen = le16(buf.data() + kLocalNameLen);
        const std::size_t extraLen = le16(buf.data() + kLocalExtraLen);
        const std::size_t headerLen = kLocalSize + nameLen + extraLen;
        // The data follows the local header's own name and extra field;
        // every entry counts for overlaps, those refused below too.
        const std::uint64_t end = at + headerLen + r.compSize;
        if (r.markerAsValue && (end < at || end > cdStart)) {
            out.entries.emplace_back(i, zip64Missing()); // its data would run past the entries: refused, never read
            continue;
        }
        if (end < at || (at < cdStart && end > cdStart)) {
            const std::uint32_t from = file.diskAt(at), to = file.diskAt(cdStart);
            out.archive = split && end > at && from < to ? segmentCutShort(file, from, to - 1) : overlapping();
            return out;
        }
        ranges.push_back({at, end});
        out.dataOffsets[i] = at + headerLen;
        if (nameLen != r.name.size() || got < kLocalSize + nameLen
            || std::memcmp(buf.data() + kLocalSize, r.name.data(), nameLen) != 0) {
            out.entries.emplace_back(i, mismatch("name"));
            continue;
        }
        const bool needsExtra = wantsLocalExtra[i]
            || (!(r.flags & kFlagDataDescriptor)
                && (le32(buf.data() + kLocalCompSize) == kZip64Marker
                    || le32(buf.data() + kLocalSize32) == kZip64Marker));
        if (needsExtra && headerLen > got) {
            buf.resize(headerLen);
            if (!file.read(at, buf.data(), buf.size(), got).ok())
                got = 0;
        }
        const std::size_t have = got > kLocalSize + nameLen ? std::min(got - kLocalSize - nameLen, extraLen) : 0;
        const std::string_view localExtra(reinterpret_cast<const char *>(buf.data() + kLocalSize + nameLen), have);
        if (wantsLocalExtra[i])
            out.localExtras[i] = std::string(localExtra);
        if (!(r.flags & kFlagDataDescriptor)) {
            std::uint64_t compSize = le32(buf.data() + kLocalCompSize);
            std::uint64_t size = le32(buf.data() + kLocalSize32);
            if (compSize == kZip64Marker || size == kZip64Marker) {
                // The local zip64 field holds both sizes, uncompressed first.
                if (auto z64 = findExtraField(localExtra, kZip64Id); z64 && z64->size() >= 16) {
                    size = le64(bytesOf(*z64));
                    compSize = le64(bytesOf(*z64) + 8);
                }
            }
            if (compSize != r.compSize || size != r.size) {
                out.entries.emplace_back(i,
                                         r.markerAsValue ? zip64Missing()
                                             : compSize != r.compSize
                                             ? sizeMismatch("compressed size", r.compSize, compSize)
                                             : sizeMismatch("size", r.size, size));
                continue;
            }
        }
    }
    std::sort(ranges.begin(), ranges.end(), [](const Range &a, const Range &b) { return a.start < b.start; });
    for (std::size_t i = 1; i < ranges.size(); ++i)
        if (ranges[i].start < ranges[i - 1].end) {
            const std::uint32_t from = file.diskAt(ranges[i - 1].start), to = file.diskAt(ranges[i].start);
            // An entry that runs on into a later segment than the next one starts in.
            out.archive = split && from < to ? segmentCutShort(file, from, to - 1) : overlapping();
            return out;
        }
    return out;
}

} // namespace quarrix::archive::detail
