#include "engine/codepage.h"

namespace quarrix::archive::detail {

std::string detectCodePage(const std::vector<std::string_view> &) { return "CP437"; }

std::string toUtf8(std::string_view raw, const std::string &) { return std::string(raw); }

} // namespace quarrix::archive::detail
