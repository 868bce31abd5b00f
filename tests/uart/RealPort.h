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
// On Windows VARNOLINK_TEST_PORT names a COM port ("COM3", or just "3"),
// which the tests open by its own number. Windows has no internal loopback:
// the port needs the loopback plug. The modem lines are read with
// GetCommModemStatus and the settings with GetCommState on the tests' own
// handle.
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

#include <atomic>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <optional>
#include <string>
#include <thread>

#include "SerialPort.h"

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

// Waiting for a looped input line (DSR, CTS) to read as asked, over a
// system's reading of the modem lines.
class ModemLineWaits {
public:
    virtual ~ModemLineWaits() = default;
    // The modem-status bits of the open device (kDsr, kCts and others), or
    // -1 when the port is closed or the call fails.
    virtual int modemBits() const = 0;

    // Waits until the input line in (kDsr, kCts) reads high as asked or
    // timeout passes; returns whether it did, and through took how long it
    // took.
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
};

#ifdef _WIN32

inline constexpr int kDsr = MS_DSR_ON;
inline constexpr int kCts = MS_CTS_ON;
// What Open raises for a port that another opener holds, and for a rate
// that the driver does not make.
inline constexpr DWORD kBusyError = ERROR_ACCESS_DENIED;
inline constexpr DWORD kRateRefusedError = ERROR_INVALID_PARAMETER;

// The number of the COM port that VARNOLINK_TEST_PORT names ("COM3",
// "\\.\COM3" or "3"); 0 when it names none.
inline int realPortNumber() {
    const std::string name = realPortPath();
    const auto digits = name.find_first_of("0123456789");
    return digits == std::string::npos ? 0 : std::atoi(name.c_str() + digits);
}

// The number under which the tests open the port under test: its own.
class RealPortLink {
public:
    explicit RealPortLink(int) {}
    int number() const { return realPortNumber(); }
};

// The system's calls, unchanged, plus the handle of the open device kept,
// so that a test can read the modem lines (GetCommModemStatus) and the
// settings (GetCommState) of the port under test. Any thread.
class LoopbackSys : public SerialSys, public ModemLineWaits {
public:
    HANDLE createFile(const char* name, DWORD access, DWORD shareMode, DWORD disposition,
                      DWORD flags) override {
        const HANDLE h = SerialSys::Real().createFile(name, access, shareMode, disposition, flags);
        if (h != INVALID_HANDLE_VALUE)
            m_handle.store(h);
        return h;
    }
    BOOL closeHandle(HANDLE h) override {
        HANDLE expected = h;
        m_handle.compare_exchange_strong(expected, INVALID_HANDLE_VALUE);
        return SerialSys::Real().closeHandle(h);
    }

    int modemBits() const override {
        DWORD status = 0;
        const HANDLE h = m_handle.load();
        if (h == INVALID_HANDLE_VALUE || !GetCommModemStatus(h, &status))
            return -1;
        return static_cast<int>(status);
    }

    // The settings that the driver holds for the open device.
    bool commState(DCB& dcb) const {
        const HANDLE h = m_handle.load();
        dcb = DCB{};
        dcb.DCBlength = sizeof dcb;
        return h != INVALID_HANDLE_VALUE && GetCommState(h, &dcb);
    }
    // The input and output rates that the driver holds (one on Windows).
    bool rates(DWORD& in, DWORD& out) const {
        DCB dcb;
        if (!commState(dcb))
            return false;
        in = out = dcb.BaudRate;
        return true;
    }

private:
    std::atomic<HANDLE> m_handle{INVALID_HANDLE_VALUE};
};

// Whether the device is free for another opener (an exclusive one).
inline bool realPortIsFree() {
    const std::string name = "\\\\.\\COM" + std::to_string(realPortNumber());
    const HANDLE h =
        CreateFileA(name.c_str(), GENERIC_READ | GENERIC_WRITE, 0, nullptr, OPEN_EXISTING, 0, nullptr);
    if (h == INVALID_HANDLE_VALUE)
        return false;
    CloseHandle(h);
    return true;
}

#else
#include <fcntl.h>
#include <sys/file.h>
#include <sys/ioctl.h>
#include <termios.h>
#include <unistd.h>

#include "LineSettingsLinux.h"
#include "PtyPair.h"
#include "SerialSysLinux.h"

// The kernel's modem-control bit for the UART's loopback (<asm/termbits.h>,
// which cannot share a translation unit with <termios.h>).
#ifndef TIOCM_LOOP
#define TIOCM_LOOP 0x8000
#endif

inline constexpr int kDsr = TIOCM_DSR;
inline constexpr int kCts = TIOCM_CTS;
// What Open raises for a port that another opener holds, and for a rate
// that the driver does not make.
inline constexpr DWORD kBusyError = EBUSY;
inline constexpr DWORD kRateRefusedError = EINVAL;

// The number under which the tests open the port under test: a COM link to
// it under a temporary XDG_CONFIG_HOME, made for the object's lifetime.
class RealPortLink {
public:
    explicit RealPortLink(int linkAs) : m_nPort(linkAs) { m_links.link(linkAs, realPortPath()); }
    int number() const { return m_nPort; }

private:
    PortLinks m_links;
    int m_nPort;
};

// The kernel's calls, unchanged, plus: the UART's internal loopback switched
// on right after every open, and the descriptor of the open device kept, so
// that a test can read the modem lines (TIOCMGET) and the line settings
// (TCGETS2) of the port under test without a second opener. Any thread.
class LoopbackSys : public SerialSys, public ModemLineWaits {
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
    int modemBits() const override {
        int bits = 0;
        const int fd = m_fd.load();
        if (fd < 0 || ::ioctl(fd, TIOCMGET, &bits) != 0)
            return -1;
        return bits;
    }

    // The settings that the driver holds for the open device.
    bool lineSettings(LineSettings& settings) const {
        const int fd = m_fd.load();
        return fd >= 0 && SerialSys::Real().getLineSettings(fd, settings) == 0;
    }
    // The input and output rates that the driver holds.
    bool rates(DWORD& in, DWORD& out) const {
        LineSettings settings;
        if (!lineSettings(settings))
            return false;
        in = settings.c_ispeed;
        out = settings.c_ospeed;
        return true;
    }

private:
    std::atomic<int> m_fd{-1};
};

// Whether the device is free for another opener: nobody holds its lock.
inline bool realPortIsFree() {
    const int fd = ::open(realPortPath().c_str(), O_RDWR | O_NOCTTY | O_NONBLOCK | O_CLOEXEC);
    if (fd < 0)
        return false;
    const bool free = ::flock(fd, LOCK_EX | LOCK_NB) == 0;
    ::close(fd);
    return free;
}

#endif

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
