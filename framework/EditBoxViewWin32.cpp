// The view of an EditBox (EditBoxWin32.h) across the program's changes:
// where it stood, where it goes back to, and the control's repaint, held
// for a batch and, while batches come close together, held back a while.

#include <algorithm>
#include <cassert>
#include <chrono>

#include "EditBoxWin32.h"

namespace {

// While changes keep coming, the time from the end of one repaint to the
// next is this many times what the repaint took, and at most kRepaintWaitMax:
// repaints then take at most a fifth of the dialog thread.
constexpr int kRepaintWaitFactor = 4;
constexpr auto kRepaintWaitMax = std::chrono::milliseconds(400);

int lineHeight(HWND hWnd) {
    HDC dc = GetDC(hWnd);
    const auto font = reinterpret_cast<HFONT>(SendMessageW(hWnd, WM_GETFONT, 0, 0));
    HGDIOBJ old = font ? SelectObject(dc, font) : nullptr;
    TEXTMETRICW tm = {};
    GetTextMetricsW(dc, &tm);
    if (old)
        SelectObject(dc, old);
    ReleaseDC(hWnd, dc);
    return std::max<int>(1, tm.tmHeight);
}

} // namespace

EditBox::ViewHold EditBox::holdView() const {
    ViewHold hold;
    const auto first = static_cast<int>(SendMessageW(m_hWnd, EM_GETFIRSTVISIBLELINE, 0, 0));
    const auto count = static_cast<int>(SendMessageW(m_hWnd, EM_GETLINECOUNT, 0, 0));
    RECT format = {};
    SendMessageW(m_hWnd, EM_GETRECT, 0, reinterpret_cast<LPARAM>(&format));
    const int inSight = std::max<int>(1, (format.bottom - format.top) / lineHeight(m_hWnd));
    hold.bAtBottom = first + inSight >= count;
    hold.nTop = first;
    SCROLLINFO si = {sizeof si, SIF_POS, 0, 0, 0, 0, 0};
    if (GetWindowLongW(m_hWnd, GWL_STYLE) & WS_HSCROLL)
        if (GetScrollInfo(m_hWnd, SB_HORZ, &si))
            hold.nHorz = si.nPos;
    SendMessageW(m_hWnd, EM_GETSEL, reinterpret_cast<WPARAM>(&hold.nSelStart),
                 reinterpret_cast<LPARAM>(&hold.nSelEnd));
    hold.nOldEnd = static_cast<size_t>(GetWindowTextLengthW(m_hWnd));
    return hold;
}

void EditBox::restoreView(const ViewHold& hold) {
    // The operator's selection stays on the characters it held; a caret or
    // selection end at the end of the text stays at the end.
    const auto end = static_cast<DWORD>(GetWindowTextLengthW(m_hWnd));
    const auto keep = [&](DWORD pos) -> DWORD {
        if (hold.bReplaced)
            return 0;
        if (pos >= hold.nOldEnd)
            return end;
        return pos > hold.nCharsTrimmed ? static_cast<DWORD>(pos - hold.nCharsTrimmed) : 0;
    };
    SendMessageW(m_hWnd, EM_SETSEL, keep(hold.nSelStart), keep(hold.nSelEnd));

    const auto first = static_cast<int>(SendMessageW(m_hWnd, EM_GETFIRSTVISIBLELINE, 0, 0));
    int top = hold.nTop;
    if (hold.bAtBottom)
        top = static_cast<int>(SendMessageW(m_hWnd, EM_GETLINECOUNT, 0, 0));
    else if (hold.nLinesTrimmed > 0 && !hold.bReplaced)
        // The lines on screen stay on screen while older ones go.
        top = std::max(0, hold.nTop - hold.nLinesTrimmed);
    if (top != first)
        SendMessageW(m_hWnd, EM_LINESCROLL, 0, top - first);
    // Replacing a selection scrolls its end into sight, the end of a long
    // last line included; the columns in sight stay as they were.
    SCROLLINFO si = {sizeof si, SIF_POS, 0, 0, 0, 0, 0};
    if ((GetWindowLongW(m_hWnd, GWL_STYLE) & WS_HSCROLL) && GetScrollInfo(m_hWnd, SB_HORZ, &si) &&
        si.nPos != hold.nHorz)
        SendMessageW(m_hWnd, WM_HSCROLL, MAKEWPARAM(SB_THUMBPOSITION, hold.nHorz), 0);
}

// While the control is visible, every change repaints it and its scroll
// bars at once (under Wine each scroll bar update of a visible EDIT costs a
// round trip to the display, a tenth of a second); WM_SETREDRAW hides the
// control from the window system meanwhile. Wine's EDIT takes the message
// without doing so, so the default handling clears the visible flag then.
void EditBox::BeginBatch() {
    if (m_nBatchDepth++ > 0)
        return;
    m_batchHold = holdView();
    m_bBatchChanged = false;
    m_bWasVisible = (GetWindowLongW(m_hWnd, GWL_STYLE) & WS_VISIBLE) != 0;
    if (!m_bWasVisible)
        return;
    SendMessageW(m_hWnd, WM_SETREDRAW, FALSE, 0);
    if (GetWindowLongW(m_hWnd, GWL_STYLE) & WS_VISIBLE)
        DefWindowProcW(m_hWnd, WM_SETREDRAW, FALSE, 0);
}

void EditBox::EndBatch() {
    assert(m_nBatchDepth > 0 && "EndBatch without BeginBatch");
    if (--m_nBatchDepth > 0)
        return;
    if (m_bBatchChanged)
        restoreView(m_batchHold);
    if (!m_bWasVisible)
        return;
    SendMessageW(m_hWnd, WM_SETREDRAW, TRUE, 0);
    if (!(GetWindowLongW(m_hWnd, GWL_STYLE) & WS_VISIBLE))
        DefWindowProcW(m_hWnd, WM_SETREDRAW, TRUE, 0);
    if (!m_bBatchChanged)
        return;
    // One repaint for the whole batch, the scroll bars in the frame with it,
    // at once unless the last repaint was a moment ago: a repaint of a
    // screenful of long lines costs Wine's EDIT tens of milliseconds,
    // whatever the batch added, and batches that follow each other closely
    // are then shown together. The box's timer shows the last one.
    const auto now = Clock::now();
    if (now >= m_nextRepaint) {
        repaint();
        return;
    }
    if (!m_bRepaintPending) {
        const auto wait = std::chrono::ceil<std::chrono::milliseconds>(m_nextRepaint - now);
        m_bRepaintPending = SetTimer(m_hWnd, kRepaintTimer, static_cast<UINT>(wait.count()), nullptr) != 0;
        if (!m_bRepaintPending)
            repaint();
    }
}

void EditBox::repaint() {
    if (m_bRepaintPending) {
        KillTimer(m_hWnd, kRepaintTimer);
        m_bRepaintPending = false;
    }
    RedrawWindow(m_hWnd, nullptr, nullptr, RDW_INVALIDATE | RDW_ERASE | RDW_FRAME);
}

// The frame (with the scroll bars) and then the client area are painted;
// the next repaint the box asks for waits in proportion to both.
void EditBox::paintDone(Clock::time_point start, bool bClient) {
    const auto now = Clock::now();
    m_paintCost += now - start;
    if (!bClient)
        return;
    m_nextRepaint = now + std::min<Clock::duration>(m_paintCost * kRepaintWaitFactor, kRepaintWaitMax);
    m_paintCost = {};
}
