// The receive display: timer 1's tick shows what the open port has received,
// one line per batch in the receive notation; the receive radios and Clear.

#include <algorithm>
#include <array>
#include <chrono>
#include <cstring>
#include <exception>
#include <string>
#include <string_view>

#include "Codec.h"
#include "EditBox.h"
#include "Globals.h"
#include "SerialPort.h"
#include "TerminalDlg.h"
#include "resource.h"

namespace {

using Clock = std::chrono::steady_clock;

// One read of the port, shown as one line.
constexpr DWORD kRecvBatch = 1024;
// The most text one batch becomes: 1,024 Hex forms and the line break.
constexpr size_t kMaxBatchText = kRecvBatch * 5 + 2;

// How long one tick may hold the dialog thread, reading, formatting and
// showing together, by the cost learnt so far. What it leaves waits in the
// port's receive queue for the next tick, so a burst is shown late but never
// lost. Every few megabytes shown, the box's document copies its text buffer
// once, which adds some tens of milliseconds to that tick; this budget keeps
// most such ticks within 50 ms and still shows over a megabyte a second in
// Hex.
constexpr Clock::duration kTickBudget = std::chrono::milliseconds(15);

// The most text one tick shows, whatever the budget allows: the document's
// buffer copies grow with the text inserted at once, so a large insert can
// take several times its usual cost. At 10 ticks a second this still shows
// 2 MB a second in Hex.
constexpr size_t kMaxTickText = size_t{1} << 20;

// Text the receive box keeps (it trims to three quarters of this). Showing
// a tick costs the same at any length, but every few megabytes the box's
// document copies its whole text buffer once, and memory grows by about six
// bytes per byte kept: a small bound keeps both low.
constexpr size_t kReceiveBound = size_t{4} << 20;

// A line that has reached this many bytes without a line break gets one
// before the next batch. A batch is at most kMaxBatchText, so only text cut
// at zero bytes, or typed by the operator, gets there: a line is laid out
// whole at every append to it, and a line of a megabyte takes a minute.
constexpr size_t kLongLine = 16384;

// The text that one tick adds to the receive text, batch by batch, each as
// the box will show it to the next: a zero byte in a batch ends what the box
// shows, so the next batch follows the text before it, as it would a tick
// later. It builds in a buffer that the caller keeps from tick to tick.
class TickText {
public:
    TickText(std::string_view before, Notation notation, std::string& buffer)
        : m_notation(notation), m_text(buffer) {
        m_text.clear();
        // The box's last line, counted as far as kLongLine.
        const size_t window = std::min(before.size(), kLongLine);
        const char* end = before.data() + before.size();
        const void* lf = ::memrchr(end - window, '\n', window);
        m_nBaseLine = lf ? static_cast<size_t>(end - static_cast<const char*>(lf) - 1) : window;
    }

    void add(const BYTE* bytes, size_t count) {
        if (m_nZero != std::string::npos) {
            m_text.resize(m_nZero);
            m_nZero = std::string::npos;
        }
        if (lineLength() >= kLongLine)
            append("\r\n");
        const size_t start = m_text.size();
        m_text += RenderBytes(std::string_view(reinterpret_cast<const char*>(bytes), count), m_notation);
        m_text += "\r\n";
        if (m_notation == Ascii)
            m_nZero = m_text.find('\0', start);
        noteLines(start, m_nZero == std::string::npos ? m_text.size() : m_nZero);
    }

    const std::string& text() const { return m_text; }

private:
    void append(const char* psz) {
        const size_t start = m_text.size();
        m_text += psz;
        noteLines(start, m_text.size());
    }
    // Where the last line starts, from the bytes [from, to) just added.
    void noteLines(size_t from, size_t to) {
        if (const void* lf = ::memrchr(m_text.data() + from, '\n', to - from))
            m_nLineStart = static_cast<size_t>(static_cast<const char*>(lf) - m_text.data()) + 1;
        m_nLineEnd = to;
    }
    size_t lineLength() const {
        return m_nLineStart == std::string::npos ? m_nBaseLine + m_nLineEnd : m_nLineEnd - m_nLineStart;
    }

    Notation m_notation;
    std::string& m_text;
    size_t m_nBaseLine = 0;                  // the box's last line, in bytes
    size_t m_nLineStart = std::string::npos; // npos: still on the box's last line
    size_t m_nLineEnd = 0;                   // what the box will show of m_text
    size_t m_nZero = std::string::npos;      // a zero byte in the last batch
};

} // namespace

void CTerminalDlg::InitReceiveDisplay() {
    if (auto* box = dynamic_cast<EditBox*>(GetDlgItem(IDC_RECEIVE)))
        box->SetTextBound(kReceiveBound);
}

// Reads batches for as long as bytes are waiting and the budget lasts. Only
// the first read waits for bytes, and only its failure ends the tick before
// anything is shown; a later failure is raised once what came before it is
// on screen.
void CTerminalDlg::OnTimer(UINT) {
    if (g_Port.IsOpen()) {
        const auto start = Clock::now();
        g_nRecvLen = static_cast<int>(g_Port.Read(g_RecvBuf, kRecvBatch));
        if (g_nRecvLen > 0) {
            UpdateData(TRUE);
            TickText added(m_strReceive.view(), static_cast<Notation>(m_nRecvMode), m_tickBuffer);
            std::exception_ptr failure;
            for (;;) {
                added.add(g_RecvBuf, static_cast<size_t>(g_nRecvLen));
                if (static_cast<DWORD>(g_nRecvLen) < kRecvBatch)
                    break;
                const size_t next = added.text().size() + kMaxBatchText;
                if (next > kMaxTickText || Clock::now() - start + m_showCost.forBytes(next) > kTickBudget)
                    break;
                if (!g_Port.WaitForReceived(1, std::chrono::milliseconds(0)))
                    break;
                try {
                    g_nRecvLen = static_cast<int>(g_Port.Read(g_RecvBuf, kRecvBatch));
                } catch (...) {
                    failure = std::current_exception();
                    break;
                }
                if (g_nRecvLen == 0)
                    break;
            }
            m_strReceive.Append(added.text().data(), static_cast<int>(added.text().size()));
            const auto shown = Clock::now();
            UpdateData(FALSE);
            m_showCost.learn(added.text().size(), Clock::now() - shown);
            if (failure)
                std::rethrow_exception(failure);
        }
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
