#include "engine/format/end_records.h"
#include "engine/format/zipformat.h"

#include <algorithm>
#include <vector>

namespace quarrix::archive::detail {
namespace {

Status disagree() { return Status::damaged("its end records disagree"); }

// A 16- or 32-bit field of the classic end record next to its zip64 value:
// either the marker that defers to it, or the same value.
bool agrees(std::uint64_t classic, std::uint64_t marker, std::uint64_t zip64) {
    return classic == marker || classic == zip64;
}

struct Zip64Record {
    std::uint64_t pos = 0;
    std::uint8_t bytes[kZip64EocdSize];
};

// A zip64 end record at pos that ends where the locator starts.
bool zip64RecordAt(const ArchiveFile &file, std::uint64_t pos, std::uint64_t locatorPos, Zip64Record &out) {
    if (pos > locatorPos || locatorPos - pos < kZip64EocdSize)
        return false;
    if (!file.readExact(pos, out.bytes, kZip64EocdSize) || le32(out.bytes) != kZip64EocdSig)
        return false;
    const std::uint64_t rest = le64(out.bytes + kZip64EocdRecordSize);
    if (rest != locatorPos - pos - kZip64EocdRecordSizeBase)
        return false;
    out.pos = pos;
    return true;
}

enum class Verdict { NotHere, Found, Refused };

bool centralHeaderAt(const ArchiveFile &file, std::uint64_t pos) {
    std::uint8_t sig[4];
    return file.readExact(pos, sig, sizeof sig) && le32(sig) == kCentralSig;
}

// The central directory of an archive in one file ends where its end
// records begin; it starts there, or, with something between the two, at
// its recorded offset. False when neither holds a central header; why
// then tells when the directory is there but encrypted.
bool locateDirectory(const ArchiveFile &file, EndRecords &r, Status &why) {
    if (r.cdSize > r.recordsStart)
        return false; // a directory larger than what lies before: not an end record
    std::uint64_t cdPos = r.recordsStart - r.cdSize;
    if (r.entries > 0 && !centralHeaderAt(file, cdPos)) {
        if (!centralHeaderAt(file, r.cdOffset)) {
            std::uint8_t sig[4];
            const bool extraDataRecord = (file.readExact(cdPos, sig, sizeof sig) && le32(sig) == kArchiveExtraDataSig)
                || (file.readExact(r.cdOffset, sig, sizeof sig) && le32(sig) == kArchiveExtraDataSig);
            if (extraDataRecord || r.zip64Needed >= kVersionCentralEncryption)
                why = Status::fail(FailureKind::Encrypted, "encrypted central directory (not supported)");
            return false;
        }
        cdPos = r.cdOffset;
    }
    if (r.cdOffset > cdPos)
        return false;
    r.cdStart = cdPos;
    r.archiveStart = cdPos - r.cdOffset;
    return true;
}

// Reads the end records whose classic record starts at eocdPos.
Verdict readAt(const ArchiveFile &file, std::uint64_t eocdPos, const std::uint8_t *p, EndRecords &out, Status &why) {
    EndRecords r;
    r.disk = le16(p + kEocdDisk);
    r.cdDisk = le16(p + kEocdCdDisk);
    const std::uint64_t diskEntries = le16(p + kEocdDiskEntries);
    r.entries = le16(p + kEocdEntries);
    r.cdSize = le32(p + kEocdCdSize);
    r.cdOffset = le32(p + kEocdCdOffset);
    r.archiveEnd = std::min<std::uint64_t>(file.size(), eocdPos + kEocdSize + le16(p + kEocdCommentLen));
    r.recordsStart = eocdPos;

    Zip64Record z64;
    bool haveZip64 = false;
    std::uint8_t loc[kZip64LocatorSize];
    const bool locatorSig = eocdPos >= kZip64LocatorSize && file.readExact(eocdPos - kZip64LocatorSize, loc, sizeof loc)
        && le32(loc) == kZip64LocatorSig;
    if (locatorSig) {
        const std::uint64_t locatorPos = eocdPos - kZip64LocatorSize;
        // The record the locator names; or the one just before the locator,
        // for a self-extractor whose offsets count from the archive's start.
        Zip64Record named, adjacent;
        const bool atNamed = zip64RecordAt(file, le64(loc + kZip64LocatorRecordOffset), locatorPos, named);
        const bool atAdjacent =
            locatorPos >= kZip64EocdSize && zip64RecordAt(file, locatorPos - kZip64EocdSize, locatorPos, adjacent);
        if (atNamed && atAdjacent && named.pos != adjacent.pos) {
            why = Status::damaged("two ZIP64 end records");
            return Verdict::Refused;
        }
        haveZip64 = atNamed || atAdjacent;
        if (haveZip64)
            z64 = atNamed ? named : adjacent;
        // Otherwise the bytes only look like a locator: the classic record stands alone.
        if (haveZip64) {
            const std::uint8_t *z = z64.bytes;
            const std::uint32_t disk = le32(z + kZip64EocdDisk), cdDisk = le32(z + kZip64EocdCdDisk);
            const std::uint64_t zDiskEntries = le64(z + kZip64EocdDiskEntries), zEntries = le64(z + kZip64EocdEntries);
            const std::uint64_t zCdSize = le64(z + kZip64EocdCdSize), zCdOffset = le64(z + kZip64EocdCdOffset);
            const std::uint32_t disks = le32(loc + kZip64LocatorDisks);
            if (!agrees(r.disk, kZip64Marker16, disk) || !agrees(r.cdDisk, kZip64Marker16, cdDisk)
                || !agrees(diskEntries, kZip64Marker16, zDiskEntries) || !agrees(r.entries, kZip64Marker16, zEntries)
                || !agrees(r.cdSize, kZip64Marker, zCdSize) || !agrees(r.cdOffset, kZip64Marker, zCdOffset)
                || le32(loc + kZip64LocatorDisk) != disk || (disks > 1 && disks != disk + 1)) {
                why = disagree();
                return Verdict::Refused;
            }
            r.disk = disk;
            r.cdDisk = cdDisk;
            r.entries = zEntries;
            r.cdSize = zCdSize;
            r.cdOffset = zCdOffset;
            r.recordsStart = z64.pos;
            r.zip64Needed = le16(z + kZip64EocdNeeded);
            if (zCdSize > kMaxZip64Value || zCdOffset > kMaxZip64Value || zEntries > kMaxZip64Value) {
                why = Status::damaged("impossible ZIP64 size");
                return Verdict::Refused;
            }
            if (r.disk == 0 && zDiskEntries != zEntries) {
                why = disagree();
                return Verdict::Refused;
            }
        }
    }
    if (!haveZip64) {
        if (r.entries == kZip64Marker16 || r.cdSize == kZip64Marker || r.cdOffset == kZip64Marker) {
            // Values that defer to a zip64 record that is not there.
            if (locatorSig) {
                why = Status::damaged("ZIP64 end record not found");
                return Verdict::Refused;
            }
            return Verdict::NotHere;
        }
        if (r.disk == 0 && diskEntries != r.entries) {
            why = disagree();
            return Verdict::Refused;
        }
        r.entriesMayWrap = true;
    }
    if (r.cdDisk > r.disk || (r.disk == 0 && r.cdDisk != 0)) {
        why = disagree();
        return Verdict::Refused;
    }
    if (r.disk == 0 && !locateDirectory(file, r, why))
        return Verdict::NotHere;
    out = r;
    return Verdict::Found;
}

} // namespace

EndSearch findEndRecords(const ArchiveFile &file, std::uint64_t tailScan) {
    EndSearch search;
    const std::uint64_t size = file.size();
    if (size < kEocdSize)
        return search;
    const std::uint64_t scan = std::min(size, tailScan);
    std::vector<std::uint8_t> tail(scan);
    const std::uint64_t tailStart = size - scan;
    std::size_t got = 0;
    if (search.status = file.read(tailStart, tail.data(), tail.size(), got); !search.status.ok() || got != tail.size())
        return search;
    // The last record that is one, so that a record-like run of bytes in a
    // comment or in data appended at the end does not hide the real one.
    Status unreadable; // of the last record: its directory is there, but encrypted
    for (std::size_t i = tail.size() - kEocdSize + 1; i-- > 0;) {
        if (le32(tail.data() + i) != kEocdSig)
            continue;
        search.sawRecord = true;
        Status why;
        switch (readAt(file, tailStart + i, tail.data() + i, search.end, why)) {
        case Verdict::NotHere:
            if (unreadable.ok())
                unreadable = std::move(why);
            continue;
        case Verdict::Found: search.found = true; return search;
        case Verdict::Refused: search.status = std::move(why); return search;
        }
    }
    search.status = std::move(unreadable);
    return search;
}

} // namespace quarrix::archive::detail
