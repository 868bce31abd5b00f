#pragma once
// CSerialPort: the system's one road to the serial line, over POSIX termios.
//
// Threads. The dialog thread makes every call except Read, Write and IsOpen,
// which the capture worker may make at the same time; any call may come
// from any thread. Open and Close take the port's lock exclusively and every
// transfer (Read, Write, PurgeReceive, the line operations) takes it shared,
// so a transfer never runs on a closed or reused descriptor: one that finds
// the port closed raises CSerialException with EBADF. Close cuts short a
// Read that is waiting for bytes and a Write that is waiting for room, so it
// never waits for a transfer's time-out.
//
// Receive queue. While the port is open a reader thread moves every byte
// that arrives into a receive queue of the port's own (kReceiveQueueSize
// bytes, allocated at Open and freed at Close), so that neither the kernel
// drops bytes nor the sender waits while the program's readers catch up.
// Read and PurgeReceive act on that queue. When the queue is full the
// reader pauses and the kernel's buffering and flow control take over: the
// port itself never discards a received byte. A read error or hang-up seen
// by the reader is kept and raised by Read once the queued bytes are gone.

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <cstddef>
#include <memory>
#include <mutex>
#include <shared_mutex>
#include <string>
#include <thread>

#include "CException.h"
#include "LineSettings.h"
#include "SerialSys.h"

// A failed serial operation; m_dwError is the errno of the call that failed.
class CSerialException : public CException {
public:
    explicit CSerialException(DWORD dwError) : m_dwError(dwError) {}
    // The system's text for m_dwError, cut to nMaxError - 1 and terminated;
    // false with an empty string for a code that has no text. Stores 0
    // through pnHelpContext when it is given.
    BOOL GetErrorMessage(char* pszError, UINT nMaxError, UINT* pnHelpContext = nullptr) const override;

    DWORD m_dwError = 0;
};

// Raises CSerialException with dwError, or with the calling thread's errno
// when dwError is 0.
[[noreturn]] void ThrowSerialException(DWORD dwError = 0);

// The device that port number nPort opens: the link
// ${XDG_CONFIG_HOME:-~/.config}/varnolink/ports/COM<n> when it exists (even
// when it points nowhere), otherwise /dev/ttyS<n-1>. A port number below 1
// without a link has no device: the result is empty.
std::string SerialDevicePath(int nPort);

class CSerialPort {
public:
    static constexpr std::size_t kReceiveQueueSize = std::size_t{16} << 20;
    // How long a Read with nothing waiting waits for its count.
    static constexpr std::chrono::milliseconds kReadTimeout{30};
    // How long a Write may go without the kernel taking a byte before it
    // raises ETIMEDOUT, unless SetWriteStallTimeout says otherwise.
    static constexpr std::chrono::milliseconds kWriteStallTimeout{10000};

    // sys is the system-call layer and must outlive the port; tests put a
    // recording double there.
    explicit CSerialPort(SerialSys& sys = SerialSys::Real());
    CSerialPort(const CSerialPort&) = delete;
    CSerialPort& operator=(const CSerialPort&) = delete;
    // Closes the device when it is open.
    virtual ~CSerialPort();

    // Opens port nPort (see SerialDevicePath) for exclusive use and applies
    // the line settings: the rate as given, parity, data bits (5 to 8, else
    // EINVAL), stop bits and flow control; see prepareOpenSettings. Raises
    // CSerialException and leaves the port closed on any failure; a device
    // that another opener holds fails with EBUSY. Open is meant for a
    // closed port (a caller's bug otherwise). bOverlapped is recorded only:
    // Read and Write are synchronous either way.
    // Open makes no modem-line call. Linux itself, though, raises DTR and
    // RTS when the first opener of a serial port arrives, as it lowers them
    // at the last close when HUPCL is set (left as the device had it).
    void Open(int nPort, DWORD dwBaud = 9600, Parity parity = Parity::None, BYTE DataBits = 8,
              StopBits stopbits = StopBits::One, FlowControl fc = FlowControl::None,
              BOOL bOverlapped = FALSE);
    // Never raises; does nothing on a closed port.
    void Close();
    bool IsOpen() const;

    // Returns at once with up to dwCount waiting bytes; with none waiting,
    // waits until dwCount have arrived or kReadTimeout has passed and
    // returns what arrived (possibly 0). Raises the reader's recorded error
    // (EIO when the peer hung up) once no bytes are left to return.
    DWORD Read(void* lpBuf, DWORD dwCount);
    // Returns dwCount when the kernel has taken every byte. Raises
    // ETIMEDOUT when the kernel takes nothing for the write stall time-out
    // (flow control held, peer not reading), and EBADF when Close cuts it
    // short; bytes taken before either stay sent.
    DWORD Write(const void* lpBuf, DWORD dwCount);

    void SetDTR();
    void ClearDTR();
    void SetRTS();
    void ClearRTS();
    // Drops every received byte not yet read: the receive queue and the
    // kernel's input queue, both at once with respect to the reader thread.
    void PurgeReceive();

    // Waits until the receive queue holds at least dwCount bytes; false when
    // timeout passes first, the reader has failed or the port is closed.
    // The queue is not changed.
    bool WaitForReceived(DWORD dwCount, std::chrono::milliseconds timeout);
    void SetWriteStallTimeout(std::chrono::milliseconds timeout);

    SerialSys& Sys() { return *m_pSys; }
    // Puts another system-call layer behind a closed port (tests use a
    // recording double behind the process-wide port).
    void SetSys(SerialSys& sys);

private:
    struct Impl;
    void closeLocked();
    void readerLoop(int fd, int stopFd, int wakeFd);
    bool pullOnce(int fd);
    void setLines(bool bRaise, int bits);

    SerialSys* m_pSys;  // changed only while the port is closed
    std::unique_ptr<Impl> m_impl;
};
