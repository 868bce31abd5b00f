// The receive display: timer 1's tick shows what the open port has received,
// one line per batch in the receive notation; the receive radios and Clear.

#include <chrono>
#include <exception>

#include "Codec.h"
#include "Edit.h"
#include "Globals.h"
#include "ReceiveText.h"
#include "SerialPort.h"
#include "TerminalDlg.h"
#include "resource.h"

namespace {

using Clock = std::chrono::steady_clock;

// How long one slice of showing (a tick, or a continuation of one) may hold
// the dialog thread, measured as it runs: the slice shows its text in steps
// and stops after the step that reaches this. Bytes still waiting then are
// shown by a continuation that the loop runs once the input events waiting
// have been served, so the display takes as much of a core as the line needs
// and an input event waits at most about one slice and the repaint after it
// (a screenful of Hex lines takes several milliseconds to lay out and paint).
constexpr Clock::duration kSliceBudget = std::chrono::milliseconds(10);

// The text one step of a slice formats before showing it: large enough that
// the box's fixed cost per change is small against it, small enough that a
// step takes a few milliseconds.
constexpr size_t kStepText = size_t{96} << 10;

// Text the receive box keeps (it trims to three quarters of this). Showing
// a tick costs the same at any length, but every few megabytes the box's
// document copies its whole text buffer once, and memory grows by about six
// bytes per byte kept: a small bound keeps both low.
constexpr size_t kReceiveBound = size_t{4} << 20;

// One batch from the port into g_RecvBuf. A device that has gone takes the
// port with it (OnDeviceGone) before the error goes on.
int readBatch(CTerminalDlg& dlg) {
    try {
        return static_cast<int>(g_Port.Read(g_RecvBuf, kReceiveBatch));
    } catch (const CSerialException& e) {
        if (IsDeviceGoneError(e.m_dwError))
            dlg.OnDeviceGone(e.m_dwError);
        throw;
    }
}

} // namespace

void CTerminalDlg::InitReceiveDisplay() {
    CEdit box(GetDlgItem(IDC_RECEIVE));
    box.SetTextBound(kReceiveBound);
    box.SetLoneCrBreaks(true);
}

// A tick reads the port and shows what it read, in steps, for as long as
// bytes are waiting and the slice's time lasts; what is still waiting then
// is left to a continuation (CDialog::ContinueTimer), which runs this again.
// Only the first read of a tick waits for bytes, and only its failure ends
// the tick before anything is shown; a later failure is raised once what
// came before it is on screen.
void CTerminalDlg::OnTimer(UINT nIDEvent) {
    ShowRecordNotices();
    // A continuation finds its bytes gone when a Send purged them; it does
    // not wait for new ones, the next tick does. A capture worker finishing
    // a packet after the switch to Off still has the port.
    if (g_Port.IsOpen() && !IsCaptureRunning() &&
        (!IsTimerContinuation() || g_Port.WaitForReceived(1, std::chrono::milliseconds(0)))) {
        const auto start = Clock::now();
        g_nRecvLen = readBatch(*this);
        if (g_nRecvLen > 0) {
            UpdateData(TRUE);
            CEdit box(GetDlgItem(IDC_RECEIVE));
            // The box's view catches up once, after the slice's last step.
            CEdit::AppendBatch batch(GetDlgItem(IDC_RECEIVE));
            std::exception_ptr failure;
            // Reads the next batch when the last one was full and more is
            // waiting now. Capture mode, switched on from a prompt of the
            // exchange above, takes the port over: nothing more is read.
            const auto readMore = [&] {
                if (failure || static_cast<DWORD>(g_nRecvLen) < kReceiveBatch || IsCaptureRunning() ||
                    !g_Port.WaitForReceived(1, std::chrono::milliseconds(0)))
                    return false;
                try {
                    g_nRecvLen = readBatch(*this);
                } catch (...) {
                    failure = std::current_exception();
                    return false;
                }
                return g_nRecvLen > 0;
            };
            bool have = true; // g_RecvBuf holds a batch not yet shown
            for (bool first = true; have; first = false) {
                // A zero byte in the last step ends what the box shows; the
                // field takes the box's text, as the next tick's exchange
                // would, so that this step follows the text before it.
                if (!first)
                    box.ExchangeText(m_strReceive, true);
                ReceiveText added(static_cast<Notation>(m_nRecvMode), m_tickBuffer);
                do {
                    added.add(g_RecvBuf, static_cast<size_t>(g_nRecvLen));
                    have = false;
                } while (added.text().size() < kStepText && (have = readMore()));
                m_strReceive.Append(added.text().data(), static_cast<int>(added.text().size()));
                // The box alone, so that the time measured includes showing
                // the step; the exchange below finds the text already there.
                box.ExchangeText(m_strReceive, false);
                if (Clock::now() - start >= kSliceBudget)
                    break;
                have = readMore();
            }
            UpdateData(FALSE);
            if (failure)
                std::rethrow_exception(failure);
            if (static_cast<DWORD>(g_nRecvLen) == kReceiveBatch &&
                g_Port.WaitForReceived(1, std::chrono::milliseconds(0)))
                ContinueTimer(nIDEvent);
        }
    }
    // Bytes lost on the way in are told once per episode, after what did
    // arrive is shown; the port keeps the episode, asked at the tick's pace.
    // A notice, not a modal box: the ticks go on draining the queue while it
    // is on screen, or the report itself would make the driver overrun.
    if (!IsTimerContinuation() && g_Port.IsOpen()) {
        const CSerialPort::InputLoss loss = g_Port.TakeInputLoss();
        if (loss.any())
            ShowNotice(describeInputLoss(loss).c_str(), MB_OK | MB_ICONEXCLAMATION);
    }
    Default();
}

void CTerminalDlg::OnClearReceive() {
    UpdateData(TRUE);
    m_strReceive.Empty();
    UpdateData(FALSE);
}

void CTerminalDlg::OnRecvNotation(UINT nID) {
    m_nRecvMode = static_cast<int>(nID) - IDC_RECV_ASCII;
}
