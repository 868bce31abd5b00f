// prepareOpenSettings: the edit that Open makes to what the device reported,
// as termios flags. (SerialPortTest shows which of them a pty keeps.)
#include <gtest/gtest.h>
#include <termios.h>

#include <cerrno>
#include <cstring>
#include <optional>
#include <string>

#include "LineSettingsLinux.h"
#include "TableTest.h"

namespace {

// glibc's <termios.h> lacks BOTHER; it is the kernel's CBAUDEX value.
constexpr std::uint32_t kBother = CBAUDEX;
// Compared as one group, since mark and odd parity differ only in CMSPAR, and space and even
// likewise.
constexpr std::uint32_t kParityBits = PARENB | PARODD | CMSPAR;

// A tty as a shell leaves it: cooked, echoing, with translations.
LineSettings cookedTty() {
    LineSettings s;
    s.c_iflag = ICRNL | IXON | IMAXBEL | IUTF8 | BRKINT;
    s.c_oflag = OPOST | ONLCR;
    // CLOCAL is left out and HUPCL put in, so the raw-line test can see the first being added and
    // the second being kept.
    s.c_cflag = B38400 | CS8 | CREAD | HUPCL;
    s.c_lflag = ISIG | ICANON | ECHO | ECHOE | ECHOK | ECHOCTL | ECHOKE | IEXTEN;
    s.c_line = 0;
    s.c_cc[VINTR] = 0x03;
    s.c_cc[VEOF] = 0x04;
    s.c_cc[VMIN] = 1;
    s.c_cc[VSTART] = 0x11;
    s.c_cc[VSTOP] = 0x13;
    // Matches B38400 above. The rate test does not use 38400, so a speed that was never written
    // would show.
    s.c_ispeed = s.c_ospeed = 38400;
    return s;
}

// Every flag that the parity, stop-bits and flow-control rows touch set, and
// unusual start/stop characters, so that a row that leaves them as reported
// can be told from one that sets them.
LineSettings everythingOn() {
    LineSettings s = cookedTty();
    // Sets all three parity bits together, a state that only the Mark row asks for; the other
    // valid parities have to clear something.
    s.c_cflag |= kParityBits | CSTOPB | CRTSCTS;
    s.c_iflag |= IXON | IXOFF;
    // Differs from the 0x11 and 0x13 of cookedTty, which are also what the XonXoff row writes;
    // with those left in, kept and written would look the same.
    s.c_cc[VSTART] = 0x01;
    s.c_cc[VSTOP] = 0x02;
    return s;
}

LineSettings everythingOff() {
    LineSettings s = cookedTty();
    // The mirror image of everythingOn: the same flags cleared, but the same odd start and stop
    // characters.
    s.c_cflag &= ~(kParityBits | CSTOPB | CRTSCTS);
    s.c_iflag &= ~(IXON | IXOFF);
    s.c_cc[VSTART] = 0x01;
    s.c_cc[VSTOP] = 0x02;
    return s;
}

// nullopt: as the device reported.
struct SettingsRow {
    // One set of arguments and the flags expected from it. An expected 0u or false means the flag
    // must be cleared, which is not the same as nullopt.
    const char* name;
    Parity parity;
    StopBits stopBits;
    FlowControl flow;
    std::optional<std::uint32_t> parityBits;
    std::optional<bool> twoStopBits;
    std::optional<bool> rtsCts;
    std::optional<bool> xonXoff;
};

class OpenSettingsRow : public ::testing::TestWithParam<SettingsRow> {};

// Each row runs against both starting states, because one alone cannot tell a kept flag from a
// written one. Out-of-range parity must give all three parity bits in the first run and none in
// the second, while Even gives PARENB in both.
TEST_P(OpenSettingsRow, SetsTheTermiosFlagsOfItsRowAndLeavesTheRest) {
    const SettingsRow& row = GetParam();
    for (const LineSettings& reported : {everythingOn(), everythingOff()}) {
        // One flag can stand for the whole state, since the two builders set or clear CRTSCTS,
        // CSTOPB, IXON and IXOFF together.
        const bool reportedOn = (reported.c_cflag & CRTSCTS) != 0;
        SCOPED_TRACE(reportedOn ? "device reported everything on" : "device reported everything off");
        LineSettings s = reported;
        ASSERT_EQ(prepareOpenSettings(s, 115200, row.parity, 8, row.stopBits, row.flow), 0);

        // value_or falls back to the reported bits, so a nullopt column turns into a check that
        // nothing changed.
        EXPECT_EQ(s.c_cflag & kParityBits, row.parityBits.value_or(reported.c_cflag & kParityBits));
        EXPECT_EQ((s.c_cflag & CSTOPB) != 0, row.twoStopBits.value_or(reportedOn));
        EXPECT_EQ((s.c_cflag & CRTSCTS) != 0, row.rtsCts.value_or(reportedOn));
        // IXON and IXOFF have to move as a pair: the comparison below fails if only one direction
        // is switched.
        const bool xonXoff = row.xonXoff.value_or(reportedOn);
        EXPECT_EQ(s.c_iflag & (IXON | IXOFF), xonXoff ? (IXON | IXOFF) : 0u);
        // Only the XonXoff row sets the start and stop characters.
        const bool xonXoffRow = row.flow == FlowControl::XonXoff;
        EXPECT_EQ(s.c_cc[VSTART], xonXoffRow ? 0x11 : reported.c_cc[VSTART]);
        EXPECT_EQ(s.c_cc[VSTOP], xonXoffRow ? 0x13 : reported.c_cc[VSTOP]);
        EXPECT_EQ(s.c_cflag & CSIZE, static_cast<std::uint32_t>(CS8));
    }
}

constexpr auto kNone = Parity::None;
constexpr auto kOne = StopBits::One;
constexpr auto kNoFlow = FlowControl::None;

// termios has a single CRTSCTS flag for both directions and none for DSR or DTR. CtsDtr and DsrRts
// therefore both end as CRTSCTS, and DsrDtr ends with no flow control. CSTOPB is likewise one bit,
// so 1.5 stop bits share it with 2. Mark and space are stick parity: CMSPAR with PARODD holds the
// parity bit at 1, without it at 0.
INSTANTIATE_TEST_SUITE_P(
    Table, OpenSettingsRow,
    ::testing::Values(
        // Parity rows, with one stop bit and no flow control.
        SettingsRow{"ParityNone", Parity::None, kOne, kNoFlow, 0u, false, false, false},
        SettingsRow{"ParityEven", Parity::Even, kOne, kNoFlow, PARENB, false, false, false},
        SettingsRow{"ParityOdd", Parity::Odd, kOne, kNoFlow, PARENB | PARODD, false, false, false},
        SettingsRow{"ParityMarkIsStickOdd", Parity::Mark, kOne, kNoFlow, PARENB | CMSPAR | PARODD, false,
                    false, false},
        SettingsRow{"ParitySpaceIsStickEven", Parity::Space, kOne, kNoFlow, PARENB | CMSPAR, false, false,
                    false},
        SettingsRow{"ParityOutOfRangeKeepsReported", static_cast<Parity>(5), kOne, kNoFlow, std::nullopt,
                    false, false, false},
        SettingsRow{"ParityNegativeKeepsReported", static_cast<Parity>(-1), kOne, kNoFlow, std::nullopt,
                    false, false, false},
        // Stop-bit rows.
        SettingsRow{"StopBitsOne", kNone, StopBits::One, kNoFlow, 0u, false, false, false},
        SettingsRow{"StopBitsOnePointFiveTakesCstopb", kNone, StopBits::OnePointFive, kNoFlow, 0u, true,
                    false, false},
        SettingsRow{"StopBitsTwo", kNone, StopBits::Two, kNoFlow, 0u, true, false, false},
        SettingsRow{"StopBitsOutOfRangeKeepsReported", kNone, static_cast<StopBits>(3), kNoFlow, 0u,
                    std::nullopt, false, false},
        // Flow-control rows.
        SettingsRow{"FlowNone", kNone, kOne, FlowControl::None, 0u, false, false, false},
        SettingsRow{"FlowCtsRts", kNone, kOne, FlowControl::CtsRts, 0u, false, true, false},
        SettingsRow{"FlowCtsDtrKeepsCtsHalf", kNone, kOne, FlowControl::CtsDtr, 0u, false, true, false},
        SettingsRow{"FlowDsrRtsKeepsRtsHalf", kNone, kOne, FlowControl::DsrRts, 0u, false, true, false},
        SettingsRow{"FlowDsrDtrHasNoCounterpart", kNone, kOne, FlowControl::DsrDtr, 0u, false, false, false},
        SettingsRow{"FlowXonXoff", kNone, kOne, FlowControl::XonXoff, 0u, false, false, true},
        SettingsRow{"FlowOutOfRangeKeepsReported", kNone, kOne, static_cast<FlowControl>(6), 0u, false,
                    std::nullopt, std::nullopt}),
    RowName());

TEST(OpenSettings, MakeTheLineRawAndKeepWhatTheyDoNotName) {
    LineSettings reported = cookedTty();
    // Adds the input translations that cookedTty lacks, so each flag expected to be cleared below
    // was set beforehand, along with INPCK and IXANY, which must survive.
    reported.c_iflag |= INPCK | IXANY | IGNCR | INLCR | ISTRIP | PARMRK | IGNBRK | IUCLC;
    reported.c_lflag |= ECHONL;
    // VMIN 0 with VTIME 5 would let a read return empty after half a second. The call must replace
    // them with 1 and 0, where a read waits for at least one byte and no timer runs.
    reported.c_cc[VMIN] = 0;
    reported.c_cc[VTIME] = 5;
    reported.c_line = 0;
    LineSettings s = reported;
    ASSERT_EQ(prepareOpenSettings(s, 115200, Parity::None, 8, StopBits::One, FlowControl::None), 0);

    EXPECT_EQ(s.c_lflag & (ECHO | ECHONL | ICANON | ISIG | IEXTEN), 0u);
    EXPECT_EQ(s.c_oflag & OPOST, 0u);
    EXPECT_EQ(s.c_iflag & (IGNBRK | BRKINT | PARMRK | ISTRIP | INLCR | IGNCR | ICRNL | IUCLC), 0u);
    // CLOCAL makes the tty ignore the carrier line, and CREAD turns the receiver on.
    EXPECT_EQ(s.c_cflag & (CLOCAL | CREAD), static_cast<std::uint32_t>(CLOCAL | CREAD));
    EXPECT_EQ(s.c_cc[VMIN], 1);
    EXPECT_EQ(s.c_cc[VTIME], 0);
    // Kept as reported: hang-up on close, input parity checking, restart on
    // any character, the line discipline and the other control characters.
    EXPECT_NE(s.c_cflag & HUPCL, 0u);
    EXPECT_NE(s.c_iflag & INPCK, 0u);
    EXPECT_NE(s.c_iflag & IXANY, 0u);
    EXPECT_EQ(s.c_line, reported.c_line);
    EXPECT_EQ(s.c_cc[VINTR], reported.c_cc[VINTR]);
    EXPECT_EQ(s.c_cc[VEOF], reported.c_cc[VEOF]);

    // The same check from the other side: HUPCL was kept when set above and must stay clear here,
    // so the call passes it on and does not choose it.
    LineSettings noHangup = cookedTty();
    noHangup.c_cflag &= ~HUPCL;
    ASSERT_EQ(prepareOpenSettings(noHangup, 9600, Parity::None, 8, StopBits::One, FlowControl::None), 0);
    EXPECT_EQ(noHangup.c_cflag & HUPCL, 0u);
}

class OpenRate : public ::testing::TestWithParam<DWORD> {};

// With BOTHER in the speed bits the kernel takes the rate from c_ospeed and c_ispeed as a number,
// so rates without a B constant, such as 12345 or 250000, work like the standard ones.
TEST_P(OpenRate, ReachesTheDriverUnchangedAsBitsPerSecond) {
    LineSettings s = cookedTty();
    ASSERT_EQ(prepareOpenSettings(s, GetParam(), Parity::None, 8, StopBits::One, FlowControl::None), 0);
    EXPECT_EQ(s.c_cflag & CBAUD, kBother);
    // The input speed has its own field, 16 bits above the output one. Left at 0 it would mean
    // "same as output"; the call must fill it in explicitly.
    EXPECT_EQ(s.c_cflag & CIBAUD, kBother << 16);
    EXPECT_EQ(s.c_ospeed, GetParam());
    EXPECT_EQ(s.c_ispeed, GetParam());
}

INSTANTIATE_TEST_SUITE_P(Rates, OpenRate,
                         ::testing::Values(300u, 9600u, 115200u, 250000u, 1000000u, 3000000u, 12345u),
                         [](const ::testing::TestParamInfo<DWORD>& info) {
                             // The rate itself names the case; gtest wants names that are unique
                             // and made of letters, digits and underscores, so a rate may be
                             // listed only once.
                             return std::to_string(info.param);
                         });

// expectedSize counts only when expectedError is 0. CS5 is itself 0 on Linux, so the size alone
// could not tell five data bits from a refusal.
struct DataBitsRow {
    BYTE dataBits;
    int expectedError;
    std::uint32_t expectedSize;
};

class OpenDataBits : public ::testing::TestWithParam<DataBitsRow> {};

// The error code comes back as the return value. On refusal the whole structure is compared byte
// by byte, so the size must be checked before any field is edited, or the edits undone.
TEST_P(OpenDataBits, MapFiveToEightAndRefuseTheRest) {
    const DataBitsRow& row = GetParam();
    const LineSettings reported = cookedTty();
    LineSettings s = reported;
    ASSERT_EQ(prepareOpenSettings(s, 9600, Parity::None, row.dataBits, StopBits::One, FlowControl::None),
              row.expectedError);
    if (row.expectedError == 0)
        EXPECT_EQ(s.c_cflag & CSIZE, row.expectedSize);
    else
        EXPECT_EQ(std::memcmp(&s, &reported, sizeof s), 0) << "a refused setting must change nothing";
}

// 4 and 9 lie just outside the accepted range of 5 to 8; 0 and 255 are the ends of what a BYTE can
// hold.
INSTANTIATE_TEST_SUITE_P(Sizes, OpenDataBits,
                         ::testing::Values(DataBitsRow{5, 0, CS5}, DataBitsRow{6, 0, CS6},
                                           DataBitsRow{7, 0, CS7}, DataBitsRow{8, 0, CS8},
                                           DataBitsRow{0, EINVAL, 0}, DataBitsRow{4, EINVAL, 0},
                                           DataBitsRow{9, EINVAL, 0}, DataBitsRow{255, EINVAL, 0}),
                         [](const ::testing::TestParamInfo<DataBitsRow>& info) {
                             // dataBits is a BYTE, and to_string promotes it to int, so the name
                             // reads Bits5 and does not hold a raw character.
                             return "Bits" + std::to_string(info.param.dataBits);
                         });

} // namespace
