// CSerialPort on the Win32 communications API, run under Wine with each COM
// port linked to a host pseudo-terminal.
#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstdio>
#include <functional>
#include <string>
#include <thread>
#include <vector>

#include "SerialPort.h"
#include "WinePorts.h"

using namespace winetest;

namespace {

std::string allByteValues() {
    std::string bytes(256, '\0');
    for (int i = 0; i < 256; ++i)
        bytes[static_cast<size_t>(i)] = static_cast<char>(i);
    return bytes;
}

DWORD codeOf(const std::function<void()>& action) {
    try {
        action();
    } catch (const CSerialException& e) {
        return e.m_dwError;
    }
    return 0;
}

std::string messageOf(const CSerialException& e) {
    char text[512];
    return e.GetErrorMessage(text, sizeof text) ? text : "";
}

} // namespace

TEST(SerialDeviceName, EveryNumberTakesTheSameForm) {
    EXPECT_EQ(serialDevicePath(1), "\\\\.\\COM1");
    EXPECT_EQ(serialDevicePath(12), "\\\\.\\COM12");
    EXPECT_EQ(serialDevicePath(255), "\\\\.\\COM255");
    EXPECT_EQ(serialDevicePath(0), "\\\\.\\COM0");
}

TEST(SerialPortClosed, NewPortIsClosedAndCloseDoesNothing) {
    CSerialPort port;
    EXPECT_FALSE(port.IsOpen());
    port.Close();
    port.Close();
    EXPECT_FALSE(port.IsOpen());
}

TEST(SerialPortClosed, TransfersOnAClosedPortRaiseInvalidHandle) {
    CSerialPort port;
    char buf[4] = {};
    EXPECT_EQ(codeOf([&] { port.Read(buf, sizeof buf); }), static_cast<DWORD>(ERROR_INVALID_HANDLE));
    EXPECT_EQ(codeOf([&] { port.Write("x", 1); }), static_cast<DWORD>(ERROR_INVALID_HANDLE));
    EXPECT_EQ(codeOf([&] { port.PurgeReceive(); }), static_cast<DWORD>(ERROR_INVALID_HANDLE));
    EXPECT_EQ(codeOf([&] { port.SetDTR(); }), static_cast<DWORD>(ERROR_INVALID_HANDLE));
    EXPECT_EQ(codeOf([&] { port.ClearRTS(); }), static_cast<DWORD>(ERROR_INVALID_HANDLE));
}

// Port 0 names \\.\COM0, which no system provides.
TEST(SerialPortOpen, MissingPortRaisesWithTheSystemsCodeAndText) {
    CSerialPort port;
    try {
        port.Open(0, 9600);
        FAIL() << "Open of a port without a device returned";
    } catch (const CSerialException& e) {
        EXPECT_EQ(e.m_dwError, static_cast<DWORD>(ERROR_FILE_NOT_FOUND));
        const std::string text = messageOf(e);
        // The system's text first, then which device the number means.
        std::string system = systemText(ERROR_FILE_NOT_FOUND);
        system.erase(system.find_last_not_of("\r\n ") + 1);
        ASSERT_FALSE(system.empty());
        EXPECT_EQ(text.substr(0, system.size() + 2), system + "\n\n");
        EXPECT_NE(text.find("COM0 is \\\\.\\COM0"), std::string::npos) << text;
    }
    EXPECT_FALSE(port.IsOpen());
}

TEST(SerialException, TextIsCutToCapacityAndCodesWithoutTextGiveFalse) {
    const std::string full = systemText(ERROR_FILE_NOT_FOUND);
    ASSERT_GT(full.size(), 6u);
    std::string buffer(6 + 8, '#');
    UINT help = 77;
    EXPECT_TRUE(CSerialException(ERROR_FILE_NOT_FOUND).GetErrorMessage(buffer.data(), 6, &help));
    EXPECT_STREQ(buffer.c_str(), full.substr(0, 5).c_str());
    EXPECT_EQ(buffer.substr(6), std::string(8, '#'));
    EXPECT_EQ(help, 0u);

    char text[64] = "untouched";
    EXPECT_FALSE(CSerialException(0x2FFFFFFF).GetErrorMessage(text, sizeof text));
    EXPECT_STREQ(text, "");
}

TEST(SerialException, ThrowWithZeroTakesTheThreadsLastError) {
    SetLastError(ERROR_ACCESS_DENIED);
    EXPECT_EQ(codeOf([] { ThrowSerialException(0); }), static_cast<DWORD>(ERROR_ACCESS_DENIED));
    SetLastError(ERROR_ACCESS_DENIED);
    EXPECT_EQ(codeOf([] { ThrowSerialException(ERROR_GEN_FAILURE); }), static_cast<DWORD>(ERROR_GEN_FAILURE));
}

using SerialPortWine = WinePortTest;

TEST_F(SerialPortWine, AllByteValuesCrossTheLineBothWays) {
    openBoth();
    const std::string bytes = allByteValues();
    writeAll(m_port, bytes);
    EXPECT_EQ(readAtLeast(m_peer, bytes.size()), bytes);
    writeAll(m_peer, bytes);
    EXPECT_EQ(readAtLeast(m_port, bytes.size()), bytes);
}

// The peer writes a burst far larger than one Read while the port reads
// 1024 bytes at a time, as the receive display does: every byte arrives, in
// order. (A pty holds back the sender when its buffer is full, so the
// writer has a thread of its own.)
TEST_F(SerialPortWine, ABurstLargerThanOneReadArrivesWhole) {
    openBoth();
    std::string burst(256 * 1024, '\0');
    for (size_t i = 0; i < burst.size(); ++i)
        burst[i] = static_cast<char>((i * 7 + i / 256) & 0xFF);
    std::thread writer([&] { writeAll(m_peer, burst); });
    std::string got;
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(60);
    char buf[1024];
    while (got.size() < burst.size() && std::chrono::steady_clock::now() < deadline)
        got.append(buf, m_port.Read(buf, sizeof buf));
    writer.join();
    EXPECT_EQ(got.size(), burst.size());
    EXPECT_TRUE(got == burst) << "the burst arrived changed";
}

TEST_F(SerialPortWine, ReadWithNothingWaitingReturnsZeroWithoutRaising) {
    openBoth();
    char buf[16];
    const auto start = std::chrono::steady_clock::now();
    EXPECT_EQ(m_port.Read(buf, sizeof buf), 0u);
    const auto took =
        std::chrono::duration_cast<std::chrono::milliseconds>(std::chrono::steady_clock::now() - start);
    std::printf("empty read returned after %lld ms\n", static_cast<long long>(took.count()));
}

TEST_F(SerialPortWine, ReadTakesNoMoreThanAskedAndTheRestComesNext) {
    openBoth();
    writeAll(m_peer, "0123456789");
    ASSERT_TRUE(m_port.WaitForReceived(10, std::chrono::seconds(20)));
    char buf[64] = {};
    ASSERT_EQ(m_port.Read(buf, 4), 4u);
    EXPECT_EQ(std::string(buf, 4), "0123");
    ASSERT_EQ(m_port.Read(buf, sizeof buf), 6u);
    EXPECT_EQ(std::string(buf, 6), "456789");
}

TEST_F(SerialPortWine, PurgeDropsOnlyWhatCameBeforeIt) {
    openBoth();
    writeAll(m_peer, "old bytes");
    ASSERT_TRUE(m_port.WaitForReceived(9, std::chrono::seconds(20)));
    m_port.PurgeReceive();
    writeAll(m_peer, "new");
    EXPECT_EQ(readAtLeast(m_port, 3), "new");
    char buf[16];
    EXPECT_EQ(m_port.Read(buf, sizeof buf), 0u);
}

// A pty has no modem lines: Wine's EscapeCommFunction fails there, and the
// port raises with the system's code and text and stays open and usable.
// On a real port (Windows, an adaptor) the four calls succeed.
TEST_F(SerialPortWine, LineControlReachesTheSystemAndAFailureRaisesWithItsText) {
    openBoth();
    const std::vector<std::pair<const char*, void (CSerialPort::*)()>> ops = {
        {"SetDTR", &CSerialPort::SetDTR},
        {"ClearDTR", &CSerialPort::ClearDTR},
        {"SetRTS", &CSerialPort::SetRTS},
        {"ClearRTS", &CSerialPort::ClearRTS}};
    for (const auto& [name, op] : ops) {
        try {
            (m_port.*op)();
            std::printf("%s: succeeded\n", name);
            EXPECT_FALSE(underWine()) << name << " succeeded on a pty under Wine";
        } catch (const CSerialException& e) {
            const std::string text = messageOf(e);
            std::printf("%s: raised %lu \"%s\"\n", name, static_cast<unsigned long>(e.m_dwError),
                        text.c_str());
            EXPECT_NE(e.m_dwError, 0u) << name;
            EXPECT_EQ(text, systemText(e.m_dwError)) << name;
            EXPECT_FALSE(text.empty()) << name;
        }
        EXPECT_TRUE(m_port.IsOpen()) << name;
    }
    writeAll(m_port, "still open");
    EXPECT_EQ(readAtLeast(m_peer, 10), "still open");
}

// Share mode 0 asks the system to refuse every other opener. Windows does;
// Wine opens a serial device again regardless (tested here as a fact of
// Wine, so that the day it starts refusing shows up).
TEST_F(SerialPortWine, SecondOpenerOfAnOpenDevice) {
    m_port.Open(m_nPort, 9600);
    CSerialPort second;
    DWORD code = 0;
    try {
        second.Open(m_nPort, 9600);
    } catch (const CSerialException& e) {
        code = e.m_dwError;
    }
    if (underWine()) {
        EXPECT_EQ(code, 0u) << "Wine refused the second opener with " << code << ": share mode 0 now holds";
        EXPECT_TRUE(second.IsOpen());
        second.Close();
    } else {
        EXPECT_NE(code, 0u);
        EXPECT_FALSE(second.IsOpen());
    }
    EXPECT_TRUE(m_port.IsOpen());
}

// Nine data bits are refused by SetCommState: Open raises with the system's
// code and leaves the port closed and the device free for the next Open.
TEST_F(SerialPortWine, RefusedSettingsRaiseAndLeaveThePortClosed) {
    const DWORD code = codeOf([&] { m_port.Open(m_nPort, 115200, Parity::None, 9); });
    EXPECT_NE(code, 0u);
    EXPECT_FALSE(m_port.IsOpen());
    openBoth();
    writeAll(m_peer, "ok");
    EXPECT_EQ(readAtLeast(m_port, 2), "ok");
}

TEST_F(SerialPortWine, CloseThenTransfersRaiseAndReopenWorks) {
    openBoth();
    m_port.Close();
    EXPECT_FALSE(m_port.IsOpen());
    EXPECT_EQ(codeOf([&] { m_port.Write("x", 1); }), static_cast<DWORD>(ERROR_INVALID_HANDLE));
    m_port.Open(m_nPort, 115200);
    writeAll(m_port, "again");
    EXPECT_EQ(readAtLeast(m_peer, 5), "again");
}

// A reader thread like the capture worker's, the dialog thread writing and
// then closing: every Read returns or raises ERROR_INVALID_HANDLE, and
// nothing hangs.
TEST_F(SerialPortWine, CloseWhileAnotherThreadReadsEndsItsReads) {
    openBoth();
    std::atomic<bool> stop{false};
    std::atomic<DWORD> lastError{0};
    std::atomic<size_t> received{0};
    std::thread reader([&] {
        char buf[256];
        while (!stop.load()) {
            try {
                received += m_port.Read(buf, sizeof buf);
            } catch (const CSerialException& e) {
                lastError = e.m_dwError;
                return;
            }
        }
    });
    writeAll(m_peer, std::string(1000, 'r'));
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(20);
    while (received.load() < 1000 && std::chrono::steady_clock::now() < deadline)
        std::this_thread::yield();
    EXPECT_EQ(received.load(), 1000u);
    m_port.Close();
    stop = true;
    reader.join();
    const DWORD code = lastError.load();
    EXPECT_TRUE(code == 0 || code == static_cast<DWORD>(ERROR_INVALID_HANDLE)) << code;
}

// Writers on two threads while the peer reads: the bytes of each Write
// reach the line together.
TEST_F(SerialPortWine, ConcurrentWritesStayWhole) {
    openBoth();
    constexpr size_t kBlock = 4096;
    constexpr int kPerWriter = 8;
    auto writer = [&](char fill) {
        const std::string block(kBlock, fill);
        for (int i = 0; i < kPerWriter; ++i)
            try {
                m_port.Write(block.data(), static_cast<DWORD>(block.size()));
            } catch (const CSerialException& e) {
                ADD_FAILURE() << "Write raised " << e.m_dwError;
                return;
            }
    };
    std::thread a(writer, 'a');
    std::thread b(writer, 'b');
    const std::string got = readAtLeast(m_peer, 2 * kPerWriter * kBlock);
    a.join();
    b.join();
    ASSERT_EQ(got.size(), 2 * kPerWriter * kBlock);
    for (size_t at = 0; at < got.size(); at += kBlock)
        EXPECT_EQ(got.substr(at, kBlock), std::string(kBlock, got[at]))
            << "the write at " << at << " was split";
}

// A purge ends the generation of the reads before it; writes of the same
// opening go on. A Close ends both.
TEST_F(SerialPortWine, PurgeEndsTheReadGenerationAndCloseTheOpening) {
    openBoth();
    const CSerialPort::Generation before = m_port.OpenGeneration();
    ASSERT_NE(before, 0u);
    m_port.PurgeReceive();
    EXPECT_NE(m_port.OpenGeneration(), before);
    char buf[8];
    EXPECT_EQ(codeOf([&] { m_port.Read(buf, sizeof buf, before); }),
              static_cast<DWORD>(ERROR_INVALID_HANDLE));
    EXPECT_EQ(m_port.Write("ab", 2, before), 2u);
    EXPECT_EQ(readAtLeast(m_peer, 2), "ab");
    const CSerialPort::Generation current = m_port.OpenGeneration();
    m_port.Close();
    EXPECT_EQ(m_port.OpenGeneration(), 0u);
    m_port.Open(m_nPort, 115200);
    EXPECT_GT(m_port.OpenGeneration(), current);
    EXPECT_EQ(codeOf([&] { m_port.Write("x", 1, current); }), static_cast<DWORD>(ERROR_INVALID_HANDLE));
}

TEST(SerialPortWineWide, TwoDigitPortNumberOpensItsDevice) {
    const int wide = portFromEnv("VARNOLINK_WINE_PORT_WIDE");
    const int peerNumber = portFromEnv("VARNOLINK_WINE_PEER_WIDE");
    ASSERT_GE(wide, 10) << "VARNOLINK_WINE_PORT_WIDE names no two-digit COM port";
    ASSERT_GT(peerNumber, 0);
    CSerialPort port;
    CSerialPort peer;
    port.Open(wide, 57600);
    peer.Open(peerNumber, 57600);
    writeAll(port, "COM12");
    EXPECT_EQ(readAtLeast(peer, 5), "COM12");
}
