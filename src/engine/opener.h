// Opening an archive with libzip, including self-extractors whose offsets
// were not adjusted for the program in front of them, and archives with
// data after their end.
#pragma once

#include "engine/safe_fs.h"
#include "engine/status.h"

#include <cstdint>
#include <string>
#include <utility>
#include <vector>

struct zip;

namespace quarrix::archive::detail {

// Where the archive lies inside its file.
struct ArchiveLocation {
    std::string path;
    std::uint64_t start = 0;
    std::uint64_t length = 0; // 0: to the end of the file
};

struct OpenedArchive {
    struct zip *za = nullptr; // owned by the caller (zip_discard)
    ArchiveLocation location;
    Status status;
    // Indices of entries whose stored name holds a NUL byte; libzip shows
    // such names with the NUL replaced, so we read the raw names ourselves.
    std::vector<std::uint64_t> namesWithNul;
    // Entries whose local header does not match the central directory, by index.
    std::vector<std::pair<std::uint64_t, Status>> refusals;
    std::uint64_t fileSize = 0; // when opened, to notice the file shrinking under us
    // The archive file, read-only, for reading entry data with pread from any thread.
    UniqueFd fd;
    // Per entry: the file offset of its data (valid for entries not refused).
    std::vector<std::uint64_t> dataOffsets;
};

OpenedArchive openArchive(const std::string &path);

} // namespace quarrix::archive::detail
