// Reading an archive whose end records never arrived (a download cut
// short, a split set without its last segment): its entries from their
// local headers, front to back, as far as the bytes go. The records it
// makes are those the central directory would hold, so that the entries
// are planned and written as any others; an entry counts only when all of
// its data is there, with its sizes and CRC-32 (from its data descriptor
// when the local header leaves them to one).
#pragma once

#include "engine/base/status.h"
#include "engine/format/records.h"
#include "engine/io/archive_file.h"

#include <atomic>
#include <cstdint>
#include <functional>
#include <vector>

namespace quarrix::archive::detail {

// How far the compressed stream that starts at dataStart reaches, decoded
// to nowhere: for entries whose sizes come after their data. known is
// false for a method that cannot be measured so (stored, encrypted, or no
// measure for it); a failure status when the stream is broken or ends with
// the bytes.
struct StreamLength {
    Status status;
    bool known = false;
    std::uint64_t raw = 0;     // compressed bytes
    std::uint64_t decoded = 0; // what they decode to
};
using MeasureStream =
    std::function<StreamLength(const ArchiveFile &file, std::uint16_t method, std::uint64_t dataStart)>;

struct LocalScan {
    Status archive;                  // set: nothing is read (cancelled, the file unreadable)
    std::vector<std::uint8_t> names; // the local headers' names and extra fields: records point into it
    std::vector<CentralRecord> records;
    LocalHeaderCheck local;
    std::uint64_t headersSeen = 0; // local header signatures met, the one cut short included
};

// Reads the entries of file from start on. An entry whose bytes end early
// is kept as a record refused as cut short (when its name is whole), and
// the reading ends there, as it does at anything but a local header.
LocalScan scanLocalHeaders(const ArchiveFile &file, std::uint64_t start, const MeasureStream &measure,
                           const std::atomic<bool> *cancel);

} // namespace quarrix::archive::detail
