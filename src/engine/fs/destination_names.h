// Names as the destination can hold them: Windows drives refuse some
// characters and device names, every file system limits a name's length,
// and some take names that differ in letter case or in how an accent is
// encoded as one. What the destination is like comes from probing it
// (DestinationTraits), never from where the archive was made.
#pragma once

#include "engine/fs/safe_fs.h"

#include <cstddef>
#include <string>
#include <string_view>

namespace quarrix::archive::detail {

struct NameRules {
    bool windows = false;           // Windows' characters and device names, no trailing dot or space
    bool utf16Length = false;       // maxLength counts UTF-16 units, not bytes
    std::size_t maxLength = 255;    // of one name
    bool foldCase = false;          // "A" and "a" are one name
    bool foldNormalisation = false; // "é" composed and decomposed are one name
};

NameRules nameRulesFor(const DestinationTraits &traits);

// leaf as the destination can hold it: refused characters and a trailing
// dot or space as "_", a device name with "_" after its stem, a name too
// long shortened in the middle of its stem. why: empty when it is unchanged.
std::string fitName(std::string_view leaf, const NameRules &rules, std::string &why);

// The key under which the destination takes two paths for one.
std::string sameNameKey(std::string_view path, const NameRules &rules);

// Why two paths with one key are twins, for the later one's renaming.
std::string twinReason(std::string_view path, std::string_view other, const NameRules &rules);

} // namespace quarrix::archive::detail
