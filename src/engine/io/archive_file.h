// The bytes of an archive: one file, or the segments of a split archive
// (NAME.z01, NAME.z02, ..., NAME.zip) read as one run of bytes, segment
// after segment. Positioned reads only, so any number of threads share it.
#pragma once

#include "engine/base/status.h"
#include "engine/fs/safe_fs.h"

#include <cstdint>
#include <string>
#include <vector>

namespace quarrix::archive::detail {

class ArchiveFile {
public:
    // Opens the one file at path.
    Status open(const std::string &path);
    // Takes the one file open as fd; path is what it is called where said.
    Status adopt(UniqueFd fd, const std::string &path);
    // Adds the segments in front of the last one (the file opened): their
    // paths in disk order, disk 0 first. Fails naming the first one missing.
    Status openSegments(const std::vector<std::string> &paths);

    // Up to len bytes at offset (of the whole run), fewer only at its end.
    Status read(std::uint64_t offset, void *buf, std::size_t len, std::size_t &got) const;
    // Exactly len bytes at offset, or false.
    bool readExact(std::uint64_t offset, void *buf, std::size_t len) const;

    std::uint64_t size() const;
    std::size_t segmentCount() const { return segments_.size(); }
    // Where segment disk starts in the run; the last segment for disks beyond.
    std::uint64_t segmentStart(std::uint32_t disk) const;
    // The segment that holds offset (of the whole run).
    std::uint32_t diskAt(std::uint64_t offset) const;
    std::uint64_t segmentSize(std::uint32_t disk) const { return segments_.at(disk).size; }
    const std::string &segmentPath(std::uint32_t disk) const { return segments_.at(disk).path; }
    // The last segment: the file that holds the end records.
    const std::string &lastPath() const { return segments_.back().path; }
    std::uint64_t lastSize() const { return segments_.back().size; }

private:
    struct Segment {
        UniqueFd fd;
        std::string path;
        std::uint64_t start = 0;
        std::uint64_t size = 0;
    };
    std::vector<Segment> segments_;
};

} // namespace quarrix::archive::detail
