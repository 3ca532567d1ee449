#include "engine/records.h"
#include "engine/safe_fs.h"
#include "engine/zipformat.h"

#include <algorithm>
#include <cstdint>
#include <cstring>

namespace quarrix::archive::detail {
namespace {

// Enough of a local extra field for its zip64 record in the usual case,
// so that most entries cost a single read.
constexpr std::size_t kExtraSlack = 64;

// The zip64 field's body within an extra field, or nullptr.
const std::uint8_t *findZip64(const std::uint8_t *extra, std::size_t len, std::size_t &bodyLen) {
    for (std::size_t pos = 0; pos + kExtraHeaderSize <= len;) {
        const std::uint16_t id = le16(extra + pos + kExtraId);
        const std::size_t size = le16(extra + pos + kExtraBodyLen);
        if (pos + kExtraHeaderSize + size > len)
            return nullptr;
        if (id == kZip64Id) {
            bodyLen = size;
            return extra + pos + kExtraHeaderSize;
        }
        pos += kExtraHeaderSize + size;
    }
    return nullptr;
}

// Replaces each 32-bit value that defers to the zip64 field by the field's
// next 64-bit value, in the order the format lays them out.
bool applyZip64(const std::uint8_t *extra, std::size_t len, std::initializer_list<std::uint64_t *> values) {
    std::size_t bodyLen = 0;
    const std::uint8_t *body = nullptr;
    std::size_t pos = 0;
    for (std::uint64_t *v : values) {
        if (*v != kZip64Marker)
            continue;
        if (!body && !(body = findZip64(extra, len, bodyLen)))
            return false;
        if (pos + 8 > bodyLen)
            return false;
        *v = le64(body + pos);
        pos += 8;
    }
    return true;
}

Status mismatch(const char *what) {
    return Status::fail(FailureKind::Damaged,
                        std::string("damaged archive: local header does not match the central directory (") + what
                            + ")");
}

struct Range {
    std::uint64_t start, end;
};

} // namespace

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
        r.flags = le16(p + kCentralFlags);
        r.compSize = le32(p + kCentralCompSize);
        r.size = le32(p + kCentralSize32);
        r.localOffset = le32(p + kCentralLocalOffset);
        r.name = std::string_view(reinterpret_cast<const char *>(p + kCentralSize), nameLen);
        // A missing zip64 field leaves the marker in place; the local header check then fails.
        applyZip64(p + kCentralSize + nameLen, extraLen, {&r.size, &r.compSize, &r.localOffset});
        out.push_back(r);
        pos += total;
    }
    return true;
}

LocalHeaderCheck checkLocalHeaders(int fd, std::uint64_t archiveStart, std::uint64_t cdOffset,
                                   const std::vector<CentralRecord> &records) {
    LocalHeaderCheck out;
    std::vector<Range> ranges;
    ranges.reserve(records.size());
    std::vector<std::uint8_t> buf;
    out.dataOffsets.assign(records.size(), 0);
    for (std::size_t i = 0; i < records.size(); ++i) {
        const CentralRecord &r = records[i];
        const std::size_t want = kLocalSize + r.name.size() + kExtraSlack;
        buf.resize(want);
        std::size_t got = 0;
        const std::uint64_t at = archiveStart + r.localOffset;
        if (at < archiveStart || at > static_cast<std::uint64_t>(INT64_MAX)) {
            out.entries.emplace_back(i,
                                     Status::fail(FailureKind::Damaged,
                                                  "damaged archive: no local header where the central directory says"));
            continue;
        }
        if (Status s = readAt(fd, at, buf.data(), want, got); !s.ok()) {
            out.archive = std::move(s);
            return out;
        }
        if (got < kLocalSize || le32(buf.data()) != kLocalSig) {
            out.entries.emplace_back(i,
                                     Status::fail(FailureKind::Damaged,
                                                  "damaged archive: no local header where the central directory says"));
            continue;
        }
        const std::size_t nameLen = le16(buf.data() + kLocalNameLen);
        const std::size_t extraLen = le16(buf.data() + kLocalExtraLen);
        // libzip finds the data through the local header's lengths, as we do here;
        // every entry counts for overlaps, those refused below too.
        const std::uint64_t start = r.localOffset;
        const std::uint64_t end = start + kLocalSize + nameLen + extraLen + r.compSize;
        if (end < start || (start < cdOffset && end > cdOffset)) {
            out.archive = Status::fail(FailureKind::Damaged, "overlapping entries (possible zip bomb)");
            return out;
        }
        ranges.push_back({start, end});
        out.dataOffsets[i] = at + kLocalSize + nameLen + extraLen;
        if (nameLen != r.name.size() || got < kLocalSize + nameLen
            || std::memcmp(buf.data() + kLocalSize, r.name.data(), nameLen) != 0) {
            out.entries.emplace_back(i, mismatch("name"));
            continue;
        }
        if (!(r.flags & kFlagDataDescriptor)) {
            std::uint64_t compSize = le32(buf.data() + kLocalCompSize);
            std::uint64_t size = le32(buf.data() + kLocalSize32);
            if (compSize == kZip64Marker || size == kZip64Marker) {
                // The local zip64 field holds both sizes; read all of the extra field if needed.
                if (kLocalSize + nameLen + extraLen > got) {
                    buf.resize(kLocalSize + nameLen + extraLen);
                    std::size_t more = 0;
                    if (!readAt(fd, archiveStart + r.localOffset, buf.data(), buf.size(), more).ok())
                        more = 0;
                    got = more;
                }
                const std::size_t have = got > kLocalSize + nameLen ? got - kLocalSize - nameLen : 0;
                std::size_t bodyLen = 0;
                const std::uint8_t *z64 =
                    findZip64(buf.data() + kLocalSize + nameLen, std::min(have, extraLen), bodyLen);
                if (!z64 || bodyLen < 16) {
                    out.entries.emplace_back(i, mismatch("sizes"));
                    continue;
                }
                // The local field holds only the sizes, uncompressed first.
                size = le64(z64);
                compSize = le64(z64 + 8);
            }
            if (compSize != r.compSize || size != r.size) {
                out.entries.emplace_back(i, mismatch("sizes"));
                continue;
            }
        }
    }
    std::sort(ranges.begin(), ranges.end(), [](const Range &a, const Range &b) { return a.start < b.start; });
    for (std::size_t i = 1; i < ranges.size(); ++i)
        if (ranges[i].start < ranges[i - 1].end) {
            out.archive = Status::fail(FailureKind::Damaged, "overlapping entries (possible zip bomb)");
            return out;
        }
    return out;
}

} // namespace quarrix::archive::detail
