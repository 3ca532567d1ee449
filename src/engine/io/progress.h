// Adds up the bytes done by all workers and hands reports to the caller's
// callback one at a time.
#pragma once

#include "engine/extract.h"

#include <cstdint>
#include <mutex>
#include <string_view>

namespace quarrix::archive::detail {

class ProgressAggregator {
public:
    ProgressAggregator(const ProgressCallback &callback, std::uint64_t archiveTotal)
        : callback_(callback), total_(archiveTotal) {}

    // delta more bytes of the archive are done; entryDone of entryTotal for this entry.
    void advance(std::string_view entry, std::uint64_t entryDone, std::uint64_t entryTotal, std::uint64_t delta);
    // The final report: 100 % when the archive was extracted completely.
    void finish(bool complete);
    // Where the archive stands, as the last report said (no entry in it).
    Progress latest();

private:
    void reportLocked(std::string_view entry, std::uint64_t entryDone, std::uint64_t entryTotal);

    const ProgressCallback &callback_;
    const std::uint64_t total_;
    std::mutex mutex_;
    std::uint64_t done_ = 0;
    int percent_ = 0;
};

} // namespace quarrix::archive::detail
