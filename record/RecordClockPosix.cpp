// The local offset from the C library's time zone (TZ, /etc/localtime).
#include "RecordClock.h"

#include <time.h>

std::int32_t SystemRecordClock::utcOffsetMinutesAt(std::int64_t wallUs) const {
    const time_t seconds = static_cast<time_t>(wallUs / 1'000'000);
    struct tm local {};
    if (::localtime_r(&seconds, &local) == nullptr)
        return 0;
    const long offset = local.tm_gmtoff;
    return static_cast<std::int32_t>((offset >= 0 ? offset + 30 : offset - 30) / 60);
}
