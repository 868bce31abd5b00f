// Capture mode: the default command's switch and the worker that reads,
// logs, counts and answers packets.

#include "CaptureMode.h"

#include <cerrno>
#include <chrono>
#include <exception>
#include <new>
#include <string>
#include <system_error>

#include "CaptureLogFile.h"
#include "CaptureText.h"
#include "Globals.h"
#include "PacketFramer.h"
#include "SerialPort.h"
#include "TerminalDlg.h"
#include "resource.h"

namespace {

// How often a worker looks again for a port that is closed. The port gives
// no event for its opening; a short pause keeps the worker off the CPU.
constexpr std::chrono::milliseconds kPortPollInterval{10};

bool capturing() {
    return g_bCapturing.load() == 1;
}

// Packet state between packets: nothing read yet.
void resetPacketState() {
    g_nPacketBytes = 0;
    g_strCaptureText.Empty();
}

// The time that count bytes take on the line at rate bits per second: ten
// bits a byte (start, eight data, stop).
std::chrono::steady_clock::duration lineTime(std::size_t count, DWORD rate) {
    if (rate == 0)
        return {};
    return std::chrono::microseconds(static_cast<long long>(count) * 10 * 1'000'000 / rate);
}

// Marks a switch as running for its scope. The switch to Off serves the
// worker's calls while it waits, and a box shown by one of them runs a loop
// of its own; a second switch started from there does nothing.
class SwitchScope {
public:
    explicit SwitchScope(bool& busy) : m_busy(busy) { m_busy = true; }
    SwitchScope(const SwitchScope&) = delete;
    SwitchScope& operator=(const SwitchScope&) = delete;
    ~SwitchScope() { m_busy = false; }

private:
    bool& m_busy;
};

// The port was closed under a transfer: the operator's doing, not a failure.
bool closedUnderTransfer(const CSerialException& e) {
    return e.m_dwError == EBADF;
}

} // namespace

UINT CaptureThreadProc(void* pParam) {
    static_cast<CaptureSession*>(pParam)->run();
    return 0;
}

CaptureSession::~CaptureSession() {
    if (m_worker.joinable())
        m_worker.join();
}

void CaptureSession::SwitchOn() {
    if (m_bSwitching)
        return;
    const SwitchScope scope(m_bSwitching);

    waitForWorker(); // a worker of an earlier period never runs beside a new one
    resetPacketState();
    // Every period appends to the log that start-up emptied. A log that
    // cannot be opened (a folder in its place, no permission, another copy
    // of the program holding it) is told now, and capture stays Off.
    g_CaptureLog.Close();
    CFileException error;
    if (!g_CaptureLog.Open(captureLogPath(), CFile::modeCreate | CFile::modeWrite | CFile::modeNoTruncate,
                           &error))
        throw error;
    g_CaptureLog.Seek(0, CFile::end);
    g_bCapturing.store(1);
    m_pDlg->KillTimer(1);
    m_bWorkerRunning.store(true);
    try {
        m_worker = std::thread(CaptureThreadProc, this);
    } catch (const std::system_error&) {
        m_bWorkerRunning.store(false); // Stalled until the next default command
    }
}

void CaptureSession::SwitchOff() {
    if (m_bSwitching)
        return;
    const SwitchScope scope(m_bSwitching);

    g_bCapturing.store(0);
    waitForWorker();
    // The timer first: a failing Close raises, and Off must still hold.
    m_pDlg->SetTimer(1, 100);
    g_CaptureLog.Close();
}

void CaptureSession::Stop() {
    g_bCapturing.store(0);
    waitForWorker();
}

void CaptureSession::waitForWorker() {
    if (!m_worker.joinable())
        return;
    // The worker may be waiting in a call to this thread (the send box, the
    // counter); serve those until it has finished.
    m_pDlg->ThreadCalls().WaitServing([this] { return !m_bWorkerRunning.load(); });
    m_worker.join();
}

std::size_t CaptureSession::readPort(std::uint8_t* buffer, std::size_t count) {
    const DWORD n = g_Port.Read(buffer, static_cast<DWORD>(count), m_generation);
    g_nRecvLen = static_cast<int>(n);
    return n;
}

bool CaptureSession::keepGoing() {
    if (capturing())
        return true;
    if (!m_pFramer->inPacket())
        return false;
    // Off in the middle of a packet: the rest of it is on its way, and must
    // not reach a later period as a packet of its own.
    const auto now = std::chrono::steady_clock::now();
    const std::size_t missing = m_pFramer->bytesMissing();
    const DWORD rate = g_Port.OpenRate();
    if (!m_bFinishing) {
        m_bFinishing = true;
        m_finishBy = now + 2 * lineTime(missing, rate) + 2 * CSerialPort::kReadTimeout;
    } else if (missing > m_nMissingAtLastLook) {
        // The header came in: the payload's time is added.
        m_finishBy += 2 * lineTime(missing - m_nMissingAtLastLook, rate);
    }
    m_nMissingAtLastLook = missing;
    return now < m_finishBy;
}

void CaptureSession::run() {
    CTerminalDlg* const dlg = m_pDlg;
    PacketFramer framer(
        std::span<std::uint8_t>(g_RecvBuf),
        [this](std::uint8_t* buffer, std::size_t count) { return readPort(buffer, count); },
        [this] { return keepGoing(); });
    m_pFramer = &framer;
    std::exception_ptr failure;
    bool stalled = false;
    try {
        while (!stalled && capturing()) {
            m_generation = g_Port.OpenGeneration();
            if (m_generation == 0) {
                std::this_thread::sleep_for(kPortPollInterval);
                continue;
            }
            m_bFinishing = false;
            try {
                FrameResult result = framer.readPacket();
                // A switch to Off while the packet was finishing: a quiet
                // line in its header or trailer only ends it.
                if (result.status == FrameStatus::FramingError && !capturing())
                    result.status = FrameStatus::Stopped;
                if (result.payloadSize)
                    g_nPayloadLen = *result.payloadSize;
                g_nPacketBytes = static_cast<UINT>(result.bytes.size());
                switch (result.status) {
                case FrameStatus::NoPacket:
                    break;
                case FrameStatus::Packet:
                    answerPacket(result.bytes);
                    break;
                case FrameStatus::Stopped:
                    resetPacketState(); // a packet cut by the switch to Off is dropped
                    break;
                case FrameStatus::FramingError:
                    resetPacketState();
                    stalled = true;
                    // The worker does not wait for the operator to close it.
                    dlg->ThreadCalls().Post([dlg] { dlg->MessageBox("error", nullptr, MB_OK); });
                    break;
                }
            } catch (const CSerialException& e) {
                if (!closedUnderTransfer(e))
                    throw;
                resetPacketState();
            }
        }
    } catch (const DialogThreadCalls::CDialogGone&) {
        // The dialog has ended: nothing is left to serve the worker.
    } catch (const CException&) {
        failure = std::current_exception();
    } catch (const std::bad_alloc&) {
        failure = std::current_exception();
    }
    m_pFramer = nullptr;
    if (failure) {
        resetPacketState();
        // Shown once, by the dialog thread's exception boundary; the worker
        // ends at once, leaving the state Stalled.
        dlg->ThreadCalls().Post([failure] { std::rethrow_exception(failure); });
    }
    m_bWorkerRunning.store(false);
    dlg->ThreadCalls().Wake();
}

void CaptureSession::answerPacket(std::span<const std::uint8_t> packet) {
    CTerminalDlg* const dlg = m_pDlg;
    std::string& text = g_strCaptureText.str();
    text.clear();
    appendPacketText(text, packet);
    g_nPacketBytes = 0;
    // The record in one write, so that it is in the file whole or not at all
    // if the program is killed.
    text.append(kRecordEnd);
    g_CaptureLog.Write(text.data(), static_cast<UINT>(text.size()));
    g_strCaptureText.Empty();

    // The counter and the send box belong to the dialog thread. A send text
    // too long for g_SendBuf leaves g_nSendLen 0: the reply is its head alone.
    dlg->ThreadCalls().Call([this, dlg] {
        ++dlg->m_nPacketCount;
        dlg->SetDlgItemInt(IDC_PACKET_COUNT, dlg->m_nPacketCount, TRUE);
        dlg->ParseSendText();
        m_reply.assign(g_SendBuf, g_SendBuf + g_nSendLen);
    });
    putReplyHead(m_reply);
    // Head and send bytes in one Write: no other writer's bytes (the
    // operator's Send, a script step) can come between them. The reply goes
    // to the opening the packet came from; after a Close it is dropped.
    m_reply.insert(m_reply.begin(), kReplyHead.begin(), kReplyHead.end());
    g_Port.Write(m_reply.data(), static_cast<DWORD>(m_reply.size()), m_generation);
}

void CTerminalDlg::OnOK() {
    if (!m_pCapture)
        m_pCapture.reset(new CaptureSession(this));
    if (g_bCapturing.load() == 0)
        m_pCapture->SwitchOn();
    else
        m_pCapture->SwitchOff();
}

void CTerminalDlg::CaptureSessionDeleter::operator()(CaptureSession* session) const {
    delete session;
}

void CTerminalDlg::StopCapture() {
    if (m_pCapture)
        m_pCapture->Stop();
}

bool CTerminalDlg::IsCaptureRunning() const {
    return m_pCapture && m_pCapture->IsWorkerRunning();
}
