// Internal result of one step: none, or a failure kind with a short reason.
#pragma once

#include "platform/archive/engine/extract.h"

#include <string>

namespace quarrix::archive::detail {

struct Status {
    FailureKind kind = FailureKind::None;
    std::string reason;

    bool ok() const { return kind == FailureKind::None; }
    static Status fail(FailureKind k, std::string r) { return {k, std::move(r)}; }
};

// The system's reason for errno value err ("No space left on device").
std::string systemReason(int err);

// libzip's message in our reason style: lowercase first letter.
std::string lowerFirst(std::string text);

} // namespace quarrix::archive::detail
