// Internal result of one step: none, or a failure kind with a short reason.
#pragma once

#include "engine/extract.h"

#include <string>
#include <string_view>

namespace quarrix::archive::detail {

// The system's reason for errno value err ("No space left on device").
std::string systemReason(int err);

struct Status {
    FailureKind kind = FailureKind::None;
    std::string reason;
    int error = 0; // the errno behind a file system failure, to tell which ones end the run
    // The reason names the file or folder it is about already. A failure that
    // ended the run reaches the entries still being written as it is, and
    // must not be named again after each of them.
    bool namesPath = false;

    bool ok() const { return kind == FailureKind::None; }
    static Status fail(FailureKind k, std::string r) { return {k, std::move(r), 0, false}; }
    // A write, create or rename that the file system refused.
    static Status system(int err) { return {FailureKind::CannotWrite, systemReason(err), err, false}; }
    // A read of the archive that the file system refused.
    static Status unreadable(int err) {
        return {FailureKind::CannotRead, "cannot read archive: " + systemReason(err), err, false};
    }
    static Status outOfMemory() { return {FailureKind::OutOfMemory, "out of memory", 0, false}; }
    // The archive's structure or data is broken: "damaged archive: " + what.
    static Status damaged(std::string_view what) {
        return {FailureKind::Damaged, "damaged archive: " + std::string(what), 0, false};
    }
};

} // namespace quarrix::archive::detail
