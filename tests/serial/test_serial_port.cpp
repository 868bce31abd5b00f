// CSerialPort over real pty pairs: opening, reading, writing, purging,
// exclusive use, line settings, modem lines, failures.
#include <gtest/gtest.h>
#include <sys/ioctl.h>
#include <termios.h>

#include <cerrno>
#include <chrono>
#include <cstdio>
#include <fcntl.h>
#include <string>
#include <unistd.h>

#include "TableTest.h"
#include "test_serial_support.h"

namespace {

using namespace std::chrono_literals;
using Clock = std::chrono::steady_clock;

// The same behaviour through the kernel directly and through the recording
// double, which must forward faithfully for the other tests to mean much.
enum class Layer { Kernel, RecordingDouble };

// Fixture for the tests that must hold on both layers: GetParam() picks the SerialSys that the
// port under test is built on, and each TEST_P below runs once per layer. The port is not opened
// by SetUp, so a test can look at the closed state first or open with its own settings.
class PortBasics : public ::testing::TestWithParam<Layer> {
protected:
    static constexpr int kPort = 7;

    // Only the link is made here. The tests name a port number, and Open finds the pty's slave
    // through the link for that number.
    void SetUp() override { links.link(kPort, pty.slavePath()); }
    void openPort() { port.Open(kPort, 115200, Parity::None, 8, StopBits::One, FlowControl::None, FALSE); }

    // Declaration order matters: sys binds to recorder and port is built on sys, so both must
    // exist before it. Members are destroyed in reverse, so a port that a test leaves open goes
    // first, while its SerialSys, its pty and its link are still there.
    PortLinks links;
    PtyPair pty;
    RecordingSerialSys recorder;
    // The recorder is constructed for the Kernel layer too, but the port is not connected to it
    // there. Tests in this fixture must therefore not assert on what the recorder saw.
    SerialSys& sys = GetParam() == Layer::Kernel ? SerialSys::Real() : recorder;
    CSerialPort port{sys};
};

TEST_P(PortBasics, ANewPortIsClosedAndClosingItDoesNothing) {
    EXPECT_FALSE(port.IsOpen());
    port.Close();
    port.Close();
    EXPECT_FALSE(port.IsOpen());
}

TEST_P(PortBasics, OpensClosesAndIgnoresASecondClose) {
    openPort();
    EXPECT_TRUE(port.IsOpen());
    port.Close();
    EXPECT_FALSE(port.IsOpen());
    port.Close();
    EXPECT_FALSE(port.IsOpen());
    // Closed for real: the device can be opened again at once.
    openPort();
    // This second opening is the real check. A device that is still held refuses an opener with
    // EBUSY, as ASecondOpenerIsRefusedAndStaysClosed shows, so IsOpen() being false after Close
    // would not be enough.
    EXPECT_TRUE(port.IsOpen());
}

TEST_P(PortBasics, ReadWithNothingWaitingReturnsZeroAndPrintsHowLongItWaited) {
    openPort();
    char buf[16];
    const auto start = Clock::now();
    // An idle line is not an error for Read: it returns 0 and raises nothing, so callers have to
    // tell "nothing yet" from a failure by the exception alone.
    EXPECT_EQ(port.Read(buf, sizeof buf), 0u);
    const auto took = std::chrono::duration_cast<std::chrono::microseconds>(Clock::now() - start);
    // A Read that hung would fail the test by its time bound.
    std::printf("Read with nothing waiting returned after %.1f ms\n", took.count() / 1000.0);
}

// The time of the last arrival: the opening's start until a byte comes,
// then no earlier than the byte's writing. (Orders of events on the steady
// clock, not durations.)
TEST_P(PortBasics, LastArrivalIsTheOpeningsStartUntilBytesComeThenTheirArrival) {
    const auto beforeOpen = Clock::now();
    openPort();
    // The value is bracketed by two clock readings, so the test holds however slow the machine is:
    // beforeOpen <= opened <= now.
    const auto opened = port.LastArrival();
    EXPECT_GE(opened, beforeOpen);
    EXPECT_LE(opened, Clock::now());

    const auto beforeWrite = Clock::now();
    ASSERT_TRUE(pty.write("ab"));
    char b[2];
    DWORD got = 0;
    // One Read may return both bytes, one or none, so the counts are added up. After a first Read
    // of 1 the next asks for 2 - 1 = 1 byte and stores it at b + 1.
    while (got < 2)
        got += port.Read(b + got, 2 - got);
    EXPECT_GE(port.LastArrival(), beforeWrite);
    EXPECT_LE(port.LastArrival(), Clock::now());
}

TEST_P(PortBasics, ReadOfFewerThanWaitingReturnsTheCountAndTheRestNextTime) {
    openPort();
    ASSERT_TRUE(pty.write("ABCDEFGH"));
    // All eight bytes must be queued before the first Read. Otherwise it could find fewer than the
    // three it asks for, and the 8 - 3 = 5 left for the second Read would not be certain.
    ASSERT_TRUE(port.WaitForReceived(8, 5s));
    char buf[64] = {};
    ASSERT_EQ(port.Read(buf, 3), 3u);
    EXPECT_EQ(std::string(buf, 3), "ABC");
    ASSERT_EQ(port.Read(buf, sizeof buf), 5u);
    EXPECT_EQ(std::string(buf, 5), "DEFGH");
    EXPECT_EQ(port.Read(buf, sizeof buf), 0u);
}

TEST_P(PortBasics, ReadOfMoreThanWaitingReturnsWhatIsWaitingAndPrintsHowLongItTook) {
    openPort();
    constexpr int kRounds = 20;
    Clock::duration inRead{};
    for (int i = 0; i < kRounds; ++i) {
        ASSERT_TRUE(pty.write("12345"));
        ASSERT_TRUE(port.WaitForReceived(5, 5s));
        char buf[100];
        // Only the time inside Read is summed. The write to the pty and the wait for arrival stay
        // outside, since they say nothing about whether Read waited for its buffer of 100 to fill.
        const auto start = Clock::now();
        ASSERT_EQ(port.Read(buf, sizeof buf), 5u);
        inRead += Clock::now() - start;
        EXPECT_EQ(std::string(buf, 5), "12345");
    }
    // The figure shows that they did not wait out their 30 ms time-out
    // (600 ms together); a busy machine makes a bound on it meaningless.
    const auto ms = std::chrono::duration_cast<std::chrono::microseconds>(inRead).count() / 1000.0;
    std::printf("%d reads with bytes waiting took %.2f ms together\n", kRounds, ms);
}

TEST_P(PortBasics, EveryByteValueCrossesTheLineUnchangedBothWays) {
    openPort();
    const std::string bytes = everyByteValue(1024);
    // This Write has to finish before the same thread begins to read at the peer, so the whole
    // block must fit into the pty's buffer. A much larger one would stall, as the 1 MiB Write in
    // AWriteThatCannotProgressTimesOutAndLeavesThePortUsable does.
    EXPECT_EQ(port.Write(bytes.data(), static_cast<DWORD>(bytes.size())), bytes.size());
    EXPECT_EQ(pty.readExactly(bytes.size()), bytes);

    ASSERT_TRUE(pty.write(bytes));
    EXPECT_EQ(readFromPort(port, bytes.size()), bytes);
}

TEST_P(PortBasics, PurgeReceiveDropsWhatWasNotReadAndKeepsWhatCameAfter) {
    openPort();
    ASSERT_TRUE(pty.write("old bytes"));
    // "old bytes" is nine characters long. Without waiting for all of them, a late one could
    // arrive after the purge and rightly count as new, and the Read below would find it.
    ASSERT_TRUE(port.WaitForReceived(9, 5s));
    port.PurgeReceive();
    char buf[64];
    EXPECT_EQ(port.Read(buf, sizeof buf), 0u);
    ASSERT_TRUE(pty.write("new"));
    EXPECT_EQ(readFromPort(port, 3), "new");
}

TEST_P(PortBasics, PurgeReceiveLeavesOutputAlone) {
    openPort();
    ASSERT_EQ(port.Write("out", 3), 3u);
    // The three bytes are still unread at the master when the purge runs, which is what gives a
    // purge of both directions the chance to show itself.
    port.PurgeReceive();
    EXPECT_EQ(pty.readExactly(3), "out");
}

TEST_P(PortBasics, ASecondOpenerIsRefusedAndStaysClosed) {
    openPort();
    CSerialPort second(sys);
    const Raised r = raisedBy([&] { second.Open(kPort, 9600); });
    EXPECT_TRUE(r.raised);
    EXPECT_EQ(r.code, static_cast<DWORD>(EBUSY));
    // The text has several lines: the system's message first, then details about the holder. Only
    // the first line is compared whole. The holder line is searched for up to "pid ", because what
    // follows differs from run to run.
    EXPECT_EQ(r.text.substr(0, r.text.find('\n')), "Device or resource busy");
    EXPECT_NE(r.text.find("\nHeld open by this program, pid "), std::string::npos) << r.text;
    EXPECT_FALSE(second.IsOpen());

    // The holder is unharmed, and once it lets go the device is free.
    ASSERT_EQ(port.Write("x", 1), 1u);
    EXPECT_EQ(pty.readExactly(1), "x");
    port.Close();
    // The same object that was refused now opens, so the failed attempt left nothing behind in it
    // that blocks a later one.
    second.Open(kPort, 9600);
    EXPECT_TRUE(second.IsOpen());
}

TEST_P(PortBasics, AMissingDeviceRaisesWithItsTextAndStaysClosed) {
    // The link itself exists and only its target is missing, so the failure comes from following
    // the link, and the message can name the link as well.
    links.link(5, "/nonexistent/varnolink-device");
    const Raised r = raisedBy([&] { port.Open(5, 9600); });
    EXPECT_TRUE(r.raised);
    EXPECT_EQ(r.code, static_cast<DWORD>(ENOENT));
    // The system's text first; what the port adds follows an empty line.
    EXPECT_EQ(r.text.substr(0, r.text.find('\n')), "No such file or directory");
    EXPECT_NE(r.text.find("\n\nCOM5 is the link "), std::string::npos) << r.text;
    EXPECT_FALSE(port.IsOpen());
}

TEST_P(PortBasics, PortTwelveOpensTheCom12Link) {
    // A second pty is used so that port 12 cannot pass by reaching the fixture's own device, which
    // is linked as port 7.
    PtyPair twelve;
    links.link(12, twelve.slavePath());
    port.Open(12, 9600);
    ASSERT_EQ(port.Write("12", 2), 2u);
    EXPECT_EQ(twelve.readExactly(2), "12");
    ASSERT_TRUE(twelve.write("ok"));
    EXPECT_EQ(readFromPort(port, 2), "ok");
}

TEST_P(PortBasics, TheTtyRefusesOtherOpenersOnlyWhileThePortIsOpen) {
    openPort();
    int other = ::open(pty.slavePath().c_str(), O_RDWR | O_NOCTTY | O_CLOEXEC);
    // Both outcomes are valid, depending on the privileges the test runs with. An unprivileged
    // open fails with EBUSY, while a privileged one succeeds and the flag has to be asked for.
    if (other < 0) {
        EXPECT_EQ(errno, EBUSY) << "TIOCEXCL refuses an opener without CAP_SYS_ADMIN";
    } else {
        // CAP_SYS_ADMIN passes TIOCEXCL; the flag itself must be set.
        int exclusive = 0;
        ASSERT_EQ(::ioctl(other, TIOCGEXCL, &exclusive), 0);
        EXPECT_EQ(exclusive, 1);
        ::close(other);
    }
    port.Close();
    other = ::open(pty.slavePath().c_str(), O_RDWR | O_NOCTTY | O_CLOEXEC);
    ASSERT_GE(other, 0) << "the pty must not stay exclusive after Close";
    // Starts at the opposite of the expected value, as the 0 above does where 1 is expected. An
    // ioctl that succeeded without storing anything would then fail the comparison.
    int exclusive = 1;
    ASSERT_EQ(::ioctl(other, TIOCGEXCL, &exclusive), 0);
    EXPECT_EQ(exclusive, 0);
    ::close(other);
}

TEST_P(PortBasics, DestroyingAnOpenPortClosesTheDevice) {
    {
        // Close is deliberately not called on this port. The end of the block runs its destructor,
        // and the opening after it would be refused as busy if the device were still held.
        CSerialPort scoped(sys);
        scoped.Open(kPort, 9600);
        ASSERT_TRUE(scoped.IsOpen());
    }
    openPort();
    EXPECT_TRUE(port.IsOpen());
}

TEST_P(PortBasics, OverlappedTrueStillTransfersSynchronously) {
    // The last argument is the overlapped flag. With TRUE, Write still returns the full count and
    // the bytes can be read straight away, so callers need no completion step.
    port.Open(kPort, 9600, Parity::None, 8, StopBits::One, FlowControl::None, TRUE);
    ASSERT_EQ(port.Write("ov", 2), 2u);
    EXPECT_EQ(pty.readExactly(2), "ov");
    ASSERT_TRUE(pty.write("er"));
    EXPECT_EQ(readFromPort(port, 2), "er");
}

TEST_P(PortBasics, TheLineIsRawAfterOpenSoTheTtyNeitherEchoesNorTranslates) {
    openPort();
    // A cooked tty would echo these back to the master and turn CR into LF.
    ASSERT_TRUE(pty.write("a\rb\x03"));
    // Each special byte tests a different translation: ICRNL would turn the CR into LF, and with
    // ISIG the 0x03 would be taken as the interrupt character and not delivered.
    EXPECT_EQ(readFromPort(port, 4), "a\rb\x03");
    // An echo would be back at the master well within this wait.
    EXPECT_EQ(pty.readExactly(1, 200ms), "");
}

INSTANTIATE_TEST_SUITE_P(Layers, PortBasics, ::testing::Values(Layer::Kernel, Layer::RecordingDouble),
                         [](const ::testing::TestParamInfo<Layer>& info) {
                             return std::string(info.param == Layer::Kernel ? "Kernel" : "RecordingDouble");
                         });

// ---------------------------------------------------------------------------
// Line settings as they reach the tty, read back through the master (termios
// calls on a master act on its slave).

LineSettings ttySettings(const PtyPair& pty) {
    // Reads through the kernel layer even where the port runs on the double, so the result is what
    // the tty holds and not what the double recorded. The check is an EXPECT because the fatal
    // ASSERT macros cannot be used in a function that returns a value.
    LineSettings s;
    EXPECT_EQ(SerialSys::Real().getLineSettings(pty.master(), s), 0);
    return s;
}

// PortOnPty is already a test fixture, so only the parameter interface is added. Deriving from
// TestWithParam as well would bring in a second ::testing::Test base.
class SettingsOnTheTty : public PortOnPty, public ::testing::WithParamInterface<DWORD> {};

TEST_P(SettingsOnTheTty, AreRaw8N1AtTheRequestedRate) {
    port.Open(kPort, GetParam(), Parity::None, 8, StopBits::One, FlowControl::None, FALSE);
    const LineSettings s = ttySettings(pty);
    // The speed fields hold the rate as a plain number and not as a Bnnn constant. That is why the
    // suite can ask for 250000 and 12345, for which termios has no constant.
    EXPECT_EQ(s.c_ospeed, GetParam());
    EXPECT_EQ(s.c_ispeed, GetParam());
    EXPECT_EQ(s.c_cflag & CSIZE, static_cast<std::uint32_t>(CS8));
    EXPECT_EQ(s.c_cflag & (PARENB | CMSPAR | CSTOPB | CRTSCTS), 0u);
    // CLOCAL makes the tty ignore the carrier line, and CREAD enables the receiver. Without CREAD
    // nothing would come in on a real UART.
    EXPECT_EQ(s.c_cflag & (CLOCAL | CREAD), static_cast<std::uint32_t>(CLOCAL | CREAD));
    EXPECT_EQ(s.c_iflag & (IXON | IXOFF | ICRNL | INLCR | IGNCR | ISTRIP | BRKINT), 0u);
    EXPECT_EQ(s.c_oflag & OPOST, 0u);
    EXPECT_EQ(s.c_lflag & (ECHO | ICANON | ISIG | IEXTEN), 0u);
    // VMIN 1 with VTIME 0 lets a blocking read return as soon as one byte is there, with no timer
    // in the driver.
    EXPECT_EQ(s.c_cc[VMIN], 1);
    EXPECT_EQ(s.c_cc[VTIME], 0);
}

INSTANTIATE_TEST_SUITE_P(Rates, SettingsOnTheTty,
                         ::testing::Values(9600u, 115200u, 250000u, 1000000u, 3000000u, 12345u),
                         [](const ::testing::TestParamInfo<DWORD>& info) {
                             return std::to_string(info.param);
                         });

// The double records the modem calls made through it, so an empty list after Open and again after
// Close means the port itself asked for no change of DTR or RTS.
TEST_F(PortOnPty, OpenNeverTouchesTheModemLines) {
    openPort();
    EXPECT_TRUE(sys.modemCalls().empty());
    port.Close();
    EXPECT_TRUE(sys.modemCalls().empty());
}

TEST_F(PortOnPty, ReopeningAtAnotherRateAppliesIt) {
    openPort(9600);
    EXPECT_EQ(ttySettings(pty).c_ospeed, 9600u);
    port.Close();
    // The second rate differs from the first, so settings left over from the earlier opening would
    // show as 9600.
    openPort(250000);
    EXPECT_EQ(ttySettings(pty).c_ospeed, 250000u);
}

// One combination of parity, stop bits and flow control. The rate of 57600 and the 7 data bits are
// fixed in the test, and name becomes part of the test's name.
struct TtyRow {
    const char* name;
    Parity parity;
    StopBits stopBits;
    FlowControl flow;
};

class RowOnTheTty : public PortOnPty, public ::testing::WithParamInterface<TtyRow> {};

// The port applies exactly what prepareOpenSettings makes of the reported
// settings; the pty keeps all of it except the character size and the
// parity enable, which it forces to CS8 without parity.
TEST_P(RowOnTheTty, IsAppliedAndKeptByThePtyExceptSizeAndParityEnable) {
    const TtyRow& row = GetParam();
    port.Open(kPort, 57600, row.parity, 7, row.stopBits, row.flow, FALSE);
    // Both are empty until the double has seen the settings read and written, so this has to stop
    // the test before they are dereferenced below.
    ASSERT_TRUE(sys.reported() && sys.applied());
    // A copy of what the tty reported before the port changed it. prepareOpenSettings edits its
    // argument in place, so starting from the same settings as the port did makes the two results
    // comparable field by field.
    LineSettings expected = *sys.reported();
    ASSERT_EQ(prepareOpenSettings(expected, 57600, row.parity, 7, row.stopBits, row.flow), 0);
    const LineSettings applied = *sys.applied();
    EXPECT_EQ(applied.c_cflag, expected.c_cflag);
    EXPECT_EQ(applied.c_iflag, expected.c_iflag);
    EXPECT_EQ(applied.c_oflag, expected.c_oflag);
    EXPECT_EQ(applied.c_lflag, expected.c_lflag);
    // The control characters are compared as strings with an explicit length, because the array
    // may contain zero bytes that would end a C string early.
    EXPECT_EQ(std::string(reinterpret_cast<const char*>(applied.c_cc), sizeof applied.c_cc),
              std::string(reinterpret_cast<const char*>(expected.c_cc), sizeof expected.c_cc));

    const LineSettings tty = ttySettings(pty);
    // With 7 data bits and even parity the port applies CS7 and PARENB, but the pty reports CS8
    // and no PARENB. Masking these bits out leaves the rest to compare exactly. PARODD and CMSPAR
    // are not in the mask, so the mark and space rows still check that they survive.
    constexpr std::uint32_t kForced = CSIZE | PARENB;
    EXPECT_EQ(tty.c_cflag & ~kForced, applied.c_cflag & ~kForced);
    EXPECT_EQ(tty.c_cflag & kForced, static_cast<std::uint32_t>(CS8));
    EXPECT_EQ(tty.c_iflag, applied.c_iflag);
    EXPECT_EQ(tty.c_lflag, applied.c_lflag);
    EXPECT_EQ(tty.c_cc[VSTART], applied.c_cc[VSTART]);
    EXPECT_EQ(tty.c_cc[VSTOP], applied.c_cc[VSTOP]);
    EXPECT_EQ(tty.c_ospeed, 57600u);
}

INSTANTIATE_TEST_SUITE_P(
    Table, RowOnTheTty,
    ::testing::Values(TtyRow{"Even", Parity::Even, StopBits::One, FlowControl::None},
                      TtyRow{"Odd", Parity::Odd, StopBits::One, FlowControl::None},
                      TtyRow{"MarkKeepsCmsparAndParodd", Parity::Mark, StopBits::One, FlowControl::None},
                      TtyRow{"SpaceKeepsCmspar", Parity::Space, StopBits::One, FlowControl::None},
                      TtyRow{"OnePointFiveStopBits", Parity::None, StopBits::OnePointFive, FlowControl::None},
                      TtyRow{"TwoStopBits", Parity::None, StopBits::Two, FlowControl::None},
                      TtyRow{"CtsRts", Parity::None, StopBits::One, FlowControl::CtsRts},
                      TtyRow{"CtsDtr", Parity::None, StopBits::One, FlowControl::CtsDtr},
                      TtyRow{"DsrRts", Parity::None, StopBits::One, FlowControl::DsrRts},
                      TtyRow{"DsrDtr", Parity::None, StopBits::One, FlowControl::DsrDtr},
                      TtyRow{"XonXoff", Parity::None, StopBits::One, FlowControl::XonXoff},
                      TtyRow{"OutOfRangeValues", static_cast<Parity>(9), static_cast<StopBits>(9),
                             static_cast<FlowControl>(9)}),
    RowName());

// The parameter is an int and not a BYTE so that a failing case prints as a number. The test casts
// it to BYTE, which holds all the listed values.
class RefusedDataBits : public PortOnPty, public ::testing::WithParamInterface<int> {};

TEST_P(RefusedDataBits, RaiseInvalidArgumentBeforeApplyingAndLeaveThePortClosed) {
    const Raised r = raisedBy([&] {
        port.Open(kPort, 9600, Parity::None, static_cast<BYTE>(GetParam()), StopBits::One, FlowControl::None,
                  FALSE);
    });
    EXPECT_EQ(r.code, static_cast<DWORD>(EINVAL));
    EXPECT_EQ(r.text, "Invalid argument");
    EXPECT_FALSE(port.IsOpen());
    // The size is refused after the device has been opened but before its settings are written, so
    // the two checks go together: nothing applied, and no descriptor left open.
    EXPECT_FALSE(sys.applied()) << "nothing may reach the device";
    EXPECT_TRUE(sys.openFds().empty()) << "the device must be closed again";
}

// 4 and 9 are the direct neighbours of the 5 to 8 data bits that termios can express, and 255 is
// the largest value a BYTE can carry.
INSTANTIATE_TEST_SUITE_P(Sizes, RefusedDataBits, ::testing::Values(0, 4, 9, 16, 255));

// ---------------------------------------------------------------------------
// Modem lines. A pty has none: on the kernel each call fails with its text;
// the recording double shows which call each operation makes.

struct LineRow {
    const char* name;
    // A pointer to the member function under test, so one test body serves all four operations.
    // raise and bits say which modem ioctl that operation must lead to.
    void (CSerialPort::*call)();
    bool raise;
    int bits;
};

// Shared by the two suites below, so the same four operations are checked against the kernel's
// refusal and against the double's record.
const auto kLineRows =
    ::testing::Values(LineRow{"SetDTRRaisesDtr", &CSerialPort::SetDTR, true, TIOCM_DTR},
                      LineRow{"ClearDTRLowersDtr", &CSerialPort::ClearDTR, false, TIOCM_DTR},
                      LineRow{"SetRTSRaisesRts", &CSerialPort::SetRTS, true, TIOCM_RTS},
                      LineRow{"ClearRTSLowersRts", &CSerialPort::ClearRTS, false, TIOCM_RTS});

class LineCallOnPty : public ::testing::TestWithParam<LineRow> {
protected:
    void SetUp() override { links.link(3, pty.slavePath()); }

    PortLinks links;
    PtyPair pty;
    // Built without a SerialSys argument, unlike the port of PortOnPty, so these calls are not
    // answered by the double.
    CSerialPort port;
};

TEST_P(LineCallOnPty, RaisesTheSystemsTextAndLeavesThePortOpen) {
    port.Open(3, 9600);
    // The outer parentheses are required: a function call binds tighter than .*, so without them
    // the compiler would try to call the member pointer itself.
    const Raised r = raisedBy([&] { (port.*GetParam().call)(); });
    EXPECT_TRUE(r.raised);
    EXPECT_EQ(r.code, static_cast<DWORD>(ENOTTY));
    EXPECT_EQ(r.text, "Inappropriate ioctl for device");
    EXPECT_TRUE(port.IsOpen());
}

INSTANTIATE_TEST_SUITE_P(Lines, LineCallOnPty, kLineRows, RowName());

class LineCall : public PortOnPty, public ::testing::WithParamInterface<LineRow> {};

TEST_P(LineCall, MakesExactlyOneModemIoctlOnThePortsDevice) {
    openPort();
    // Exactly one descriptor may be open, since the expected call below is built from the first
    // element of this set.
    const std::set<int> fds = sys.openFds();
    ASSERT_EQ(fds.size(), 1u);
    (port.*GetParam().call)();
    const auto calls = sys.modemCalls();
    ASSERT_EQ(calls.size(), 1u);
    // The record must match in descriptor, direction and bits. For SetDTR that is the port's
    // descriptor, true and TIOCM_DTR alone, so an operation that also moved RTS would fail.
    EXPECT_EQ(calls[0], (RecordingSerialSys::ModemCall{*fds.begin(), GetParam().raise, GetParam().bits}));
}

INSTANTIATE_TEST_SUITE_P(Lines, LineCall, kLineRows, RowName());

// ---------------------------------------------------------------------------
// Failures.

struct SettingsFailureRow {
    const char* name;
    // Selects the step of Open that fails: true for reading the current settings, false for
    // writing the new ones. error is the errno value injected there, and text is what the port
    // must raise for it.
    bool atRead;
    int error;
    const char* text;
};

class SettingsFailure : public PortOnPty, public ::testing::WithParamInterface<SettingsFailureRow> {};

TEST_P(SettingsFailure, ClosesTheDeviceAgainBeforeRaising) {
    const SettingsFailureRow& row = GetParam();
    if (row.atRead)
        sys.failGetLineSettings(row.error);
    else
        sys.failSetLineSettings(row.error);
    const Raised r = raisedBy([&] { openPort(); });
    EXPECT_EQ(r.code, static_cast<DWORD>(row.error));
    EXPECT_EQ(r.text, row.text);
    EXPECT_FALSE(port.IsOpen());
    EXPECT_TRUE(sys.openFds().empty());
    // Neither locked nor exclusive any more: another port gets it at once.
    CSerialPort other;
    // This port does not use the double, so the injected failure cannot reach it, and it succeeds
    // only if the kernel sees the device as free.
    other.Open(kPort, 9600);
    EXPECT_TRUE(other.IsOpen());
}

INSTANTIATE_TEST_SUITE_P(
    Steps, SettingsFailure,
    ::testing::Values(SettingsFailureRow{"ReadingSettings", true, EIO, "Input/output error"},
                      SettingsFailureRow{"ApplyingSettings", false, EINVAL, "Invalid argument"}),
    RowName());

TEST_F(PortOnPty, ADeviceThatIsNoTerminalIsRefusedAndLeftClosed) {
    // /dev/null can be opened like any file, so the refusal comes only once the port treats it as
    // a terminal. By then a descriptor exists, which is why openFds() is checked as well.
    links.link(4, "/dev/null");
    const Raised r = raisedBy([&] { port.Open(4, 9600); });
    EXPECT_EQ(r.code, static_cast<DWORD>(ENOTTY));
    EXPECT_EQ(r.text, "Inappropriate ioctl for device");
    EXPECT_FALSE(port.IsOpen());
    EXPECT_TRUE(sys.openFds().empty());
}

struct ClosedCallRow {
    const char* name;
    // A plain function pointer is enough, since the lambdas in the table capture nothing and
    // convert to it.
    void (*call)(CSerialPort&);
};

class CallOnAClosedPort : public PortOnPty, public ::testing::WithParamInterface<ClosedCallRow> {};

TEST_P(CallOnAClosedPort, RaisesBadDescriptorWithoutTouchingOne) {
    // The port is opened and closed first so that it once had a valid descriptor. A port that kept
    // the old number would go on using it, which one that had never been opened could not show.
    openPort();
    port.Close();
    const Raised r = raisedBy([&] { GetParam().call(port); });
    EXPECT_EQ(r.code, static_cast<DWORD>(EBADF));
    EXPECT_EQ(r.text, "Bad file descriptor");
    // EBADF alone does not prove the point, because the kernel returns the same code for a closed
    // descriptor. The double's count shows that no such call was made.
    EXPECT_EQ(sys.strayUses(), 0);
}

INSTANTIATE_TEST_SUITE_P(Calls, CallOnAClosedPort,
                         ::testing::Values(ClosedCallRow{"Read",
                                                         [](CSerialPort& p) {
                                                             char b[4];
                                                             p.Read(b, sizeof b);
                                                         }},
                                           ClosedCallRow{"Write", [](CSerialPort& p) { p.Write("x", 1); }},
                                           ClosedCallRow{"PurgeReceive",
                                                         [](CSerialPort& p) { p.PurgeReceive(); }},
                                           ClosedCallRow{"SetDTR", [](CSerialPort& p) { p.SetDTR(); }},
                                           ClosedCallRow{"ClearRTS", [](CSerialPort& p) { p.ClearRTS(); }}),
                         RowName());

TEST_F(PortOnPty, AWriteThatCannotProgressTimesOutAndLeavesThePortUsable) {
    openPort();
    // Shortened to keep the test quick. The limit has to be set before the Write that is meant to
    // run into it.
    port.SetWriteStallTimeout(200ms);
    // The peer reads nothing, so the pty's buffer fills and stays full.
    const std::string big(1 << 20, 'w');
    const Raised r = raisedBy([&] { port.Write(big.data(), static_cast<DWORD>(big.size())); });
    EXPECT_EQ(r.code, static_cast<DWORD>(ETIMEDOUT));
    EXPECT_EQ(r.text, "Connection timed out");
    EXPECT_TRUE(port.IsOpen());
    // Input is checked while the output side is still full, because the two directions must not
    // block each other.
    ASSERT_TRUE(pty.write("still"));
    EXPECT_EQ(readFromPort(port, 5), "still");
}

TEST_F(PortOnPty, APeerThatHangsUpGivesTheQueuedBytesThenTheSystemsError) {
    openPort();
    ASSERT_TRUE(pty.write("tail"));
    // The four bytes have to be in the port's own queue before the master closes, so that the
    // hang-up cannot take them away.
    ASSERT_TRUE(port.WaitForReceived(4, 5s));
    pty.closeMaster();

    EXPECT_EQ(readFromPort(port, 4), "tail");
    Raised r;
    const auto deadline = Clock::now() + 5s;
    // A Read made before the hang-up has been noticed may simply return 0, so it is repeated until
    // it raises. If nothing is raised within 5 s, r keeps its initial state and the checks below
    // fail instead of hanging.
    while (!r.raised && Clock::now() < deadline)
        r = raisedBy([&] {
            char b[16];
            port.Read(b, sizeof b);
        });
    EXPECT_EQ(r.code, static_cast<DWORD>(EIO));
    EXPECT_EQ(r.text, "Input/output error");
    EXPECT_TRUE(port.IsOpen());

    // The error stays: the reader has stopped polling the device instead of
    // spinning on its hang-up. A spinning reader would poll thousands of
    // times in this pause.
    const long pollsBefore = sys.polls();
    std::this_thread::sleep_for(200ms);
    // The bound is 2 and not 0, which leaves room for a poll or two that was already under way
    // when the count was taken.
    EXPECT_LE(sys.polls() - pollsBefore, 2);
    EXPECT_EQ(raisedBy([&] {
                  char b[16];
                  port.Read(b, sizeof b);
              }).code,
              static_cast<DWORD>(EIO));

    // Write must report the hang-up too, and neither failure closes the port: that is left to the
    // explicit Close below.
    const Raised w = raisedBy([&] { port.Write("x", 1); });
    EXPECT_EQ(w.code, static_cast<DWORD>(EIO));
    EXPECT_EQ(w.text, "Input/output error");
    port.Close();
    EXPECT_FALSE(port.IsOpen());
}

} // namespace
