// The ZIP records of an archive, read once: the central directory's file
// headers, and each entry's local header for where its bytes lie. Entries
// whose headers disagree are refused, and an archive whose entries share
// bytes (the trick of small archives that unpack to terabytes) is refused
// whole.
#pragma once

#include "engine/base/status.h"
#include "engine/io/archive_file.h"

#include <atomic>
#include <cstdint>
#include <string_view>
#include <utility>
#include <vector>

namespace quarrix::archive::detail {

// One central directory record, sizes and offset already taken from the
// zip64 field where the record defers to it. name and extra point into the
// caller's copy of the central directory.
struct CentralRecord {
    std::string_view name; // the stored bytes, in whatever encoding the writer used
    std::string_view extra;
    std::uint8_t host = 0; // the writer's system
    std::uint16_t flags = 0;
    std::uint16_t method = 0;
    std::uint16_t dosTime = 0;
    std::uint16_t dosDate = 0;
    std::uint32_t crc = 0;
    std::uint64_t compSize = 0;
    std::uint64_t size = 0;
    std::uint64_t localOffset = 0; // within its disk (segment)
    std::uint32_t disk = 0;        // the segment that holds the local header
    std::uint32_t externalAttributes = 0;
    bool impossibleSize = false; // a zip64 size or offset no file can hold
    bool markerAsValue = false;  // a 32-bit field held the zip64 marker, and no zip64 field had its value
};

// Parses the central directory held in cd. False when it is cut short or a
// record lacks its signature.
bool parseCentralDirectory(const std::uint8_t *cd, std::size_t len, std::vector<CentralRecord> &out);

// The bytes of one extra field record's body, by id, or nullopt. Trailing
// bytes too few to be a record (padding some writers leave) are ignored.
std::optional<std::string_view> findExtraField(std::string_view extra, std::uint16_t id);

struct LocalHeaderCheck {
    Status archive;                                        // set: refuse the whole archive
    std::vector<std::pair<std::uint64_t, Status>> entries; // entry index and why, by index
    // Per entry: the offset of its data in the archive's bytes.
    std::vector<std::uint64_t> dataOffsets;
    // Per entry whose central record holds no time: its local extra field
    // (empty for the others), where some writers keep the times only.
    std::vector<std::string> localExtras;
};

// Reads each entry's local header. archiveStart: where offsets count from
// (a self-extractor's program may come first); cdStart: the central
// directory's offset in the archive's bytes, which no entry may reach into.
// wantsLocalExtra(i): whether entry i needs its local extra field kept.
// A raised cancel stops the reading (archive: Cancelled).
LocalHeaderCheck checkLocalHeaders(const ArchiveFile &file, std::uint64_t archiveStart, std::uint64_t cdStart,
                                   const std::vector<CentralRecord> &records, const std::vector<bool> &wantsLocalExtra,
                                   const std::atomic<bool> *cancel = nullptr);

} // namespace quarrix::archive::detail
