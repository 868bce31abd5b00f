// CSerialPort's system side on termios: the reader's wait in poll, the
// nonblocking reads and writes, the modem lines, the flush and the release
// of the descriptors. Open is in SerialPortOpenLinux.cpp.
#include "SerialPortImpl.h"

#include <linux/serial.h>
#include <sys/eventfd.h>
#include <sys/ioctl.h>
#include <unistd.h>

namespace {

void signalEvent(int eventFd) {
    const std::uint64_t one = 1;
    // Cannot fail short of counter overflow, which would need 2^64 signals.
    [[maybe_unused]] ssize_t n = ::write(eventFd, &one, sizeof one);
}

void drainEvent(int eventFd) {
    std::uint64_t count = 0;
    [[maybe_unused]] ssize_t n = ::read(eventFd, &count, sizeof count);
}

} // namespace

CSerialPort::Wake CSerialPort::awaitInput(bool listen) {
    Impl& d = *m_impl;
    // Not listening (queue full, the device failed, another thread wants
    // it) means leaving the device out of the poll altogether: a hung-up
    // tty reports POLLHUP whatever events are asked for, and would spin the
    // loop.
    pollfd fds[3] = {{listen ? d.fd : -1, POLLIN, 0}, {d.stopFd, POLLIN, 0}, {d.wakeFd, POLLIN, 0}};
    if (m_pSys->poll(fds, 3, -1) < 0) {
        const int error = errno;
        if (error == EINTR)
            return Wake::Again;
        std::lock_guard queue(d.queueLock);
        d.readerError = static_cast<DWORD>(error);
        d.received.notify_all();
        return Wake::Stop;
    }
    if (fds[1].revents != 0)
        return Wake::Stop;
    if (fds[2].revents != 0)
        drainEvent(d.wakeFd);
    return fds[0].revents != 0 ? Wake::Input : Wake::Again;
}

// Never waits: the descriptor is nonblocking, and poll did the waiting.
CSerialPort::Pulled CSerialPort::readDevice(unsigned char* at, std::size_t room, bool) {
    const ssize_t got = m_pSys->read(m_impl->fd, at, room);
    if (got > 0)
        return {static_cast<std::size_t>(got), 0};
    // With VMIN 1 a nonblocking read returns 0 only on a hung-up tty (the
    // peer of a pty closed, a USB adapter unplugged).
    if (got == 0)
        return {0, EIO};
    if (errno == EAGAIN || errno == EINTR)
        return {};
    return {0, static_cast<DWORD>(errno)};
}

void CSerialPort::breakDevice() {
    if (m_pSys->sendBreak(m_impl->fd) != 0)
        ThrowSerialException();
}

DWORD CSerialPort::writeDevice(const unsigned char* in, DWORD count, DWORD& done) {
    Impl& d = *m_impl;
    using Clock = std::chrono::steady_clock;
    const std::chrono::milliseconds stall{d.writeStallMs.load()};
    done = 0;
    auto lastProgress = Clock::now();
    while (done < count) {
        const ssize_t n = m_pSys->write(d.fd, in + done, count - done);
        if (n > 0) {
            done += static_cast<DWORD>(n);
            lastProgress = Clock::now();
            continue;
        }
        if (n < 0 && errno == EINTR)
            continue;
        if (n < 0 && errno != EAGAIN)
            ThrowSerialException();
        // The kernel's output buffer is full: wait for room, but not for
        // ever. A line held by flow control or a peer that never reads would
        // otherwise hang the caller, and with it the dialog.
        const auto left = std::chrono::ceil<std::chrono::milliseconds>(stall - (Clock::now() - lastProgress));
        if (left.count() <= 0)
            ThrowSerialException(ETIMEDOUT);
        pollfd fds[2] = {{d.fd, POLLOUT, 0}, {d.stopFd, POLLIN, 0}};
        if (m_pSys->poll(fds, 2, static_cast<int>(std::min<long long>(left.count(), 1 << 30))) < 0 &&
            errno != EINTR)
            ThrowSerialException();
        if (fds[1].revents != 0)
            ThrowSerialException(EBADF);
    }
    return done;
}

void CSerialPort::lineControl(bool bRaise, Line line) {
    const int bits = line == Line::Dtr ? TIOCM_DTR : TIOCM_RTS;
    const int fd = m_impl->fd;
    if ((bRaise ? m_pSys->setModemLines(fd, bits) : m_pSys->clearModemLines(fd, bits)) < 0)
        ThrowSerialException();
}

void CSerialPort::flushDevice() {
    if (m_pSys->flushInput(m_impl->fd) < 0)
        ThrowSerialException();
}

// The stop signal stays set until the descriptors are released, so one
// signal reaches every wait that comes after it too.
void CSerialPort::stopTransfers() {
    signalEvent(m_impl->stopFd);
}

void CSerialPort::signalReader() {
    signalEvent(m_impl->wakeFd);
}

void CSerialPort::releaseDevice() {
    Impl& d = *m_impl;
    // A pty slave's tty outlives this descriptor while its master is open,
    // and with it the exclusive flag, which would refuse the next opener.
    m_pSys->clearExclusive(d.fd);
    m_pSys->close(d.fd);
    ::close(d.stopFd);
    ::close(d.wakeFd);
    d.fd = -1;
    d.stopFd = -1;
    d.wakeFd = -1;
}

// Write waits in poll and measures the stall itself: nothing to hand on.
void CSerialPort::applyWriteStall() {}

void CSerialPort::checkDriverLoss(bool baseline) {
    Impl& d = *m_impl;
    // A UART's driver counts the bytes its FIFO overran (overrun) and those
    // that found the tty's buffer full (buf_overrun), from boot on: only the
    // growth since Open is this opening's loss. A pty counts nothing and
    // refuses the request.
    serial_icounter_struct counts{};
    if (::ioctl(d.fd, TIOCGICOUNT, &counts) != 0)
        return;
    const auto lost =
        static_cast<std::uint32_t>(counts.overrun) + static_cast<std::uint32_t>(counts.buf_overrun);
    std::lock_guard queue(d.queueLock);
    // The counters are ints that may wrap; the difference holds all the same.
    const std::uint32_t gained = lost - static_cast<std::uint32_t>(d.driverLossSeen);
    if (!baseline && gained != 0)
        noteInputLoss(gained, true, false);
    d.driverLossSeen = lost;
}
