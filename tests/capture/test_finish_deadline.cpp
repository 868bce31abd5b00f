// The window that the switch to Off gives a packet under way: its time
// from the line's rate, what the header adds, and the quiet line that ends
// it. Times are given, not measured.

#include <gtest/gtest.h>

#include <chrono>
#include <vector>

#include "FinishDeadline.h"
#include "TableTest.h"

namespace {

using namespace std::chrono_literals;
using Clock = FinishDeadline::Clock;

TEST(LineTime, IsTenBitsAByteAtTheRate) {
    EXPECT_EQ(lineTime(0, 115200), 0us);
    EXPECT_EQ(lineTime(1, 10000), 1000us);
    EXPECT_EQ(lineTime(65535, 300), 2184500000us);
    EXPECT_EQ(lineTime(15, 0), 0us) << "no rate, no time";
}

// One look at the packet: when, how much it still lacks, whether the read
// before brought nothing, and the answer.
struct Look {
    std::chrono::microseconds at; // after the first look
    std::size_t missing;
    bool lastReadEmpty;
    bool mayGoOn;
};

struct DeadlineRow {
    const char* name;
    std::uint32_t rate;
    std::vector<Look> looks;
};

class Deadline : public ::testing::TestWithParam<DeadlineRow> {};

TEST_P(Deadline, AnswersEachLook) {
    FinishDeadline deadline(GetParam().rate, 30ms);
    const Clock::time_point start{};
    for (const Look& look : GetParam().looks)
        EXPECT_EQ(deadline.mayGoOn(start + look.at, look.missing, look.lastReadEmpty), look.mayGoOn)
            << "at " << look.at.count() << " us, " << look.missing << " missing";
}

INSTANTIATE_TEST_SUITE_P(
    Cases, Deadline,
    ::testing::Values(
        // 100 bytes at 10,000 baud take 100 ms: 200 ms and 60 ms besides.
        DeadlineRow{"WithinTwiceTheLineTimeAndTwoReadTimeouts",
                    10000,
                    {{0us, 100, false, true}, {259999us, 10, false, true}, {260000us, 5, false, false}}},
        // The header came in: its 1,000 payload bytes add 2 x 1 s.
        DeadlineRow{"TheHeaderAddsThePayloadsTime",
                    10000,
                    {{0us, 8, false, true},
                     {10000us, 1004, false, true},
                     {2'000'000us, 500, false, true},
                     {2'076'000us, 1, false, false}}},
        // Fewer bytes missing never takes time away.
        DeadlineRow{"FewerMissingKeepsTheWindow",
                    10000,
                    {{0us, 100, false, true}, {100000us, 1, false, true}, {259000us, 1, false, true}}},
        // A read that brought nothing: the rest is not coming, at once.
        DeadlineRow{"AQuietLineEndsItAtOnce", 300, {{0us, 65539, false, true}, {1000us, 65000, true, false}}},
        DeadlineRow{"QuietWhenOffCameEndsItAtTheFirstLook", 115200, {{0us, 10, true, false}}},
        // No rate known: the two read time-outs alone.
        DeadlineRow{"NoRate",
                    0,
                    {{0us, 1000, false, true}, {59999us, 900, false, true}, {60000us, 1, false, false}}}),
    RowName());

} // namespace
