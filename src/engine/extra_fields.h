// Extra fields that libzip leaves to the caller. (libzip itself applies the
// Info-ZIP Unicode path field 0x7075 when its CRC matches the header name.)
#pragma once

#include <cstdint>
#include <ctime>
#include <optional>

namespace quarrix::archive::detail {

// Modification time from an Info-ZIP extended timestamp field, when present.
std::optional<timespec> parseExtendedTimestamp(const std::uint8_t *data, std::uint16_t len);

// Modification time from an NTFS field (100 ns ticks since 1601).
std::optional<timespec> parseNtfsTimes(const std::uint8_t *data, std::uint16_t len);

} // namespace quarrix::archive::detail
