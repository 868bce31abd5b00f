// CSerialPort on a real UART in loopback (see RealPort.h): bytes, the modem
// lines, the line settings and rates as the driver holds them, exclusive
// use and release. A pty hides all of this: it has no modem lines, forces
// 8 data bits, takes any rate and has no FIFO or driver buffers. Built for
// Linux and for Windows; what only one system shows is marked so.

#ifndef _WIN32
#include <linux/serial.h>
#endif

#include <cerrno>
#include <condition_variable>
#include <cstdint>
#include <mutex>
#include <string>

#include "RealPort.h"
#include "TableTest.h"

namespace {

using namespace std::chrono_literals;

constexpr int kPort = 5;

// Bytes that differ from their neighbours throughout, so that a dropped,
// doubled or reordered stretch shows.
std::string patternBytes(size_t count, std::uint32_t seed) {
    std::string bytes(count, '\0');
    std::uint32_t x = seed;
    for (size_t i = 0; i < count; ++i) {
        x = x * 1103515245u + 12345u;
        bytes[i] = static_cast<char>(x >> 16);
    }
    return bytes;
}

#ifndef _WIN32
// Whether every byte of part stands in whole in the same order, with only
// bytes left out between them.
bool isInOrderSubsequence(const std::string& part, const std::string& whole) {
    size_t at = 0;
    for (const char c : part) {
        at = whole.find(c, at);
        if (at == std::string::npos)
            return false;
        ++at;
    }
    return true;
}
#endif

class UartPortTest : public ::testing::Test {
protected:
    void SetUp() override {
        SKIP_WITHOUT_REAL_PORT();
        link.emplace(kPort);
    }

    void openPort(DWORD baud = 115200) {
        port.Open(link->number(), baud, Parity::None, 8, StopBits::One, FlowControl::None, FALSE);
    }

    // Writes bytes and reads them back through the loopback.
    std::string loop(const std::string& bytes) {
        port.PurgeReceive();
        EXPECT_EQ(port.Write(bytes.data(), static_cast<DWORD>(bytes.size())), bytes.size());
        return readBack(port, bytes.size(), 60s);
    }

    std::optional<RealPortLink> link;
    LoopbackSys sys;
    CSerialPort port{sys};
};

TEST_F(UartPortTest, EveryByteValueComesBackInOrder) {
    openPort();
    std::string bytes(256, '\0');
    for (int i = 0; i < 256; ++i)
        bytes[static_cast<size_t>(i)] = static_cast<char>(i);
    const std::string got = loop(bytes);
    EXPECT_EQ(got, bytes) << firstDifference(bytes, got);
}

// 64 KiB is far more than the UART's FIFO (16 bytes on a 16550A), the
// driver's transmit ring (a page) and the line discipline's read buffer
// (4 KiB): nothing is lost or reordered while the port's reader keeps up.
TEST_F(UartPortTest, BurstBeyondFifoAndDriverBuffersComesBackInOrder) {
    openPort();
#ifndef _WIN32
    // The driver's own counters, where it keeps them (TIOCGICOUNT).
    serial_icounter_struct before{}, after{};
    const bool counted = ::ioctl(sys.fd(), TIOCGICOUNT, &before) == 0;
#endif
    const std::string bytes = patternBytes(64 * 1024, 7);
    const auto start = std::chrono::steady_clock::now();
    const std::string got = loop(bytes);
    const double seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
    REPORT_FIGURE("64 KiB looped at 115200 baud in %.2f s (%.0f bytes/s; the line's own pace is 11520)",
                  seconds, bytes.size() / seconds);
#ifndef _WIN32
    if (counted && ::ioctl(sys.fd(), TIOCGICOUNT, &after) == 0) {
        REPORT_FIGURE("driver counted rx %d tx %d, UART overruns %d, buffer overruns %d, framing errors %d",
                      after.rx - before.rx, after.tx - before.tx, after.overrun - before.overrun,
                      after.buf_overrun - before.buf_overrun, after.frame - before.frame);
        // The line discipline's buffer never overflows while the port's
        // reader keeps up: that is the port's part.
        EXPECT_EQ(after.buf_overrun - before.buf_overrun, 0);
        if (after.overrun != before.overrun) {
            // The UART's own FIFO overran: its interrupt was not served
            // within 16 characters, which a guest whose virtual CPU the host
            // has descheduled cannot promise. The bytes it dropped are gone
            // before the driver sees them, and the driver counted the loss;
            // what did come must still be in order, with none made up.
            EXPECT_LT(got.size(), bytes.size());
            EXPECT_TRUE(isInOrderSubsequence(got, bytes)) << firstDifference(bytes, got);
            REPORT_FIGURE("the UART's FIFO overran: %zu bytes lost, the rest in order",
                          bytes.size() - got.size());
            return;
        }
    }
#endif
    EXPECT_EQ(got, bytes) << firstDifference(bytes, got);
}

TEST_F(UartPortTest, LineIsEightBitsNoParityOneStopNoFlowControlAsTheDriverHoldsIt) {
    openPort(115200);
#ifdef _WIN32
    DCB dcb;
    ASSERT_TRUE(sys.commState(dcb));
    EXPECT_EQ(dcb.ByteSize, 8);
    EXPECT_EQ(dcb.Parity, NOPARITY);
    EXPECT_EQ(dcb.StopBits, ONESTOPBIT);
    EXPECT_EQ(dcb.fOutxCtsFlow, 0u);
    EXPECT_EQ(dcb.fOutxDsrFlow, 0u);
    EXPECT_EQ(dcb.fOutX, 0u);
    EXPECT_EQ(dcb.fInX, 0u);
    EXPECT_EQ(dcb.BaudRate, 115200u);
#else
    LineSettings s;
    ASSERT_TRUE(sys.lineSettings(s));
    EXPECT_EQ(s.c_cflag & CSIZE, static_cast<std::uint32_t>(CS8));
    EXPECT_EQ(s.c_cflag & PARENB, 0u);
    EXPECT_EQ(s.c_cflag & CSTOPB, 0u);
    EXPECT_EQ(s.c_cflag & CRTSCTS, 0u);
    EXPECT_NE(s.c_cflag & CREAD, 0u);
    EXPECT_NE(s.c_cflag & CLOCAL, 0u);
    EXPECT_EQ(s.c_iflag & (IXON | IXOFF), 0u);
    EXPECT_EQ(s.c_lflag & (ICANON | ECHO | ISIG), 0u);
    EXPECT_EQ(s.c_ispeed, 115200u);
    EXPECT_EQ(s.c_ospeed, 115200u);
#endif
}

// Linux raises DTR and RTS when the first opener of a serial port arrives
// (Open itself makes no line call; on Windows the lines stay as the driver
// had them); each call then shows on the looped input line.
TEST_F(UartPortTest, EachLineCallIsReadBackThroughDsrAndCts) {
    openPort();
#ifndef _WIN32
    EXPECT_TRUE(sys.waitForInput(kDsr, true)) << "DTR not high after Open";
    EXPECT_TRUE(sys.waitForInput(kCts, true)) << "RTS not high after Open";
#endif

    struct Step {
        const char* name;
        void (CSerialPort::*call)();
        int in;
        bool high;
    };
    const Step steps[] = {
        {"ClearDTR", &CSerialPort::ClearDTR, kDsr, false}, {"SetDTR", &CSerialPort::SetDTR, kDsr, true},
        {"ClearRTS", &CSerialPort::ClearRTS, kCts, false}, {"SetRTS", &CSerialPort::SetRTS, kCts, true},
        {"ClearDTR", &CSerialPort::ClearDTR, kDsr, false}, {"ClearRTS", &CSerialPort::ClearRTS, kCts, false},
    };
    for (const Step& step : steps) {
        (port.*step.call)();
        std::chrono::microseconds took{};
        EXPECT_TRUE(sys.waitForInput(step.in, step.high, 2s, &took)) << step.name;
        REPORT_FIGURE("%s seen on %s after %lld us", step.name, step.in == kDsr ? "DSR" : "CTS",
                      static_cast<long long>(took.count()));
    }
    // The other line is left alone by each call.
    port.SetDTR();
    EXPECT_TRUE(sys.waitForInput(kDsr, true));
    EXPECT_TRUE(sys.waitForInput(kCts, false));
}

// Asked for a rate, the port either runs the line at that rate (as the
// driver reads it back) or refuses with EINVAL and stays closed: never
// silently another rate. 250000 and 1000000 cannot be made by a 16550
// clocked at 1.8432 MHz (its highest rate is 115200); 100000 is in its
// range, though its nearest divisor (1) gives 115200, which the driver does
// not report; the others are standard.
TEST_F(UartPortTest, EveryRateIsRunAsAskedOrRefused) {
    for (const DWORD rate : {115200u, 57600u, 9600u, 2400u, 100000u, 250000u, 1000000u}) {
        SCOPED_TRACE("rate " + std::to_string(rate));
        bool refused = false;
        DWORD code = 0;
        try {
            openPort(rate);
        } catch (const CSerialException& e) {
            refused = true;
            code = e.m_dwError;
        }
        if (refused) {
            EXPECT_EQ(code, kRateRefusedError);
            EXPECT_FALSE(port.IsOpen());
            REPORT_FIGURE("rate %u refused with code %u", static_cast<unsigned>(rate),
                          static_cast<unsigned>(code));
            continue;
        }
        DWORD in = 0;
        DWORD out = 0;
        ASSERT_TRUE(sys.rates(in, out));
        EXPECT_EQ(out, rate);
        EXPECT_EQ(in, rate);
        REPORT_FIGURE("rate %u opened; the driver reads back %u/%u", static_cast<unsigned>(rate),
                      static_cast<unsigned>(in), static_cast<unsigned>(out));
        if (out == rate) {
            // 10 bits a byte on an 8N1 line: the pace the rate allows,
            // against the pace the loop shows.
            const std::string bytes = patternBytes(256, rate);
            const auto start = std::chrono::steady_clock::now();
            EXPECT_EQ(loop(bytes), bytes);
            const double seconds =
                std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
            REPORT_FIGURE("rate %u: 256 bytes looped at %.0f bytes/s (the line allows %u)",
                          static_cast<unsigned>(rate), bytes.size() / seconds,
                          static_cast<unsigned>(rate / 10));
        }
        port.Close();
    }
}

TEST_F(UartPortTest, SecondOpenerIsRefusedAndTheFirstKeepsWorking) {
    openPort();
    CSerialPort second;
    DWORD code = 0;
    try {
        second.Open(link->number(), 115200, Parity::None, 8, StopBits::One, FlowControl::None, FALSE);
    } catch (const CSerialException& e) {
        code = e.m_dwError;
    }
    EXPECT_EQ(code, kBusyError);
    EXPECT_FALSE(second.IsOpen());
    EXPECT_TRUE(port.IsOpen());
    EXPECT_EQ(loop("\x55\xAA"), "\x55\xAA");
}

TEST_F(UartPortTest, CloseReleasesTheDevice) {
    openPort();
    port.Close();
    EXPECT_FALSE(port.IsOpen());
    // Another opener may have the device, and the port opens again.
    EXPECT_TRUE(realPortIsFree());
    openPort();
    EXPECT_TRUE(port.IsOpen());
    EXPECT_EQ(loop("\x01\x02\x03"), "\x01\x02\x03");
}

#ifndef _WIN32
// The port's reader held in its next read of the device, so that what the
// UART receives meanwhile piles up in the kernel until its buffers overflow.
class HeldReaderSys : public LoopbackSys {
public:
    ssize_t read(int fd, void* buf, size_t count) override {
        {
            std::unique_lock lock(m_lock);
            if (m_hold) {
                m_waiting = true;
                m_changed.notify_all();
                m_changed.wait(lock, [&] { return !m_hold; });
                m_waiting = false;
            }
        }
        return SerialSys::read(fd, buf, count);
    }
    void hold() {
        std::lock_guard lock(m_lock);
        m_hold = true;
    }
    // Waits until the reader stands in a held read (it comes to one with
    // the first input after hold), or timeout passes; returns whether it
    // does. From then on the port looks at nothing of the device until
    // release.
    bool waitUntilHeld(std::chrono::milliseconds timeout) {
        std::unique_lock lock(m_lock);
        return m_changed.wait_for(lock, timeout, [&] { return m_waiting; });
    }
    void release() {
        {
            std::lock_guard lock(m_lock);
            m_hold = false;
        }
        m_changed.notify_all();
    }

private:
    std::mutex m_lock;
    std::condition_variable m_changed;
    bool m_hold = false;
    bool m_waiting = false;
};

// With nobody taking bytes from the device, the line discipline's 4 KiB and
// the tty's buffers (640 KiB) fill, and the driver drops and counts what
// comes after (buf_overrun). The port reports that loss, counted as the
// driver counted it, once, with its cause.
TEST(UartInputLoss, BytesTheDriverDroppedAreToldWithTheirCountAndCause) {
    SKIP_WITHOUT_REAL_PORT();
    RealPortLink link(kPort);
    HeldReaderSys sys;
    CSerialPort port{sys};
    port.Open(link.number(), 115200, Parity::None, 8, StopBits::One, FlowControl::None, FALSE);
    EXPECT_FALSE(port.TakeInputLoss().any());
    serial_icounter_struct before{}, after{};
    ASSERT_EQ(::ioctl(sys.fd(), TIOCGICOUNT, &before), 0);

    sys.hold();
    // Let go however the test ends, before the port's Close joins its reader.
    struct Release {
        HeldReaderSys& sys;
        ~Release() { sys.release(); }
    } release{sys};
    // Written in steps until the driver counts a drop (the kernel's buffers
    // hold somewhat more than 640 KiB), at most 4 MiB. The first step is far
    // less than they hold, and the reader is held before the next one.
    const std::string step = patternBytes(64 * 1024, 21);
    const auto start = std::chrono::steady_clock::now();
    size_t written = 0;
    int dropped = 0;
    while (dropped == 0 && written < (size_t{4} << 20)) {
        ASSERT_EQ(port.Write(step.data(), static_cast<DWORD>(step.size())), step.size());
        written += step.size();
        if (written == step.size()) {
            ASSERT_TRUE(sys.waitUntilHeld(60s)) << "the port's reader never came to read the loop's bytes";
        }
        // The last bytes of a Write may still be on their way round the loop.
        ASSERT_EQ(::tcdrain(sys.fd()), 0);
        // A first look only: the UART may still hold the last few bytes it
        // took in (fewer than its FIFO's trigger level wait for its
        // time-out), which the driver counts when they come out.
        ASSERT_EQ(::ioctl(sys.fd(), TIOCGICOUNT, &after), 0);
        dropped = (after.overrun - before.overrun) + (after.buf_overrun - before.buf_overrun);
    }
    // With everything sent (tcdrain), the receiver is switched off: from
    // then on the driver takes no byte into the tty and so counts none
    // lost, and the counters read now are the final ones, both for this
    // test and for the port's reader, which looks at them only once let go.
    LineSettings settings;
    ASSERT_TRUE(sys.lineSettings(settings));
    settings.c_cflag &= ~static_cast<std::uint32_t>(CREAD);
    ASSERT_EQ(SerialSys::Real().setLineSettings(sys.fd(), settings), 0);
    ASSERT_EQ(::ioctl(sys.fd(), TIOCGICOUNT, &after), 0);
    dropped = (after.overrun - before.overrun) + (after.buf_overrun - before.buf_overrun);
    const double seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
    sys.release();
    REPORT_FIGURE("%zu KiB looped in %.1f s with the reader held: the driver dropped %d bytes (UART "
                  "overruns %d, buffer overruns %d)",
                  written >> 10, seconds, dropped, after.overrun - before.overrun,
                  after.buf_overrun - before.buf_overrun);
    ASSERT_GT(dropped, 0) << "the kernel's buffers held everything: nothing to report";

    // The reader, let go, takes what the kernel kept (the receiver's being
    // off leaves that alone) and then looks at the driver's counters.
    CSerialPort::InputLoss loss;
    const auto deadline = std::chrono::steady_clock::now() + 60s;
    while (!(loss = port.TakeInputLoss()).any() && std::chrono::steady_clock::now() < deadline) {
        char chunk[4096];
        port.Read(chunk, sizeof chunk);
    }
    EXPECT_TRUE(loss.overran);
    EXPECT_FALSE(loss.queueFilled);
    EXPECT_EQ(loss.lostBytes, static_cast<std::uint64_t>(dropped));
    EXPECT_EQ(describeInputLoss(loss).rfind(std::to_string(dropped) + " received bytes were lost: ", 0), 0u)
        << describeInputLoss(loss);
    port.Close();

    // Closed, the device counts nothing more; read through a new opening
    // (the driver keeps its counters from boot on), they still say what the
    // port was told, as nothing was counted after the receiver went off.
    const int fd = ::open(realPortPath().c_str(), O_RDWR | O_NOCTTY | O_NONBLOCK | O_CLOEXEC);
    ASSERT_GE(fd, 0);
    serial_icounter_struct closed{};
    const int got = ::ioctl(fd, TIOCGICOUNT, &closed);
    ::close(fd);
    ASSERT_EQ(got, 0);
    if (closed.rx - before.rx >= after.rx - before.rx) { // not counted afresh by this opening
        EXPECT_EQ((closed.overrun - before.overrun) + (closed.buf_overrun - before.buf_overrun), dropped);
    }
}
#endif

} // namespace
