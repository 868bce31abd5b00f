/*
 * Carries out the combo box calls by sending window messages to the native control, which holds
 * the list, the choice and the field. Each call looks up the window handle first and gives CB_ERR,
 * zero or an empty result without one. Indexes are checked against the current count before use,
 * and text is converted between bytes and UTF-16 on the way in and out.
 */
#include "ComboBox.h"

#include "afxtypes.h" // <windows.h>, without the min and max macros

#include <string>

#include "TextCodec.h"
#include "WndWin32.h"

namespace {

// An entry's text: up to its first zero byte, through the byte-text mapping.
std::wstring entryText(const CString& text) {
    const std::string_view bytes = text.view().substr(0, text.view().find('\0'));
    const std::u16string shown = bytesToUtf16(bytes, false);
    // wchar_t is 16 bits wide on Windows, so this copies unit for unit and surrogate pairs stay
    // whole.
    return std::wstring(shown.begin(), shown.end());
}

int count(HWND hCombo) {
    return static_cast<int>(SendMessageW(hCombo, CB_GETCOUNT, 0, 0));
}

} // namespace

// CB_INSERTSTRING never sorts, never changes the field nor which entry is
// chosen (the chosen index moves with its entry).
int CComboBox::InsertString(int nIndex, const CString& text) {
    HWND hCombo = Win32Handle(m_pCombo);
    if (!hCombo || nIndex < -1 || nIndex > count(hCombo))
        return CB_ERR;
    const std::wstring shown = entryText(text);
    const LRESULT at = SendMessageW(hCombo, CB_INSERTSTRING, static_cast<WPARAM>(nIndex),
                                    reinterpret_cast<LPARAM>(shown.c_str()));
    // CB_ERR and CB_ERRSPACE are both negative; callers see just CB_ERR.
    return at < 0 ? CB_ERR : static_cast<int>(at);
}

// Inserts the texts in order as one block and returns the index of the first. If an insertion
// fails, the entries before it stay and the result is still the first index; CB_ERR then means
// that none went in.
int CComboBox::InsertStrings(int nIndex, const std::vector<CString>& texts) {
    HWND hCombo = Win32Handle(m_pCombo);
    if (!hCombo || nIndex < -1 || nIndex > count(hCombo))
        return CB_ERR;
    // -1 becomes a real index because the later entries count up from it: with 3 entries in the
    // list, two appended texts go to 3 and 4, and the result is 3.
    const int first = nIndex == -1 ? count(hCombo) : nIndex;
    if (texts.empty())
        return first;
    // One allocation for the list and no repaint per entry.
    size_t bytes = 0;
    // An estimate from the byte lengths, with a terminator for each: a 4-byte text counts (4 + 1)
    // * 2 = 10 bytes. It only reserves memory, so the list can still grow past it.
    for (const CString& text : texts)
        bytes += (static_cast<size_t>(text.GetLength()) + 1) * sizeof(wchar_t);
    SendMessageW(hCombo, CB_INITSTORAGE, texts.size(), static_cast<LPARAM>(bytes));
    SendMessageW(hCombo, WM_SETREDRAW, FALSE, 0);
    int at = first;
    for (const CString& text : texts) {
        const std::wstring shown = entryText(text);
        if (SendMessageW(hCombo, CB_INSERTSTRING, static_cast<WPARAM>(at),
                         reinterpret_cast<LPARAM>(shown.c_str())) < 0)
            break;
        ++at;
    }
    // The break above also leads here; leaving redraw off would freeze the control's display.
    // Turning it on does not repaint what changed meanwhile, hence the RedrawWindow.
    SendMessageW(hCombo, WM_SETREDRAW, TRUE, 0);
    RedrawWindow(hCombo, nullptr, nullptr, RDW_INVALIDATE | RDW_ERASE | RDW_FRAME | RDW_ALLCHILDREN);
    return at == first ? CB_ERR : first;
}

int CComboBox::GetCurSel() const {
    HWND hCombo = Win32Handle(m_pCombo);
    if (!hCombo)
        return CB_ERR;
    const auto i = static_cast<int>(SendMessageW(hCombo, CB_GETCURSEL, 0, 0));
    return i < 0 ? CB_ERR : i;
}

int CComboBox::SetCurSel(int nSelect) {
    HWND hCombo = Win32Handle(m_pCombo);
    if (!hCombo)
        return CB_ERR;
    // Out of the list: -1 clears the choice and the field.
    if (nSelect < 0 || nSelect >= count(hCombo)) {
        // This message returns CB_ERR for -1 even when it succeeds, so its result says nothing.
        SendMessageW(hCombo, CB_SETCURSEL, static_cast<WPARAM>(-1), 0);
        SetWindowTextW(hCombo, L"");
        return CB_ERR;
    }
    const auto i = static_cast<int>(SendMessageW(hCombo, CB_SETCURSEL, static_cast<WPARAM>(nSelect), 0));
    return i < 0 ? CB_ERR : i;
}

void CComboBox::ResetContent() {
    HWND hCombo = Win32Handle(m_pCombo);
    if (!hCombo)
        return;
    SendMessageW(hCombo, CB_RESETCONTENT, 0, 0);
    SetWindowTextW(hCombo, L"");
}

int CComboBox::GetCount() const {
    HWND hCombo = Win32Handle(m_pCombo);
    return hCombo ? count(hCombo) : 0;
}

CString CComboBox::GetLBText(int nIndex) const {
    HWND hCombo = Win32Handle(m_pCombo);
    if (!hCombo || nIndex < 0 || nIndex >= count(hCombo))
        return CString();
    const LRESULT length = SendMessageW(hCombo, CB_GETLBTEXTLEN, static_cast<WPARAM>(nIndex), 0);
    if (length < 0)
        return CString();
    // One unit more than the length, because CB_GETLBTEXT also writes a terminating zero.
    std::wstring text(static_cast<size_t>(length) + 1, L'\0');
    const LRESULT got = SendMessageW(hCombo, CB_GETLBTEXT, static_cast<WPARAM>(nIndex),
                                     reinterpret_cast<LPARAM>(text.data()));
    // Drops the terminator and anything beyond the length really copied; a failed read leaves an
    // empty text.
    text.resize(got < 0 ? 0 : static_cast<size_t>(got));
    return CString(utf16ToBytes(
        std::u16string_view(reinterpret_cast<const char16_t*>(text.data()), text.size()), false));
}
