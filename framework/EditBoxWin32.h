#pragma once
// EditBox: what the framework keeps beside a multi-line EDIT control. Its
// rules (the text kept, the exchange with a field, the bound, the rows of a
// long line, the line ends, the typing limit) are EditBoxModel's; this
// applies them to the EDIT: a text that extends what it shows is appended
// as its tail (EM_SETSEL to the end, EM_REPLACESEL).
//
// An EDIT breaks lines only at CR LF, so the control holds every line break
// as CR LF: an LF of the bytes, and with lone-CR breaks on, a CR not
// followed by LF. Otherwise a CR is not shown, as in the Qt backend. The
// text reads back with its breaks as CR LF; a lone CR shown as a break reads
// back as itself while the operator has not edited the box, as CR LF after.
//
// The box is found from its window: the first call for a multi-line EDIT
// subclasses it and keeps the box until the window is destroyed. The
// operator's edits are told from the program's own by the control's modify
// flag (EM_GETMODIFY), which every change the program makes clears again.
//
// In a bounded box, a line longer than kSegmentChars characters goes on in
// the next row of the control after a soft break (EditBoxModel::kSoftBreak,
// which the EDIT shows as a break). The bytes hold no break there, and the
// text read back after an edit has none, nor the value a screen reader gets
// (EditBoxAccessibleWin32.h).
//
// Dialog thread only.

#include <chrono>
#include <cstdint>
#include <string>
#include <string_view>

#include "CString.h"
#include "EditBoxModel.h"
#include "afxtypes.h" // <windows.h>, without the min and max macros

class EditBox : public EditBoxModel {
public:
    // The box of a multi-line EDIT control, made on first use; null for
    // any other window (and for null).
    static EditBox* Of(HWND hWnd);
    HWND Handle() const { return m_hWnd; }

    // Holds the control's repaint (WM_SETREDRAW) and view while the program
    // makes several changes in a row; the view is brought up to date and
    // repainted once, when the outermost batch ends. While batches come
    // close together, the repaint waits until some time after the last one
    // (four times what that one took, at most 0.4 s), so that repaints take
    // at most about a fifth of the thread. What the box holds and reads back
    // is current throughout.
    void BeginBatch();
    void EndBatch();

private:
    using Clock = std::chrono::steady_clock;
    // The box's own timer on its control: a repaint held back.
    static constexpr UINT_PTR kRepaintTimer = 0x766d;

    explicit EditBox(HWND hWnd);
    static LRESULT CALLBACK subclassProc(HWND hWnd, UINT msg, WPARAM wParam, LPARAM lParam,
                                         UINT_PTR idSubclass, DWORD_PTR refData);

    // Where the view stood before a change and what the change did to it.
    struct ViewHold {
        bool bAtBottom = false;
        int nTop = 0;        // the first line in sight
        int nHorz = 0;       // the horizontal scroll position
        DWORD nSelStart = 0; // the operator's selection
        DWORD nSelEnd = 0;
        int nLinesTrimmed = 0;    // lines trimmed from the top since
        size_t nCharsTrimmed = 0; // characters trimmed from the top since
        bool bReplaced = false;   // the whole text was replaced since
        size_t nOldEnd = 0;       // the text's length in characters before
    };

    // Characters the operator may still add in place of the selection.
    size_t roomLeft() const;
    // The operator's paste, cut to the room left without splitting a line
    // break or a surrogate pair.
    void pasteWithinLimit();
    // The model's hooks. noteOperatorEdits: an edit by the operator, told
    // by the modify flag.
    void noteOperatorEdits() override;
    void readBack() override;
    // Every change is made inside a batch.
    void write(std::string_view text, bool bAppend) override;
    void reshow(const std::string& text) override;
    void limitChanged() override;
    void boundChanged() override;
    ViewHold holdView() const;
    void restoreView(const ViewHold& hold);
    void appendTail(std::string_view tail);
    void replaceAll(std::string_view text);
    // Removes whole lines (or the oldest rows of a line too long to keep)
    // from the top when the text is over the bound; returns how many
    // characters of the control went.
    size_t trimToBound();
    // The program's writes are not held to the operator's limit.
    void liftLimit();
    void restoreLimit();
    // The view's part (EditBoxViewWin32.cpp). Asks the control to repaint now; repaint() is also the
    // held-back repaint, on the box's timer.
    void repaint();
    void paintDone(Clock::time_point start, bool bClient);

    HWND m_hWnd;
    bool m_bWriting = false; // the program is changing the control
    int m_nBatchDepth = 0;
    ViewHold m_batchHold;
    bool m_bBatchChanged = false;
    bool m_bWasVisible = false; // the control was visible when the batch began
    // Repaints held back while changes come close together (EndBatch).
    bool m_bRepaintPending = false;   // the box's timer will ask for a repaint
    Clock::time_point m_nextRepaint;  // no repaint asked for before
    Clock::duration m_paintCost = {}; // the paint in progress so far
    bool m_bPainting = false;         // a paint of the control is being timed
    size_t m_nColumn = 0;             // characters of the control's last row
};
