#include "EditBoxWin32.h"

#include <commctrl.h>

#include <algorithm>
#include <cassert>
#include <chrono>

#include "EditBoxAccessibleWin32.h"
#include "TextCodec.h"

namespace {

constexpr auto kSegment = static_cast<size_t>(EditBoxModel::kSegmentChars);
// EditBoxModel::kSoftBreak as the control holds it.
constexpr std::wstring_view kShownSoftBreak = L"\r\r\n";

constexpr UINT_PTR kSubclassId = 0x766c; // one subclass per EDIT, ours
const wchar_t* const kBoxProp = L"vlEditBox";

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
        if (!EditBoxModel::EndsLine(bytes, i, loneCrBreaks))
            continue;
        run(bytes.substr(at, i - at));
        if (!(i == 0 && bytes[i] == '\n' && afterShownCr))
            out += L"\r\n";
        at = i + 1;
    }
    run(bytes.substr(at));
}

// Gives a line that passes kSegmentChars characters soft breaks, which the
// EDIT shows as the start of a new row. column: the characters of the
// control's last row before text, then after it. Without bBreak only the
// column is followed.
void segmentLongLines(std::wstring& text, size_t& column, bool bBreak) {
    // Most appends hold no row that long: one pass to tell.
    size_t row = column;
    bool bLong = false;
    for (const wchar_t c : text) {
        row = c == L'\n' ? 0 : row + 1;
        bLong = bLong || row > kSegment;
    }
    if (!bLong || !bBreak) {
        column = row;
        return;
    }
    // Never between the two halves of a surrogate pair.
    const auto isLowSurrogate = [](wchar_t c) { return c >= 0xDC00 && c <= 0xDFFF; };
    const std::wstring_view all(text);
    std::wstring out;
    out.reserve(text.size() + text.size() / kSegment * 3 + 3);
    for (size_t at = 0;;) {
        const size_t crlf = all.find(L"\r\n", at);
        const size_t lineEnd = crlf == std::wstring_view::npos ? all.size() : crlf;
        size_t room = column < kSegment ? kSegment - column : 0;
        for (size_t cut; (cut = EditBoxModel::RowEnd(all, at, lineEnd, room, isLowSurrogate)) != lineEnd;) {
            out.append(all.substr(at, cut - at));
            out.append(kShownSoftBreak);
            at = cut;
            room = kSegment;
            column = 0;
        }
        out.append(all.substr(at, lineEnd - at));
        column += lineEnd - at;
        if (crlf == std::wstring_view::npos)
            break;
        out.append(L"\r\n");
        at = crlf + 2;
        column = 0;
    }
    text.swap(out);
}

std::wstring windowText(HWND hWnd) {
    std::wstring text(static_cast<size_t>(GetWindowTextLengthW(hWnd)) + 1, L'\0');
    text.resize(static_cast<size_t>(GetWindowTextW(hWnd, text.data(), static_cast<int>(text.size()))));
    return text;
}

// The bytes of the control's text: its CR LF breaks read back as the bytes
// CR LF, its soft breaks as nothing, every other character through the
// byte-text mapping.
std::string controlBytes(std::wstring_view shown) {
    const std::wstring text = EditBoxModel::WithoutSoftBreaks(shown);
    std::u16string joined;
    joined.reserve(text.size());
    for (size_t i = 0; i < text.size(); ++i) {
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

EditBox::EditBox(HWND hWnd) : EditBoxModel(false), m_hWnd(hWnd) {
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
        box->operatorEdited();
        break;
    default:
        if (DefSubclassProc(hWnd, EM_GETMODIFY, 0, 0))
            box->noteOperatorEdits();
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
    const size_t keep = LimitCut(
        0, text.size(), static_cast<long long>(text.size()), static_cast<long long>(roomLeft()),
        [](size_t) { return 1; },
        [&text](size_t at) {
            return (text[at] == L'\r' && at + 1 < text.size() && text[at + 1] == L'\n') ||
                   IS_HIGH_SURROGATE(text[at]);
        });
    if (keep < text.size())
        MessageBeep(MB_OK);
    text.resize(keep);
    if (text.empty())
        return;
    SendMessageW(m_hWnd, EM_REPLACESEL, TRUE, reinterpret_cast<LPARAM>(text.c_str()));
    // A paste is the operator's edit, as the EDIT's own would be.
    SendMessageW(m_hWnd, EM_SETMODIFY, TRUE, 0);
    noteOperatorEdits();
}

void EditBox::noteOperatorEdits() {
    if (m_bWriting || !SendMessageW(m_hWnd, EM_GETMODIFY, 0, 0))
        return;
    SendMessageW(m_hWnd, EM_SETMODIFY, FALSE, 0);
    operatorEdited();
}

void EditBox::readBack() {
    const std::wstring shown = windowText(m_hWnd);
    m_text.assign(controlBytes(shown));
    const size_t last = shown.rfind(L'\n');
    m_nColumn = last == std::wstring::npos ? shown.size() : shown.size() - last - 1;
}

void EditBox::limitChanged() {
    SendMessageW(m_hWnd, EM_SETLIMITTEXT, static_cast<WPARAM>(m_nLimit), 0);
}

// A bounded box keeps no undo of what the program trimmed or appended.
void EditBox::boundChanged() {
    SendMessageW(m_hWnd, EM_EMPTYUNDOBUFFER, 0, 0);
}

void EditBox::reshow(const std::string& text) {
    write(text, false);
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
    const std::optional<BoundCut> bound = cutForBound();
    if (!bound)
        return 0;
    const size_t excess = bound->nExcess;
    size_t cut = bound->nLineCut;
    const std::wstring shown = windowText(m_hWnd);
    // The line the cut ends, walked byte by byte beside the control's
    // characters from its start, for a soft break at or past the excess.
    const size_t lineStart = excess >= 2 ? m_text.rfind('\n', excess - 2) + 1 : 0; // npos + 1 is 0
    size_t b = lineStart;
    size_t i = afterHardBreaks(shown, LinesBefore(m_text, lineStart, m_bLoneCrBreaks));
    size_t chars = std::string::npos;
    while (b < cut && i < shown.size()) {
        if (shown.compare(i, kShownSoftBreak.size(), kShownSoftBreak) == 0) {
            i += kShownSoftBreak.size();
            if (const auto row = bound->AtRow(b)) {
                cut = *row;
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
                                     : afterHardBreaks(shown, LinesBefore(m_text, cut, m_bLoneCrBreaks));
    if (cut == m_text.size())
        m_nColumn = 0;
    trimmed(cut);
    SendMessageW(m_hWnd, EM_SETSEL, 0, static_cast<LPARAM>(chars));
    SendMessageW(m_hWnd, EM_REPLACESEL, FALSE, reinterpret_cast<LPARAM>(L""));
    return chars;
}
