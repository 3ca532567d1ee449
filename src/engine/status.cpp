#include "engine/status.h"

#include <cctype>
#include <cstring>

namespace quarrix::archive::detail {

std::string systemReason(int err) {
    char buf[256];
    // GNU strerror_r: thread-safe, may return a static string instead of buf.
    const char *text = strerror_r(err, buf, sizeof buf);
    return text ? std::string(text) : std::string("error ") + std::to_string(err);
}

std::string lowerFirst(std::string text) {
    if (text.size() > 1 && std::isupper(static_cast<unsigned char>(text[0]))
        && !std::isupper(static_cast<unsigned char>(text[1])))
        text[0] = static_cast<char>(std::tolower(static_cast<unsigned char>(text[0])));
    return text;
}

} // namespace quarrix::archive::detail
