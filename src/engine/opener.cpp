#include "engine/opener.h"
#include "engine/zipformat.h"

#include "engine/records.h"

#include <zip.h>

#include <algorithm>
#include <cstring>
#include <optional>

namespace quarrix::archive::detail {
namespace {

// The comment is at most 64 KiB; we also look a little past that for
// archives with data appended after the end.
constexpr std::uint64_t kTailScan = kMaxCommentLen + kEocdSize + 1024 * 1024;
// Most archives end with their end record: a short look first.
constexpr std::uint64_t kShortTailScan = 16 * 1024;
constexpr std::uint64_t kMaxCentralScan = 256ull << 20;

// The archive file while its end records are looked for.
class FileReader {
public:
    explicit FileReader(const std::string &path) : opened_(openForReading(path)) {
        if (opened_.status.ok())
            opened_.status = fileSize(opened_.fd.get(), size_);
    }

    const Status &status() const { return opened_.status; }
    int fd() const { return opened_.fd.get(); }
    UniqueFd release() { return std::move(opened_.fd); }
    std::uint64_t size() const { return size_; }

    // Exactly len bytes at offset, or false.
    bool read(std::uint64_t offset, void *buf, std::size_t len) const {
        std::size_t got = 0;
        return readAt(opened_.fd.get(), offset, buf, len, got).ok() && got == len;
    }

private:
    OpenedFd opened_;
    std::uint64_t size_ = 0;
};

struct CentralDirectory {
    std::uint64_t archiveStart = 0; // file offset that the recorded offsets count from
    std::uint64_t archiveEnd = 0;   // end of the end record and its comment
    std::uint64_t cdPosition = 0;   // file offset of the first central header
    std::uint64_t cdSize = 0;
    std::uint64_t entries = 0;
};

// Reads the zip64 end record through the locator that sits just before the
// classic end record at eocdPos. Returns false when there is none.
bool readZip64(const FileReader &file, std::uint64_t eocdPos, CentralDirectory &cd, std::uint64_t &recordPos) {
    if (eocdPos < kZip64LocatorSize + kZip64EocdSize)
        return false;
    std::uint8_t loc[kZip64LocatorSize];
    if (!file.read(eocdPos - kZip64LocatorSize, loc, sizeof loc) || le32(loc) != kZip64LocatorSig)
        return false;
    // The record lies just before the locator, whatever offset was recorded.
    std::uint8_t rec[kZip64EocdSize];
    const std::uint64_t pos = eocdPos - kZip64LocatorSize - kZip64EocdSize;
    if (!file.read(pos, rec, sizeof rec) || le32(rec) != kZip64EocdSig) {
        // Extensible data after the record: fall back on the recorded offset.
        const std::uint64_t recorded = le64(loc + kZip64LocatorRecordOffset);
        if (!file.read(recorded, rec, sizeof rec) || le32(rec) != kZip64EocdSig)
            return false;
        recordPos = recorded;
    } else {
        recordPos = pos;
    }
    cd.entries = le64(rec + kZip64EocdEntries);
    cd.cdSize = le64(rec + kZip64EocdCdSize);
    cd.archiveStart = le64(rec + kZip64EocdCdOffset); // recorded cd offset for now
    return true;
}

bool centralHeaderAt(const FileReader &file, std::uint64_t pos) {
    std::uint8_t sig[4];
    return file.read(pos, sig, sizeof sig) && le32(sig) == kCentralSig;
}

// Finds the end of central directory record, scanning backwards so that
// data appended after the archive does not hide it.
std::optional<CentralDirectory> findCentralDirectory(const FileReader &file, std::uint64_t tailScan) {
    const std::uint64_t size = file.size();
    if (size < kEocdSize)
        return std::nullopt;
    const std::uint64_t scan = std::min(size, tailScan);
    std::vector<std::uint8_t> tail(scan);
    const std::uint64_t tailStart = size - scan;
    if (!file.read(tailStart, tail.data(), tail.size()))
        return std::nullopt;

    for (std::size_t i = tail.size() - kEocdSize + 1; i-- > 0;) {
        const std::uint8_t *p = tail.data() + i;
        if (le32(p) != kEocdSig)
            continue;
        const std::uint64_t eocdPos = tailStart + i;
        CentralDirectory cd;
        cd.entries = le16(p + kEocdEntries);
        cd.cdSize = le32(p + kEocdCdSize);
        std::uint64_t recordedOffset = le32(p + kEocdCdOffset);
        cd.archiveEnd = std::min<std::uint64_t>(size, eocdPos + kEocdSize + le16(p + kEocdCommentLen));

        std::uint64_t cdEnd = eocdPos; // the central directory ends where the end records start
        std::uint64_t zip64Pos = 0;
        CentralDirectory z64 = cd;
        if (readZip64(file, eocdPos, z64, zip64Pos)) {
            cd.entries = z64.entries;
            cd.cdSize = z64.cdSize;
            recordedOffset = z64.archiveStart;
            cdEnd = zip64Pos;
        }
        if (cd.cdSize > cdEnd)
            continue;
        cd.cdPosition = cdEnd - cd.cdSize;
        if (cd.entries > 0 && !centralHeaderAt(file, cd.cdPosition)) {
            // Perhaps something sits between directory and end record: trust the recorded offset.
            if (!centralHeaderAt(file, recordedOffset))
                continue;
            cd.cdPosition = recordedOffset;
        }
        if (recordedOffset > cd.cdPosition)
            continue;
        cd.archiveStart = cd.cdPosition - recordedOffset;
        return cd;
    }
    return std::nullopt;
}

bool startsWithLocalHeader(const FileReader &file) {
    std::uint8_t sig[4];
    return file.size() >= 4 && file.read(0, sig, sizeof sig) && le32(sig) == kLocalSig;
}

// Reads the central directory ourselves for what libzip does not tell:
// names holding a NUL, and where each entry's bytes lie.
Status checkEntries(const FileReader &file, const CentralDirectory &cd, OpenedArchive &out) {
    const zip_int64_t count = zip_get_num_entries(out.za, 0);
    if (count <= 0)
        return {};
    if (cd.cdSize > kMaxCentralScan)
        return Status::fail(FailureKind::Damaged, "damaged archive: central directory too large");
    std::vector<std::uint8_t> buf(cd.cdSize);
    std::vector<CentralRecord> records;
    records.reserve(static_cast<std::size_t>(count));
    if (!file.read(cd.cdPosition, buf.data(), buf.size()) || !parseCentralDirectory(buf.data(), buf.size(), records)
        || records.size() != static_cast<std::uint64_t>(count))
        return Status::fail(FailureKind::Damaged, "damaged archive: central directory does not match its end record");
    for (std::size_t i = 0; i < records.size(); ++i)
        if (records[i].name.find('\0') != std::string_view::npos)
            out.namesWithNul.push_back(i);
    // libzip counts offsets from where it was told the archive starts.
    LocalHeaderCheck headers =
        checkLocalHeaders(file.fd(), out.location.start, cd.cdPosition - out.location.start, records);
    out.refusals = std::move(headers.entries);
    out.dataOffsets = std::move(headers.dataOffsets);
    return headers.archive;
}

zip_t *openAt(const ArchiveLocation &loc, zip_error_t &error) {
    if (loc.start == 0 && loc.length == 0) {
        int code = 0;
        zip_t *za = zip_open(loc.path.c_str(), ZIP_RDONLY, &code);
        if (!za)
            zip_error_init_with_code(&error, code);
        return za;
    }
    zip_source_t *src =
        zip_source_file_create(loc.path.c_str(), loc.start, static_cast<zip_int64_t>(loc.length), &error);
    if (!src)
        return nullptr;
    zip_t *za = zip_open_from_source(src, ZIP_RDONLY, &error);
    if (!za)
        zip_source_free(src);
    return za;
}

} // namespace

OpenedArchive openArchive(const std::string &path) {
    OpenedArchive out;
    out.location.path = path;

    FileReader file(path);
    if (!file.status().ok()) {
        out.status = Status::fail(FailureKind::Damaged, "cannot read " + path + ": " + file.status().reason);
        return out;
    }
    // The scan goes backwards, so the short one finds what the long one would find first.
    std::optional<CentralDirectory> cd = findCentralDirectory(file, kShortTailScan);
    if (!cd && file.size() > kShortTailScan)
        cd = findCentralDirectory(file, kTailScan);
    if (!cd) {
        if (startsWithLocalHeader(file))
            out.status =
                Status::fail(FailureKind::Damaged, "damaged archive: end of central directory not found (truncated?)");
        else
            out.status = Status::fail(FailureKind::NotZip, "not a ZIP archive");
        return out;
    }

    ArchiveLocation exact = out.location;
    if (cd->archiveStart != 0 || cd->archiveEnd != file.size()) {
        exact.start = cd->archiveStart;
        exact.length = cd->archiveEnd - cd->archiveStart;
    }
    zip_error_t error;
    zip_error_init(&error);
    out.za = openAt(exact, error);
    if (out.za) {
        out.location = exact;
    } else if (exact.start != 0 || exact.length != 0) {
        // Our reading of the end records may be the wrong one; give libzip the whole file.
        zip_error_t plainError;
        zip_error_init(&plainError);
        out.za = openAt(out.location, plainError);
        zip_error_fini(&plainError);
    }
    if (!out.za) {
        out.status = Status::fail(FailureKind::Damaged, "damaged archive: " + lowerFirst(zip_error_strerror(&error)));
        zip_error_fini(&error);
        return out;
    }
    zip_error_fini(&error);
    out.fileSize = file.size();
    out.status = checkEntries(file, *cd, out);
    out.fd = file.release();
    return out;
}

} // namespace quarrix::archive::detail
