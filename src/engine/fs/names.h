// Entry names and link targets: turning what an archive says into a path
// below the destination, or refusing it.
#pragma once

#include "engine/base/status.h"

#include <string>
#include <string_view>

namespace quarrix::archive::detail {

inline constexpr std::string_view kDrivePrefixRemoved = "drive prefix removed";

struct NormalisedName {
    Status refusal;             // set: an unsafe path, and why
    std::string path;           // "a/b/c", no empty, "." or ".." components; "" is the destination
    bool folderSyntax = false;  // the name ends with a separator
    std::string renamedBecause; // set: path is not the name as it stands ("drive prefix removed")
};

// Both '/' and '\' separate folders. Absolute names, ".." components and
// names holding a NUL are refused. A drive prefix is removed ("C:/x" from
// anyone; "C:x" only from a DOS or Windows writer, dosWriter).
NormalisedName normaliseEntryName(std::string_view name, bool hasNul, bool dosWriter);

// Ok when a link in folder linkFolder ("" for the destination) pointing at
// target stays inside the destination; otherwise an unsafe path and why.
Status checkLinkTarget(std::string_view linkFolder, std::string_view target);

// Whether text is well-formed UTF-8 (ASCII is).
bool isValidUtf8(std::string_view text);

// "a/b/c" -> "a/b"; "c" -> "".
std::string_view parentOf(std::string_view path);
// "a.txt" -> "a (2).txt", "README" -> "README (2)": the name Keep Both and
// letter-case twins get.
std::string numberedName(std::string_view leaf, int n);

// "a/b/c" -> "c".
std::string_view leafOf(std::string_view path);

} // namespace quarrix::archive::detail
