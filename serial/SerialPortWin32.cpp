// CSerialPort over the Win32 communications API.
#include <cassert>
#include <chrono>
#include <cstdio>
#include <mutex>
#include <shared_mutex>
#include <thread>

#include "CommSettings.h"
#include "SerialPort.h"

namespace {

// Queue sizes asked of the driver; a recommendation that the driver may
// round or decline, so its answer does not fail Open.
constexpr DWORD kInputQueue = 1u << 20;
constexpr DWORD kOutputQueue = 1u << 16;

// How long Close waits for a transfer to see its cancellation before it
// cancels again (a transfer may have started just after a cancellation).
constexpr std::chrono::milliseconds kCancelRetry{5};

} // namespace

BOOL CSerialException::GetErrorMessage(char* pszError, UINT nMaxError, UINT* pnHelpContext) const {
    if (pnHelpContext)
        *pnHelpContext = 0;
    return formatSystemError(static_cast<int>(m_dwError), pszError, nMaxError);
}

void ThrowSerialException(DWORD dwError) {
    if (dwError == 0)
        dwError = GetLastError();
    throw CSerialException(dwError);
}

std::string serialDevicePath(int nPort) {
    return "\\\\.\\COM" + std::to_string(nPort);
}

// Whether the driver's rate lies within the tolerance of the one asked for.
static bool rateWithinTolerance(DWORD reported, DWORD asked) {
    const unsigned long long difference = reported > asked ? reported - asked : asked - reported;
    return difference * 1000 <= static_cast<unsigned long long>(asked) * CSerialPort::kRateTolerancePerMille;
}

struct CSerialPort::Impl {
    // Held by a Write from before its first byte to after its last: one
    // writer at a time, so the bytes of one Write reach the line together.
    std::mutex writeLock;
    // Open and Close hold gate for their whole run and take life
    // exclusively; a transfer passes through gate and then holds life
    // shared, so that transfers that keep overlapping cannot keep Close
    // waiting.
    std::mutex gate;
    std::shared_timed_mutex life;
    // Held by a Read across its ReadFile and by PurgeReceive across its
    // PurgeComm and the new generation: no Read straddles a purge.
    std::mutex readLock;
    std::atomic<bool> open{false};
    std::atomic<long long> writeStallMs{kWriteStallTimeout.count()};
    // Generations as on Linux: the current one (0 while closed), the first
    // of the current opening, the latest handed out.
    std::atomic<Generation> generation{0};
    std::atomic<Generation> openingStart{0};
    std::atomic<Generation> lastGeneration{0};
    std::atomic<DWORD> rate{0};

    // Changed only with gate held and life held exclusively.
    HANDLE handle = INVALID_HANDLE_VALUE;
    BOOL overlapped = FALSE;

    std::shared_lock<std::shared_timed_mutex> lockTransfer() {
        { std::lock_guard pass(gate); }
        return std::shared_lock(life);
    }

    Generation transferGeneration(Generation named) const {
        const Generation wanted = named != 0 ? named : generation.load(std::memory_order_acquire);
        if (wanted == 0)
            ThrowSerialException(ERROR_INVALID_HANDLE);
        return wanted;
    }
    // life held: ERROR_INVALID_HANDLE unless generation `wanted` is still
    // the current one (a read), or one of the current opening (a write).
    void checkGeneration(Generation wanted) const {
        if (!open.load() || generation.load(std::memory_order_acquire) != wanted)
            ThrowSerialException(ERROR_INVALID_HANDLE);
    }
    void checkOpening(Generation wanted) const {
        const Generation current = generation.load(std::memory_order_acquire);
        if (!open.load() || current == 0 || wanted < openingStart.load() || wanted > current)
            ThrowSerialException(ERROR_INVALID_HANDLE);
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

void CSerialPort::Open(int nPort, DWORD dwBaud, Parity parity, BYTE DataBits, StopBits stopbits,
                       FlowControl fc, BOOL bOverlapped) {
    Impl& d = *m_impl;
    std::lock_guard gate(d.gate);
    std::unique_lock life(d.life);
    assert(!d.open.load() && "CSerialPort::Open on an open port: Close it first");
    if (d.open.load())
        closeLocked();

    // Share mode 0: the device is held exclusively. The handle is always
    // synchronous: Read and Write are synchronous transfers, so bOverlapped
    // is recorded only.
    const std::string name = serialDevicePath(nPort);
    const HANDLE h = m_pSys->createFile(name.c_str(), GENERIC_READ | GENERIC_WRITE, 0, OPEN_EXISTING, 0);
    if (h == INVALID_HANDLE_VALUE)
        ThrowSerialException();

    // A failure from here on closes the device again: a port that raised
    // from Open is closed, and no Read can meet a device without the
    // 30 ms time-out.
    auto fail = [&] {
        const DWORD error = GetLastError();
        m_pSys->closeHandle(h);
        ThrowSerialException(error);
    };
    m_pSys->setupComm(h, kInputQueue, kOutputQueue);
    DCB dcb{};
    dcb.DCBlength = sizeof dcb;
    if (!m_pSys->getCommState(h, &dcb))
        fail();
    prepareOpenDcb(dcb, dwBaud, parity, DataBits, stopbits, fc);
    if (!m_pSys->setCommState(h, &dcb))
        fail();
    // A driver replaces or clamps a rate it cannot make and reports the one
    // it set; a rate other than the operator's would garble the line.
    DCB applied{};
    applied.DCBlength = sizeof applied;
    if (!m_pSys->getCommState(h, &applied))
        fail();
    if (!rateWithinTolerance(applied.BaudRate, dwBaud)) {
        SetLastError(ERROR_INVALID_PARAMETER);
        fail();
    }
    COMMTIMEOUTS timeouts = openTimeouts(dwBaud, static_cast<DWORD>(d.writeStallMs.load()));
    m_pSys->setCommTimeouts(h, &timeouts);
    // Input the device held from before this opening is not the operator's.
    if (!m_pSys->purgeComm(h, PURGE_RXCLEAR))
        fail();

    d.handle = h;
    d.overlapped = bOverlapped;
    d.rate.store(applied.BaudRate);
    const Generation opening = ++d.lastGeneration;
    d.openingStart.store(opening);
    d.generation.store(opening, std::memory_order_release);
    d.open.store(true, std::memory_order_release);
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
    // From here a transfer that starts raises; those already waiting in
    // the driver are cancelled until the last has left.
    d.open.store(false, std::memory_order_release);
    d.generation.store(0, std::memory_order_release);
    std::unique_lock life(d.life, std::defer_lock);
    do {
        m_pSys->cancelIo(d.handle);
    } while (!life.try_lock_for(kCancelRetry));
    closeLocked();
}

// Gate held and life held exclusively: no transfer is running.
void CSerialPort::closeLocked() {
    Impl& d = *m_impl;
    d.open.store(false, std::memory_order_release);
    d.generation.store(0, std::memory_order_release);
    d.rate.store(0);
    m_pSys->closeHandle(d.handle);
    d.handle = INVALID_HANDLE_VALUE;
    d.overlapped = FALSE;
}

DWORD CSerialPort::Read(void* lpBuf, DWORD dwCount, Generation generation) {
    assert((lpBuf || dwCount == 0) && "CSerialPort::Read without a buffer");
    Impl& d = *m_impl;
    const Generation wanted = d.transferGeneration(generation);
    auto life = d.lockTransfer();
    d.checkGeneration(wanted);
    std::lock_guard reading(d.readLock);
    d.checkGeneration(wanted);
    DWORD done = 0;
    const BOOL ok = m_pSys->readFile(d.handle, lpBuf, dwCount, &done);
    // A Read that Close cut short raises, as one begun after the Close.
    if (!d.open.load())
        ThrowSerialException(ERROR_INVALID_HANDLE);
    if (!ok)
        ThrowSerialException();
    return done;
}

DWORD CSerialPort::Write(const void* lpBuf, DWORD dwCount, Generation generation) {
    assert((lpBuf || dwCount == 0) && "CSerialPort::Write without a buffer");
    Impl& d = *m_impl;
    const Generation wanted = d.transferGeneration(generation);
    // Before life: a Write waiting here holds nothing that Close waits for,
    // and finds the opening gone once it gets its turn.
    std::lock_guard writer(d.writeLock);
    auto life = d.lockTransfer();
    d.checkOpening(wanted);
    DWORD done = 0;
    const BOOL ok = m_pSys->writeFile(d.handle, lpBuf, dwCount, &done);
    if (!d.open.load())
        ThrowSerialException(ERROR_INVALID_HANDLE);
    if (!ok)
        ThrowSerialException();
    // The write time-out passed with bytes left: the line is held. The bytes
    // taken so far stay sent.
    if (done < dwCount)
        ThrowSerialException(ERROR_TIMEOUT);
    return done;
}

void CSerialPort::setLines(bool bRaise, int bits) {
    Impl& d = *m_impl;
    auto life = d.lockTransfer();
    if (!d.open.load())
        ThrowSerialException(ERROR_INVALID_HANDLE);
    const DWORD function = bits == SETDTR ? (bRaise ? SETDTR : CLRDTR) : (bRaise ? SETRTS : CLRRTS);
    if (!m_pSys->escapeCommFunction(d.handle, function))
        ThrowSerialException();
}

void CSerialPort::SetDTR() {
    setLines(true, SETDTR);
}

void CSerialPort::ClearDTR() {
    setLines(false, SETDTR);
}

void CSerialPort::SetRTS() {
    setLines(true, SETRTS);
}

void CSerialPort::ClearRTS() {
    setLines(false, SETRTS);
}

void CSerialPort::PurgeReceive() {
    Impl& d = *m_impl;
    auto life = d.lockTransfer();
    if (!d.open.load())
        ThrowSerialException(ERROR_INVALID_HANDLE);
    std::lock_guard reading(d.readLock);
    if (!m_pSys->purgeComm(d.handle, PURGE_RXCLEAR))
        ThrowSerialException();
    // A Read of the earlier generation, waiting or still to come, would
    // join bytes from before the purge to bytes after it.
    d.generation.store(++d.lastGeneration, std::memory_order_release);
}

bool CSerialPort::WaitForReceived(DWORD dwCount, std::chrono::milliseconds timeout) {
    Impl& d = *m_impl;
    auto life = d.lockTransfer();
    const auto deadline = std::chrono::steady_clock::now() + timeout;
    // The driver announces no arrival to a synchronous handle: look at its
    // queue every millisecond until the count is there or time is up.
    for (;;) {
        if (!d.open.load())
            return false;
        DWORD queued = 0;
        if (!m_pSys->queuedInput(d.handle, &queued))
            return false;
        if (queued >= dwCount)
            return true;
        if (std::chrono::steady_clock::now() >= deadline)
            return false;
        std::this_thread::sleep_for(std::chrono::milliseconds(1));
    }
}

void CSerialPort::SetWriteStallTimeout(std::chrono::milliseconds timeout) {
    Impl& d = *m_impl;
    d.writeStallMs.store(timeout.count());
    auto life = d.lockTransfer();
    if (!d.open.load())
        return;
    COMMTIMEOUTS timeouts = openTimeouts(d.rate.load(), static_cast<DWORD>(timeout.count()));
    m_pSys->setCommTimeouts(d.handle, &timeouts);
}
