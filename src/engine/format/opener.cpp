#include "engine/format/opener.h"

#include "engine/format/end_records.h"
#include "engine/format/extra_fields.h"
#include "engine/format/zipformat.h"

#include <algorithm>
#include <cctype>
#include <optional>

namespace quarrix::archive::detail {
namespace {

// The comment is at most 64 KiB; we also look a little past that for
// archives with data appended after the end.
constexpr std::uint64_t kTailScan = kMaxCommentLen + kEocdSize + 1024 * 1024;
// Most archives end with their end record: a short look first.
constexpr std::uint64_t kShortTailScan = 16 * 1024;
constexpr std::uint64_t kMaxCentralSize = 256ull << 20;

bool startsWithLocalHeader(const ArchiveFile &file) {
    std::uint8_t sig[4];
    return file.readExact(0, sig, sizeof sig) && (le32(sig) == kLocalSig || le32(sig) == kSplitMarkerSig);
}

// "dir/NAME.zip" -> "dir/NAME.z01" for disk 0, and so on.
std::string segmentPath(const std::string &last, std::uint32_t disk) {
    const std::size_t dot = last.rfind('.');
    const std::size_t slash = last.rfind('/');
    const std::string stem =
        dot != std::string::npos && (slash == std::string::npos || dot > slash) ? last.substr(0, dot) : last;
    const std::string number = std::to_string(disk + 1);
    return stem + ".z" + (number.size() < 2 ? "0" : "") + number;
}

std::string leaf(const std::string &path) {
    const std::size_t slash = path.rfind('/');
    return slash == std::string::npos ? path : path.substr(slash + 1);
}

// Opens the segments in front of the last one and places the central
// directory in the whole run of bytes. missingDisk: the first segment not
// there, when that is why it fails.
Status openSplit(OpenedArchive &out, EndRecords &end, std::optional<std::uint32_t> &missingDisk) {
    // One at a time: the count of disks is the archive's word, and a list
    // sized by it (up to 2^32 - 1) would be built before the first is found missing.
    std::vector<std::string> paths;
    for (std::uint32_t disk = 0; disk < end.disk; ++disk) {
        std::string p = segmentPath(out.file.lastPath(), disk);
        if (!fileSizeAt(p)) {
            missingDisk = disk;
            return Status::fail(FailureKind::Damaged, "split archive: " + leaf(p) + " is missing");
        }
        paths.push_back(std::move(p));
    }
    if (Status s = out.file.openSegments(paths); !s.ok())
        return Status::fail(FailureKind::Damaged, "cannot read " + paths.front() + ": " + s.reason);
    end.cdStart = out.file.segmentStart(end.cdDisk) + end.cdOffset;
    end.archiveStart = 0;
    return {};
}

bool hasTimeField(std::string_view extra) {
    return findExtraField(extra, kNtfsId) || findExtraField(extra, kExtendedTimestampId)
        || findExtraField(extra, kInfoZipUnixId);
}

Status readDirectory(OpenedArchive &out, const EndRecords &end) {
    if (end.cdSize > kMaxCentralSize)
        return Status::damaged("central directory too large");
    out.directory.resize(static_cast<std::size_t>(end.cdSize));
    std::size_t got = 0;
    if (Status s = out.file.read(end.cdStart, out.directory.data(), out.directory.size(), got); !s.ok())
        return s;
    if (got != out.directory.size())
        return Status::damaged("central directory cut short");
    out.records.reserve(static_cast<std::size_t>(std::min<std::uint64_t>(end.entries, end.cdSize / kCentralSize)));
    const bool parsed = parseCentralDirectory(out.directory.data(), out.directory.size(), out.records);
    // Without zip64, a writer that counted past 65,535 entries kept the low 16 bits.
    const std::uint64_t count = out.records.size();
    const bool countMatches = count == end.entries || (end.entriesMayWrap && count % 65536 == end.entries);
    if (!parsed || !countMatches)
        return Status::damaged("central directory does not match its end record");
    return {};
}

// More segments than a split set's 16-bit disk numbers count.
constexpr std::uint32_t kMaxSegments = 65536;

// The segments NAME.z01, NAME.z02, ... beside last that are there one
// after the other from the first on, up to `most` of them.
std::vector<std::string> segmentsInRow(const std::string &last, std::uint32_t most) {
    std::vector<std::string> paths;
    for (std::uint32_t disk = 0; disk < most; ++disk) {
        std::string p = segmentPath(last, disk);
        if (!fileSizeAt(p))
            break;
        paths.push_back(std::move(p));
    }
    return paths;
}

bool isFirstSegment(const std::string &path) {
    if (path.size() < 4)
        return false;
    std::string ext = path.substr(path.size() - 4);
    std::transform(ext.begin(), ext.end(), ext.begin(), [](unsigned char c) { return std::tolower(c); });
    return ext == ".z01";
}

// "dir/NAME.z01" -> "dir/NAME.zip".
std::string lastSegmentPath(const std::string &first) { return first.substr(0, first.size() - 4) + ".zip"; }

// Reads the entries from their local headers, over the segments given
// (disk 0 first; one path for an archive in one file), when the first of
// them starts with one; otherwise the archive fails with `otherwise`.
Status readCutShort(OpenedArchive &out, const std::vector<std::string> &paths, const std::string &missing,
                    Status otherwise, const std::atomic<bool> *cancel, const MeasureStream &measure) {
    if (paths.size() > 1 || paths.front() != out.file.lastPath()) {
        ArchiveFile set;
        if (!set.open(paths.back()).ok())
            return otherwise;
        if (paths.size() > 1 && !set.openSegments(std::vector<std::string>(paths.begin(), paths.end() - 1)).ok())
            return otherwise;
        out.file = std::move(set);
    }
    if (!startsWithLocalHeader(out.file))
        return otherwise;
    std::uint8_t sig[4];
    const std::uint64_t start = out.file.readExact(0, sig, sizeof sig) && le32(sig) == kSplitMarkerSig ? sizeof sig : 0;
    LocalScan scan = scanLocalHeaders(out.file, start, measure, cancel);
    if (!scan.archive.ok())
        return scan.archive;
    out.directory = std::move(scan.names); // the records' names stay where they are
    out.records = std::move(scan.records);
    out.local = std::move(scan.local);
    out.cutShort = true;
    out.headersSeen = scan.headersSeen;
    out.missingSegment = missing.empty() ? std::string() : leaf(missing);
    return {};
}

// No end records where they should be: a download cut short, the first
// segments of a split set whose last one is not there (path: its first,
// NAME.z01), or the cut last one of a set whose others are there.
Status readWithoutEnd(OpenedArchive &out, const std::string &path, bool cutShort, const std::atomic<bool> *cancel,
                      const MeasureStream &measure) {
    Status otherwise = startsWithLocalHeader(out.file)
        ? Status::damaged("end of central directory not found (truncated?)")
        : Status::fail(FailureKind::NotZip, "not a ZIP archive");
    if (!cutShort)
        return otherwise;
    std::vector<std::string> paths = segmentsInRow(path, kMaxSegments);
    std::string missing;
    // A gap in the row: the segments after it cannot be placed.
    const bool gap = !paths.empty() && fileSizeAt(segmentPath(path, static_cast<std::uint32_t>(paths.size() + 1)));
    if (isFirstSegment(path)) {
        if (fileSizeAt(lastSegmentPath(path)))
            return otherwise; // the set is there: it is read from its last segment
        missing = gap ? segmentPath(path, static_cast<std::uint32_t>(paths.size())) : lastSegmentPath(path);
    } else if (!paths.empty()) {
        if (gap)
            missing = segmentPath(path, static_cast<std::uint32_t>(paths.size()));
        else
            paths.push_back(path);
    } else {
        paths = {path};
    }
    return readCutShort(out, paths, missing, std::move(otherwise), cancel, measure);
}

// The rest of opening, once out.file is open. alone: an archive inside
// another, opened where it was written; no segments are looked for beside
// it, so it is neither split nor read on from its local headers.
void readArchive(OpenedArchive &out, const std::string &path, const std::atomic<bool> *cancel,
                 const MeasureStream &measure, bool alone) {
    // The scan goes backwards, so the short one finds what the long one would find first.
    EndSearch search = findEndRecords(out.file, kShortTailScan);
    if (search.status.ok() && !search.found && out.file.size() > kShortTailScan) {
        const bool sawRecord = search.sawRecord;
        search = findEndRecords(out.file, kTailScan);
        search.sawRecord = search.sawRecord || sawRecord;
    }
    if (!(out.status = std::move(search.status)).ok())
        return;
    if (!search.found) {
        // An end record that leads nowhere is damage, not an end that never came.
        out.status = readWithoutEnd(out, path, !search.sawRecord && !alone, cancel, measure);
        return;
    }
    EndRecords &end = search.end;
    if (end.disk > 0 && alone) {
        out.status = Status::fail(FailureKind::UnsupportedMethod, "split archive: its parts stay as files");
        return;
    }
    std::optional<std::uint32_t> missingDisk;
    if (end.disk > 0 && !(out.status = openSplit(out, end, missingDisk)).ok()) {
        // A segment after the first is missing: what those before it hold.
        if (missingDisk && *missingDisk > 0)
            out.status = readCutShort(out, segmentsInRow(path, *missingDisk), segmentPath(path, *missingDisk),
                                      std::move(out.status), cancel, measure);
        return;
    }
    if (!(out.status = readDirectory(out, end)).ok())
        return;

    std::vector<bool> wantsLocalExtra(out.records.size());
    for (std::size_t i = 0; i < out.records.size(); ++i)
        wantsLocalExtra[i] = !hasTimeField(out.records[i].extra);
    out.local = checkLocalHeaders(out.file, end.archiveStart, end.cdStart, out.records, wantsLocalExtra, cancel);
    out.status = out.local.archive;
}

} // namespace

OpenedArchive openArchive(const std::string &path, const std::atomic<bool> *cancel, const MeasureStream &measure) {
    OpenedArchive out;
    if (Status s = out.file.open(path); !s.ok()) {
        out.status = s.kind == FailureKind::NotZip
            ? std::move(s) // not a regular file
            : Status::fail(FailureKind::Damaged, "cannot read " + path + ": " + s.reason);
        return out;
    }
    readArchive(out, path, cancel, measure, false);
    return out;
}

OpenedArchive openArchiveAt(UniqueFd fd, const std::string &path, const std::atomic<bool> *cancel,
                            const MeasureStream &measure) {
    OpenedArchive out;
    if (Status s = out.file.adopt(std::move(fd), path); !s.ok()) {
        out.status = Status::fail(FailureKind::Damaged, "cannot read " + path + ": " + s.reason);
        return out;
    }
    readArchive(out, path, cancel, measure, true);
    return out;
}

} // namespace quarrix::archive::detail
