#include "engine/format/opener.h"

#include "engine/format/end_records.h"
#include "engine/format/extra_fields.h"
#include "engine/format/zipformat.h"

#include <algorithm>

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
// directory in the whole run of bytes.
Status openSplit(OpenedArchive &out, EndRecords &end) {
    // One at a time: the count of disks is the archive's word, and a list
    // sized by it (up to 2^32 - 1) would be built before the first is found missing.
    std::vector<std::string> paths;
    for (std::uint32_t disk = 0; disk < end.disk; ++disk) {
        std::string p = segmentPath(out.file.lastPath(), disk);
        if (!fileSizeAt(p))
            return Status::fail(FailureKind::Damaged, "split archive: " + leaf(p) + " is missing");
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
        return Status::fail(FailureKind::Damaged, "damaged archive: central directory too large");
    out.directory.resize(static_cast<std::size_t>(end.cdSize));
    std::size_t got = 0;
    if (Status s = out.file.read(end.cdStart, out.directory.data(), out.directory.size(), got); !s.ok())
        return s;
    if (got != out.directory.size())
        return Status::fail(FailureKind::Damaged, "damaged archive: central directory cut short");
    out.records.reserve(static_cast<std::size_t>(std::min<std::uint64_t>(end.entries, end.cdSize / kCentralSize)));
    const bool parsed = parseCentralDirectory(out.directory.data(), out.directory.size(), out.records);
    // Without zip64, a writer that counted past 65,535 entries kept the low 16 bits.
    const std::uint64_t count = out.records.size();
    const bool countMatches = count == end.entries || (end.entriesMayWrap && count % 65536 == end.entries);
    if (!parsed || !countMatches)
        return Status::fail(FailureKind::Damaged, "damaged archive: central directory does not match its end record");
    return {};
}

// The rest of opening, once out.file is open.
void readArchive(OpenedArchive &out, const std::atomic<bool> *cancel, bool splitAllowed) {
    // The scan goes backwards, so the short one finds what the long one would find first.
    EndRecords end;
    bool found = false;
    out.status = findEndRecords(out.file, kShortTailScan, end, found);
    if (out.status.ok() && !found && out.file.size() > kShortTailScan)
        out.status = findEndRecords(out.file, kTailScan, end, found);
    if (!out.status.ok())
        return;
    if (!found) {
        out.status = startsWithLocalHeader(out.file)
            ? Status::fail(FailureKind::Damaged, "damaged archive: end of central directory not found (truncated?)")
            : Status::fail(FailureKind::NotZip, "not a ZIP archive");
        return;
    }
    if (end.disk > 0 && !splitAllowed) {
        out.status = Status::fail(FailureKind::UnsupportedMethod, "split archive: its parts stay as files");
        return;
    }
    if (end.disk > 0 && !(out.status = openSplit(out, end)).ok())
        return;
    if (!(out.status = readDirectory(out, end)).ok())
        return;

    std::vector<bool> wantsLocalExtra(out.records.size());
    for (std::size_t i = 0; i < out.records.size(); ++i)
        wantsLocalExtra[i] = !hasTimeField(out.records[i].extra);
    out.local = checkLocalHeaders(out.file, end.archiveStart, end.cdStart, out.records, wantsLocalExtra, cancel);
    out.status = out.local.archive;
}

} // namespace

OpenedArchive openArchive(const std::string &path, const std::atomic<bool> *cancel) {
    OpenedArchive out;
    if (Status s = out.file.open(path); !s.ok()) {
        out.status = s.kind == FailureKind::NotZip
                       ? std::move(s) // not a regular file
                       : Status::fail(FailureKind::Damaged, "cannot read " + path + ": " + s.reason);
        return out;
    }
    readArchive(out, cancel, true);
    return out;
}

OpenedArchive openArchiveAt(UniqueFd fd, const std::string &path, const std::atomic<bool> *cancel) {
    OpenedArchive out;
    if (Status s = out.file.adopt(std::move(fd), path); !s.ok()) {
        out.status = Status::fail(FailureKind::Damaged, "cannot read " + path + ": " + s.reason);
        return out;
    }
    readArchive(out, cancel, false);
    return out;
}

} // namespace quarrix::archive::detail
