// CSerialPort with more than one thread at work: its reader thread against a
// peer writing flat out, purges racing the reader, Close against transfers
// in progress, and a stress run of transfers against Close and Open.
#include <gtest/gtest.h>

#include <atomic>
#include <cerrno>
#include <chrono>
#include <cstdio>
#include <string>
#include <thread>

#include "test_serial_support.h"

namespace {

using namespace std::chrono_literals;
using Clock = std::chrono::steady_clock;

double seconds(Clock::duration d) {
    return std::chrono::duration<double>(d).count();
}

double mebibytes(size_t bytes) {
    return static_cast<double>(bytes) / (1 << 20);
}

// Bytes that no shift, drop or repeat leaves equal to themselves.
std::string scrambled(size_t count) {
    std::string bytes(count, '\0');
    std::uint32_t x = 0x12345678;
    for (auto& b : bytes) {
        x = x * 1664525u + 1013904223u;
        b = static_cast<char>(x >> 24);
    }
    return bytes;
}

// Waits, bounded, for a condition that another thread makes true.
template <typename Condition> bool eventually(Condition condition, Clock::duration timeout = 5s) {
    const auto deadline = Clock::now() + timeout;
    while (!condition()) {
        if (Clock::now() >= deadline)
            return false;
        std::this_thread::sleep_for(1ms);
    }
    return true;
}

using PortThreads = PortOnPty;

TEST_F(PortThreads, APeerWritingFlatOutWhileNobodyReadsForASecondLosesNothing) {
    openPort(3000000);
    const std::string sent = scrambled(8 << 20);
    std::atomic<bool> written{false};
    Clock::duration writerTook{};
    std::thread writer([&] {
        const auto start = Clock::now();
        written = pty.write(sent.data(), sent.size(), 60s);
        writerTook = Clock::now() - start;
    });
    // Nobody reads for a second: only the port's own queue can take the
    // bytes; the pty alone holds about 20 KB.
    std::this_thread::sleep_for(1s);
    ASSERT_TRUE(port.WaitForReceived(static_cast<DWORD>(sent.size()), 60s));
    writer.join();
    EXPECT_TRUE(written);

    // Drained the way the receive display reads: 1024 bytes at a time.
    std::string received;
    received.reserve(sent.size());
    char chunk[1024];
    const auto start = Clock::now();
    while (received.size() < sent.size()) {
        const DWORD n = port.Read(chunk, sizeof chunk);
        ASSERT_GT(n, 0u) << "queued bytes must come at once";
        received.append(chunk, n);
    }
    const auto drainTook = Clock::now() - start;
    EXPECT_TRUE(received == sent) << "bytes lost, repeated or reordered";
    std::printf("flat-out peer: %.1f MiB taken in %.3f s (%.0f MiB/s) with nobody reading; "
                "drained in 1024-byte reads at %.0f MiB/s\n",
                mebibytes(sent.size()), seconds(writerTook), mebibytes(sent.size()) / seconds(writerTook),
                mebibytes(sent.size()) / seconds(drainTook));
}

TEST_F(PortThreads, AFullQueuePausesTheReaderAndStillLosesNothing) {
    openPort();
    const size_t total = CSerialPort::kReceiveQueueSize + (1 << 20);
    const std::string sent = scrambled(total);
    std::atomic<bool> written{false};
    std::thread writer([&] { written = pty.write(sent.data(), sent.size(), 120s); });
    ASSERT_TRUE(port.WaitForReceived(static_cast<DWORD>(CSerialPort::kReceiveQueueSize), 60s));
    // The queue is full and the rest waits in the kernel and in the writer.
    const std::string received = readFromPort(port, total, 60s);
    writer.join();
    EXPECT_TRUE(written);
    ASSERT_EQ(received.size(), total);
    EXPECT_TRUE(received == sent) << "bytes lost, repeated or reordered";
}

TEST_F(PortThreads, PurgeReceiveAlsoDropsWhatTheKernelHeldBehindAFullQueue) {
    openPort();
    ASSERT_TRUE(pty.write(std::string(CSerialPort::kReceiveQueueSize, 'q'), 60s));
    ASSERT_TRUE(port.WaitForReceived(static_cast<DWORD>(CSerialPort::kReceiveQueueSize), 60s));
    // The queue is full, so these stay in the kernel.
    ASSERT_TRUE(pty.write(std::string(4096, 'k')));
    port.PurgeReceive();
    ASSERT_TRUE(pty.write("new"));
    EXPECT_EQ(readFromPort(port, 3), "new");
    char rest[16];
    EXPECT_EQ(port.Read(rest, sizeof rest), 0u);
}

TEST_F(PortThreads, NoByteFromBeforeAPurgeComesOutAfterIt) {
    openPort();
    for (int round = 0; round < 200; ++round) {
        // Whatever of the old bytes the reader has in hand when the purge
        // comes must go with the purge.
        ASSERT_TRUE(pty.write(std::string(512, 'A')));
        port.PurgeReceive();
        ASSERT_TRUE(pty.write("BBBBBBBB"));
        const std::string got = readFromPort(port, 8);
        ASSERT_EQ(got, "BBBBBBBB") << "round " << round;
    }
    EXPECT_GT(sys.flushes(), 0);
}

TEST_F(PortThreads, CloseCutsShortAWriteThatWaitsForRoom) {
    openPort();
    // A Close that waited for the Write would wait out its stall time-out
    // (the test's time bound fails it first).
    port.SetWriteStallTimeout(std::chrono::hours(1));
    // The peer reads nothing, so the Write waits for room until Close cuts
    // it short.
    Raised raised;
    std::thread writer([&] {
        const std::string big(1 << 20, 'w');
        raised = raisedBy([&] { port.Write(big.data(), static_cast<DWORD>(big.size())); });
    });
    ASSERT_TRUE(eventually([&] { return sys.blockedWrites() > 0; }));
    const auto start = Clock::now();
    port.Close();
    const auto closeTook = Clock::now() - start;
    writer.join();
    EXPECT_FALSE(port.IsOpen());
    EXPECT_EQ(raised.code, static_cast<DWORD>(EBADF));
    EXPECT_EQ(raised.text, "Bad file descriptor");
    std::printf("Close with a Write waiting for room took %.1f ms\n", seconds(closeTook) * 1000);
}

// glibc's rwlock lets new shared holders in while an exclusive one waits;
// two threads whose transfers overlap could then keep Close out for ever.
TEST_F(PortThreads, CloseIsNotStarvedByThreadsTransferringInTightLoops) {
    openPort();
    std::atomic<bool> stop{false};
    std::atomic<long> calls{0};
    auto busy = [&] {
        while (!stop) {
            try {
                port.PurgeReceive();
                ++calls;
            } catch (const CSerialException&) {
            }
        }
    };
    std::thread first(busy);
    std::thread second(busy);
    ASSERT_TRUE(eventually([&] { return calls > 1000; }));
    const auto start = Clock::now();
    port.Close();
    const auto closeTook = Clock::now() - start;
    stop = true;
    first.join();
    second.join();
    // Starved, Close would never return, and the test's time bound fails it.
    EXPECT_FALSE(port.IsOpen());
    std::printf("Close against two tight loops of transfers took %.2f ms\n", seconds(closeTook) * 1000);
}

// One thread transfers as the capture worker does while another closes and
// reopens the port as the dialog does. Every descriptor number is fresh
// (distinct descriptors in the double), so a transfer on a stale descriptor
// shows as a stray use rather than landing on the new device.
TEST(PortStress, TransfersNeverTouchAClosedOrReusedDescriptorWhileThePortReopens) {
    constexpr int kPort = 9;
    constexpr int kReopens = 300;
    PortLinks links;
    PtyPair pty;
    links.link(kPort, pty.slavePath());
    RecordingSerialSys sys(/*distinctFds=*/true);
    CSerialPort port(sys);
    port.Open(kPort, 115200);

    std::atomic<bool> stop{false};
    std::atomic<long> rounds{0};
    std::atomic<long> transfers{0};
    std::atomic<long> refused{0};
    std::atomic<long> unexpected{0};
    std::atomic<DWORD> unexpectedCode{0};

    // The peer echoes what it gets, so reads find bytes to return.
    std::thread peer([&] {
        char buf[4096];
        while (!stop) {
            pollfd pfd{pty.master(), POLLIN, 0};
            if (::poll(&pfd, 1, 10) <= 0)
                continue;
            const ssize_t n = ::read(pty.master(), buf, sizeof buf);
            // EIO: between Close and Open no slave is open, and the master
            // reports a hang-up, which has no end event to wait for.
            if (n < 0 && errno == EIO)
                std::this_thread::sleep_for(1ms);
            if (n > 0) [[maybe_unused]]
                ssize_t w = ::write(pty.master(), buf, static_cast<size_t>(n));
        }
    });
    std::thread worker([&] {
        char buf[16];
        for (long i = 0; !stop; ++i) {
            if (!port.IsOpen())
                continue;
            ++rounds;
            try {
                port.Write("0123456789abcdef", 16);
                port.Read(buf, sizeof buf);
                if (i % 8 == 0)
                    port.PurgeReceive();
                if (i % 16 == 0)
                    port.SetDTR();
                ++transfers;
            } catch (const CSerialException& e) {
                // Closed between IsOpen and the transfer: the one failure
                // allowed here.
                if (e.m_dwError == EBADF) {
                    ++refused;
                } else {
                    ++unexpected;
                    unexpectedCode = e.m_dwError;
                }
            }
        }
    });

    int opened = 0;
    for (int i = 0; i < kReopens; ++i) {
        // Let the worker start one to three rounds on this opening, so that
        // the Close lands at varying points of its transfers.
        const long seen = rounds;
        eventually([&] { return rounds >= seen + 1 + i % 3; }, 1s);
        port.Close();
        try {
            port.Open(kPort, i % 2 ? 115200 : 9600);
            ++opened;
        } catch (const CSerialException& e) {
            ADD_FAILURE() << "reopen " << i << " failed with " << e.m_dwError;
        }
    }
    stop = true;
    worker.join();
    peer.join();
    port.Close();

    EXPECT_EQ(opened, kReopens);
    EXPECT_EQ(sys.strayUses(), 0) << "a transfer used a descriptor the port had not open";
    EXPECT_EQ(unexpected, 0) << "last unexpected code " << unexpectedCode;
    EXPECT_GT(transfers, 0);
    EXPECT_TRUE(sys.openFds().empty());
    std::printf(
        "%d reopens; %ld transfer rounds done, %ld refused with EBADF; %ld read/write calls checked\n",
        kReopens, transfers.load(), refused.load(), sys.transfers());
}

} // namespace
