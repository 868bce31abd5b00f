#include "ControlText.h"

#include "afxtypes.h" // <windows.h>, without the min and max macros

#include "ControlNamesWin32.h"
#include "EditBoxWin32.h"
#include "TextCodec.h"
#include "WndWin32.h"

namespace {

bool hasClass(HWND hWnd, const wchar_t* name) {
    wchar_t cls[32] = {};
    return hWnd && GetClassNameW(hWnd, cls, 32) > 0 && lstrcmpiW(cls, name) == 0;
}

bool isButton(HWND hWnd) {
    return hasClass(hWnd, L"Button");
}

DWORD buttonType(HWND hWnd) {
    return static_cast<DWORD>(GetWindowLongW(hWnd, GWL_STYLE)) & BS_TYPEMASK;
}

// The text of a control that shows it on one line: every character through
// the byte-text mapping.
std::string singleLineText(HWND hWnd) {
    std::wstring text(static_cast<size_t>(GetWindowTextLengthW(hWnd)) + 1, L'\0');
    text.resize(static_cast<size_t>(GetWindowTextW(hWnd, text.data(), static_cast<int>(text.size()))));
    return utf16ToBytes(std::u16string_view(reinterpret_cast<const char16_t*>(text.data()), text.size()),
                        false);
}

} // namespace

std::string controlText(CWnd* pWnd) {
    HWND hWnd = Win32Handle(pWnd);
    if (!hWnd)
        return {};
    if (EditBox* box = EditBox::Of(hWnd))
        return box->Text();
    return singleLineText(hWnd);
}

void setControlText(CWnd* pWnd, std::string_view text) {
    HWND hWnd = Win32Handle(pWnd);
    if (!hWnd)
        return;
    if (EditBox* box = EditBox::Of(hWnd)) {
        box->SetText(text);
        return;
    }
    if (const auto nul = text.find('\0'); nul != std::string_view::npos)
        text = text.substr(0, nul);
    if (singleLineText(hWnd) == text)
        return;
    const std::u16string shown = bytesToUtf16(text, false);
    // A combo box's window text is the text of its field.
    SetWindowTextW(hWnd, reinterpret_cast<const wchar_t*>(shown.c_str()));
    followControlText(hWnd);
}

void exchangeControlText(CWnd* pWnd, CString& value, bool bSave) {
    if (EditBox* box = EditBox::Of(Win32Handle(pWnd))) {
        box->ExchangeText(value, bSave);
        return;
    }
    if (bSave)
        value = CString(controlText(pWnd));
    else
        setControlText(pWnd, value.view());
}

void focusControl(CWnd* pWnd, bool bSelectAll) {
    HWND hWnd = Win32Handle(pWnd);
    if (!hWnd)
        return;
    // In a dialog the dialog moves the focus, so that the default button
    // follows it; the dialog itself selects an edit box's text that way,
    // which is undone below when no selection is asked for.
    HWND parent = GetParent(hWnd);
    wchar_t cls[16] = {};
    const bool inDialog = parent && GetClassNameW(parent, cls, 16) > 0 && lstrcmpW(cls, L"#32770") == 0;
    if (inDialog)
        SendMessageW(parent, WM_NEXTDLGCTL, reinterpret_cast<WPARAM>(hWnd), TRUE);
    else
        SetFocus(hWnd);
    if (!hasClass(hWnd, L"Edit"))
        return;
    if (bSelectAll)
        SendMessageW(hWnd, EM_SETSEL, 0, -1);
    else if (inDialog) {
        DWORD end = 0;
        SendMessageW(hWnd, EM_GETSEL, 0, reinterpret_cast<LPARAM>(&end));
        SendMessageW(hWnd, EM_SETSEL, end, static_cast<LPARAM>(end));
    }
}

bool isRadioButton(CWnd* pWnd) {
    HWND hWnd = Win32Handle(pWnd);
    if (!isButton(hWnd))
        return false;
    const DWORD type = buttonType(hWnd);
    return type == BS_RADIOBUTTON || type == BS_AUTORADIOBUTTON;
}

bool isButtonChecked(CWnd* pWnd) {
    HWND hWnd = Win32Handle(pWnd);
    return isButton(hWnd) && SendMessageW(hWnd, BM_GETCHECK, 0, 0) == BST_CHECKED;
}

void setButtonChecked(CWnd* pWnd, bool bChecked) {
    HWND hWnd = Win32Handle(pWnd);
    if (isButton(hWnd))
        SendMessageW(hWnd, BM_SETCHECK, bChecked ? BST_CHECKED : BST_UNCHECKED, 0);
}

// BM_SETCHECK leaves the group's other buttons alone, so each is set.
void setRadioGroupChecks(const std::vector<CWnd*>& buttons, int index) {
    for (size_t i = 0; i < buttons.size(); ++i)
        setButtonChecked(buttons[i], static_cast<int>(i) == index);
}

// An EDIT counts its text in UTF-16 units, each line break as the two
// characters CR LF, as the text reads back; so does the shared rule.
void limitControlText(CWnd* pWnd, int nChars) {
    HWND hWnd = Win32Handle(pWnd);
    if (EditBox* box = EditBox::Of(hWnd))
        box->SetLimitText(nChars);
    else if (hasClass(hWnd, L"Edit"))
        SendMessageW(hWnd, EM_SETLIMITTEXT, static_cast<WPARAM>(nChars > 0 ? nChars : 0), 0);
}
