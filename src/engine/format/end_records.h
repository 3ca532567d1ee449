// Finding an archive's end records: the end of central directory record,
// and the zip64 locator and end record in front of it. They must agree
// with each other: an archive whose records tell two stories (two central
// directories, one for a reader that trusts one field and one for another)
// is refused rather than read one way.
#pragma once

#include "engine/base/status.h"
#include "engine/io/archive_file.h"

#include <cstdint>

namespace quarrix::archive::detail {

struct EndRecords {
    std::uint64_t recordsStart = 0; // where the end records begin in the file: the central directory ends here
    std::uint64_t archiveEnd = 0;   // end of the end record and its comment
    std::uint32_t disk = 0;         // number of this disk: above 0, the last segment of a split archive
    std::uint32_t cdDisk = 0;       // disk where the central directory starts
    std::uint64_t entries = 0;
    bool entriesMayWrap = false; // a 16-bit count without zip64: more entries may have wrapped it
    std::uint64_t cdSize = 0;
    std::uint64_t cdOffset = 0;    // recorded offset of the central directory within its disk
    std::uint16_t zip64Needed = 0; // version needed by the zip64 end record; 0 without one
    // Of an archive in one file (disk 0): where its central directory
    // starts, and where the offsets it records count from (above 0 for a
    // self-extractor whose offsets were not adjusted to its program).
    std::uint64_t cdStart = 0;
    std::uint64_t archiveStart = 0;
};

// What looking for the end records found.
struct EndSearch {
    // A failure when there are end records but they disagree, or describe a
    // central directory we cannot read (an encrypted one), or the file
    // could not be read.
    Status status;
    bool found = false;     // end holds them
    bool sawRecord = false; // anything with an end record's signature was there, found or not
    EndRecords end;
};

// Finds the end records in the file (one segment), looking back from its
// end over at most tailScan bytes so that data appended after the archive
// does not hide them.
EndSearch findEndRecords(const ArchiveFile &file, std::uint64_t tailScan);

} // namespace quarrix::archive::detail
