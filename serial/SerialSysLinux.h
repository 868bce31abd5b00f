#pragma once
// The kernel calls that CSerialPort makes on its device, one virtual function
// each, so that a test can stand a double between the port and the kernel.
// Every function returns what the system call returns: -1 with errno set on
// failure. Real() forwards straight to the kernel; it has no state of its
// own and may be used from any thread at once.

#include <poll.h>
#include <sys/types.h>

#include <cstddef>

#include "LineSettingsLinux.h"

class SerialSys {
public:
    static SerialSys& Real();

    virtual ~SerialSys() = default;

    virtual int open(const char* path, int flags);
    virtual int close(int fd);
    virtual ssize_t read(int fd, void* buf, size_t count);
    virtual ssize_t write(int fd, const void* buf, size_t count);
    virtual int poll(pollfd* fds, nfds_t nfds, int timeoutMs);
    virtual int flock(int fd, int operation);

    // TIOCEXCL and TIOCNXCL: refuse, or allow again, further opens of the
    // tty. The kernel does not refuse openers with CAP_SYS_ADMIN, and the
    // flag outlives the descriptor while the tty itself lives on (a pty
    // slave while its master is open).
    virtual int setExclusive(int fd);
    virtual int clearExclusive(int fd);

    // TCGETS2 and TCSETS2 (the latter applies at once, like TCSANOW).
    virtual int getLineSettings(int fd, LineSettings& settings);
    virtual int setLineSettings(int fd, const LineSettings& settings);

    // TIOCMBIS and TIOCMBIC: raise or lower the modem lines named in bits
    // (TIOCM_DTR, TIOCM_RTS). A pty has no modem lines and fails with ENOTTY.
    virtual int setModemLines(int fd, int bits);
    virtual int clearModemLines(int fd, int bits);

    // tcflush(fd, TCIFLUSH): drops what the kernel has received and nobody
    // has read yet.
    virtual int flushInput(int fd);
    // tcsendbreak(fd, 0) (TCSBRK with 0): a break of 250 ms, returning
    // when it has ended. A pty reports success and sends nothing.
    virtual int sendBreak(int fd);
};
