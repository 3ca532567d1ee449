// What the archive holds, read once from the central directory before any
// writing starts: one planned entry per archive entry.
#pragma once

#include "platform/archive/engine/status.h"

#include <cstdint>
#include <ctime>
#include <string>
#include <sys/types.h>
#include <vector>

struct zip;

namespace quarrix::archive::detail {

enum class EntryType { File, Folder, Link };

struct PlannedEntry {
    std::uint64_t index = 0;
    std::string name; // as the archive names it, in UTF-8
    std::string path; // normalised, relative to the destination
    EntryType type = EntryType::File;
    std::uint16_t method = 0;
    std::uint64_t size = 0;
    std::uint64_t compSize = 0;
    std::uint32_t crc = 0;
    bool hasMode = false; // stored Unix permissions, already masked
    mode_t mode = 0;
    timespec mtime{};
    Status refusal;          // set: the entry is not extracted, for this reason
    bool superseded = false; // a later entry has the same name
};

struct Plan {
    std::vector<PlannedEntry> entries;
    std::vector<std::string> folders; // to create, each parent before its children
    std::uint64_t totalBytes = 0;     // declared uncompressed bytes of all entries
};

// Reads every entry's metadata. namesWithNul is sorted.
Status makePlan(struct zip *za, const std::vector<std::uint64_t> &namesWithNul, mode_t umask,
                Plan &plan);

} // namespace quarrix::archive::detail
