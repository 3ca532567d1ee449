// Names stored without the UTF-8 flag: which code page an archive's writer
// used, and the names in UTF-8.
#pragma once

#include <string>
#include <string_view>
#include <vector>

namespace quarrix::archive::detail {

// The code page of an archive's names that are not valid UTF-8, detected
// over all of them together: "CP437" unless the detector is confident of
// another one that decodes every name, another single-byte page reads the
// names clearly better than CP437 does, or the names are Shift-JIS with a
// 0x5C second byte that a single-byte page would implausibly take for a
// folder separator. Returns an iconv name ("CP437", "CP850", "CP852",
// "CP866", "CP1251", "KOI8-R", "CP1252", "CP932", "GB18030", "BIG5",
// "CP949"). Korean is CP949 (Windows' page, EUC-KR and the
// syllables EUC-KR lacks), not EUC-KR. Deterministic; reads at most some
// tens of KiB of names into the detector.
std::string detectCodePage(const std::vector<std::string_view> &rawNames);

// raw in UTF-8, decoded from codePage (any iconv name; one iconv does not
// know reads as CP437). Bytes that do not decode become U+FFFD; a first byte
// of a double-byte page that does not decode with its second byte makes one
// U+FFFD of both, so that a second byte 0x5C never becomes a '\'. Never
// fails; safe to call from several threads.
std::string toUtf8(std::string_view raw, const std::string &codePage);

} // namespace quarrix::archive::detail
