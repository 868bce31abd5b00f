// The receive display: timer 1's tick shows what the open port has received,
// one line per batch in the receive notation; the receive radios and Clear.

#include <chrono>
#include <exception>
#include <optional>
#include <span>
#include <string_view>

#include "Codec.h"
#include "Edit.h"
#include "Globals.h"
#include "ReceiveLoop.h"
#include "ReceiveText.h"
#include "SerialPort.h"
#include "TerminalDlg.h"
#include "resource.h"

namespace {

// Text the receive box keeps (it trims to three quarters of this). Showing
// a tick costs the same at any length, but every few megabytes the box's
// document copies its whole text buffer once, and memory grows by about six
// bytes per byte kept: a small bound keeps both low.
constexpr size_t kReceiveBound = size_t{4} << 20;

// The open port as the receive loop reads it, one batch at a time into
// g_RecvBuf. A device that has gone takes the port with it (OnDeviceGone)
// before the error goes on.
class DialogReceivePort : public ReceivePort {
public:
    explicit DialogReceivePort(CTerminalDlg& dlg) : m_dlg(dlg) {}

    bool waiting() override { return g_Port.WaitForReceived(1, std::chrono::milliseconds(0)); }
    bool taken() override { return m_dlg.IsCaptureRunning(); }

    std::span<const BYTE> read() override {
        try {
            g_nRecvLen = static_cast<int>(g_Port.Read(g_RecvBuf, kReceiveBatch));
        } catch (const CSerialException& e) {
            if (IsDeviceGoneError(e.m_dwError))
                m_dlg.OnDeviceGone(e.m_dwError);
            throw;
        }
        return {g_RecvBuf, static_cast<size_t>(g_nRecvLen)};
    }

private:
    CTerminalDlg& m_dlg;
};

// The receive box and the field behind it. The box's view catches up once,
// after the slice's last step.
class DialogReceiveBox : public ReceiveBox {
public:
    DialogReceiveBox(CTerminalDlg& dlg, CString& text, const int& notation)
        : m_dlg(dlg), m_text(text), m_notation(notation), m_box(dlg.GetDlgItem(IDC_RECEIVE)) {}

    Notation begin() override {
        m_dlg.UpdateData(TRUE);
        m_batch.emplace(m_dlg.GetDlgItem(IDC_RECEIVE));
        return static_cast<Notation>(m_notation);
    }
    // The field takes the box's text, as the next tick's exchange would.
    void follow() override { m_box.ExchangeText(m_text, true); }
    // The box alone, so that the time the loop measures includes showing the
    // step; the exchange at the end finds the text already there.
    void show(std::string_view added) override {
        m_text.Append(added.data(), static_cast<int>(added.size()));
        m_box.ExchangeText(m_text, false);
    }
    void end() override { m_dlg.UpdateData(FALSE); }

private:
    CTerminalDlg& m_dlg;
    CString& m_text;
    const int& m_notation;
    CEdit m_box;
    std::optional<CEdit::AppendBatch> m_batch;
};

} // namespace

void CTerminalDlg::InitReceiveDisplay() {
    CEdit box(GetDlgItem(IDC_RECEIVE));
    box.SetTextBound(kReceiveBound);
    box.SetLoneCrBreaks(true);
}

// A tick shows what the port has received (runReceiveSlice); what is still
// waiting when its time is up is left to a continuation
// (CDialog::ContinueTimer), which runs this again. A read that failed after
// some batches is raised once they are on screen. A capture worker finishing
// a packet after the switch to Off still has the port.
void CTerminalDlg::OnTimer(UINT nIDEvent) {
    ShowRecordNotices();
    if (g_Port.IsOpen()) {
        DialogReceivePort port(*this);
        DialogReceiveBox box(*this, m_strReceive, m_nRecvMode);
        const ReceiveSlice slice = runReceiveSlice(
            port, box, [] { return std::chrono::steady_clock::now(); }, IsTimerContinuation(), m_tickBuffer);
        if (slice.failure)
            std::rethrow_exception(slice.failure);
        if (slice.more)
            ContinueTimer(nIDEvent);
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
