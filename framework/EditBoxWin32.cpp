#include "EditBoxWin32.h"

#include <commctrl.h>

#include <algorithm>
#include <cassert>
#include <chrono>

#include "EditBoxAccessibleWin32.h"
#include "TextCodec.h"

namespace {

// The characters after which a line goes on in the next row of the control,
// as the Qt box does it.
constexpr size_t kSegmentChars = 8192;

constexpr UINT_PTR kSubclassId = 0x766c; // one subclass per EDIT, ours
const wchar_t* const kBoxProp = L"vlEditBox";
// The box's own timer on its control: a repaint held back.
constexpr UINT_PTR kRepaintTimer = 0x766d;
// While changes keep coming, the time from the end of one repaint to the
// next is this many times what the repaint took, and at most kRepaintWaitMax:
// repaints then take at most a fifth of the dialog thread.
constexpr int kRepaintWaitFactor = 4;
constexpr auto kRepaintWaitMax = std::chrono::milliseconds(400);

// Appends the control's text for bytes to out. Runs between line ends go
// through the byte-text mapping of a multi-line control (which hides CR);
// each line break becomes CR LF. A CR or LF byte never starts or ends a
// UTF-8 sequence, so the runs convert as they would in one piece.
// afterShownCr: the text before bytes ends with a lone CR shown as a break,
// which a leading LF joins into one CR LF.
void appendControlText(std::wstring& out, std::string_view bytes, bool loneCrBreaks, bool afterShownCr) {
    const auto run = [&out](std::string_view part) {
        if (part.empty())
            return;
        const size_t at = out.size();
        out.resize(at + part.size());
        out.resize(at + bytesToUtf16(part, true, reinterpret_cast<char16_t*>(out.data() + at)));
    };
    size_t at = 0;
    for (size_t i = bytes.find_first_of("\r\n"); i != std::string_view::npos;
         i = bytes.find_first_of("\r\n", i + 1)) {
        if (bytes[i] == '\r' && (!loneCrBreaks || (i + 1 < bytes.size() && bytes[i + 1] == '\n')))
            continue;
        run(bytes.substr(at, i - at));
        if (!(i == 0 && bytes[i] == '\n' && afterShownCr))
            out += L"\r\n";
        at = i + 1;
    }
    run(bytes.substr(at));
}

// Gives a line that passes kSegmentChars characters soft breaks (CR CR LF),
// which the EDIT shows as the start of a new row: laying out and painting
// a line costs the EDIT in proportion to all of it. column: the characters
// of the control's last row before text, then after it. Without bBreak
// only the column is followed.
void segmentLongLines(std::wstring& text, size_t& column, bool bBreak) {
    // Most appends hold no row that long: one pass to tell.
    size_t row = column;
    bool bLong = false;
    for (const wchar_t c : text) {
        row = c == L'\n' ? 0 : row + 1;
        bLong = bLong || row > kSegmentChars;
    }
    if (!bLong || !bBreak) {
        column = row;
        return;
    }
    std::wstring out;
    out.reserve(text.size() + text.size() / kSegmentChars * 3 + 3);
    column = column > kSegmentChars ? kSegmentChars : column;
    for (size_t i = 0; i < text.size(); ++i) {
        const wchar_t c = text[i];
        if (c == L'\r' && i + 1 < text.size() && text[i + 1] == L'\n') {
            out += L"\r\n";
            ++i;
            column = 0;
            continue;
        }
        // Never between the two halves of a surrogate pair.
        if (column >= kSegmentChars && !(c >= 0xDC00 && c <= 0xDFFF)) {
            out += L"\r\r\n";
            column = 0;
        }
        out += c;
        ++column;
    }
    text.swap(out);
}

// The lines of the control above byte cut of text (just after an LF): one
// per LF and, with lone-CR breaks, one per CR not followed by LF.
int linesBefore(std::string_view text, size_t cut, bool loneCrBreaks) {
    const std::string_view part = text.substr(0, cut);
    int lines = static_cast<int>(std::count(part.begin(), part.end(), '\n'));
    if (loneCrBreaks)
        for (size_t i = part.find('\r'); i != std::string_view::npos; i = part.find('\r', i + 1))
            if (i + 1 >= part.size() || part[i + 1] != '\n')
                ++lines;
    return lines;
}

std::wstring windowText(HWND hWnd) {
    std::wstring text(static_cast<size_t>(GetWindowTextLengthW(hWnd)) + 1, L'\0');
    text.resize(static_cast<size_t>(GetWindowTextW(hWnd, text.data(), static_cast<int>(text.size()))));
    return text;
}

// The bytes of the control's text: its CR LF breaks read back as the bytes
// CR LF, its soft breaks as nothing, every other character through the
// byte-text mapping.
std::string controlBytes(std::wstring_view text) {
    std::u16string joined;
    joined.reserve(text.size());
    for (size_t i = 0; i < text.size(); ++i) {
        if (text.substr(i, 3) == L"\r\r\n") { // a row that goes on, no break
            i += 2;
            continue;
        }
        if (text[i] == L'\r' && i + 1 < text.size() && text[i + 1] == L'\n')
            continue;
        joined += static_cast<char16_t>(text[i]);
    }
    return utf16ToBytes(joined, true);
}

bool isMultiLineEdit(HWND hWnd) {
    wchar_t cls[16] = {};
    return hWnd && GetClassNameW(hWnd, cls, 16) > 0 && lstrcmpiW(cls, L"Edit") == 0 &&
           (GetWindowLongW(hWnd, GWL_STYLE) & ES_MULTILINE) != 0;
}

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

// The box is found through a property of its window (comctl32 exports
// GetWindowSubclass by ordinal only).
EditBox* EditBox::Of(HWND hWnd) {
    if (!hWnd)
        return nullptr;
    if (auto* box = static_cast<EditBox*>(GetPropW(hWnd, kBoxProp)))
        return box;
    if (!isMultiLineEdit(hWnd))
        return nullptr;
    auto* box = new EditBox(hWnd);
    if (!SetWindowSubclass(hWnd, subclassProc, kSubclassId, reinterpret_cast<DWORD_PTR>(box))) {
        delete box;
        return nullptr;
    }
    SetPropW(hWnd, kBoxProp, box);
    return box;
}

EditBox::EditBox(HWND hWnd) : m_hWnd(hWnd) {
    // An EDIT lets the operator type 30000 characters unless told otherwise;
    // a multi-line box here has no limit until one is set.
    SendMessageW(m_hWnd, EM_SETLIMITTEXT, 0, 0);
    SendMessageW(m_hWnd, EM_SETMODIFY, FALSE, 0);
}

LRESULT CALLBACK EditBox::subclassProc(HWND hWnd, UINT msg, WPARAM wParam, LPARAM lParam, UINT_PTR /*id*/,
                                       DWORD_PTR refData) {
    auto* box = reinterpret_cast<EditBox*>(refData);
    if (msg == WM_NCDESTROY) {
        RemoveWindowSubclass(hWnd, subclassProc, kSubclassId);
        RemovePropW(hWnd, kBoxProp);
        delete box;
        return DefSubclassProc(hWnd, msg, wParam, lParam);
    }
    if (msg == WM_GETOBJECT)
        if (const LRESULT object = answerEditBoxObject(hWnd, wParam, lParam))
            return object;
    if (msg == WM_TIMER && wParam == kRepaintTimer) {
        box->repaint();
        return 0;
    }
    // A paint is timed once, with the frame's paint when it is inside.
    if ((msg == WM_PAINT || msg == WM_NCPAINT) && !box->m_bPainting) {
        const auto start = Clock::now();
        box->m_bPainting = true;
        const LRESULT result = DefSubclassProc(hWnd, msg, wParam, lParam);
        box->m_bPainting = false;
        box->paintDone(start, msg == WM_PAINT);
        return result;
    }
    // The operator's line breaks and pastes against the limit (the EDIT
    // would keep the CR of a CR LF that does not fit, alone).
    if (!box->m_bWriting && box->m_nLimit > 0) {
        if (msg == WM_PASTE) {
            box->pasteWithinLimit();
            return 0;
        }
        if (msg == WM_CHAR && (wParam == L'\r' || wParam == L'\n') && box->roomLeft() < 2) {
            MessageBeep(MB_OK);
            return 0;
        }
    }
    const LRESULT result = DefSubclassProc(hWnd, msg, wParam, lParam);
    if (box->m_bWriting)
        return result;
    switch (msg) {
    // Changes that leave the modify flag as it was.
    case WM_SETTEXT:
    case EM_REPLACESEL:
    case EM_SETHANDLE:
        box->m_bTextValid = false;
        box->m_field.Forget();
        break;
    default:
        if (DefSubclassProc(hWnd, EM_GETMODIFY, 0, 0))
            box->takeOperatorEdits();
        break;
    }
    return result;
}

size_t EditBox::roomLeft() const {
    DWORD start = 0;
    DWORD end = 0;
    SendMessageW(m_hWnd, EM_GETSEL, reinterpret_cast<WPARAM>(&start), reinterpret_cast<LPARAM>(&end));
    const auto length = static_cast<size_t>(GetWindowTextLengthW(m_hWnd)) - (end - start);
    const auto limit = static_cast<size_t>(m_nLimit);
    return length < limit ? limit - length : 0;
}

void EditBox::pasteWithinLimit() {
    std::wstring pasted;
    if (IsClipboardFormatAvailable(CF_UNICODETEXT) && OpenClipboard(m_hWnd)) {
        if (HANDLE data = GetClipboardData(CF_UNICODETEXT)) {
            if (const auto* chars = static_cast<const wchar_t*>(GlobalLock(data))) {
                pasted = chars;
                GlobalUnlock(data);
            }
        }
        CloseClipboard();
    }
    // Line breaks as the control holds them: a lone LF becomes CR LF.
    std::wstring text;
    text.reserve(pasted.size());
    for (size_t i = 0; i < pasted.size(); ++i) {
        if (pasted[i] == L'\n' && (i == 0 || pasted[i - 1] != L'\r'))
            text += L'\r';
        text += pasted[i];
    }
    // Cut at the room left, never inside a CR LF or a surrogate pair.
    size_t keep = std::min(text.size(), roomLeft());
    if (keep < text.size() && keep > 0 &&
        ((text[keep - 1] == L'\r' && text[keep] == L'\n') || IS_HIGH_SURROGATE(text[keep - 1])))
        --keep;
    if (keep < text.size())
        MessageBeep(MB_OK);
    text.resize(keep);
    if (text.empty())
        return;
    SendMessageW(m_hWnd, EM_REPLACESEL, TRUE, reinterpret_cast<LPARAM>(text.c_str()));
    // A paste is the operator's edit, as the EDIT's own would be.
    SendMessageW(m_hWnd, EM_SETMODIFY, TRUE, 0);
    takeOperatorEdits();
}

void EditBox::takeOperatorEdits() {
    if (m_bWriting || !SendMessageW(m_hWnd, EM_GETMODIFY, 0, 0))
        return;
    SendMessageW(m_hWnd, EM_SETMODIFY, FALSE, 0);
    m_bTextValid = false;
    m_field.Forget();
}

const std::string& EditBox::Text() {
    takeOperatorEdits();
    if (!m_bTextValid) {
        const std::wstring shown = windowText(m_hWnd);
        m_text.assign(controlBytes(shown));
        const size_t last = shown.rfind(L'\n');
        m_nColumn = last == std::wstring::npos ? shown.size() : shown.size() - last - 1;
        m_bTextValid = true;
    }
    return m_text;
}

void EditBox::SetText(std::string_view text) {
    m_field.Forget();
    showText(text);
}

void EditBox::ExchangeText(CString& value, bool bSave) {
    takeOperatorEdits();
    if (!m_bTextValid)
        m_field.Forget();
    if (bSave) {
        m_field.Save(value, Text(), roomForBound());
        return;
    }
    m_field.Load(value, m_text, [this](std::string_view bytes, bool bWhole) {
        if (bWhole)
            showText(bytes);
        else
            write(bytes, true);
    });
}

void EditBox::SetLimitText(int nChars) {
    m_nLimit = std::max(0, nChars);
    SendMessageW(m_hWnd, EM_SETLIMITTEXT, static_cast<WPARAM>(m_nLimit), 0);
}

void EditBox::SetTextBound(size_t nBytes) {
    m_nBound = nBytes;
    // A bounded box keeps no undo of what the program trimmed or appended.
    SendMessageW(m_hWnd, EM_EMPTYUNDOBUFFER, 0, 0);
    m_text.reserve(roomForBound());
}

void EditBox::SetLoneCrBreaks(bool on) {
    const std::string text = Text();
    m_bLoneCrBreaks = on;
    m_field.Forget();
    write(text, false);
}

void EditBox::showText(std::string_view text) {
    showInBox(text, Text(), [this](std::string_view bytes, bool bAppend) { write(bytes, bAppend); });
}

// Every change is made inside a batch, so that the control repaints and
// updates its scroll bars once for it.
void EditBox::write(std::string_view text, bool bAppend) {
    BeginBatch();
    m_bWriting = true;
    liftLimit();
    if (bAppend)
        appendTail(text);
    else
        replaceAll(text);
    const auto lines = static_cast<int>(SendMessageW(m_hWnd, EM_GETLINECOUNT, 0, 0));
    const size_t trimmed = trimToBound();
    m_batchHold.nLinesTrimmed += lines - static_cast<int>(SendMessageW(m_hWnd, EM_GETLINECOUNT, 0, 0));
    m_batchHold.nCharsTrimmed += trimmed;
    m_batchHold.bReplaced = m_batchHold.bReplaced || !bAppend;
    if (m_nBound)
        SendMessageW(m_hWnd, EM_EMPTYUNDOBUFFER, 0, 0);
    restoreLimit();
    SendMessageW(m_hWnd, EM_SETMODIFY, FALSE, 0);
    m_bWriting = false;
    m_bBatchChanged = true;
    EndBatch();
}

void EditBox::liftLimit() {
    if (m_nLimit > 0)
        SendMessageW(m_hWnd, EM_SETLIMITTEXT, 0, 0);
}

void EditBox::restoreLimit() {
    if (m_nLimit > 0)
        SendMessageW(m_hWnd, EM_SETLIMITTEXT, static_cast<WPARAM>(m_nLimit), 0);
}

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

void EditBox::appendTail(std::string_view tail) {
    const bool afterShownCr = m_bLoneCrBreaks && !m_text.empty() && m_text.back() == '\r';
    std::wstring added;
    added.reserve(tail.size() + tail.size() / 8);
    appendControlText(added, tail, m_bLoneCrBreaks, afterShownCr);
    segmentLongLines(added, m_nColumn, m_nBound != 0);
    m_text.append(tail);
    if (added.empty())
        return;
    const auto end = static_cast<WPARAM>(GetWindowTextLengthW(m_hWnd));
    SendMessageW(m_hWnd, EM_SETSEL, end, static_cast<LPARAM>(end));
    SendMessageW(m_hWnd, EM_REPLACESEL, FALSE, reinterpret_cast<LPARAM>(added.c_str()));
}

void EditBox::replaceAll(std::string_view text) {
    std::wstring shown;
    shown.reserve(text.size() + text.size() / 8);
    appendControlText(shown, text, m_bLoneCrBreaks, false);
    m_nColumn = 0;
    segmentLongLines(shown, m_nColumn, m_nBound != 0);
    m_text.assign(text);
    m_bTextValid = true;
    SetWindowTextW(m_hWnd, shown.c_str());
}

namespace {

// The control index where the line after the first `lines` hard breaks
// (CR LF not after a CR) of the control's text starts.
size_t afterHardBreaks(std::wstring_view shown, int lines) {
    if (lines <= 0)
        return 0;
    int seen = 0;
    for (size_t i = 0; i + 1 < shown.size(); ++i)
        if (shown[i] == L'\r' && shown[i + 1] == L'\n' && (i == 0 || shown[i - 1] != L'\r') &&
            ++seen == lines)
            return i + 2;
    return shown.size();
}

// The bytes a character of the control stands for (the byte-text mapping):
// one for each escaped byte, otherwise its UTF-8 length; a surrogate pair's
// four go with its first half.
size_t bytesOfChar(wchar_t c) {
    if (c >= 0xF780 && c <= 0xF7FF)
        return 1;
    if (c < 0x80)
        return 1;
    if (c < 0x800)
        return 2;
    if (c >= 0xD800 && c <= 0xDBFF)
        return 4;
    if (c >= 0xDC00 && c <= 0xDFFF)
        return 0; // the second half of a pair
    return 3;
}

} // namespace

// The cut is where a row of the control starts: just after an LF, at a line
// of the control after as many of its hard breaks as the bytes before the cut
// hold breaks; or, in a line too long to keep whole, after one of its soft
// breaks, so that its oldest rows go and its most recent stay in sight.
size_t EditBox::trimToBound() {
    if (m_nBound == 0 || m_text.size() <= m_nBound)
        return 0;
    const size_t excess = m_text.size() - (m_nBound - m_nBound / 4);
    size_t cut = m_text.find('\n', excess - 1);
    cut = cut == std::string::npos ? m_text.size() : cut + 1;
    const std::wstring shown = windowText(m_hWnd);
    // The line the cut ends, walked byte by byte beside the control's
    // characters from its start, for a soft break at or past the excess.
    const size_t lineStart = excess >= 2 ? m_text.rfind('\n', excess - 2) + 1 : 0; // npos + 1 is 0
    size_t b = lineStart;
    size_t i = afterHardBreaks(shown, linesBefore(m_text, lineStart, m_bLoneCrBreaks));
    size_t chars = std::string::npos;
    while (b < cut && i < shown.size()) {
        if (shown.compare(i, 3, L"\r\r\n") == 0) {
            i += 3;
            if (b >= excess) {
                cut = b;
                chars = i;
                break;
            }
            continue;
        }
        if (m_text[b] == '\r') {
            if (b + 1 < m_text.size() && m_text[b + 1] == '\n')
                break; // the line's own end: the cut after it is found below
            if (m_bLoneCrBreaks)
                i += 2; // shown as CR LF
            ++b;
            continue;
        }
        if (m_text[b] == '\n')
            break;
        // A surrogate out of its pair (typed or pasted by the operator)
        // has no sure byte count: the line goes whole then.
        const size_t n = bytesOfChar(shown[i]);
        if (n == 0 || (n == 4 && (i + 1 >= shown.size() || bytesOfChar(shown[i + 1]) != 0)))
            break;
        i += n == 4 ? 2 : 1;
        b += n;
    }
    if (chars == std::string::npos)
        chars = cut == m_text.size() ? shown.size()
                                     : afterHardBreaks(shown, linesBefore(m_text, cut, m_bLoneCrBreaks));
    if (cut == m_text.size())
        m_nColumn = 0;
    m_text.erase(0, cut);
    m_field.Trimmed(cut);
    SendMessageW(m_hWnd, EM_SETSEL, 0, static_cast<LPARAM>(chars));
    SendMessageW(m_hWnd, EM_REPLACESEL, FALSE, reinterpret_cast<LPARAM>(L""));
    return chars;
}
