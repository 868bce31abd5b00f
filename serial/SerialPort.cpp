#include "SerialPort.h"

#include "UserDirs.h"

#include <dirent.h>
#include <fcntl.h>
#include <sys/eventfd.h>
#include <sys/file.h>
#include <sys/ioctl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <cassert>
#include <cerrno>
#include <condition_variable>
#include <cstdlib>
#include <cstring>
#include <mutex>
#include <new>
#include <shared_mutex>
#include <system_error>
#include <thread>

BOOL CSerialException::GetErrorMessage(char* pszError, UINT nMaxError, UINT* pnHelpContext) const {
    if (pnHelpContext)
        *pnHelpContext = 0;
    // A code above INT_MAX turns negative here, and a negative code has no text.
    return FormatSystemError(static_cast<int>(m_dwError), pszError, nMaxError);
}

void ThrowSerialException(DWORD dwError) {
    if (dwError == 0)
        dwError = static_cast<DWORD>(errno);
    throw CSerialException(dwError);
}

std::string SerialDevicePath(int nPort) {
    if (nPort < 0)
        return {};
    const std::string configDir = XdgBaseDir("XDG_CONFIG_HOME", ".config");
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

namespace {

// Reads the reader thread makes per wake-up before it polls again, and with
// that looks at Close's stop signal.
constexpr int kReadsPerWake = 64;

void signalEvent(int eventFd) {
    const std::uint64_t one = 1;
    // Cannot fail short of counter overflow, which would need 2^64 signals.
    [[maybe_unused]] ssize_t n = ::write(eventFd, &one, sizeof one);
}

void drainEvent(int eventFd) {
    std::uint64_t count = 0;
    [[maybe_unused]] ssize_t n = ::read(eventFd, &count, sizeof count);
}

// Closes a directory stream at the end of a scope.
struct DirCloser {
    void operator()(DIR* dir) const { ::closedir(dir); }
};
using DirHandle = std::unique_ptr<DIR, DirCloser>;

bool isNumber(const char* name) {
    if (*name == '\0')
        return false;
    for (; *name; ++name)
        if (*name < '0' || *name > '9')
            return false;
    return true;
}

// Whether a descriptor other than ownFd of this process, or any descriptor
// of another process, has the character device that ownFd has open, as
// fuser finds them: by the device number of each descriptor under
// /proc/<pid>/fd. Processes whose descriptor lists cannot be read (other
// users' without privileges) are passed over, and so are descriptors whose
// path lies outside /dev: stat on those could wait on a network or user
// file system, and a serial device is reached through /dev.
bool heldByAnotherDescriptor(int ownFd) {
    struct stat own;
    if (::fstat(ownFd, &own) != 0 || !S_ISCHR(own.st_mode))
        return false;
    const std::string self = std::to_string(::getpid());
    const std::string ownName = std::to_string(ownFd);
    DirHandle proc(::opendir("/proc"));
    if (!proc)
        return false;
    while (const dirent* process = ::readdir(proc.get())) {
        if (!isNumber(process->d_name))
            continue;
        const std::string fdDir = std::string("/proc/") + process->d_name + "/fd";
        DirHandle fds(::opendir(fdDir.c_str()));
        if (!fds)
            continue;
        const bool ours = self == process->d_name;
        const int dirFd = ::dirfd(fds.get());
        while (const dirent* entry = ::readdir(fds.get())) {
            if (!isNumber(entry->d_name) || (ours && ownName == entry->d_name))
                continue;
            // Relative to the open folder: no path to build or walk per entry.
            char target[16];
            const ssize_t n = ::readlinkat(dirFd, entry->d_name, target, sizeof target);
            if (n < 5 || std::memcmp(target, "/dev/", 5) != 0)
                continue;
            struct stat st;
            if (::fstatat(dirFd, entry->d_name, &st, 0) == 0 && S_ISCHR(st.st_mode) &&
                st.st_rdev == own.st_rdev)
                return true;
        }
    }
    return false;
}

// Whether the driver's rate lies within the tolerance of the one asked for.
bool rateWithinTolerance(std::uint32_t reported, DWORD asked) {
    const std::uint64_t difference = reported > asked ? reported - asked : asked - reported;
    return difference * 1000 <= std::uint64_t{asked} * CSerialPort::kRateTolerancePerMille;
}

} // namespace

struct CSerialPort::Impl {
    // Held by a Write from before its first byte to after its last.
    std::mutex writeLock;
    // Open and Close hold gate for their whole run and take life
    // exclusively; a transfer passes through gate and then holds life
    // shared. glibc's rwlock prefers readers, so without the gate threads
    // whose transfers overlap could keep Close waiting for as long as they
    // go on.
    std::mutex gate;
    std::shared_mutex life;
    std::atomic<bool> open{false};
    std::atomic<long long> writeStallMs{kWriteStallTimeout.count()};
    // The current generation, 0 from the start of a Close to the end of the
    // next Open. Open and PurgeReceive start a new one (PurgeReceive with
    // queueLock held); openingStart is the one the opening began with, so
    // the generations of the current opening are those from openingStart
    // on. lastGeneration is the latest handed out.
    std::atomic<Generation> generation{0};
    std::atomic<Generation> openingStart{0};
    std::atomic<Generation> lastGeneration{0};
    std::atomic<DWORD> rate{0};

    // Changed only with gate held and life held exclusively.
    int fd = -1;
    // eventfd, made readable by Close and never drained: tells the reader
    // thread to end and a waiting Write to give up.
    int stopFd = -1;
    // eventfd: tells the reader, paused on a full queue, that room is free.
    int wakeFd = -1;
    BOOL overlapped = FALSE;
    std::thread reader;

    // The receive queue, a ring of kReceiveQueueSize bytes; all of it
    // guarded by queueLock. The reader holds queueLock across each of its
    // reads from the device and PurgeReceive across its flush, so a byte
    // cannot be read from the device before a purge and land in the queue
    // after it.
    std::mutex queueLock;
    std::condition_variable received;
    std::unique_ptr<unsigned char[]> ring;
    std::size_t head = 0;
    std::size_t size = 0;
    bool readerPaused = false;
    bool closing = false;
    int readerError = 0;

    std::shared_lock<std::shared_mutex> lockTransfer() {
        { std::lock_guard pass(gate); }
        return std::shared_lock(life);
    }

    // The opening a transfer belongs to: the one named, or the current one.
    // EBADF when there is none.
    Generation transferGeneration(Generation named) const {
        const Generation wanted = named != 0 ? named : generation.load(std::memory_order_acquire);
        if (wanted == 0)
            ThrowSerialException(EBADF);
        return wanted;
    }

    // life held: EBADF unless generation `wanted` is still the current one
    // (a read), or one of the current opening (a write).
    void checkGeneration(Generation wanted) const {
        if (!open.load() || generation.load(std::memory_order_acquire) != wanted)
            ThrowSerialException(EBADF);
    }
    void checkOpening(Generation wanted) const {
        const Generation current = generation.load(std::memory_order_acquire);
        if (!open.load() || current == 0 || wanted < openingStart.load() || wanted > current)
            ThrowSerialException(EBADF);
    }

    // Signals the reader when it paused on a full queue. queueLock held.
    void roomFreed() {
        if (readerPaused) {
            readerPaused = false;
            signalEvent(wakeFd);
        }
    }
};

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

void CSerialPort::Open(int nPort, DWORD dwBaud, Parity parity, BYTE DataBits, StopBits stopbits,
                       FlowControl fc, BOOL bOverlapped) {
    Impl& d = *m_impl;
    std::lock_guard gate(d.gate);
    std::unique_lock life(d.life);
    assert(!d.open.load() && "CSerialPort::Open on an open port: Close it first");
    if (d.open.load())
        closeLocked();

    const std::string path = SerialDevicePath(nPort);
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

    {
        // new[] without an initialiser leaves the pages untouched, so the
        // queue costs memory only as far as it has been filled.
        std::unique_ptr<unsigned char[]> ring(new (std::nothrow) unsigned char[kReceiveQueueSize]);
        if (!ring)
            fail(ENOMEM);
        std::lock_guard queue(d.queueLock);
        d.ring = std::move(ring);
        d.head = 0;
        d.size = 0;
        d.readerPaused = false;
        d.closing = false;
        d.readerError = 0;
    }
    try {
        d.reader = std::thread(&CSerialPort::readerLoop, this, fd, stopFd, wakeFd);
    } catch (const std::system_error& e) {
        {
            std::lock_guard queue(d.queueLock);
            d.ring.reset();
        }
        fail(e.code().value());
    }

    d.fd = fd;
    d.stopFd = stopFd;
    d.wakeFd = wakeFd;
    d.overlapped = bOverlapped;
    d.rate.store(applied.c_ospeed);
    d.open.store(true, std::memory_order_release);
    const Generation opening = ++d.lastGeneration;
    d.openingStart.store(opening);
    d.generation.store(opening, std::memory_order_release);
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
