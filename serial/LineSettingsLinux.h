#pragma once
// A serial device's line settings as the kernel keeps them, and the edit that
// CSerialPort::Open makes to them.
//
// The kernel's struct termios2 lives in <asm/termbits.h>, which cannot share
// a translation unit with <termios.h>. LineSettings mirrors it field for
// field (LineSettingsLinux.cpp, the one file that includes the kernel header,
// checks the layout), so code and tests may include <termios.h> and use its
// flag names (PARENB, CRTSCTS, IXON, ...), whose values are the kernel's.

#include <cstdint>

#include "LineOptions.h"
#include "afxtypes.h"

struct LineSettings {
    static constexpr int kControlChars = 19;

    std::uint32_t c_iflag = 0;
    std::uint32_t c_oflag = 0;
    std::uint32_t c_cflag = 0;
    std::uint32_t c_lflag = 0;
    std::uint8_t c_line = 0;
    std::uint8_t c_cc[kControlChars] = {};
    // Bits per second; the kernel fills both on reading, whatever the rate.
    std::uint32_t c_ispeed = 0;
    std::uint32_t c_ospeed = 0;
};

// Changes the settings that a device reported into those that Open applies:
// a raw line (no echo, no canonical mode, no CR/LF or case translation, no
// signal characters, one byte satisfies a read), receiver on and modem
// status ignored (CLOCAL), then the rate, parity, data bits, stop bits and
// flow control asked for. Every other field keeps the reported value,
// including HUPCL and input parity checking (INPCK). A parity, stop-bits or
// flow-control value outside its enumeration leaves the matching flags as
// reported.
//
// Returns 0, or EINVAL when dataBits is not 5 to 8 or baudRate is 0 (B0,
// which hangs a UART's line up); the settings must then not be applied.
int prepareOpenSettings(LineSettings& settings, DWORD baudRate, Parity parity, BYTE dataBits,
                        StopBits stopBits, FlowControl flowControl);
