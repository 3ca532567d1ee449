#include "engine/base/status.h"

#include <cstring>

namespace quarrix::archive::detail {

std::string systemReason(int err) {
    char buf[256];
    // GNU strerror_r: thread-safe, may return a static string instead of buf.
    const char *text = strerror_r(err, buf, sizeof buf);
    return text ? std::string(text) : std::string("error ") + std::to_string(err);
}

} // namespace quarrix::archive::detail
