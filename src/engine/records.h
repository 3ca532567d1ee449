// The ZIP records we read ourselves: the central directory's file headers
// and each entry's local header, for where each entry's bytes lie. Entries
// whose headers disagree are refused, and an archive whose entries share
// bytes (the trick of small archives that unpack to terabytes) is refused
// whole.
#pragma once

#include "engine/status.h"

#include <cstdint>
#include <string_view>
#include <utility>
#include <vector>

namespace quarrix::archive::detail {

// One central directory record, sizes and offset already taken from the
// zip64 field where the record defers to it. name points into the caller's
// copy of the central directory.
struct CentralRecord {
    std::string_view name;
    std::uint64_t localOffset = 0; // from the archive's start
    std::uint64_t compSize = 0;
    std::uint64_t size = 0;
    std::uint16_t flags = 0;
};

// Parses the central directory held in cd. False when it is cut short or a
// record lacks its signature.
bool parseCentralDirectory(const std::uint8_t *cd, std::size_t len, std::vector<CentralRecord> &out);

struct LocalHeaderCheck {
    Status archive;                                        // set: refuse the whole archive
    std::vector<std::pair<std::uint64_t, Status>> entries; // entry index and why, by index
    // Per entry: the file offset of its data, found through its local header.
    std::vector<std::uint64_t> dataOffsets;
};

// Reads each entry's local header from fd, where the archive starts at
// archiveStart and its central directory at cdOffset (from the archive's start).
LocalHeaderCheck checkLocalHeaders(int fd, std::uint64_t archiveStart, std::uint64_t cdOffset,
                                   const std::vector<CentralRecord> &records);

} // namespace quarrix::archive::detail
