// Names stored without the UTF-8 flag: which code page an archive's writer
// used, and the names in UTF-8.
#pragma once

#include <string>
#include <string_view>
#include <vector>

namespace quarrix::archive::detail {

// The code page of an archive's names that are not valid UTF-8, detected
// over all of them together: "CP437" unless the detector is confident of
// another one that decodes every name. Returns an iconv name ("CP437",
// "CP850", "CP852", "CP866", "CP1251", "CP1252", "CP932", "GB18030",
// "BIG5", "EUC-KR").
std::string detectCodePage(const std::vector<std::string_view> &rawNames);

// raw in UTF-8, decoded from codePage. Bytes that do not decode become
// U+FFFD; never fails.
std::string toUtf8(std::string_view raw, const std::string &codePage);

} // namespace quarrix::archive::detail
