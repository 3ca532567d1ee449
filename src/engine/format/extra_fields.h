// What an entry's extra fields and DOS fields tell beyond sizes: its
// modification time and its Unicode name.
#pragma once

#include <cstdint>
#include <ctime>
#include <optional>
#include <string>
#include <string_view>

namespace quarrix::archive::detail {

// The entry's modification time, from the most precise source it has: an
// NTFS field, then an extended timestamp, then the old Info-ZIP Unix field,
// each from the central record or else the local one, then the DOS date and
// time (local time).
timespec entryTime(std::string_view centralExtra, std::string_view localExtra, std::uint16_t dosDate,
                   std::uint16_t dosTime);

// The DOS date and time as Unix time, read as local time.
time_t dosTimeToUnix(std::uint16_t dosDate, std::uint16_t dosTime);

// The UTF-8 name of an Info-ZIP Unicode path field, when the field is there
// and was written for this very header name (its CRC-32 matches).
std::optional<std::string> unicodePath(std::string_view extra, std::string_view headerName);

} // namespace quarrix::archive::detail
