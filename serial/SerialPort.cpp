#include "SerialPortImpl.h"

namespace {

// Reads the reader thread makes per wake-up before it polls again, and with
// that looks at Close's stop signal.
constexpr int kReadsPerWake = 64;

} // namespace

CSerialPort::CSerialPort(SerialSys& sys) : m_pSys(&sys), m_impl(std::make_unique<Impl>()) {}

void CSerialPort::SetSys(SerialSys& sys) {
    assert(!IsOpen() && "the system-call layer changes only while the port is closed");
    m_pSys = &sys;
}

CSerialPort::~CSerialPort() {
    Close();
}

bool CSerialPort::IsOpen() const {
    return m_impl->open.load(std::memory_order_acquire);
}

CSerialPort::Generation CSerialPort::OpenGeneration() const {
    return m_impl->generation.load(std::memory_order_acquire);
}

DWORD CSerialPort::OpenRate() const {
    return m_impl->rate.load();
}

void CSerialPort::Close() {
    Impl& d = *m_impl;
    std::lock_guard gate(d.gate);
    if (!d.open.load())
        return;
    // Transfers that begin from now on find no opening; those that are
    // waiting are cut short, so that the exclusive lock comes within
    // moments, not after a Write's stall time-out.
    d.generation.store(0, std::memory_order_release);
    {
        std::lock_guard queue(d.queueLock);
        d.closing = true;
    }
    d.received.notify_all();
    signalEvent(d.stopFd);
    std::unique_lock life(d.life);
    closeLocked();
}

// Gate held and life held exclusively: no transfer is running.
void CSerialPort::closeLocked() {
    Impl& d = *m_impl;
    d.open.store(false, std::memory_order_release);
    signalEvent(d.stopFd);
    d.reader.join();
    // A pty slave's tty outlives this descriptor while its master is open,
    // and with it the exclusive flag, which would refuse the next opener.
    m_pSys->clearExclusive(d.fd);
    m_pSys->close(d.fd);
    ::close(d.stopFd);
    ::close(d.wakeFd);
    {
        std::lock_guard queue(d.queueLock);
        d.ring.reset();
        d.head = 0;
        d.size = 0;
        d.readerPaused = false;
        d.closing = false;
        d.readerError = 0;
    }
    d.fd = -1;
    d.stopFd = -1;
    d.wakeFd = -1;
    d.overlapped = FALSE;
    d.generation.store(0, std::memory_order_release);
    d.rate.store(0);
}

// The reader thread: from Open to Close it moves what the device delivers
// into the receive queue. It takes neither gate nor life (Close joins it
// while holding them), only queueLock.
void CSerialPort::readerLoop(int fd, int stopFd, int wakeFd) {
    Impl& d = *m_impl;
    for (;;) {
        bool listen = false;
        {
            std::lock_guard queue(d.queueLock);
            const bool full = d.size == kReceiveQueueSize;
            d.readerPaused = full;
            listen = !full && d.readerError == 0;
        }
        // Not listening (queue full, or the device failed) means leaving
        // the device out of the poll altogether: a hung-up tty reports
        // POLLHUP whatever events are asked for, and would spin the loop.
        pollfd fds[3] = {{listen ? fd : -1, POLLIN, 0}, {stopFd, POLLIN, 0}, {wakeFd, POLLIN, 0}};
        if (m_pSys->poll(fds, 3, -1) < 0) {
            if (errno == EINTR)
                continue;
            std::lock_guard queue(d.queueLock);
            d.readerError = errno;
            d.received.notify_all();
            return;
        }
        if (fds[1].revents != 0)
            return;
        if (fds[2].revents != 0)
            drainEvent(wakeFd);
        if (fds[0].revents == 0)
            continue;

        // Take what the device has, one read per queue lock, until it has
        // no more: one poll per burst instead of one per read. Bounded, so
        // that a peer sending without pause cannot keep the loop from
        // seeing Close's stop signal while Read keeps room free.
        for (int reads = 0; reads < kReadsPerWake && pullOnce(fd); ++reads) {
        }
    }
}

// One nonblocking read from the device into the queue, under queueLock.
// True when it brought bytes and the queue has room for more.
bool CSerialPort::pullOnce(int fd) {
    std::lock_guard queue(m_impl->queueLock);
    return pullLocked(fd);
}

// pullOnce with queueLock held by the caller.
bool CSerialPort::pullLocked(int fd) {
    Impl& d = *m_impl;
    const std::size_t tail = (d.head + d.size) % kReceiveQueueSize;
    const std::size_t room = std::min(kReceiveQueueSize - d.size, kReceiveQueueSize - tail);
    const ssize_t got = m_pSys->read(fd, d.ring.get() + tail, room);
    if (got > 0) {
        d.size += static_cast<std::size_t>(got);
        d.received.notify_all();
        return d.size < kReceiveQueueSize;
    }
    if (got == 0) {
        // With VMIN 1 a nonblocking read returns 0 only on a hung-up tty
        // (the peer of a pty closed, a USB adapter unplugged).
        d.readerError = EIO;
        d.received.notify_all();
    } else if (errno != EAGAIN && errno != EINTR) {
        d.readerError = errno;
        d.received.notify_all();
    }
    return false;
}

DWORD CSerialPort::Read(void* lpBuf, DWORD dwCount, Generation generation) {
    assert((lpBuf || dwCount == 0) && "CSerialPort::Read without a buffer");
    Impl& d = *m_impl;
    const Generation wanted = d.transferGeneration(generation);
    auto life = d.lockTransfer();
    d.checkGeneration(wanted);
    std::unique_lock queue(d.queueLock);
    if (d.size == 0 && d.readerError == 0 && dwCount > 0) {
        d.received.wait_for(queue, kReadTimeout,
                            [&] { return d.size >= dwCount || d.readerError != 0 || d.closing; });
        // The time-out passed with nothing queued: what the kernel holds now
        // arrived within it, whether or not the reader thread has run since.
        if (d.size == 0 && d.readerError == 0 && !d.closing)
            pullLocked(d.fd);
    }
    if ((d.size == 0 && d.closing) || d.generation.load() != wanted)
        ThrowSerialException(EBADF);
    if (d.size == 0 && d.readerError != 0)
        ThrowSerialException(static_cast<DWORD>(d.readerError));

    const std::size_t count = std::min<std::size_t>(d.size, dwCount);
    auto* out = static_cast<unsigned char*>(lpBuf);
    const std::size_t first = std::min(count, kReceiveQueueSize - d.head);
    if (count > 0) {
        std::memcpy(out, d.ring.get() + d.head, first);
        std::memcpy(out + first, d.ring.get(), count - first);
        d.head = (d.head + count) % kReceiveQueueSize;
        d.size -= count;
        d.roomFreed();
    }
    return static_cast<DWORD>(count);
}

DWORD CSerialPort::Write(const void* lpBuf, DWORD dwCount, Generation generation) {
    assert((lpBuf || dwCount == 0) && "CSerialPort::Write without a buffer");
    Impl& d = *m_impl;
    const Generation wanted = d.transferGeneration(generation);
    // Before life: a Write waiting here holds nothing that Close waits for,
    // and finds the opening gone once it gets its turn.
    std::lock_guard writing(d.writeLock);
    auto life = d.lockTransfer();
    d.checkOpening(wanted);
    using Clock = std::chrono::steady_clock;
    const std::chrono::milliseconds stall{d.writeStallMs.load()};
    const auto* in = static_cast<const unsigned char*>(lpBuf);
    DWORD done = 0;
    auto lastProgress = Clock::now();
    while (done < dwCount) {
        const ssize_t n = m_pSys->write(d.fd, in + done, dwCount - done);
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

void CSerialPort::setLines(bool bRaise, int bits) {
    Impl& d = *m_impl;
    auto life = d.lockTransfer();
    if (!d.open.load())
        ThrowSerialException(EBADF);
    const int result = bRaise ? m_pSys->setModemLines(d.fd, bits) : m_pSys->clearModemLines(d.fd, bits);
    if (result < 0)
        ThrowSerialException();
}

void CSerialPort::SetDTR() {
    setLines(true, TIOCM_DTR);
}

void CSerialPort::ClearDTR() {
    setLines(false, TIOCM_DTR);
}

void CSerialPort::SetRTS() {
    setLines(true, TIOCM_RTS);
}

void CSerialPort::ClearRTS() {
    setLines(false, TIOCM_RTS);
}

void CSerialPort::PurgeReceive() {
    Impl& d = *m_impl;
    auto life = d.lockTransfer();
    if (!d.open.load())
        ThrowSerialException(EBADF);
    std::lock_guard queue(d.queueLock);
    if (m_pSys->flushInput(d.fd) < 0)
        ThrowSerialException();
    d.head = 0;
    d.size = 0;
    d.roomFreed();
    // A Read of the earlier generation, waiting or still to come, would
    // join bytes from before the purge to bytes after it.
    d.generation.store(++d.lastGeneration, std::memory_order_release);
}

bool CSerialPort::WaitForReceived(DWORD dwCount, std::chrono::milliseconds timeout) {
    Impl& d = *m_impl;
    auto life = d.lockTransfer();
    if (!d.open.load())
        return false;
    std::unique_lock queue(d.queueLock);
    return d.received.wait_for(queue, timeout, [&] {
        return d.size >= dwCount || d.readerError != 0 || d.closing;
    }) && d.size >= dwCount;
}

void CSerialPort::SetWriteStallTimeout(std::chrono::milliseconds timeout) {
    m_impl->writeStallMs.store(timeout.count());
}
