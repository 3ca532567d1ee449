/*
 * Presents one or more files as a single run of bytes and turns an offset in that run into a
 * segment and a position within it. A successful open or adopt comes first and leaves one segment
 * starting at 0; openSegments then puts others in front of it and shifts its start. Lookups search
 * by start, so the list must stay in ascending order.
 */
#include "engine/io/archive_file.h"

#include <algorithm>

namespace quarrix::archive::detail {

namespace {

Status openSegment(const std::string &path, UniqueFd &fd, std::uint64_t &size) {
    OpenedFd opened = openForReading(path);
    if (!opened.status.ok())
        return opened.status;
    if (Status s = fileSize(opened.fd.get(), size); !s.ok())
        return s;
    fd = std::move(opened.fd);
    return {};
}

} // namespace

Status ArchiveFile::open(const std::string &path) {
    segments_.clear();
    Segment last;
    last.path = path;
    if (Status s = openSegment(path, last.fd, last.size); !s.ok())
        return s;
    segments_.push_back(std::move(last));
    return {};
}

Status ArchiveFile::adopt(UniqueFd fd, const std::string &path) {
    segments_.clear();
    Segment last;
    last.path = path;
    if (Status s = fileSize(fd.get(), last.size); !s.ok())
        return s;
    last.fd = std::move(fd);
    segments_.push_back(std::move(last));
    return {};
}

// The segment already held becomes the last one. With sizes 100 and 50 in paths and 30 already
// held, the starts come out as 0, 100 and 150.
Status ArchiveFile::openSegments(const std::vector<std::string> &paths) {
    std::vector<Segment> all;
    std::uint64_t start = 0;
    for (const std::string &path : paths) {
        Segment s;
        s.path = path;
        if (Status st = openSegment(path, s.fd, s.size); !st.ok())
            return st;
        s.start = start;
        start += s.size;
        all.push_back(std::move(s));
    }
    // Reached only once every path has opened, so a failure above leaves the list as it was.
    Segment last = std::move(segments_.back());
    last.start = start;
    all.push_back(std::move(last));
    segments_ = std::move(all);
    return {};
}

Status ArchiveFile::read(std::uint64_t offset, void *buf, std::size_t len, std::size_t &got) const {
    auto *to = static_cast<std::uint8_t *>(buf);
    got = 0;
    // The segment holding offset: the last one that starts at or before it.
    auto it = std::upper_bound(segments_.begin(), segments_.end(), offset,
                               [](std::uint64_t off, const Segment &s) { return off < s.start; });
    if (it == segments_.begin())
        return {};
    for (--it; it != segments_.end() && got < len; ++it) {
        // Earlier segments were read in full, so this cannot wrap. With segments of 100, 50 and 30
        // bytes, 70 bytes at offset 90 come as 10, 50 and 10.
        const std::uint64_t at = offset + got - it->start;
        // Passes over empty segments; an offset past the whole run ends up here too and gives zero
        // bytes with an ok status.
        if (at >= it->size)
            continue;
        const std::size_t want = static_cast<std::size_t>(std::min<std::uint64_t>(len - got, it->size - at));
        std::size_t n = 0;
        if (Status s = readAt(it->fd.get(), at, to + got, want, n); !s.ok())
            return s;
        got += n;
        if (n < want)
            break; // the segment is shorter than it was: the read ends here
    }
    return {};
}

bool ArchiveFile::readExact(std::uint64_t offset, void *buf, std::size_t len) const {
    std::size_t got = 0;
    return read(offset, buf, len, got).ok() && got == len;
}

std::uint64_t ArchiveFile::size() const { return segments_.back().start + segments_.back().size; }

// An offset past the end gives the last disk.
std::uint32_t ArchiveFile::diskAt(std::uint64_t offset) const {
    const auto it = std::upper_bound(segments_.begin(), segments_.end(), offset,
                                     [](std::uint64_t off, const Segment &s) { return off < s.start; });
    return static_cast<std::uint32_t>(it == segments_.begin() ? 0 : it - segments_.begin() - 1);
}

std::uint64_t ArchiveFile::segmentStart(std::uint32_t disk) const {
    return disk < segments_.size() ? segments_[disk].start : segments_.back().start;
}

} // namespace quarrix::archive::detail
