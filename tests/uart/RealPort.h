#pragma once
// Support of the tests on a real serial port.
//
// The port under test is the device that the environment variable
// VARNOLINK_TEST_PORT names (/dev/ttyUSB0, /dev/ttyS1, ...); without it
// every test here is skipped with a one-line reason. The tests link it as a
// COM number under a temporary XDG_CONFIG_HOME (PortLinks) and open it only
// through that link, so that nothing else of the machine is touched.
//
// The line must come back to itself. LoopbackSys puts the UART into its
// internal loopback at every open where the driver offers one (TIOCM_LOOP
// through TIOCMGET/TIOCMSET; the 8250/16550 driver does): TX to RX, DTR to
// DSR, RTS to CTS, so that a bare port needs no wiring. Drivers without it
// (most USB adaptors) ignore the bit; such a port needs a loopback plug
// wired TX to RX, DTR to DSR and RTS to CTS.
//
// In the test command, scripts/test-uart runs these tests inside a small
// x86-64 virtual machine under QEMU (TCG emulation, no KVM needed): Debian's
// kernel image, unpacked from its package, boots a busybox initramfs that
// holds the test binaries, the shared libraries they need (found with ldd)
// and Qt's offscreen platform plugin. The guest's first serial port (ttyS0)
// is its console, which carries the tests' output and a closing status line
// to the host; its second (ttyS1) is QEMU's emulated 16550A, which the
// tests use as VARNOLINK_TEST_PORT. scripts/uart-guest builds that image
// from nothing and caches it under build/uart/.

#include <gtest/gtest.h>

#include <sys/ioctl.h>
#include <termios.h>
#include <unistd.h>

#include <atomic>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <thread>

#include "LineSettings.h"
#include "SerialPort.h"
#include "SerialSys.h"

// The kernel's modem-control bit for the UART's loopback (<asm/termbits.h>,
// which cannot share a translation unit with <termios.h>).
#ifndef TIOCM_LOOP
#define TIOCM_LOOP 0x8000
#endif

// The device that VARNOLINK_TEST_PORT names; empty when it is unset.
inline std::string realPortPath() {
    const char* path = std::getenv("VARNOLINK_TEST_PORT");
    return path ? std::string(path) : std::string();
}

#define SKIP_WITHOUT_REAL_PORT()                                                                             \
    do {                                                                                                     \
        if (realPortPath().empty())                                                                          \
            GTEST_SKIP() << "VARNOLINK_TEST_PORT names no looped serial port; set it to run this test";      \
    } while (0)

// The kernel's calls, unchanged, plus: the UART's internal loopback switched
// on right after every open, and the descriptor of the open device kept, so
// that a test can read the modem lines (TIOCMGET) and the line settings
// (TCGETS2) of the port under test without a second opener. Any thread.
class LoopbackSys : public SerialSys {
public:
    int open(const char* path, int flags) override {
        const int fd = SerialSys::Real().open(path, flags);
        if (fd >= 0) {
            int bits = 0;
            if (::ioctl(fd, TIOCMGET, &bits) == 0) {
                bits |= TIOCM_LOOP;
                ::ioctl(fd, TIOCMSET, &bits);
            }
            m_fd.store(fd);
        }
        return fd;
    }
    int close(int fd) override {
        int expected = fd;
        m_fd.compare_exchange_strong(expected, -1);
        return SerialSys::Real().close(fd);
    }

    // The descriptor of the open device, or -1.
    int fd() const { return m_fd.load(); }

    // TIOCMGET on the open device; -1 when the port is closed or the call
    // fails.
    int modemBits() const {
        int bits = 0;
        const int fd = m_fd.load();
        if (fd < 0 || ::ioctl(fd, TIOCMGET, &bits) != 0)
            return -1;
        return bits;
    }

    // Waits until the input line in (TIOCM_DSR, TIOCM_CTS) reads high as
    // asked or timeout passes; returns whether it did, and through took how
    // long it took.
    bool waitForInput(int in, bool high, std::chrono::milliseconds timeout = std::chrono::seconds(2),
                      std::chrono::microseconds* took = nullptr) const {
        const auto start = std::chrono::steady_clock::now();
        for (;;) {
            const int bits = modemBits();
            const bool ok = bits >= 0 && ((bits & in) != 0) == high;
            const auto now = std::chrono::steady_clock::now();
            if (ok || now - start > timeout) {
                if (took)
                    *took = std::chrono::duration_cast<std::chrono::microseconds>(now - start);
                return ok;
            }
            std::this_thread::yield();
        }
    }

    // The settings that the driver holds for the open device.
    bool lineSettings(LineSettings& settings) const {
        const int fd = m_fd.load();
        return fd >= 0 && SerialSys::Real().getLineSettings(fd, settings) == 0;
    }

private:
    std::atomic<int> m_fd{-1};
};

// Reads from the port until count bytes have come or timeout has passed;
// returns what came.
inline std::string readBack(CSerialPort& port, size_t count,
                            std::chrono::milliseconds timeout = std::chrono::seconds(20)) {
    std::string bytes;
    char chunk[4096];
    const auto deadline = std::chrono::steady_clock::now() + timeout;
    while (bytes.size() < count && std::chrono::steady_clock::now() < deadline) {
        const size_t want = std::min(sizeof chunk, count - bytes.size());
        const DWORD n = port.Read(chunk, static_cast<DWORD>(want));
        bytes.append(chunk, n);
    }
    return bytes;
}

// A figure for the tests' report, printed where ctest and the guest's
// console show it.
#define REPORT_FIGURE(...)                                                                                   \
    do {                                                                                                     \
        std::printf("[ figure   ] " __VA_ARGS__);                                                            \
        std::printf("\n");                                                                                   \
        std::fflush(stdout);                                                                                 \
    } while (0)
