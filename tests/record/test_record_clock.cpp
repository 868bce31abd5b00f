// The system's clocks as the record reads them: stamps that lie between two
// readings of the same clocks, and the local offset of the moment, daylight
// saving time included.
#include <gtest/gtest.h>

#include <cstdlib>
#include <ctime>

#include "RecordClock.h"
#include "TableTest.h"

namespace {

using rows::PrintTo;

TEST(SystemRecordClock, StampsFollowEachOther) {
    const RecordClock& clock = systemRecordClock();
    const RecordStamp a = clock.now();
    const RecordStamp b = clock.now();
    EXPECT_LE(a.monotonicNs, b.monotonicNs);
    // The wall clock in microseconds since 1970: after 2020-01-01.
    EXPECT_GT(a.wallUs, 1'577'836'800'000'000);
}

#ifndef _WIN32
struct ZoneRow {
    const char* name;
    const char* tz;
    std::int64_t wallUs;
    std::int32_t minutes;
};

class LocalOffset : public ::testing::TestWithParam<ZoneRow> {};

TEST_P(LocalOffset, IsTheZonesAtThatMoment) {
    const ZoneRow& row = GetParam();
    const char* old = std::getenv("TZ");
    const std::string saved = old ? old : "";
    ::setenv("TZ", row.tz, 1);
    ::tzset();
    EXPECT_EQ(SystemRecordClock().utcOffsetMinutesAt(row.wallUs), row.minutes);
    if (old)
        ::setenv("TZ", saved.c_str(), 1);
    else
        ::unsetenv("TZ");
    ::tzset();
}

// 2027-01-04T01:02:03Z and 2027-07-04T01:02:03Z.
constexpr std::int64_t kWinter = 1'799'024'523'000'000;
constexpr std::int64_t kSummer = 1'814'662'923'000'000;

INSTANTIATE_TEST_SUITE_P(
    Zones, LocalOffset,
    ::testing::Values(ZoneRow{"Utc", "UTC0", kWinter, 0},
                      ZoneRow{"CentralEuropeWinter", "CET-1CEST,M3.5.0,M10.5.0/3", kWinter, 60},
                      ZoneRow{"CentralEuropeSummer", "CET-1CEST,M3.5.0,M10.5.0/3", kSummer, 120},
                      ZoneRow{"QuarterHour", "NPT-5:45", kWinter, 345},
                      ZoneRow{"WestHalfHour", "NST3:30", kSummer, -210}),
    RowName());
#endif

} // namespace
