/*
 * Sums the workers' bytes under one mutex and calls the callback with it still held. Reports
 * therefore never overlap, but a slow callback holds up every worker that advances, and one that
 * calls this aggregator again would lock the mutex twice. The percentage only rises.
 */
#include "engine/io/progress.h"

#include <algorithm>

namespace quarrix::archive::detail {

void ProgressAggregator::advance(std::string_view entry, std::uint64_t entryDone, std::uint64_t entryTotal,
                                 std::uint64_t delta) {
    std::lock_guard lock(mutex_);
    done_ = std::min(total_, done_ + delta); // declared sizes may lie; never report past the total
    if (callback_)
        reportLocked(entry, entryDone, entryTotal);
}

void ProgressAggregator::finish(bool complete) {
    std::lock_guard lock(mutex_);
    if (complete) {
        done_ = total_;
        // Set here because reportLocked() stops at 99 and leaves the percentage alone when the
        // total is 0.
        percent_ = 100;
    }
    if (callback_)
        reportLocked({}, 0, 0);
}

Progress ProgressAggregator::latest() {
    std::lock_guard lock(mutex_);
    Progress report;
    report.archiveBytesDone = done_;
    report.archiveBytesTotal = total_;
    report.percent = percent_;
    return report;
}

void ProgressAggregator::reportLocked(std::string_view entry, std::uint64_t entryDone, std::uint64_t entryTotal) {
    if (total_ > 0 && percent_ < 100) {
        // 100 only once everything is written, which finish() decides.
        const int p = static_cast<int>(static_cast<long double>(done_) * 100 / total_);
        // With 1000 of 1000 bytes done p is 100 and 99 is reported.
        percent_ = std::max(percent_, std::min(p, 99));
    }
    Progress report;
    report.entryName = entry;
    report.entryBytesDone = entryDone;
    report.entryBytesTotal = entryTotal;
    report.archiveBytesDone = done_;
    report.archiveBytesTotal = total_;
    report.percent = percent_;
    callback_(report);
}

} // namespace quarrix::archive::detail
