// The local offset from the system's time zone at that moment (daylight
// saving time included), by converting the moment to local time.
#include "RecordClock.h"

#include <windows.h>

std::int32_t SystemRecordClock::utcOffsetMinutesAt(std::int64_t wallUs) const {
    // FILETIME counts 100 ns from 1601-01-01.
    constexpr std::int64_t kEpochDifferenceUs = 11'644'473'600'000'000;
    const auto ticks = static_cast<std::uint64_t>((wallUs + kEpochDifferenceUs) * 10);
    FILETIME utc{static_cast<DWORD>(ticks), static_cast<DWORD>(ticks >> 32)};
    SYSTEMTIME utcTime{};
    SYSTEMTIME localTime{};
    FILETIME local{};
    if (!FileTimeToSystemTime(&utc, &utcTime) ||
        !SystemTimeToTzSpecificLocalTime(nullptr, &utcTime, &localTime) ||
        !SystemTimeToFileTime(&localTime, &local))
        return 0;
    const auto localTicks = (static_cast<std::uint64_t>(local.dwHighDateTime) << 32) | local.dwLowDateTime;
    const std::int64_t diffMs =
        (static_cast<std::int64_t>(localTicks) - static_cast<std::int64_t>(ticks)) / 10'000;
    return static_cast<std::int32_t>((diffMs >= 0 ? diffMs + 30'000 : diffMs - 30'000) / 60'000);
}
