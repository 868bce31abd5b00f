// The Win32 port's receive queue and its reader thread, under Wine with each
// COM port linked to a host pseudo-terminal: a burst that nobody reads, and
// Close against a thread waiting in Read. The queue's logic is the same as
// on Linux, where ThreadSanitizer runs it (mingw-w64 has no ThreadSanitizer,
// so these run under Wine without it).
#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <cstdint>
#include <cstdio>
#include <string>
#include <thread>

#include "SerialPort.h"
#include "TableTest.h"
#include "WinePorts.h"

using namespace winetest;
using namespace std::chrono_literals;

namespace {

using Clock = std::chrono::steady_clock;

double secondsSince(Clock::time_point start) {
    return std::chrono::duration<double>(Clock::now() - start).count();
}

// Bytes that no shift, drop or repeat leaves equal to themselves.
std::string scrambled(size_t count) {
    std::string bytes(count, '\0');
    std::uint32_t x = 0x9E3779B9u;
    for (auto& b : bytes) {
        x = x * 1664525u + 1013904223u;
        b = static_cast<char>(x >> 24);
    }
    return bytes;
}

using WineQueue = WinePortTest;

// Three times what Open asks of the driver's input queue (SetupComm, 1 MiB),
// and far beyond what a pty holds: with nobody reading, only the port's own
// queue can take it all. WaitForReceived looks at that queue alone.
TEST_F(WineQueue, ABurstBeyondTheDriversQueueWhileNobodyReadsArrivesWholeAndInOrder) {
    openBoth();
    const std::string sent = scrambled(3u << 20);
    std::atomic<bool> written{false};
    std::thread writer([&] {
        try {
            written = m_peer.Write(sent.data(), static_cast<DWORD>(sent.size())) == sent.size();
        } catch (const CSerialException& e) {
            ADD_FAILURE() << "the peer's Write raised " << e.m_dwError;
        }
    });
    const auto start = Clock::now();
    const bool queued = m_port.WaitForReceived(static_cast<DWORD>(sent.size()), 120s);
    const double queuedAfter = secondsSince(start);
    writer.join();
    EXPECT_TRUE(written);
    ASSERT_TRUE(queued) << "the port's queue did not take the whole burst";

    // Drained as the receive display reads: 1024 bytes at a time.
    std::string received;
    received.reserve(sent.size());
    char chunk[1024];
    while (received.size() < sent.size()) {
        const DWORD n = m_port.Read(chunk, sizeof chunk);
        ASSERT_GT(n, 0u) << "queued bytes must come at once";
        received.append(chunk, n);
    }
    EXPECT_TRUE(received == sent) << firstDifference(sent, received);
    std::printf("%.1f MiB queued with nobody reading in %.2f s\n", sent.size() / 1048576.0, queuedAfter);
}

// A thread reads as the capture worker reads a packet, naming the opening
// it began in; the dialog thread closes and at once opens again (the
// operator's Setting). The waiting Read is cut short: the thread's reads
// end with ERROR_INVALID_HANDLE and never hand it the new opening's bytes.
TEST_F(WineQueue, CloseCutsShortAWaitingReadAndItsOpeningsReadsEndEvenWhenThePortReopensAtOnce) {
    openBoth();
    m_port.Close();
    for (int round = 0; round < 10; ++round) {
        SCOPED_TRACE("round " + std::to_string(round));
        m_port.Open(m_nPort, 115200);
        const CSerialPort::Generation opening = m_port.OpenGeneration();
        std::atomic<int> reads{0};
        std::atomic<DWORD> code{0};
        std::string got;
        std::thread reader([&] {
            char buf[16];
            try {
                for (;;) {
                    got.append(buf, m_port.Read(buf, sizeof buf, opening));
                    ++reads;
                }
            } catch (const CSerialException& e) {
                code = e.m_dwError;
            }
        });
        while (reads < 1 + round % 3)
            std::this_thread::yield();
        const auto start = Clock::now();
        m_port.Close();
        const double closeTook = secondsSince(start);
        m_port.Open(m_nPort, 115200);
        writeAll(m_peer, "after");
        reader.join();
        EXPECT_EQ(code.load(), static_cast<DWORD>(ERROR_INVALID_HANDLE));
        EXPECT_EQ(got, "");
        EXPECT_EQ(readAtLeast(m_port, 5), "after");
        m_port.Close();
        if (round == 0)
            std::printf("Close with a thread in Read took %.1f ms\n", closeTook * 1000);
    }
}

} // namespace
