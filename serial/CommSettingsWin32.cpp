/*
 * Translates the line options into Win32 serial settings: one function edits a DCB in place, the
 * other builds the time-outs from the baud rate. Both only fill structures and call no device.
 */
#include "CommSettingsWin32.h"

void prepareOpenDcb(DCB& dcb, DWORD baudRate, Parity parity, BYTE dataBits, StopBits stopBits,
                    FlowControl fc) {
    dcb.BaudRate = baudRate;
    switch (parity) {
    case Parity::Even:
        dcb.Parity = EVENPARITY;
        break;
    case Parity::Mark:
        dcb.Parity = MARKPARITY;
        break;
    case Parity::None:
        dcb.Parity = NOPARITY;
        break;
    case Parity::Odd:
        dcb.Parity = ODDPARITY;
        break;
    case Parity::Space:
        dcb.Parity = SPACEPARITY;
        break;
    }
    dcb.ByteSize = dataBits;
    switch (stopBits) {
    case StopBits::One:
        dcb.StopBits = ONESTOPBIT;
        break;
    case StopBits::OnePointFive:
        dcb.StopBits = ONE5STOPBITS;
        break;
    case StopBits::Two:
        dcb.StopBits = TWOSTOPBITS;
        break;
    }
    dcb.fDsrSensitivity = 0;
    // Each flow-control case sets all four switches through this, so none of them keeps its
    // reported value. The RTS and DTR modes are written only by the handshake cases.
    auto row = [&](DWORD ctsFlow, DWORD dsrFlow, DWORD outX, DWORD inX) {
        dcb.fOutxCtsFlow = ctsFlow;
        dcb.fOutxDsrFlow = dsrFlow;
        dcb.fOutX = outX;
        dcb.fInX = inX;
    };
    switch (fc) {
    case FlowControl::None:
        row(0, 0, 0, 0);
        break;
    case FlowControl::CtsRts:
        row(1, 0, 0, 0);
        dcb.fRtsControl = RTS_CONTROL_HANDSHAKE;
        break;
    case FlowControl::CtsDtr:
        row(1, 0, 0, 0);
        dcb.fDtrControl = DTR_CONTROL_HANDSHAKE;
        break;
    case FlowControl::DsrRts:
        row(0, 1, 0, 0);
        dcb.fRtsControl = RTS_CONTROL_HANDSHAKE;
        break;
    case FlowControl::DsrDtr:
        row(0, 1, 0, 0);
        dcb.fDtrControl = DTR_CONTROL_HANDSHAKE;
        break;
    case FlowControl::XonXoff:
        row(0, 0, 1, 1);
        dcb.XonChar = 0x11;
        dcb.XoffChar = 0x13;
        // XON goes out once fewer than 100 bytes wait in the input buffer, XOFF when fewer than
        // 100 are free.
        dcb.XonLim = 100;
        dcb.XoffLim = 100;
        break;
    }
}

COMMTIMEOUTS openTimeouts(DWORD baudRate, DWORD writeStallMs) {
    COMMTIMEOUTS t{};
    t.ReadIntervalTimeout = MAXDWORD;
    t.ReadTotalTimeoutMultiplier = 0;
    t.ReadTotalTimeoutConstant = 30;
    // Ten bit times per byte (start, eight data, stop) and as much again as
    // margin, in whole milliseconds, at least one.
    const DWORD rate = baudRate > 0 ? baudRate : 1;
    // Adding rate - 1 rounds up: 9600 baud gives 29599 / 9600 = 3 ms per byte, and 115200 gives 1.
    t.WriteTotalTimeoutMultiplier = (20000 + rate - 1) / rate;
    // Added once per write, not per byte: 100 bytes at 9600 baud may take 300 ms plus
    // writeStallMs.
    t.WriteTotalTimeoutConstant = writeStallMs;
    return t;
}
