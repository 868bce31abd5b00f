// CSerialPort's openings and writers over real ptys: a transfer of an ended
// opening, one Write at a time on the line, devices held open elsewhere,
// rates the driver does not make, bytes from before an opening, and a
// reader thread held up by a busy machine.
#include <gtest/gtest.h>
#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <atomic>
#include <cerrno>
#include <cstdint>
#include <string>
#include <thread>

#include "TableTest.h"
#include "test_serial_support.h"

extern char** environ;

namespace {

using namespace std::chrono_literals;

using PortOpenings = PortOnPty;

char readOne(CSerialPort& port, CSerialPort::Generation generation) {
    char b = 0;
    port.Read(&b, 1, generation);
    return b;
}

TEST_F(PortOpenings, ATransferOfAnEndedOpeningRaisesBadDescriptorAndTouchesNothing) {
    openPort();
    const CSerialPort::Generation first = port.OpenGeneration();
    ASSERT_NE(first, 0u);
    port.Close();
    EXPECT_EQ(port.OpenGeneration(), 0u);
    openPort();
    const CSerialPort::Generation second = port.OpenGeneration();
    EXPECT_NE(second, first);
    ASSERT_TRUE(pty.write("new"));
    ASSERT_TRUE(port.WaitForReceived(3, 5s));

    const long transfersBefore = sys.transfersOnThisThread();
    EXPECT_EQ(raisedBy([&] { readOne(port, first); }).code, static_cast<DWORD>(EBADF));
    EXPECT_EQ(raisedBy([&] { port.Write("old", 3, first); }).code, static_cast<DWORD>(EBADF));
    EXPECT_EQ(sys.transfersOnThisThread(), transfersBefore) << "nothing may reach the device";
    // The current opening's bytes are all still there for its own readers.
    char buf[8];
    EXPECT_EQ(port.Read(buf, sizeof buf, second), 3u);
    EXPECT_EQ(std::string(buf, 3), "new");
    EXPECT_EQ(port.Write("cur", 3, second), 3u);
    EXPECT_EQ(pty.readExactly(3), "cur");
}

TEST_F(PortOpenings, APurgeEndsTheReadsOfTheGenerationBeforeItButNotItsWrites) {
    openPort();
    const CSerialPort::Generation before = port.OpenGeneration();
    ASSERT_TRUE(pty.write("old"));
    ASSERT_TRUE(port.WaitForReceived(3, 5s));
    port.PurgeReceive();
    ASSERT_TRUE(pty.write("new"));
    ASSERT_TRUE(port.WaitForReceived(3, 5s));
    EXPECT_EQ(raisedBy([&] { readOne(port, before); }).code, static_cast<DWORD>(EBADF));
    EXPECT_EQ(port.Write("ok", 2, before), 2u) << "the opening goes on";
    EXPECT_EQ(pty.readExactly(2), "ok");
    EXPECT_EQ(readFromPort(port, 3), "new");
}

// The thread reads as the capture worker reads a packet: every read names
// the opening the packet began in. Closing and opening again at once (the
// operator's Setting) must end its reads, never hand it the new bytes.
TEST_F(PortOpenings, ReadsOfAnOpeningEndWithItsCloseEvenWhenThePortReopensAtOnce) {
    for (int round = 0; round < 50; ++round) {
        SCOPED_TRACE("round " + std::to_string(round));
        openPort();
        const CSerialPort::Generation opening = port.OpenGeneration();
        std::atomic<int> reads{0};
        Raised raised;
        std::string got;
        std::thread reader([&] {
            raised = raisedBy([&] {
                char buf[16];
                for (;;) {
                    got.append(buf, port.Read(buf, sizeof buf, opening));
                    ++reads;
                }
            });
        });
        while (reads < 1 + round % 3)
            std::this_thread::yield();
        port.Close();
        openPort();
        ASSERT_TRUE(pty.write("after"));
        reader.join();
        EXPECT_EQ(raised.code, static_cast<DWORD>(EBADF));
        EXPECT_EQ(got, "");
        EXPECT_EQ(readFromPort(port, 5), "after");
        port.Close();
    }
}

TEST_F(PortOpenings, BytesThatReachedTheDeviceBeforeAnOpeningAreNotReadByIt) {
    openPort();
    port.Close();
    // The pty keeps its input while no slave is open.
    ASSERT_TRUE(pty.write("stale"));
    openPort();
    ASSERT_TRUE(pty.write("fresh"));
    EXPECT_EQ(readFromPort(port, 5), "fresh");
}

// Bytes that a thread can tell apart by their value.
std::string run(char c, size_t count) {
    return std::string(count, c);
}

// Two threads write 64 KiB each while the peer reads slowly, so every Write
// waits for room many times: the line must carry one run, then the other.
TEST_F(PortOpenings, TwoWritersNeverInterleaveOnTheLine) {
    constexpr size_t kRun = 64 << 10;
    for (int round = 0; round < 5; ++round) {
        SCOPED_TRACE("round " + std::to_string(round));
        openPort();
        std::thread a([&] { port.Write(run('a', kRun).data(), kRun); });
        std::thread b([&] { port.Write(run('b', kRun).data(), kRun); });
        std::string line;
        while (line.size() < 2 * kRun) {
            const std::string chunk = pty.readExactly(std::min<size_t>(997, 2 * kRun - line.size()));
            ASSERT_FALSE(chunk.empty()) << "the writers stopped";
            line += chunk;
            std::this_thread::sleep_for(100us); // the peer's pace, not synchronisation
        }
        a.join();
        b.join();
        const bool aFirst = line.front() == 'a';
        EXPECT_TRUE(line == (aFirst ? run('a', kRun) + run('b', kRun) : run('b', kRun) + run('a', kRun)))
            << "the runs interleave; first switch at byte " << line.find(aFirst ? 'b' : 'a');
        port.Close();
    }
}

TEST_F(PortOpenings, CloseCutsShortAWriteWaitingForAnotherWritersTurn) {
    openPort();
    Raised first, second;
    // The peer reads nothing: the first Write waits for room, the second
    // for its turn.
    std::thread a([&] {
        const std::string big(1 << 20, 'w');
        first = raisedBy([&] { port.Write(big.data(), static_cast<DWORD>(big.size())); });
    });
    while (sys.blockedWrites() == 0)
        std::this_thread::yield();
    std::thread b([&] { second = raisedBy([&] { port.Write("x", 1); }); });
    port.Close();
    a.join();
    b.join();
    EXPECT_EQ(first.code, static_cast<DWORD>(EBADF));
    EXPECT_EQ(second.code, static_cast<DWORD>(EBADF));
}

// ---------------------------------------------------------------------------
// A device that someone else opened first.

TEST_F(PortOpenings, ADeviceThatThisProcessAlreadyHoldsIsRefusedAsBusy) {
    const int other = ::open(pty.slavePath().c_str(), O_RDWR | O_NOCTTY | O_CLOEXEC);
    ASSERT_GE(other, 0);
    const Raised r = raisedBy([&] { openPort(); });
    EXPECT_EQ(r.code, static_cast<DWORD>(EBUSY));
    // The system's text, then who holds the device: this program.
    const std::string start = "Device or resource busy\n\nCOM7 is the link " + links.linkPath(kPort) +
                              " to " + pty.slavePath() + ".\nHeld open by this program, pid " +
                              std::to_string(::getpid()) + ": ";
    EXPECT_EQ(r.text.substr(0, start.size()), start);
    EXPECT_FALSE(port.IsOpen());
    EXPECT_TRUE(sys.openFds().empty());
    ::close(other);
    openPort();
    EXPECT_TRUE(port.IsOpen());
}

TEST_F(PortOpenings, ADeviceThatAnotherProgramOpenedFirstIsRefusedAsBusy) {
    // A program that opened the device without any lock: sleep, with the
    // device as its descriptor 3. posix_spawn returns once it runs.
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_addopen(&actions, 3, pty.slavePath().c_str(), O_RDWR | O_NOCTTY, 0);
    char sleepName[] = "sleep";
    char forever[] = "600";
    char* argv[] = {sleepName, forever, nullptr};
    pid_t child = -1;
    ASSERT_EQ(::posix_spawnp(&child, "sleep", &actions, nullptr, argv, environ), 0);
    posix_spawn_file_actions_destroy(&actions);

    const Raised r = raisedBy([&] { openPort(); });
    ::kill(child, SIGKILL);
    ::waitpid(child, nullptr, 0);
    EXPECT_EQ(r.code, static_cast<DWORD>(EBUSY));
    EXPECT_EQ(r.text, "Device or resource busy\n\nCOM7 is the link " + links.linkPath(kPort) + " to " +
                          pty.slavePath() + ".\nHeld open by pid " + std::to_string(child) + ": sleep 600");
    EXPECT_FALSE(port.IsOpen());
    // Gone with the program: the device is free.
    openPort();
    EXPECT_TRUE(port.IsOpen());
}

// ---------------------------------------------------------------------------
// The rate the driver reports after Open.

struct RateRow {
    const char* name;
    DWORD asked;
    std::uint32_t reported;
    bool accepted;
};

class ReportedRate : public PortOnPty, public ::testing::WithParamInterface<RateRow> {};

TEST_P(ReportedRate, IsAcceptedWithinTwoPercentAndOtherwiseRefusedWithThePortClosed) {
    const RateRow& row = GetParam();
    sys.reportRate(row.reported);
    const Raised r = raisedBy([&] { openPort(row.asked); });
    if (row.accepted) {
        EXPECT_FALSE(r.raised);
        EXPECT_TRUE(port.IsOpen());
        EXPECT_EQ(port.OpenRate(), row.reported);
        return;
    }
    EXPECT_EQ(r.code, static_cast<DWORD>(EINVAL));
    EXPECT_EQ(r.text, "Invalid argument");
    EXPECT_FALSE(port.IsOpen());
    EXPECT_TRUE(sys.openFds().empty());
    // Free again: a port that reads the rate back unchanged opens it.
    CSerialPort other;
    other.Open(kPort, row.asked);
    EXPECT_TRUE(other.IsOpen());
}

INSTANTIATE_TEST_SUITE_P(Drivers, ReportedRate,
                         ::testing::Values(RateRow{"Exact", 115200, 115200, true},
                                           RateRow{"DivisorWithinOnePointSixPercent", 115200, 117000, true},
                                           RateRow{"TwoPercentBelow", 250000, 245000, true},
                                           RateRow{"JustOverTwoPercent", 250000, 244999, false},
                                           RateRow{"ClampedToTheMaximum", 4000000, 1500000, false},
                                           RateRow{"ReplacedByTheDefault", 12345, 9600, false},
                                           RateRow{"ReportedAsZero", 300, 0, false}),
                         RowName());

// A rate of 0 would hang a UART's line up: Open refuses it as a rate no
// driver makes, before any setting reaches the device.
TEST_F(PortOpenings, RateZeroIsRefusedBeforeTheDeviceIsSet) {
    const Raised r = raisedBy([&] { openPort(0); });
    EXPECT_TRUE(r.raised);
    EXPECT_EQ(r.code, static_cast<DWORD>(EINVAL));
    EXPECT_EQ(r.text, "Invalid argument");
    EXPECT_FALSE(port.IsOpen());
    EXPECT_FALSE(sys.applied().has_value()) << "settings reached the device";
    EXPECT_TRUE(sys.openFds().empty());
}

// ---------------------------------------------------------------------------
// A busy machine.

// The reader thread has been woken by the bytes but not run since: a Read
// that waits out its time-out must still find them, not report a quiet line
// (which ends a packet's header or trailer as a framing error).
TEST_F(PortOpenings, AReadStillFindsBytesThatTheHeldUpReaderThreadHasNotQueued) {
    openPort();
    sys.holdReader();
    ASSERT_TRUE(pty.write("late"));
    ASSERT_TRUE(sys.waitForHeldReader(5s)) << "the bytes never woke the reader";
    char buf[16];
    const DWORD n = port.Read(buf, sizeof buf);
    sys.releaseReader();
    EXPECT_EQ(std::string(buf, n), "late");
}

} // namespace
