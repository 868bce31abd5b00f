// Besides LineSettingsLinux.cpp, the one file that sees the kernel's termios2:
// <asm/termbits.h> and <sys/ioctl.h> only, never <termios.h>.
#include "SerialSysLinux.h"

#include <asm/termbits.h>
#include <fcntl.h>
#include <sys/file.h>
#include <sys/ioctl.h>
#include <unistd.h>

SerialSys& SerialSys::Real() {
    // Built on the first call; the language guarantees that threads arriving together build it
    // once.
    static SerialSys real;
    return real;
}

int SerialSys::open(const char* path, int flags) {
    // No mode is passed on, so flags must not ask for creation (O_CREAT).
    return ::open(path, flags);
}

int SerialSys::close(int fd) {
    return ::close(fd);
}

ssize_t SerialSys::read(int fd, void* buf, size_t count) {
    return ::read(fd, buf, count);
}

ssize_t SerialSys::write(int fd, const void* buf, size_t count) {
    return ::write(fd, buf, count);
}

int SerialSys::poll(pollfd* fds, nfds_t nfds, int timeoutMs) {
    return ::poll(fds, nfds, timeoutMs);
}

int SerialSys::flock(int fd, int operation) {
    return ::flock(fd, operation);
}

int SerialSys::setExclusive(int fd) {
    return ::ioctl(fd, TIOCEXCL);
}

int SerialSys::clearExclusive(int fd) {
    return ::ioctl(fd, TIOCNXCL);
}

int SerialSys::getLineSettings(int fd, LineSettings& settings) {
    // The cast needs LineSettings to have termios2's exact layout: the kernel writes a whole
    // termios2 through this pointer.
    return ::ioctl(fd, TCGETS2, reinterpret_cast<struct termios2*>(&settings));
}

int SerialSys::setLineSettings(int fd, const LineSettings& settings) {
    return ::ioctl(fd, TCSETS2, reinterpret_cast<const struct termios2*>(&settings));
}

int SerialSys::setModemLines(int fd, int bits) {
    // The request takes a pointer to the mask; lines whose bits are 0 keep their state.
    return ::ioctl(fd, TIOCMBIS, &bits);
}

int SerialSys::clearModemLines(int fd, int bits) {
    return ::ioctl(fd, TIOCMBIC, &bits);
}

int SerialSys::sendBreak(int fd) {
    // The 0 matters: with any other argument Linux sends no break and only waits for the output to
    // drain.
    return ::ioctl(fd, TCSBRK, 0);
}

int SerialSys::flushInput(int fd) {
    // TCIFLUSH leaves output still waiting to be sent alone.
    return ::ioctl(fd, TCFLSH, TCIFLUSH);
}
