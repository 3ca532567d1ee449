#include "engine/format/extra_fields.h"

#include "engine/format/records.h"
#include "engine/format/zipformat.h"

#include <climits>
#include <cstdint>
#include <libdeflate.h>

namespace quarrix::archive::detail {
namespace {

constexpr int kDosYearBase = 1980;

// Seconds since 1970 of a DOS date and time, read as UTC (it is local
// time, within a day of that): days from the civil date as Howard
// Hinnant's days_from_civil counts them.
std::int64_t dosSeconds(std::uint16_t dosDate, std::uint16_t dosTime) {
    std::int64_t y = kDosYearBase + (dosDate >> 9);
    const unsigned m = (dosDate >> 5) & 0x0f, d = dosDate & 0x1f;
    y -= m <= 2;
    const std::int64_t era = (y >= 0 ? y : y - 399) / 400;
    const auto yoe = static_cast<unsigned>(y - era * 400);
    const unsigned doy = (153 * (m > 2 ? m - 3 : m + 9) + 2) / 5 + d - 1;
    const unsigned doe = yoe * 365 + yoe / 4 - yoe / 100 + doy;
    const std::int64_t days = era * 146097 + static_cast<std::int64_t>(doe) - 719468;
    return days * 86400 + (dosTime >> 11) * 3600 + ((dosTime >> 5) & 0x3f) * 60 + (dosTime & 0x1f) * 2;
}

std::optional<timespec> ntfsTime(std::string_view field) {
    // 4 reserved bytes, then tagged attributes; tag 1 holds mtime, atime, ctime.
    const std::uint8_t *data = bytesOf(field);
    std::size_t pos = 4;
    while (pos + 4 <= field.size()) {
        const std::uint16_t tag = le16(data + pos);
        const std::uint16_t size = le16(data + pos + 2);
        pos += 4;
        if (pos + size > field.size())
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

// A 32-bit Unix time as the extended timestamp and the Unix field store it:
// signed, except that writers past 19 January 2038 03:14:07 UTC (the
// signed limit) wrap it, which shows as a time before 1970 on an entry
// whose DOS date and time lie past the limit (local time: within a day).
timespec unixTime32(std::uint32_t value, std::uint16_t dosDate, std::uint16_t dosTime) {
    constexpr std::int64_t kSignedLimit = INT32_MAX;
    constexpr std::int64_t kDay = 86400;
    timespec ts{};
    const auto asSigned = static_cast<std::int32_t>(value);
    const bool wrapped = asSigned < 0 && dosSeconds(dosDate, dosTime) > kSignedLimit - kDay;
    ts.tv_sec = wrapped ? static_cast<time_t>(value) : asSigned;
    return ts;
}

std::optional<timespec> extendedTimestamp(std::string_view field, std::uint16_t dosDate, std::uint16_t dosTime) {
    // flags byte, then the times it announces; mtime comes first.
    if (field.size() < 5 || !(bytesOf(field)[0] & kExtendedTimestampMtime))
        return std::nullopt;
    return unixTime32(le32(bytesOf(field) + 1), dosDate, dosTime);
}

std::optional<timespec> infoZipUnixTime(std::string_view field, std::uint16_t dosDate, std::uint16_t dosTime) {
    // atime, then mtime, both UTC; the local copy adds uid and gid.
    if (field.size() < 8)
        return std::nullopt;
    return unixTime32(le32(bytesOf(field) + 4), dosDate, dosTime);
}

} // namespace

time_t dosTimeToUnix(std::uint16_t dosDate, std::uint16_t dosTime) {
    std::tm tm{};
    tm.tm_year = kDosYearBase + (dosDate >> 9) - 1900;
    tm.tm_mon = ((dosDate >> 5) & 0x0f) - 1;
    tm.tm_mday = dosDate & 0x1f;
    tm.tm_hour = dosTime >> 11;
    tm.tm_min = (dosTime >> 5) & 0x3f;
    tm.tm_sec = (dosTime & 0x1f) * 2;
    tm.tm_isdst = -1;
    return std::mktime(&tm);
}

timespec entryTime(std::string_view centralExtra, std::string_view localExtra, std::uint16_t dosDate,
                   std::uint16_t dosTime) {
    for (std::string_view extra : {centralExtra, localExtra})
        if (auto f = findExtraField(extra, kNtfsId); f)
            if (auto ts = ntfsTime(*f))
                return *ts;
    for (std::string_view extra : {centralExtra, localExtra})
        if (auto f = findExtraField(extra, kExtendedTimestampId); f)
            if (auto ts = extendedTimestamp(*f, dosDate, dosTime))
                return *ts;
    for (std::string_view extra : {centralExtra, localExtra})
        if (auto f = findExtraField(extra, kInfoZipUnixId); f)
            if (auto ts = infoZipUnixTime(*f, dosDate, dosTime))
                return *ts;
    timespec ts{};
    ts.tv_sec = dosTimeToUnix(dosDate, dosTime);
    return ts;
}

std::optional<std::string> unicodePath(std::string_view extra, std::string_view headerName) {
    // Version byte, CRC-32 of the header name, then the name in UTF-8.
    const std::optional<std::string_view> f = findExtraField(extra, kUnicodePathId);
    if (!f || f->size() < 5 || bytesOf(*f)[0] != kUnicodePathVersion)
        return std::nullopt;
    if (le32(bytesOf(*f) + 1) != libdeflate_crc32(0, headerName.data(), headerName.size()))
        return std::nullopt;
    return std::string(f->substr(5));
}

} // namespace quarrix::archive::detail
