// Opening the port on termios: the device's path, the exclusive open with
// its checks.

#include "SerialPortImpl.h"

#include <fcntl.h>
#include <sys/eventfd.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

#include <string>

#include "DeviceHoldersLinux.h"
#include "UserDirs.h"

namespace {

// Whether a descriptor other than ownFd of this process, or any descriptor
// of another process, has the character device that ownFd has open.
bool heldByAnotherDescriptor(int ownFd) {
    struct stat own;
    if (::fstat(ownFd, &own) != 0 || !S_ISCHR(own.st_mode))
        return false;
    return !deviceHolders(own.st_rdev, ownFd, 1).empty();
}

} // namespace

std::string serialDevicePath(int nPort) {
    if (nPort < 0)
        return {};
    const std::string configDir = xdgBaseDir("XDG_CONFIG_HOME", ".config");
    if (!configDir.empty()) {
        std::string link = configDir + "/varnolink/ports/COM" + std::to_string(nPort);
        struct stat st;
        // lstat: a link that points nowhere still names the port's device,
        // so opening it fails instead of falling back to a real serial port.
        if (::lstat(link.c_str(), &st) == 0)
            return link;
    }
    if (nPort == 0)
        return {};
    return "/dev/ttyS" + std::to_string(nPort - 1);
}

DWORD CSerialPort::openDevice(int nPort, DWORD dwBaud, Parity parity, BYTE DataBits, StopBits stopbits,
                              FlowControl fc) {
    Impl& d = *m_impl;
    const std::string path = serialDevicePath(nPort);
    if (path.empty())
        ThrowSerialException(ENOENT);
    // O_NONBLOCK: the open must not wait for carrier, and every transfer
    // waits in poll, never in the kernel's read or write, so it stays set.
    const int fd = m_pSys->open(path.c_str(), O_RDWR | O_NOCTTY | O_CLOEXEC | O_NONBLOCK);
    if (fd < 0)
        ThrowSerialException();

    bool exclusive = false;
    int stopFd = -1;
    int wakeFd = -1;
    // A failure from here on gives back everything taken so far, so a
    // failed Open leaves the device free and the port closed.
    auto fail = [&](int error) {
        if (stopFd >= 0)
            ::close(stopFd);
        if (wakeFd >= 0)
            ::close(wakeFd);
        if (exclusive)
            m_pSys->clearExclusive(fd);
        m_pSys->close(fd);
        ThrowSerialException(static_cast<DWORD>(error));
    };

    // flock keeps out every other CSerialPort, in this process or another,
    // and anything else that takes the lock; TIOCEXCL keeps out other
    // openers of the tty that do not, except those with CAP_SYS_ADMIN. A
    // held lock reads as EWOULDBLOCK, whose text ("Resource temporarily
    // unavailable") says nothing to an operator: report it as EBUSY, the
    // code that an open refused by TIOCEXCL gives.
    if (m_pSys->flock(fd, LOCK_EX | LOCK_NB) < 0)
        fail(errno == EWOULDBLOCK ? EBUSY : errno);
    if (m_pSys->setExclusive(fd) < 0)
        fail(errno);
    exclusive = true;
    // Openers that came before us took no lock and were not refused: look
    // for their descriptors. From here on TIOCEXCL refuses new ones, so
    // none can slip in behind the search.
    if (heldByAnotherDescriptor(fd))
        fail(EBUSY);

    LineSettings settings;
    if (m_pSys->getLineSettings(fd, settings) < 0)
        fail(errno);
    if (const int error = prepareOpenSettings(settings, dwBaud, parity, DataBits, stopbits, fc))
        fail(error);
    if (m_pSys->setLineSettings(fd, settings) < 0)
        fail(errno);
    // A driver replaces or clamps a rate it cannot make and reports the one
    // it set; a rate other than the operator's would garble the line.
    LineSettings applied;
    if (m_pSys->getLineSettings(fd, applied) < 0)
        fail(errno);
    if (!rateWithinTolerance(applied.c_ospeed, dwBaud))
        fail(EINVAL);
    // Bytes that reached the device before this opening (a pty's input
    // outlives its slave's descriptors) belong to no reader of this one.
    if (m_pSys->flushInput(fd) < 0)
        fail(errno);

    stopFd = ::eventfd(0, EFD_CLOEXEC | EFD_NONBLOCK);
    if (stopFd < 0)
        fail(errno);
    wakeFd = ::eventfd(0, EFD_CLOEXEC | EFD_NONBLOCK);
    if (wakeFd < 0)
        fail(errno);

    d.fd = fd;
    d.stopFd = stopFd;
    d.wakeFd = wakeFd;
    return applied.c_ospeed;
}
