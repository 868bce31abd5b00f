// The only file of the serial library that sees the kernel's termios2: it
// includes <asm/termbits.h> and nothing that pulls in <termios.h>.
#include "LineSettingsLinux.h"

#include <asm/termbits.h>

#include <cerrno>
#include <cstddef>

static_assert(sizeof(LineSettings) == sizeof(struct termios2));
static_assert(LineSettings::kControlChars == NCCS);
static_assert(offsetof(LineSettings, c_iflag) == offsetof(struct termios2, c_iflag));
static_assert(offsetof(LineSettings, c_oflag) == offsetof(struct termios2, c_oflag));
static_assert(offsetof(LineSettings, c_cflag) == offsetof(struct termios2, c_cflag));
static_assert(offsetof(LineSettings, c_lflag) == offsetof(struct termios2, c_lflag));
static_assert(offsetof(LineSettings, c_line) == offsetof(struct termios2, c_line));
static_assert(offsetof(LineSettings, c_cc) == offsetof(struct termios2, c_cc));
static_assert(offsetof(LineSettings, c_ispeed) == offsetof(struct termios2, c_ispeed));
static_assert(offsetof(LineSettings, c_ospeed) == offsetof(struct termios2, c_ospeed));

namespace {

constexpr unsigned char kXon = 0x11;
constexpr unsigned char kXoff = 0x13;

// cfmakeraw on a termios2, except that parity and character size are left
// to the caller, who sets them from its own arguments.
void makeRaw(LineSettings& s) {
    s.c_iflag &= ~(IGNBRK | BRKINT | PARMRK | ISTRIP | INLCR | IGNCR | ICRNL | IUCLC);
    s.c_oflag &= ~OPOST;
    s.c_lflag &= ~(ECHO | ECHONL | ICANON | ISIG | IEXTEN);
    s.c_cflag |= CLOCAL | CREAD;
    // The port reads only after poll reports input, so one byte is enough
    // and a read never waits; VMIN 0 would make a read of nothing return 0,
    // which the port takes for a hang-up.
    s.c_cc[VMIN] = 1;
    s.c_cc[VTIME] = 0;
}

// The rate goes to the driver as a number of bits per second (BOTHER), for
// input and output alike, so that rates without a Bnnn constant reach the
// driver too; the driver decides what it can do.
void setRate(LineSettings& s, DWORD baudRate) {
    s.c_cflag &= ~(CBAUD | CIBAUD);
    s.c_cflag |= BOTHER | (BOTHER << IBSHIFT);
    s.c_ispeed = baudRate;
    s.c_ospeed = baudRate;
}

void setParity(LineSettings& s, Parity parity) {
    if (parity < Parity::Even || parity > Parity::Space)
        return;
    constexpr std::uint32_t kParityBits = PARENB | PARODD | CMSPAR;
    std::uint32_t bits = 0;
    switch (parity) {
    case Parity::None:
        bits = 0;
        break;
    case Parity::Even:
        bits = PARENB;
        break;
    case Parity::Odd:
        bits = PARENB | PARODD;
        break;
    // Stick parity: with CMSPAR the parity bit is always 1 when PARODD is
    // set (mark) and always 0 when it is clear (space).
    case Parity::Mark:
        bits = PARENB | CMSPAR | PARODD;
        break;
    case Parity::Space:
        bits = PARENB | CMSPAR;
        break;
    }
    s.c_cflag = (s.c_cflag & ~kParityBits) | bits;
}

void setStopBits(LineSettings& s, StopBits stopBits) {
    switch (stopBits) {
    case StopBits::One:
        s.c_cflag &= ~CSTOPB;
        break;
    // termios has no 1.5 stop bits. A 16550-type UART sends 1.5 stop bits
    // when asked for two at 5 data bits, and two at 6 to 8 data bits, so
    // CSTOPB is as close as the driver allows.
    case StopBits::OnePointFive:
    case StopBits::Two:
        s.c_cflag |= CSTOPB;
        break;
    }
}

// Linux offers one hardware handshake, CRTSCTS: output waits for CTS and RTS
// signals room for input. It has no DSR or DTR handshake, no DSR
// sensitivity (so fDsrSensitivity = 0 needs nothing) and no XON/XOFF
// thresholds (the line discipline uses its own). The rows that name DSR or
// DTR take CRTSCTS where one of their halves matches it (CTS on output for
// CtsDtr, RTS on input for DsrRts) and no handshake where neither does
// (DsrDtr).
void setFlowControl(LineSettings& s, FlowControl flowControl) {
    if (flowControl < FlowControl::None || flowControl > FlowControl::XonXoff)
        return;
    bool rtsCts = false;
    bool xonXoff = false;
    switch (flowControl) {
    case FlowControl::None:
    case FlowControl::DsrDtr:
        break;
    case FlowControl::CtsRts:
    case FlowControl::CtsDtr:
    case FlowControl::DsrRts:
        rtsCts = true;
        break;
    case FlowControl::XonXoff:
        xonXoff = true;
        break;
    }
    s.c_cflag = rtsCts ? (s.c_cflag | CRTSCTS) : (s.c_cflag & ~CRTSCTS);
    s.c_iflag = xonXoff ? (s.c_iflag | IXON | IXOFF) : (s.c_iflag & ~(IXON | IXOFF));
    if (xonXoff) {
        s.c_cc[VSTART] = kXon;
        s.c_cc[VSTOP] = kXoff;
    }
}

} // namespace

int prepareOpenSettings(LineSettings& settings, DWORD baudRate, Parity parity, BYTE dataBits,
                        StopBits stopBits, FlowControl flowControl) {
    std::uint32_t size = 0;
    switch (dataBits) {
    case 5:
        size = CS5;
        break;
    case 6:
        size = CS6;
        break;
    case 7:
        size = CS7;
        break;
    case 8:
        size = CS8;
        break;
    default:
        return EINVAL;
    }
    makeRaw(settings);
    setRate(settings, baudRate);
    setParity(settings, parity);
    settings.c_cflag = (settings.c_cflag & ~CSIZE) | size;
    setStopBits(settings, stopBits);
    setFlowControl(settings, flowControl);
    return 0;
}
