// CSerialPort's system side on the Win32 communications API: Open, the
// reader's takes with ReadFile, WriteFile, the modem lines, the purge and
// the release of the handle.
#include <string>

#include "CommSettingsWin32.h"
#include "SerialPortImpl.h"

namespace {

// Queue sizes asked of the driver; a recommendation that the driver may
// round or decline, so its answer does not fail Open.
constexpr DWORD kInputQueue = 1u << 20;
constexpr DWORD kOutputQueue = 1u << 16;

} // namespace

std::string serialDevicePath(int nPort) {
    return "\\\\.\\COM" + std::to_string(nPort);
}

DWORD CSerialPort::openDevice(int nPort, DWORD dwBaud, Parity parity, BYTE DataBits, StopBits stopbits,
                              FlowControl fc) {
    Impl& d = *m_impl;
    // Share mode 0: the device is held exclusively. The handle is always
    // synchronous: Read and Write are synchronous transfers, so the
    // overlapped argument of Open is recorded only.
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
    // No driver makes a rate of 0; refused before the device is set.
    if (dwBaud == 0) {
        SetLastError(ERROR_INVALID_PARAMETER);
        fail();
    }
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
    return applied.BaudRate;
}

CSerialPort::Wake CSerialPort::awaitInput(bool listen) {
    Impl& d = *m_impl;
    std::unique_lock queue(d.queueLock);
    // Listening, the reader waits in its ReadFile (readDevice), within the
    // read time-out, and sees Close afterwards.
    if (!listen)
        d.readerWake.wait(queue, [&] { return d.closing || !d.readerPaused; });
    if (d.closing)
        return Wake::Stop;
    return listen ? Wake::Input : Wake::Again;
}

CSerialPort::Pulled CSerialPort::readDevice(unsigned char* at, std::size_t room, bool bWait) {
    Impl& d = *m_impl;
    DWORD queued = 0;
    DWORD errors = 0;
    if (!m_pSys->queuedInput(d.handle, &queued, &errors))
        return {0, GetLastError()};
    // The driver's input buffer (CE_RXOVER) or the UART (CE_OVERRUN)
    // overran: bytes were lost, how many the driver does not say.
    if (errors & (CE_OVERRUN | CE_RXOVER)) {
        std::lock_guard queue(d.queueLock);
        noteInputLoss(0, true, false);
    }
    if (queued == 0 && !bWait)
        return {};
    // With bytes waiting ReadFile returns at once with them; with none, it
    // waits for the first byte, within the 30 ms read time-out.
    const DWORD want = queued > 0 ? static_cast<DWORD>(std::min<std::size_t>(queued, room)) : 1;
    DWORD got = 0;
    if (!m_pSys->readFile(d.handle, at, want, &got))
        return {got, GetLastError()};
    return {got, 0};
}

DWORD CSerialPort::writeDevice(const unsigned char* in, DWORD count, DWORD& done) {
    Impl& d = *m_impl;
    done = 0;
    const BOOL ok = m_pSys->writeFile(d.handle, in, count, &done);
    const DWORD error = ok ? 0 : GetLastError();
    // A Write that Close cut short raises, as one begun after the Close.
    if (d.generation.load(std::memory_order_acquire) == 0)
        ThrowSerialException(ERROR_INVALID_HANDLE);
    if (!ok)
        ThrowSerialException(error);
    // The write time-out passed with bytes left: the line is held. The bytes
    // taken so far stay sent.
    if (done < count)
        ThrowSerialException(ERROR_TIMEOUT);
    return done;
}

void CSerialPort::lineControl(bool bRaise, Line line) {
    const DWORD function = line == Line::Dtr ? (bRaise ? SETDTR : CLRDTR) : (bRaise ? SETRTS : CLRRTS);
    if (!m_pSys->escapeCommFunction(m_impl->handle, function))
        ThrowSerialException();
}

void CSerialPort::breakDevice() {
    HANDLE handle = m_impl->handle;
    if (!m_pSys->setCommBreak(handle))
        ThrowSerialException();
    Sleep(static_cast<DWORD>(kBreakDuration.count()));
    if (!m_pSys->clearCommBreak(handle))
        ThrowSerialException();
}

void CSerialPort::flushDevice() {
    if (!m_pSys->purgeComm(m_impl->handle, PURGE_RXCLEAR))
        ThrowSerialException();
}

// Close calls this until every transfer has left: one that began to wait
// just after a cancellation is cancelled by the next.
void CSerialPort::stopTransfers() {
    m_pSys->cancelIo(m_impl->handle);
}

void CSerialPort::signalReader() {
    m_impl->readerWake.notify_all();
}

void CSerialPort::releaseDevice() {
    Impl& d = *m_impl;
    m_pSys->closeHandle(d.handle);
    d.handle = INVALID_HANDLE_VALUE;
}

void CSerialPort::applyWriteStall() {
    Impl& d = *m_impl;
    auto life = d.lockTransfer();
    if (!d.open.load())
        return;
    COMMTIMEOUTS timeouts = openTimeouts(d.rate.load(), static_cast<DWORD>(d.writeStallMs.load()));
    m_pSys->setCommTimeouts(d.handle, &timeouts);
}

// Overruns are noted as readDevice finds them.
void CSerialPort::checkDriverLoss(bool) {}
