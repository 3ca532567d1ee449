#include "engine/extra_fields.h"

#include "engine/zipformat.h"

namespace quarrix::archive::detail {

std::optional<timespec> parseExtendedTimestamp(const std::uint8_t *data, std::uint16_t len) {
    // flags byte, then the times it announces; mtime comes first.
    if (!data || len < 5 || !(data[0] & kExtendedTimestampMtime))
        return std::nullopt;
    timespec ts{};
    ts.tv_sec = static_cast<std::int32_t>(le32(data + 1)); // signed 32-bit Unix time
    return ts;
}

std::optional<timespec> parseNtfsTimes(const std::uint8_t *data, std::uint16_t len) {
    // 4 reserved bytes, then tagged attributes; tag 1 holds mtime, atime, ctime.
    if (!data || len < 4)
        return std::nullopt;
    std::size_t pos = 4;
    while (pos + 4 <= len) {
        const std::uint16_t tag = le16(data + pos);
        const std::uint16_t size = le16(data + pos + 2);
        pos += 4;
        if (pos + size > len)
            return std::nullopt;
        if (tag == kNtfsTimesTag && size >= 8) {
            const std::uint64_t ticks = le64(data + pos);
            if (ticks == 0)
                return std::nullopt;
            // Whole seconds first: any 64-bit tick count then fits, even past 2^63.
            constexpr std::int64_t kEpochDelta = 11644473600LL; // seconds from 1601 to 1970
            timespec ts{};
            ts.tv_sec = static_cast<time_t>(static_cast<std::int64_t>(ticks / 10000000) - kEpochDelta);
            ts.tv_nsec = static_cast<long>(ticks % 10000000) * 100;
            return ts;
        }
        pos += size;
    }
    return std::nullopt;
}

} // namespace quarrix::archive::detail
