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

// Whether the line has been quiet for a read time-out: nothing waiting,
// and nothing arrived since. Only then may the next byte start a packet
// without a quiet read of the worker's own.
bool lineQuiet() {
    return !g_Port.WaitForReceived(1, std::chrono::milliseconds(0)) &&
           std::chrono::steady_clock::now() - g_Port.LastArrival() >= CSerialPort::kReadTimeout;
}

// The dialog's own caption, that of its template.
const char* dialogCaption() {
    const DialogTemplate* pTemplate = findDialogTemplate(IDD_TERMINAL_DIALOG);
    return pTemplate ? pTemplate->caption : "";
}

// Marks a switch as running for its scope. A box shown by the dialog's
// exception boundary runs a loop of its own; a second switch started from
// there does nothing.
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
    return IsPortClosedError(e.m_dwError);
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

    // Every period appends to the log that start-up emptied and has held
    // since. Only when start-up could not take it (another copy of the
    // program held it) is it opened here, appending; when that fails the
    // operator is told now, and capture stays Off.
    if (!g_CaptureLog.IsOpen()) {
        CFileException error;
        if (!g_CaptureLog.Open(captureLogPath(), CFile::modeCreate | CFile::modeWrite | CFile::modeNoTruncate,
                               &error))
            throw error;
        g_CaptureLog.Seek(0, CFile::end);
    }
    {
        std::lock_guard life(m_lifeLock);
        g_bCapturing.store(1);
        m_pDlg->KillTimer(1);
        m_pDlg->SetWindowText(captureCaption(dialogCaption(), m_pDlg->m_nPacketCount).c_str());
        if (m_bWorkerRunning.load())
            return; // the worker finishing the last period's packet goes on
    }
    // A worker of an earlier period never runs beside a new one: it has
    // ended (it cleared m_bWorkerRunning), and is joined at once.
    if (m_worker.joinable())
        m_worker.join();
    resetPacketState();
    m_bAbandon.store(false);
    m_inStepGeneration.store(0);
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
    m_pDlg->SetTimer(1, 100);
    m_pDlg->SetWindowText(dialogCaption());
}

void CaptureSession::Stop() {
    m_bAbandon.store(true);
    g_bCapturing.store(0);
    // A reply that the line does not take, or a packet that the line
    // dribbles in, never holds the program's end.
    if (m_bWorkerRunning.load())
        g_Port.Close();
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

bool CaptureSession::IsInStep() const {
    return m_bWorkerRunning.load() && m_inStepGeneration.load() != 0 &&
           m_inStepGeneration.load() == g_Port.OpenGeneration();
}

void CaptureSession::publishStep(bool bInStep) {
    m_inStepGeneration.store(bInStep ? m_generation : 0);
}

std::size_t CaptureSession::readPort(std::uint8_t* buffer, std::size_t count) {
    const DWORD n = g_Port.Read(buffer, static_cast<DWORD>(count), m_generation);
    g_nRecvLen = static_cast<int>(n);
    m_bLastReadEmpty = n == 0;
    return n;
}

bool CaptureSession::keepGoing() {
    if (m_bAbandon.load())
        return false;
    if (capturing()) {
        m_finish.reset();
        return true;
    }
    if (!m_pFramer->inPacket())
        return false;
    // Off in the middle of a packet: the rest of it is on its way.
    if (!m_finish)
        m_finish.emplace(g_Port.OpenRate(), CSerialPort::kReadTimeout);
    return m_finish->mayGoOn(std::chrono::steady_clock::now(), m_pFramer->bytesMissing(), m_bLastReadEmpty);
}

void CaptureSession::run() {
    CTerminalDlg* const dlg = m_pDlg;
    PacketFramer framer(
        std::span<std::uint8_t>(g_RecvBuf),
        [this](std::uint8_t* buffer, std::size_t count) { return readPort(buffer, count); },
        [this] { return keepGoing(); });
    m_pFramer = &framer;
    m_generation = 0;
    for (;;) {
        std::exception_ptr failure;
        DWORD gone = 0;
        End end = End::Off;
        try {
            end = readPackets(framer);
        } catch (const CSerialException& e) {
            if (IsDeviceGoneError(e.m_dwError)) {
                end = End::DeviceGone;
                gone = e.m_dwError;
            } else {
                end = End::Failed;
                failure = std::current_exception();
            }
        } catch (const DialogThreadCalls::CDialogGone&) {
            // The dialog has ended: nothing is left to serve the worker.
            end = End::Stalled;
        } catch (const CException&) {
            end = End::Failed;
            failure = std::current_exception();
        } catch (const std::bad_alloc&) {
            end = End::Failed;
            failure = std::current_exception();
        }
        publishStep(false);
        if (end != End::Off)
            resetPacketState();
        if (failure) {
            // Shown once, by the dialog thread's exception boundary; the
            // worker ends at once, leaving the state Stalled.
            dlg->ThreadCalls().Post([failure] { std::rethrow_exception(failure); });
        } else if (end == End::DeviceGone) {
            // Every packet that came before the loss has been logged: the
            // port raises the loss only once its queue is empty. Capture
            // ends, the port is closed as Close closes it, and the box is
            // shown once.
            dlg->ThreadCalls().Post([dlg, gone] { dlg->OnDeviceGone(gone); });
        }
        std::lock_guard life(m_lifeLock);
        // A switch to On while this worker finished the last period's
        // packet: the new period is this worker's.
        if (end == End::Off && capturing() && !m_bAbandon.load())
            continue;
        m_pFramer = nullptr;
        m_bWorkerRunning.store(false);
        break;
    }
    dlg->ThreadCalls().Wake();
}

CaptureSession::End CaptureSession::readPackets(PacketFramer& framer) {
    CTerminalDlg* const dlg = m_pDlg;
    for (;;) {
        if (m_bAbandon.load())
            return End::Off;
        // The loop test: between packets only. A packet that the switch to
        // Off found under way is finished (or dropped) by readPacket.
        if (!capturing())
            return End::Off;
        const CSerialPort::Generation generation = g_Port.OpenGeneration();
        if (generation == 0) {
            publishStep(false);
            std::this_thread::sleep_for(kPortPollInterval);
            continue;
        }
        if (generation != m_generation) {
            // A new opening, or received bytes dropped: the line may be in
            // the middle of a packet unless it has been quiet.
            m_generation = generation;
            framer.setInStep(lineQuiet());
        }
        publishStep(framer.inStep());
        m_finish.reset();
        m_bLastReadEmpty = false;
        try {
            FrameResult result = framer.readPacket();
            publishStep(framer.inStep());
            // A switch to Off while the packet was finishing: a quiet line in
            // its header or trailer only ends it.
            if (result.status == FrameStatus::FramingError && !capturing())
                result.status = FrameStatus::Stopped;
            if (result.payloadSize)
                g_nPayloadLen = *result.payloadSize;
            g_nPacketBytes = static_cast<UINT>(result.bytes.size());
            switch (result.status) {
            case FrameStatus::NoPacket:
            case FrameStatus::Skipped:
                g_nPacketBytes = 0;
                break;
            case FrameStatus::Packet:
                answerPacket(result.bytes);
                break;
            case FrameStatus::Stopped:
                resetPacketState(); // a packet cut by the switch to Off is dropped
                break;
            case FrameStatus::FramingError:
                resetPacketState();
                // The worker does not wait for the operator to close it.
                dlg->ThreadCalls().Post([dlg] { dlg->MessageBox("error", nullptr, MB_OK); });
                return End::Stalled;
            }
        } catch (const CSerialException& e) {
            if (!closedUnderTransfer(e))
                throw;
            resetPacketState();
        }
    }
}

// The send box is read and the packet counted first, on the dialog thread,
// then the record is written and the reply goes out at once: nothing the
// dialog thread does can come between the two, so only a port closed in
// that very instant leaves a record unanswered.
void CaptureSession::answerPacket(std::span<const std::uint8_t> packet) {
    CTerminalDlg* const dlg = m_pDlg;
    bool bAnswer = false;
    // The send box belongs to the dialog thread. A send text too long for
    // g_SendBuf leaves g_nSendLen 0: the reply is its head alone. A Close or
    // Setting runs on that thread too, so the opening is known there for
    // certain: when it has ended, the reply cannot reach the opening the
    // packet came from, and the packet is dropped with the rest of that
    // opening's unread bytes.
    dlg->ThreadCalls().Call([this, dlg, &bAnswer] {
        if (m_bAbandon.load() || g_Port.OpenGeneration() != m_generation)
            return;
        dlg->ParseSendText();
        m_reply = makeReply(std::span<const std::uint8_t>(g_SendBuf, static_cast<std::size_t>(g_nSendLen)));
        showCount(dlg, +1);
        bAnswer = true;
    });
    g_nPacketBytes = 0;
    if (!bAnswer) {
        resetPacketState();
        return;
    }
    // The record in one write, so that it is in the file whole or not at all
    // if the program is killed.
    std::string& text = g_strCaptureText.str();
    makePacketRecord(text, packet);
    try {
        g_CaptureLog.Write(text.data(), static_cast<UINT>(text.size()));
    } catch (const CFileException&) {
        dlg->ThreadCalls().Post([dlg] { showCount(dlg, -1); }); // counted, but not logged
        throw;
    }
    g_strCaptureText.Empty();
    // Head and send bytes in one Write: no other writer's bytes (the
    // operator's Send, a script step) can come between them. The reply goes
    // to the opening the packet came from. A device that has gone takes no
    // reply, but the packets it sent before are still in the port's queue:
    // they are logged, and the loss ends capture when the reads reach it.
    try {
        if (m_lostGeneration != m_generation)
            g_Port.Write(m_reply.data(), static_cast<DWORD>(m_reply.size()), m_generation);
    } catch (const CSerialException& e) {
        if (!IsDeviceGoneError(e.m_dwError))
            throw;
        m_lostGeneration = m_generation;
    }
}

// The counter, and the caption while capture is on (dialog thread).
void CaptureSession::showCount(CTerminalDlg* dlg, int change) {
    dlg->m_nPacketCount += static_cast<UINT>(change);
    dlg->SetDlgItemInt(IDC_PACKET_COUNT, dlg->m_nPacketCount, TRUE);
    if (g_bCapturing.load() == 1)
        dlg->SetWindowText(captureCaption(dialogCaption(), dlg->m_nPacketCount).c_str());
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

void CTerminalDlg::EndCapture() {
    if (m_pCapture && g_bCapturing.load() == 1)
        m_pCapture->SwitchOff();
}

bool CTerminalDlg::IsCaptureRunning() const {
    return m_pCapture && m_pCapture->IsWorkerRunning();
}

bool CTerminalDlg::IsCaptureInStep() const {
    return m_pCapture && m_pCapture->IsInStep();
}
