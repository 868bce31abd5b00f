#pragma once
// CSerialPort, by function:
//   Open                  take port n for exclusive use and set its line
//   Close                 end the opening; never raises
//   IsOpen                whether an opening is current
//   OpenGeneration        the current generation (0 while closed)
//   OpenRate              the output rate that the driver reported at Open
//   Read                  received bytes, from the port's receive queue
//   ReadBatch             one arrival batch with its times (ByteSource.h)
//   Write                 bytes out, contiguous with no other Write's
//   SetDTR, ClearDTR      raise, lower DTR
//   SetRTS, ClearRTS      raise, lower RTS
//   PurgeReceive          drop every received byte not yet read
//   WaitForReceived       wait until the receive queue holds n bytes
//   SetWriteStallTimeout  how long a Write may go without progress
//   SetSys                another system-call layer (tests)
// Beside it: serialDevicePath (the device a port number opens),
// CSerialException and ThrowSerialException (failures).
//
// CSerialPort: the system's one road to the serial line, over termios on
// Linux or, on Windows, the Win32 communications API. SerialPort.cpp holds what
// is the same on both; the build adds one system side (SerialPortLinux.cpp
// with SerialPortOpenLinux.cpp, or SerialPortWin32.cpp). What follows holds for
// both unless it names one. Error codes are errno values on Linux and
// GetLastError codes on Windows, where ERROR_INVALID_HANDLE stands for EBADF,
// ERROR_TIMEOUT for ETIMEDOUT and ERROR_INVALID_PARAMETER for EINVAL.
//
// Threads. Any call may come from any thread, and these run at the same
// time:
// - Read, Write, WaitForReceived, PurgeReceive and the line calls (SetDTR,
//   ClearDTR, SetRTS, ClearRTS), with each other and with the reader thread
//   (Receive queue, below); IsOpen, OpenGeneration and OpenRate with
//   everything.
// These wait:
// - a Write for the Write before it: two writers never interleave on the
//   line;
// - Open and Close for every running transfer (all of the calls above but
//   IsOpen, OpenGeneration and OpenRate) to end; Close first cuts short a
//   Read waiting for bytes, a Write waiting for room or for the Write before
//   it, and a WaitForReceived, so it never waits for a time-out;
// - a call that begins while Open or Close runs, for its end;
// - PurgeReceive, and a Read whose time-out passed with the queue empty, for
//   the device turn: the one take from the device that the reader thread or
//   another such Read has under way;
// - on Windows, a Write or line call for the reader's pending ReadFile (The
//   two systems, below).
// SetSys is for a closed port only; SetWriteStallTimeout may come any time.
// The port's locks, in the order they are taken: writeLock (a Write's whole
// run), gate and life (Open and Close hold gate and take life exclusively;
// every other call but IsOpen, OpenGeneration and OpenRate passes gate and
// holds life shared, so none runs on a closed or reused device), the device
// turn, queueLock (the receive queue).
//
// Generations. Every Open, and every PurgeReceive, starts a new generation,
// a number that the port never had before (OpenGeneration; 0 while
// closed). A Read or Write belongs to the generation current when it
// begins, or to the one its caller names. A Read raises CSerialException
// with EBADF, and touches no device, when its generation is no longer the
// current one (a Close or a purge came between), so that bytes from before
// and after a Close or a purge never meet in one caller's hands: a packet
// begun before them is not finished with bytes read after them. A Write
// raises EBADF when its generation belongs to an opening that has ended
// (a purge does not end an opening). Close cuts short a Read that is
// waiting for bytes and a Write that is waiting for room or for writeLock;
// both raise EBADF.
//
// Receive queue. While the port is open a reader thread, started by Open
// and joined by Close, moves every byte that arrives into a receive queue
// of the port's own (kReceiveQueueSize bytes, allocated at Open and freed
// at Close), so that neither the system drops bytes nor the sender waits
// while the program's readers catch up. Read and PurgeReceive act on that
// queue; a Read whose time-out passes with the queue empty takes what the
// device holds itself, so a reader thread held up by a busy machine never
// makes a Read report a quiet line that was not quiet. When the queue is
// full the reader pauses and the system's buffering (and flow control,
// where the line has it) takes over: the port itself never discards a
// received byte. A read error or hang-up seen by the reader is kept and
// raised by Read once the queued bytes are gone; ReadBatch reports a
// hang-up at once and drops what is queued. The queue keeps, beside the
// bytes, when each take from the device came (its arrival batches), and
// each generation keeps its cut: when it began (for an Open, the Close
// before it) and when the last byte before it arrived.
//
// The two systems. On Linux the reader waits in poll on the device, on
// Close's stop signal and on its own wake-up signal (eventfds), and takes
// bytes with nonblocking reads; Close never waits for a transfer's
// time-out. On Windows the device is opened with share mode 0, which
// Windows enforces against every other opener; the reader takes the bytes
// the driver holds (ClearCommError, then ReadFile of that many, which
// returns at once) or, with none waiting, waits for the first in a ReadFile
// of one byte bounded by the 30 ms read time-out; the driver's own input
// queue, asked to hold 1 MiB (SetupComm), holds what arrives while the
// reader is paused. Close cancels the transfers waiting in the driver
// (CancelIoEx) and joins the reader within that time-out at the latest.
// The handle is synchronous, and Windows runs one call at a time on such a
// handle: a Write or line call may wait for the reader's ReadFile (at most
// the 30 ms time-out), and the reader for a Write. A Read whose time-out
// passes with the queue empty waits for the device turn, and with it for
// the end of the reader's pending ReadFile (so that no byte stays in the
// reader's hands): on Windows a Read of a quiet line takes up to twice the
// read time-out.

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <cstddef>
#include <cstdint>
#include <memory>
#include <mutex>
#include <shared_mutex>
#include <string>
#include <thread>

#include "ByteSource.h"
#include "CException.h"
#include "LineOptions.h"
#include "PortObserver.h"
#ifdef _WIN32
#include "SerialSysWin32.h"
#else
#include "SerialSysLinux.h"
#endif

// A failed serial operation; m_dwError is the system's code for the call
// that failed.
class CSerialException : public CException {
public:
    explicit CSerialException(DWORD dwError) : m_dwError(dwError) {}
    // The system's text for m_dwError, then, when m_strHelp holds any, an
    // empty line and m_strHelp; cut to nMaxError - 1 and terminated. False
    // with an empty string for a code that has no text. Stores 0 through
    // pnHelpContext when it is given.
    BOOL GetErrorMessage(char* pszError, UINT nMaxError, UINT* pnHelpContext = nullptr) const override;

    DWORD m_dwError = 0;
    // What the port adds to the system's text: for an Open that could not
    // find or reach its device, which device the number means and which are
    // present (portOpenHelp).
    std::string m_strHelp;
};

// Whether a failure with this code means that the device has gone (a USB
// adaptor pulled, the far end of a pty closed), so that nothing more will
// come through the opening: EIO, ENXIO and ENODEV; on Windows
// ERROR_ACCESS_DENIED, ERROR_BAD_COMMAND and ERROR_GEN_FAILURE (what the
// common USB serial drivers give for a handle whose device was removed),
// ERROR_NO_SUCH_DEVICE, ERROR_DEVICE_NOT_CONNECTED and ERROR_DEVICE_REMOVED.
bool IsDeviceGoneError(DWORD dwError);
// Whether a transfer raised this code because its opening ended under it
// (Close, or Open anew): EBADF; on Windows ERROR_INVALID_HANDLE.
bool IsPortClosedError(DWORD dwError);

// Raises CSerialException with dwError, or with the calling thread's errno
// (GetLastError) when dwError is 0.
[[noreturn]] void ThrowSerialException(DWORD dwError = 0);

// The device that port number nPort opens. Windows: \\.\COM<n> for every
// number. Linux: the link
// ${XDG_CONFIG_HOME:-~/.config}/varnolink/ports/COM<n> (see xdgBaseDir) when it exists (even
// when it points nowhere), otherwise /dev/ttyS<n-1>. A port number below 1
// without a link has no device: the result is empty.
std::string serialDevicePath(int nPort);

class CSerialPort {
public:
    // The number of one opening of a port; 0 names none (or, passed to Read
    // and Write, the opening current when the call begins).
    using Generation = std::uint64_t;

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

    // How far the output rate that the driver reports after Open may lie
    // from the rate asked for, in parts per thousand. Drivers that cannot
    // make a rate exactly either report the rate asked for or the one their
    // divisor gives, within a percent or so; one that cannot make the rate at
    // all clamps it or falls back to another. Two ends of an asynchronous
    // line keep their framing while their clocks differ by less than about
    // 4% (half a bit over the ten bits of a character), so 2% on our side
    // leaves the other half of that margin to the peer.
    static constexpr DWORD kRateTolerancePerMille = 20;

    // Opens port nPort (see serialDevicePath) for exclusive use and applies
    // the line settings: the rate as given, parity, data bits (5 to 8, else
    // EINVAL), stop bits and flow control; see prepareOpenSettings. Raises
    // CSerialException and leaves the port closed on any failure:
    // - EBUSY when another opener holds the device: one that took its lock
    //   or opened it after us (flock, TIOCEXCL), or one that had it open
    //   before us, found among the open descriptors of the processes under
    //   /proc whose descriptor lists we may read, as fuser finds them (same
    //   device number). Processes of other users (without privileges), of
    //   other PID namespaces (another container) and users of the tty that
    //   hold no descriptor (a console, a kernel line discipline) are not
    //   seen; neither is a descriptor that names the device by a path
    //   outside /dev.
    // - EINVAL when the output rate read back after applying the settings
    //   differs from dwBaud by more than kRateTolerancePerMille.
    // Input that the device held from before is discarded, as a serial
    // driver discards it at the last close. Open is meant for a closed port
    // (a caller's bug otherwise). bOverlapped is recorded only: Read and
    // Write are synchronous either way.
    // Open makes no modem-line call. Linux itself, though, raises DTR and
    // RTS when the first opener of a serial port arrives, as it lowers them
    // at the last close when HUPCL is set (left as the device had it).
    void Open(int nPort, DWORD dwBaud = 9600, Parity parity = Parity::None, BYTE DataBits = 8,
              StopBits stopbits = StopBits::One, FlowControl fc = FlowControl::None,
              BOOL bOverlapped = FALSE);
    // Never raises; does nothing on a closed port.
    void Close();
    bool IsOpen() const;
    // The current generation (see Generations above); 0 while closed.
    Generation OpenGeneration() const;
    // The output rate that the driver reported at Open; 0 while closed.
    DWORD OpenRate() const;
    // When the reader last took bytes from the device in this opening, or
    // when the opening began if it has taken none (what arrived before
    // the opening is unknown).
    std::chrono::steady_clock::time_point LastArrival() const;

    // Returns at once with up to dwCount waiting bytes; with none waiting,
    // waits until dwCount have arrived or kReadTimeout has passed and
    // returns what arrived (possibly 0). Raises the reader's recorded error
    // (EIO when the peer hung up) once no bytes are left to return, and
    // EBADF when its generation (the one named, or the current one when
    // generation is 0) has ended before it returns, or when Close cuts it
    // short with nothing to return.
    DWORD Read(void* lpBuf, DWORD dwCount, Generation generation = 0);
    // The byte source's read (ByteSource.h): up to dwCount bytes of the
    // oldest arrival batch, with its times and the current generation's
    // cut; Quiet when wait passes with nothing queued and nothing in the
    // device; Closed at once while closed or when Close cuts it short. A
    // hang-up (IsDeviceGoneError) is Gone at once, the queued bytes dropped
    // and counted; another read error is raised once the queue is empty.
    // A purge during the wait goes on waiting in the new generation.
    LineBatch ReadBatch(void* lpBuf, DWORD dwCount, std::chrono::milliseconds wait);
    // Returns dwCount when the kernel has taken every byte; no other
    // Write's bytes come between them. Raises ETIMEDOUT when the kernel
    // takes nothing for the write stall time-out (flow control held, peer
    // not reading), and EBADF as Read does and when Close cuts it short;
    // bytes taken before either stay sent.
    DWORD Write(const void* lpBuf, DWORD dwCount, Generation generation = 0);

    void SetDTR();
    void ClearDTR();
    void SetRTS();
    void ClearRTS();
    // Holds the line in the break state for kBreakDuration (Linux:
    // tcsendbreak; Windows: SetCommBreak, the duration, ClearCommBreak)
    // between two Writes, and returns when it has ended. Raises the
    // system's code when the line cannot break; a pty reports success and
    // sends nothing.
    static constexpr std::chrono::milliseconds kBreakDuration{250};
    void SendBreak();
    // Drops every received byte not yet read: the receive queue and the
    // kernel's input queue, both at once with respect to the reader thread.
    // Starts a new generation of the current opening.
    void PurgeReceive();

    // Waits until the receive queue holds at least dwCount bytes; false when
    // timeout passes first, the reader has failed or the port is closed.
    // The queue is not changed.
    bool WaitForReceived(DWORD dwCount, std::chrono::milliseconds timeout);

    // Input lost on the way in. overran: the device's driver reported an
    // overrun of the UART's FIFO or of its own buffer, and lostBytes is how
    // many bytes it counted lost (Linux: TIOCGICOUNT's overrun and
    // buf_overrun since Open; Windows reports CE_OVERRUN or CE_RXOVER
    // without a count, so 0 there). queueFilled: the receive queue filled
    // up (kReceiveQueueSize bytes unread), so the port stopped taking bytes
    // from the device until a Read made room, and bytes beyond the system's
    // own buffer are lost on a line without flow control.
    struct InputLoss {
        std::uint64_t lostBytes = 0;
        bool overran = false;
        bool queueFilled = false;
        bool any() const { return overran || queueFilled; }
    };
    // The loss that begins a new episode since the last call, or none. An
    // episode lasts while every call finds more loss than the one before;
    // the first call that finds none ends it, so a caller that asks at a
    // steady pace is told once per episode. The reader thread gathers the
    // loss; any thread may ask.
    InputLoss TakeInputLoss();
    void SetWriteStallTimeout(std::chrono::milliseconds timeout);

    // Puts another system-call layer behind a closed port (tests use a
    // recording double behind the process-wide port).
    void SetSys(SerialSys& sys);
    // Who is told of what crosses the line and of the port's events
    // (PortObserver.h); none when null. Set while the port is closed and no
    // other thread uses it; it must outlive its setting.
    void SetObserver(PortObserver* observer);

private:
    struct Impl;
    enum class Line { Dtr, Rts };
    // What the reader thread's wait for input ended with.
    enum class Wake { Input, Again, Stop };
    // What one take from the device brought: a byte count, and the system's
    // code of a failure (a hang-up included) that ends reading, or 0.
    struct Pulled {
        std::size_t count = 0;
        DWORD error = 0;
    };

    // The same on every system (SerialPort.cpp).
    DWORD startOpening(DWORD appliedRate, BOOL bOverlapped);
    void closeLocked();
    void readerLoop();
    bool pullOnce(bool bWait, bool byReader);
    bool noteTake(const Pulled& got, std::chrono::steady_clock::rep now);
    std::unique_lock<std::mutex> takeDevice();
    void resumeReader();
    void setLines(bool bRaise, Line line);
    // queueLock held: adds to the loss that TakeInputLoss reports.
    void noteInputLoss(std::uint64_t lostBytes, bool overran, bool queueFilled);

    // The system side, one definition per system. openDevice: the part of
    // Open that takes the device, applies the settings and records the
    // device in Impl; raises with everything given back on failure, returns
    // the rate that the driver reports. awaitInput: the reader's
    // wait for input (listen) or, paused, for resumeReader or Close.
    // readDevice: takes up to room waiting bytes to at, waiting for the
    // first only where the system needs it and bWait allows. writeDevice,
    // lineControl and flushDevice raise on failure. stopTransfers cuts short
    // what waits in the device (Close); signalReader wakes the paused
    // reader (queueLock held); releaseDevice gives back what Open took
    // (the reader joined); applyWriteStall hands a new stall time-out to an
    // open device.
    DWORD openDevice(int nPort, DWORD dwBaud, Parity parity, BYTE DataBits, StopBits stopbits,
                     FlowControl fc);
    Wake awaitInput(bool listen);
    Pulled readDevice(unsigned char* at, std::size_t room, bool bWait);
    // done: the bytes the driver has accepted so far, also when it raises.
    DWORD writeDevice(const unsigned char* in, DWORD count, DWORD& done);
    void lineControl(bool bRaise, Line line);
    void breakDevice();
    void flushDevice();
    void stopTransfers();
    void signalReader();
    void releaseDevice();
    void applyWriteStall();
    // Reads the driver's count of bytes lost on the way in and notes what
    // it gained since the last look; at Open (baseline) it only takes the
    // count as the start. Where the system reports overruns as it reads
    // (Win32, in readDevice), it does nothing.
    void checkDriverLoss(bool baseline);

    SerialSys* m_pSys;                   // changed only while the port is closed
    PortObserver* m_pObserver = nullptr; // likewise
    std::unique_ptr<Impl> m_impl;
};

// The operator's text for a loss: how many bytes and why, one line per cause.
std::string describeInputLoss(const CSerialPort::InputLoss& loss);
