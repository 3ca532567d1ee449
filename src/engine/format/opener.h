// Opening an archive: its end records, its central directory and each
// entry's local header, read once. Self-extractors whose offsets were not
// adjusted for the program in front of them, data after the end, and split
// archives (NAME.z01, NAME.z02, ... beside NAME.zip) are read too.
#pragma once

#include "engine/base/status.h"
#include "engine/format/local_scan.h"
#include "engine/format/records.h"
#include "engine/io/archive_file.h"

#include <atomic>
#include <cstdint>
#include <string>
#include <vector>

namespace quarrix::archive::detail {

struct OpenedArchive {
    Status status;
    ArchiveFile file;
    std::vector<std::uint8_t> directory; // the central directory's bytes: records point into it
    std::vector<CentralRecord> records;
    LocalHeaderCheck local; // refusals, data offsets, local extra fields
    // Cut short: the records were read from the local headers, as far as
    // the bytes went (local_scan.h). How many local headers were met, and
    // the segment of a split set found missing (its file name), if any.
    bool cutShort = false;
    std::uint64_t headersSeen = 0;
    std::string missingSegment;
};

// cancel, when set, stops the opening too (an archive of many entries
// reads a local header for each). measure: how an archive cut short learns
// where the data of an entry ends whose sizes come after it; without it,
// only from the descriptors found.
OpenedArchive openArchive(const std::string &path, const std::atomic<bool> *cancel = nullptr,
                          const MeasureStream &measure = {});
// The same for the archive file open as fd, called path where said; a split
// archive is refused (its other parts are not looked for), and one cut
// short is not read on from its local headers.
OpenedArchive openArchiveAt(UniqueFd fd, const std::string &path, const std::atomic<bool> *cancel = nullptr,
                            const MeasureStream &measure = {});

} // namespace quarrix::archive::detail
