// Capture mode: the default command's switch and the worker that reads,
// logs, counts and answers packets.

#include "CaptureMode.h"

#include <exception>
#include <new>
#include <optional>
#include <string>
#include <system_error>
#include <vector>

#include "CaptureLogFile.h"
#include "CaptureText.h"
#include "CaptureWorker.h"
#include "Codec.h"
#include "Globals.h"
#include "PortByteSource.h"
#include "PortRecording.h"
#include "SerialPort.h"
#include "TerminalDlg.h"
#include "resource.h"

namespace {

bool capturing() {
    return g_bCapturing.load() == 1;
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

} // namespace

// The dialog's side of the worker: what it asks of the dialog thread is
// posted there, and only the send box is waited for.
class DialogCaptureHost : public CaptureHost {
public:
    DialogCaptureHost(CTerminalDlg* dlg, const std::atomic<bool>& abandon)
        : m_pDlg(dlg), m_abandon(abandon) {}

    std::optional<std::vector<std::uint8_t>> sendBytes(std::uint64_t generation) override {
        CTerminalDlg* const dlg = m_pDlg;
        std::optional<std::vector<std::uint8_t>> bytes;
        // A Close or Setting runs on the dialog thread, so the opening is
        // known there for certain: when it has ended, the reply cannot reach
        // the opening the packet came from.
        dlg->ThreadCalls().Call([&] {
            if (m_abandon.load() || g_Port.OpenGeneration() != generation)
                return;
            if (dlg->ParseSendText()) {
                bytes.emplace(g_SendBuf, g_SendBuf + g_nSendLen);
                return;
            }
            // More than the send buffer: the reply carries its first part.
            const std::string all = parseText(dlg->m_strSend.view(), static_cast<Notation>(dlg->m_nSendMode));
            bytes.emplace(all.begin(), all.end());
        });
        return bytes;
    }

    // A change of phase is waited for, so that the dialog shows it before
    // the worker acts in it (the step that tests and the operator see);
    // losses and counts are not.
    void status(const CaptureStatus& status) override {
        CTerminalDlg* const dlg = m_pDlg;
        if (!m_lastPhase || *m_lastPhase != status.phase) {
            m_lastPhase = status.phase;
            m_pDlg->ThreadCalls().Call([dlg, status] { showCaptureStatus(dlg, status); });
            return;
        }
        m_pDlg->ThreadCalls().Post([dlg, status] { showCaptureStatus(dlg, status); });
        postRecordNotices();
    }

    // Timer 1 is stopped while capture runs: the worker hands the session
    // record's notices to the dialog thread.
    void postRecordNotices() {
        for (const RecordNotice& notice : g_Recorder.takeNotices()) {
            CTerminalDlg* const dlg = m_pDlg;
            m_pDlg->ThreadCalls().Post(
                [dlg, text = recordNoticeText(notice)] { dlg->ShowNotice(text.c_str()); });
        }
    }

    void counted(const CaptureStatus& status) override {
        CTerminalDlg* const dlg = m_pDlg;
        m_pDlg->ThreadCalls().Call([dlg, status] { showCaptureStatus(dlg, status); });
    }

    void notice(const std::string& text) override {
        CTerminalDlg* const dlg = m_pDlg;
        m_pDlg->ThreadCalls().Post([dlg, text] { dlg->ShowNotice(text.c_str()); });
    }

    void replyCut() override { notice(kSendTooLong); }

    void failure(std::exception_ptr error) override {
        // Shown by the dialog thread's exception boundary, with the system's
        // text.
        m_pDlg->ThreadCalls().Post([error] { std::rethrow_exception(error); });
    }

    void deviceGone(std::uint32_t error) override {
        CTerminalDlg* const dlg = m_pDlg;
        m_pDlg->ThreadCalls().Post([dlg, error] { dlg->OnDeviceGone(error); });
    }

    void packet(CapturePacketOutcome outcome, std::size_t bytes, const char* why) override {
        PacketOutcome kept = PacketOutcome::Logged;
        switch (outcome) {
        case CapturePacketOutcome::Logged:
            break;
        case CapturePacketOutcome::Answered:
            kept = PacketOutcome::Answered;
            break;
        case CapturePacketOutcome::Dropped:
            kept = PacketOutcome::Dropped;
            break;
        case CapturePacketOutcome::Broken:
            kept = PacketOutcome::Broken;
            break;
        }
        g_Recorder.event(recordEvent::packet(kept, bytes, why));
        postRecordNotices();
    }

    // Dialog thread: the counter, and the caption while capture is on;
    // a change of what capture does or loses is announced.
    static void showCaptureStatus(CTerminalDlg* dlg, const CaptureStatus& status) {
        dlg->m_nPacketCount = status.packets;
        dlg->SetDlgItemInt(IDC_PACKET_COUNT, dlg->m_nPacketCount, TRUE);
        if (!capturing())
            return;
        dlg->SetWindowText(captureCaption(dialogCaption(), status).c_str());
        const std::string state = captureStateText(status);
        if (state != dlg->m_strCaptureState) {
            dlg->m_strCaptureState = state;
            if (!state.empty())
                dlg->Announce(("capture on: " + state).c_str());
        }
    }

private:
    CTerminalDlg* m_pDlg;
    const std::atomic<bool>& m_abandon;
    std::optional<CaptureStatus::Phase> m_lastPhase; // worker thread
};

UINT CaptureThreadProc(void* pParam) {
    static_cast<CaptureSession*>(pParam)->run();
    return 0;
}

CaptureSession::CaptureSession(CTerminalDlg* dlg) : m_pDlg(dlg) {}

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
    g_CaptureLog.EnsureOpenForAppend();
    CaptureStatus status;
    status.packets = m_pDlg->m_nPacketCount;
    status.phase = g_Port.IsOpen() ? CaptureStatus::Phase::WaitingForPause : CaptureStatus::Phase::PortClosed;
    {
        std::lock_guard life(m_lifeLock);
        g_bCapturing.store(1);
        g_Recorder.event(recordEvent::capture(true));
        m_pDlg->KillTimer(1);
        m_pDlg->SetWindowText(captureCaption(dialogCaption(), status).c_str());
        m_pDlg->m_strCaptureState = captureStateText(status);
        m_pDlg->Announce(("capture on: " + (m_pDlg->m_strCaptureState.empty() ? std::string("capturing")
                                                                              : m_pDlg->m_strCaptureState))
                             .c_str());
        if (m_bWorkerRunning.load())
            return; // the worker finishing the last period's packet goes on
    }
    // A worker of an earlier period never runs beside a new one: it has
    // ended (it cleared m_bWorkerRunning), and is joined at once.
    if (m_worker.joinable())
        m_worker.join();
    g_nPacketBytes = 0;
    g_strCaptureText.Empty();
    m_bAbandon.store(false);
    m_pSource = std::make_unique<PortByteSource>(g_Port);
    m_pHost = std::make_unique<DialogCaptureHost>(m_pDlg, m_bAbandon);
    m_pWorker = std::make_unique<CaptureWorker>(*m_pSource, g_CaptureLog, *m_pHost, g_bCapturing, m_bAbandon,
                                                m_pDlg->m_nPacketCount);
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
    g_Recorder.event(recordEvent::capture(false));
    m_pDlg->SetTimer(1, 100);
    m_pDlg->SetWindowText(dialogCaption());
    m_pDlg->m_strCaptureState.clear();
}

void CaptureSession::Stop() {
    m_bAbandon.store(true);
    if (g_bCapturing.exchange(0) == 1)
        g_Recorder.event(recordEvent::capture(false));
    // A reply that the line does not take, or a packet that the line
    // dribbles in, never holds the program's end.
    if (m_bWorkerRunning.load())
        g_Port.Close();
    waitForWorker();
}

void CaptureSession::waitForWorker() {
    if (!m_worker.joinable())
        return;
    // The worker may be waiting in a call to this thread (the send box);
    // serve those until it has finished.
    m_pDlg->ThreadCalls().WaitServing([this] { return !m_bWorkerRunning.load(); });
    m_worker.join();
}

bool CaptureSession::IsInStep() const {
    if (!m_bWorkerRunning.load() || !m_pWorker)
        return false;
    const std::uint64_t generation = m_pWorker->inStepGeneration();
    return generation != 0 && generation == g_Port.OpenGeneration();
}

bool CaptureSession::IsStalled() const {
    return g_bCapturing.load() == 1 && (!m_bWorkerRunning.load() || (m_pWorker && m_pWorker->stalled()));
}

void CaptureSession::run() {
    CaptureWorker& worker = *m_pWorker;
    for (;;) {
        bool bFailed = false;
        try {
            worker.run();
        } catch (const DialogThreadCalls::CDialogGone&) {
            // The dialog has ended: nothing is left to serve the worker.
            bFailed = true;
        } catch (const CException&) {
            m_pHost->failure(std::current_exception());
            bFailed = true;
        } catch (const std::bad_alloc&) {
            m_pHost->failure(std::current_exception());
            bFailed = true;
        }
        std::lock_guard life(m_lifeLock);
        // A switch to On while this worker finished the last period's
        // packet: the new period is this worker's.
        if (!bFailed && capturing() && !m_bAbandon.load()) {
            worker.newPeriod();
            continue;
        }
        m_bWorkerRunning.store(false);
        break;
    }
    m_pDlg->ThreadCalls().Wake();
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

bool CTerminalDlg::IsCaptureStalled() const {
    return m_pCapture && m_pCapture->IsStalled();
}
