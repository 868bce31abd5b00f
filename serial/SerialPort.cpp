// CSerialPort's part that is the same on every system: the generations, one
// writer at a time, the receive queue with its reader thread's loop, the
// purge, Close and its join. The system side (Open, and the members under
// "The system side" in SerialPort.h) is in SerialPortLinux.cpp and
// SerialPortOpenLinux.cpp for termios, in SerialPortWin32.cpp for Win32.
#include "SerialPortImpl.h"

#include <cstdio>
#include <new>
#include <system_error>

#include "PortFinder.h"

namespace {

// Takes from the device the reader thread makes per wake-up before it looks
// again at Close, a purge or a Read that wants the device.
constexpr int kReadsPerWake = 64;

// The system's text for a code, for the observer.
std::string systemText(DWORD dwError) {
    char text[1024];
    if (!CSerialException(dwError).GetErrorMessage(text, sizeof text))
        return "error " + std::to_string(dwError);
    std::string out(text);
    out.erase(out.find_last_not_of("\r\n ") + 1);
    return out;
}

// How long Close gives the transfers to see its stop signal before it gives
// it again (a transfer may have begun to wait just after it).
constexpr std::chrono::milliseconds kStopRetry{5};

} // namespace

BOOL CSerialException::GetErrorMessage(char* pszError, UINT nMaxError, UINT* pnHelpContext) const {
    if (pnHelpContext)
        *pnHelpContext = 0;
    // A code above INT_MAX turns negative here, and a negative code has no text.
    if (!formatSystemError(static_cast<int>(m_dwError), pszError, nMaxError))
        return FALSE;
    if (!m_strHelp.empty()) {
        // Windows' texts end with CR LF; the help follows one empty line.
        std::string text(pszError);
        text.erase(text.find_last_not_of("\r\n ") + 1);
        text += "\n\n" + m_strHelp;
        std::snprintf(pszError, nMaxError, "%s", text.c_str());
    }
    return TRUE;
}

#if defined(_WIN32) && !defined(ERROR_NO_SUCH_DEVICE)
// winerror.h's "A device which does not exist was specified.", which
// mingw-w64's headers lack.
#define ERROR_NO_SUCH_DEVICE 433L
#endif

bool IsPortClosedError(DWORD dwError) {
    return dwError == kClosedError;
}

bool IsDeviceGoneError(DWORD dwError) {
    switch (dwError) {
#ifdef _WIN32
    case ERROR_ACCESS_DENIED:
    case ERROR_BAD_COMMAND:
    case ERROR_GEN_FAILURE:
    case ERROR_NO_SUCH_DEVICE:
    case ERROR_DEVICE_NOT_CONNECTED:
    case ERROR_DEVICE_REMOVED:
#else
    case EIO:
    case ENXIO:
    case ENODEV:
#endif
        return true;
    default:
        return false;
    }
}

void ThrowSerialException(DWORD dwError) {
#ifdef _WIN32
    if (dwError == 0)
        dwError = GetLastError();
#else
    if (dwError == 0)
        dwError = static_cast<DWORD>(errno);
#endif
    throw CSerialException(dwError);
}

CSerialPort::CSerialPort(SerialSys& sys) : m_pSys(&sys), m_impl(std::make_unique<Impl>()) {}

void CSerialPort::SetObserver(PortObserver* observer) {
    assert(!IsOpen() && "the observer changes only while the port is closed");
    m_pObserver = observer;
}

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

std::chrono::steady_clock::time_point CSerialPort::LastArrival() const {
    using Clock = std::chrono::steady_clock;
    return Clock::time_point(Clock::duration(m_impl->lastArrival.load()));
}

void CSerialPort::Open(int nPort, DWORD dwBaud, Parity parity, BYTE DataBits, StopBits stopbits,
                       FlowControl fc, BOOL bOverlapped) {
    Impl& d = *m_impl;
    std::lock_guard gate(d.gate);
    std::unique_lock life(d.life);
    assert(!d.open.load() && "CSerialPort::Open on an open port: Close it first");
    if (d.open.load())
        closeLocked();
    DWORD appliedRate = 0;
    const std::string device = serialDevicePath(nPort);
    try {
        appliedRate = openDevice(nPort, dwBaud, parity, DataBits, stopbits, fc);
    } catch (CSerialException& e) {
        if (m_pObserver)
            m_pObserver->openFailed(nPort, device, systemText(e.m_dwError));
        e.m_strHelp = portOpenHelp(nPort, e.m_dwError);
        throw;
    }
    d.portNumber = nPort;
    d.devicePath = device;
    // The opening is told before the reader can take a byte of it.
    if (m_pObserver)
        m_pObserver->opened(nPort, device, static_cast<std::uint32_t>(appliedRate));
    // A failure from here on gives the device back, so a failed Open leaves
    // it free and the port closed.
    if (const DWORD error = startOpening(appliedRate, bOverlapped)) {
        releaseDevice();
        if (m_pObserver) {
            m_pObserver->openFailed(nPort, device, systemText(error));
            m_pObserver->closed(nPort);
        }
        ThrowSerialException(error);
    }
}

// Gate and life held exclusively, the device taken and recorded in Impl by
// openDevice: the queue, the reader thread and the new opening. Returns the
// system's code of a failure, with nothing of its own left behind, or 0.
DWORD CSerialPort::startOpening(DWORD appliedRate, BOOL bOverlapped) {
    Impl& d = *m_impl;
    // new[] without an initialiser leaves the pages untouched, so the queue
    // costs memory only as far as it has been filled.
    std::unique_ptr<unsigned char[]> ring(new (std::nothrow) unsigned char[kReceiveQueueSize]);
    if (!ring)
        return kNoMemoryError;
    d.resetQueue(std::move(ring));
    checkDriverLoss(true);
    try {
        d.reader = std::thread(&CSerialPort::readerLoop, this);
    } catch (const std::system_error& e) {
        d.resetQueue(nullptr);
        return e.code().value() != 0 ? static_cast<DWORD>(e.code().value()) : kNoMemoryError;
    }
    d.overlapped = bOverlapped;
    d.rate.store(appliedRate);
    const auto now = std::chrono::steady_clock::now().time_since_epoch().count();
    d.lastArrival.store(now);
    {
        // What came between the Close and this Open is unknown (the driver
        // drops it); the cut is the Close's, or, for the first opening, this
        // one on a line never heard.
        std::lock_guard queue(d.queueLock);
        d.cutAt = d.closedAt != 0 ? d.closedAt : now;
        d.lastBeforeCut = d.closedAt != 0 ? d.lastBeforeClose : 0;
        d.heardFrom = now;
    }
    d.open.store(true, std::memory_order_release);
    const Generation opening = ++d.lastGeneration;
    d.openingStart.store(opening);
    d.generation.store(opening, std::memory_order_release);
    return 0;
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
        d.closedAt = std::chrono::steady_clock::now().time_since_epoch().count();
        d.lastBeforeClose = d.lastTake;
    }
    d.received.notify_all();
    d.readerWake.notify_all();
    // try_lock between rounds, not a lock with a time-out: ThreadSanitizer
    // does not see a shared_timed_mutex taken with a time-out, and would
    // take every access that the lock orders for a race.
    std::unique_lock life(d.life, std::defer_lock);
    stopTransfers();
    while (!life.try_lock()) {
        std::this_thread::sleep_for(kStopRetry);
        stopTransfers();
    }
    closeLocked();
}

// Gate held and life held exclusively: no transfer is running.
void CSerialPort::closeLocked() {
    Impl& d = *m_impl;
    d.open.store(false, std::memory_order_release);
    {
        std::lock_guard queue(d.queueLock);
        d.closing = true;
    }
    d.readerWake.notify_all();
    stopTransfers();
    d.reader.join();
    releaseDevice();
    if (m_pObserver) {
        // The reader has ended: what is queued is what nobody will read.
        if (d.size > 0)
            m_pObserver->dropped(PortDrop::Close, d.size);
        m_pObserver->closed(d.portNumber);
    }
    d.resetQueue(nullptr);
    d.overlapped = FALSE;
    d.generation.store(0, std::memory_order_release);
    d.rate.store(0);
}

// The reader thread: from Open to Close it moves what the device delivers
// into the receive queue. It takes neither gate nor life (Close joins it
// while holding them), only the device turn and queueLock. It pauses while
// the queue is full, after a failure of the device, and while another
// thread wants the device turn; resumeReader ends a pause.
void CSerialPort::readerLoop() {
    Impl& d = *m_impl;
    for (;;) {
        bool listen = false;
        {
            std::lock_guard queue(d.queueLock);
            if (d.closing)
                return;
            listen = d.size < kReceiveQueueSize && d.readerError == 0 && d.deviceWanted == 0;
            d.readerPaused = !listen;
            // Room again: the next filling up is noted anew.
            if (d.size < kReceiveQueueSize)
                d.queueFullNoted = false;
        }
        switch (awaitInput(listen)) {
        case Wake::Stop:
            return;
        case Wake::Again:
            continue;
        case Wake::Input:
            break;
        }
        // Take what the device has until it has no more: one wait per burst
        // instead of one per take. Bounded, so that a peer sending without
        // pause cannot keep the loop from seeing Close while Read keeps room
        // free.
        for (int reads = 0; reads < kReadsPerWake && pullOnce(reads == 0, true); ++reads) {
        }
        checkDriverLoss(false);
    }
}

void CSerialPort::noteInputLoss(std::uint64_t lostBytes, bool overran, bool queueFilled) {
    Impl& d = *m_impl;
    d.pendingLoss.lostBytes += lostBytes;
    d.pendingLoss.overran = d.pendingLoss.overran || overran;
    d.pendingLoss.queueFilled = d.pendingLoss.queueFilled || queueFilled;
}

CSerialPort::InputLoss CSerialPort::TakeInputLoss() {
    Impl& d = *m_impl;
    std::lock_guard queue(d.queueLock);
    const InputLoss found = d.pendingLoss;
    d.pendingLoss = {};
    if (!found.any()) {
        d.lossEpisode = false;
        return {};
    }
    if (d.lossEpisode)
        return {};
    d.lossEpisode = true;
    if (m_pObserver)
        m_pObserver->inputLost(found.lostBytes, found.overran, found.queueFilled);
    return found;
}

// One take from the device into the free stretch of the queue, with the
// device turn held (taken here). bWait lets the system wait for the first
// byte (Win32, within the read time-out); the reader thread passes
// byReader. True when it brought bytes and the queue has room for more.
bool CSerialPort::pullOnce(bool bWait, bool byReader) {
    Impl& d = *m_impl;
    std::unique_lock<std::mutex> device = byReader ? std::unique_lock(d.deviceLock) : takeDevice();
    std::size_t tail = 0;
    std::size_t room = 0;
    {
        std::lock_guard queue(d.queueLock);
        if (d.closing || d.readerError != 0 || (byReader && d.deviceWanted > 0))
            return false;
        tail = (d.head + d.size) % kReceiveQueueSize;
        room = std::min(kReceiveQueueSize - d.size, kReceiveQueueSize - tail);
        if (room == 0)
            return false;
    }
    const Pulled got = readDevice(d.ring.get() + tail, room, bWait);
    const auto arrival = std::chrono::steady_clock::now();
    // Told before the bytes join the queue, the device turn held: no other
    // take comes between, and nobody can have read them yet.
    if (got.count > 0 && m_pObserver)
        m_pObserver->received(d.ring.get() + tail, got.count, arrival);
    std::lock_guard queue(d.queueLock);
    return noteTake(got, arrival.time_since_epoch().count());
}

// queueLock held, after a take: queues its bytes, keeps its failure. True
// as pullOnce.
bool CSerialPort::noteTake(const Pulled& got, std::chrono::steady_clock::rep now) {
    Impl& d = *m_impl;
    if (got.count > 0) {
        d.lastArrival.store(now);
        d.lastTake = now;
        if (!d.arrivals.empty() &&
            now - d.arrivals.back().last <
                std::chrono::duration_cast<std::chrono::steady_clock::duration>(kBatchMerge).count()) {
            d.arrivals.back().count += got.count;
            d.arrivals.back().last = now;
        } else {
            d.arrivals.push_back({got.count, now, now});
        }
        d.size += got.count;
        // Noted with the bytes that filled it, so that whoever sees the
        // queue full sees the note too.
        if (d.size == kReceiveQueueSize && !d.queueFullNoted) {
            d.queueFullNoted = true;
            noteInputLoss(0, false, true);
        }
        d.received.notify_all();
    }
    // A failure that Close caused (a cancelled read) is no failure of the
    // device.
    if (got.error != 0 && !d.closing) {
        // Told under the queue lock, so that it comes before what a reader
        // that sees the failure does with the queue (ReadBatch's drop).
        if (m_pObserver && d.readerError == 0 && IsDeviceGoneError(got.error))
            m_pObserver->deviceGone(d.devicePath, systemText(got.error));
        d.readerError = got.error;
        d.received.notify_all();
    }
    return got.count > 0 && got.error == 0 && d.size < kReceiveQueueSize;
}

// The device turn for a thread other than the reader: the reader stands
// aside from its next take on, so that it cannot keep the turn by taking
// it again at once.
std::unique_lock<std::mutex> CSerialPort::takeDevice() {
    Impl& d = *m_impl;
    {
        std::lock_guard queue(d.queueLock);
        ++d.deviceWanted;
    }
    std::unique_lock device(d.deviceLock);
    std::lock_guard queue(d.queueLock);
    --d.deviceWanted;
    resumeReader();
    return device;
}

// Ends a pause of the reader thread (it looks again at why it paused).
// queueLock held.
void CSerialPort::resumeReader() {
    Impl& d = *m_impl;
    if (d.readerPaused) {
        d.readerPaused = false;
        signalReader();
    }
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
        // The time-out passed with nothing queued: what the device holds now
        // arrived within it, whether or not the reader thread has run since.
        if (d.size == 0 && d.readerError == 0 && !d.closing) {
            queue.unlock();
            pullOnce(false, false);
            queue.lock();
        }
    }
    if ((d.size == 0 && d.closing) || d.generation.load() != wanted)
        ThrowSerialException(kClosedError);
    if (d.size == 0 && d.readerError != 0)
        ThrowSerialException(d.readerError);

    const std::size_t count = std::min<std::size_t>(d.size, dwCount);
    if (count > 0) {
        d.takeQueued(static_cast<unsigned char*>(lpBuf), count);
        resumeReader();
    }
    return static_cast<DWORD>(count);
}

LineBatch CSerialPort::ReadBatch(void* lpBuf, DWORD dwCount, std::chrono::milliseconds wait) {
    assert(lpBuf && dwCount > 0 && "CSerialPort::ReadBatch without room");
    using Clock = std::chrono::steady_clock;
    const auto toTime = [](Clock::rep count) { return Clock::time_point(Clock::duration(count)); };
    Impl& d = *m_impl;
    const auto deadline = Clock::now() + wait;
    LineBatch out;
    auto life = d.lockTransfer();
    std::unique_lock queue(d.queueLock);
    // A purge under the wait starts the next generation: the wait goes on
    // in that one.
    for (;;) {
        const Generation current = d.generation.load(std::memory_order_acquire);
        if (!d.open.load() || current == 0 || d.closing)
            return out;
        out.generation = current;
        out.rate = static_cast<std::uint32_t>(d.rate.load());
        out.cut.at = toTime(d.cutAt);
        out.cut.lastBefore.reset();
        if (d.lastBeforeCut != 0)
            out.cut.lastBefore = toTime(d.lastBeforeCut);
        out.cut.heardFrom = toTime(d.heardFrom);
        if (d.readerError != 0 && IsDeviceGoneError(d.readerError)) {
            // Nothing more comes through this opening: what is queued can
            // no longer be answered, and is dropped and counted at once.
            out.kind = LineBatch::Kind::Gone;
            out.error = d.readerError;
            out.dropped = d.size;
            if (m_pObserver && d.size > 0)
                m_pObserver->dropped(PortDrop::Gone, d.size);
            d.dropQueued();
            return out;
        }
        if (d.size > 0) {
            const Impl::Arrival& front = d.arrivals.front();
            const std::size_t count = std::min<std::size_t>(front.count, dwCount);
            out.kind = LineBatch::Kind::Bytes;
            out.first = toTime(front.first);
            out.last = toTime(front.last);
            out.count = count;
            d.takeQueued(static_cast<unsigned char*>(lpBuf), count);
            resumeReader();
            return out;
        }
        if (d.readerError != 0)
            ThrowSerialException(d.readerError);
        const bool woken = d.received.wait_until(queue, deadline, [&] {
            return d.size > 0 || d.readerError != 0 || d.closing || d.generation.load() != current;
        });
        if (woken)
            continue;
        // The wait passed with nothing queued: what the device holds now
        // arrived within it, whether or not the reader thread has run since.
        // The moment is taken before the look at the device: a byte that
        // arrives after the look must not fall inside the quiet.
        const auto now = Clock::now();
        queue.unlock();
        pullOnce(false, false);
        queue.lock();
        if (d.size > 0 || d.readerError != 0 || d.closing || d.generation.load() != current)
            continue;
        out.kind = LineBatch::Kind::Quiet;
        out.first = toTime(std::max(d.lastTake, d.heardFrom));
        out.last = now;
        return out;
    }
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
    const auto* bytes = static_cast<const unsigned char*>(lpBuf);
    DWORD done = 0;
    try {
        writeDevice(bytes, dwCount, done);
    } catch (const CSerialException&) {
        // What the driver took before the failure has gone out.
        if (m_pObserver && done > 0)
            m_pObserver->sent(bytes, done, std::chrono::steady_clock::now());
        throw;
    }
    if (m_pObserver && done > 0)
        m_pObserver->sent(bytes, done, std::chrono::steady_clock::now());
    return done;
}

void CSerialPort::setLines(bool bRaise, Line line) {
    Impl& d = *m_impl;
    auto life = d.lockTransfer();
    if (!d.open.load())
        ThrowSerialException(kClosedError);
    lineControl(bRaise, line);
    if (m_pObserver)
        m_pObserver->lineSet(line == Line::Dtr ? PortLine::Dtr : PortLine::Rts, bRaise);
}

void CSerialPort::SendBreak() {
    Impl& d = *m_impl;
    // Between two Writes, never inside one.
    std::lock_guard writing(d.writeLock);
    auto life = d.lockTransfer();
    if (!d.open.load())
        ThrowSerialException(kClosedError);
    try {
        breakDevice();
    } catch (const CSerialException& e) {
        if (m_pObserver)
            m_pObserver->breakFailed(systemText(e.m_dwError));
        throw;
    }
    if (m_pObserver)
        m_pObserver->breakSent(static_cast<std::uint32_t>(kBreakDuration.count()));
}

void CSerialPort::SetDTR() {
    setLines(true, Line::Dtr);
}

void CSerialPort::ClearDTR() {
    setLines(false, Line::Dtr);
}

void CSerialPort::SetRTS() {
    setLines(true, Line::Rts);
}

void CSerialPort::ClearRTS() {
    setLines(false, Line::Rts);
}

void CSerialPort::PurgeReceive() {
    Impl& d = *m_impl;
    auto life = d.lockTransfer();
    if (!d.open.load())
        ThrowSerialException(kClosedError);
    auto device = takeDevice();
    std::lock_guard queue(d.queueLock);
    flushDevice();
    if (m_pObserver && d.size > 0)
        m_pObserver->dropped(PortDrop::Purge, d.size);
    d.dropQueued();
    d.cutAt = std::chrono::steady_clock::now().time_since_epoch().count();
    d.lastBeforeCut = d.lastTake;
    d.heardFrom = d.cutAt;
    resumeReader();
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
    applyWriteStall();
}

std::string describeInputLoss(const CSerialPort::InputLoss& loss) {
    std::string text;
    if (loss.overran) {
        text = loss.lostBytes > 0 ? std::to_string(loss.lostBytes) + " received bytes were lost"
                                  : "Received bytes were lost";
        text +=
            ": the serial device's receive buffer overran (the UART's FIFO or the driver's buffer was not "
            "emptied in time).";
    }
    if (loss.queueFilled) {
        if (!text.empty())
            text += "\n";
        text += "The receive queue is full: " + std::to_string(CSerialPort::kReceiveQueueSize >> 20) +
                " MiB received and not yet read. What arrives now waits in the system's buffer; on a line "
                "without flow control, bytes beyond it are lost.";
    }
    return text;
}
