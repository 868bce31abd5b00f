#pragma once
// CSerialPort: the system's one road to the serial line, over POSIX termios.
//
// Threads. The dialog thread makes every call except Read, Write and IsOpen,
// which the capture worker may make at the same time. Open and Close take
// the port's lock exclusively and every transfer (Read, Write, PurgeReceive,
// the line operations) takes it shared, so a transfer never runs on a closed
// or reused descriptor. A Read waits at most about 30 ms, so Close never
// waits much longer than that for a transfer to finish.
//
// Receive queue. While the port is open a reader thread moves every byte
// that arrives into a receive queue of the port's own (at least 16 MiB), so
// that neither the kernel drops bytes nor the sender waits while the
// program's readers catch up. Read and PurgeReceive act on that queue. When
// the queue is full the reader pauses and the kernel's buffering and flow
// control take over: the port itself never discards a received byte.

#include <atomic>
#include <condition_variable>
#include <cstddef>
#include <memory>
#include <mutex>
#include <shared_mutex>
#include <string>
#include <thread>

#include "CException.h"
#include "CString.h"
#include "SerialSys.h"

enum class Parity : int { Even = 0, Mark = 1, None = 2, Odd = 3, Space = 4 };
enum class StopBits : int { One = 0, OnePointFive = 1, Two = 2 };
enum class FlowControl : int { None = 0, CtsRts = 1, CtsDtr = 2, DsrRts = 3, DsrDtr = 4, XonXoff = 5 };

// A failed serial operation; m_dwError is the errno of the call that failed.
class CSerialException : public CException {
public:
    explicit CSerialException(DWORD dwError) : m_dwError(dwError) {}
    // The system's text for m_dwError, cut to nMaxError - 1 and terminated;
    // false with an empty string for a code that has no text.
    BOOL GetErrorMessage(char* pszError, UINT nMaxError, UINT* pnHelpContext = nullptr) const override;

    DWORD m_dwError = 0;
};

// Raises CSerialException with dwError, or with the calling thread's errno
// when dwError is 0.
[[noreturn]] void ThrowSerialException(DWORD dwError = 0);

// The device that port number nPort opens: the link
// ${XDG_CONFIG_HOME:-~/.config}/varnolink/ports/COM<n> when it exists,
// otherwise /dev/ttyS<n-1>; port 0 without a link has no device (empty).
std::string SerialDevicePath(int nPort);

class CSerialPort {
public:
    // sys is the system-call layer; tests put a recording double there.
    explicit CSerialPort(SerialSys& sys = SerialSys::Real());
    CSerialPort(const CSerialPort&) = delete;
    CSerialPort& operator=(const CSerialPort&) = delete;
    virtual ~CSerialPort();

    // Opens port nPort exclusively and applies the line settings. Raises
    // CSerialException and leaves the port closed on any failure.
    void Open(int nPort, DWORD dwBaud = 9600, Parity parity = Parity::None, BYTE DataBits = 8,
              StopBits stopbits = StopBits::One, FlowControl fc = FlowControl::None,
              BOOL bOverlapped = FALSE);
    // Never raises; does nothing on a closed port.
    void Close();
    bool IsOpen() const;

    // Returns at once with up to dwCount waiting bytes; with none waiting,
    // waits until dwCount have arrived or 30 ms have passed and returns what
    // arrived (possibly 0).
    DWORD Read(void* lpBuf, DWORD dwCount);
    // Returns when the kernel has taken every byte.
    DWORD Write(const void* lpBuf, DWORD dwCount);

    void SetDTR();
    void ClearDTR();
    void SetRTS();
    void ClearRTS();
    // Drops every received byte not yet read: the receive queue and the
    // kernel's input queue.
    void PurgeReceive();

    SerialSys& Sys() { return m_sys; }

private:
    struct Impl;
    SerialSys& m_sys;
    std::unique_ptr<Impl> m_impl;
};
