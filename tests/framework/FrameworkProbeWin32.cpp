// The framework's test probes over the Win32 backend: the messages the
// system sends a control for the operator's keys and pastes, and the EDIT
// control's own selection and view.

#include "afxtypes.h" // <windows.h>, without the min and max macros

#include <algorithm>
#include <cstring>
#include <string>

#include "Dialog.h"
#include "DialogPump.h"
#include "FrameworkProbe.h"
#include "WndWin32.h"

namespace {

std::wstring wide(std::string_view utf8) {
    if (utf8.empty())
        return {};
    const int n = MultiByteToWideChar(CP_UTF8, 0, utf8.data(), static_cast<int>(utf8.size()), nullptr, 0);
    std::wstring out(static_cast<size_t>(n), L'\0');
    MultiByteToWideChar(CP_UTF8, 0, utf8.data(), static_cast<int>(utf8.size()), out.data(), n);
    return out;
}

std::string narrow(std::wstring_view text) {
    if (text.empty())
        return {};
    const int n = WideCharToMultiByte(CP_UTF8, 0, text.data(), static_cast<int>(text.size()), nullptr, 0,
                                      nullptr, nullptr);
    std::string out(static_cast<size_t>(n), '\0');
    WideCharToMultiByte(CP_UTF8, 0, text.data(), static_cast<int>(text.size()), out.data(), n, nullptr,
                        nullptr);
    return out;
}

// Holds Ctrl down, or not, for the thread as the next key press reads it.
void setCtrl(bool down) {
    BYTE keys[256];
    GetKeyboardState(keys);
    keys[VK_CONTROL] = down ? 0x80 : 0;
    SetKeyboardState(keys);
}

} // namespace

void probeActivate(CDialog& dialog) {
    HWND hDlg = Win32Window(dialog);
    SetForegroundWindow(hDlg);
    SetActiveWindow(hDlg);
}

bool probeHasFocus(CWnd* pCtl) {
    return GetFocus() == Win32Handle(pCtl);
}

void probeType(CWnd* pCtl, std::string_view ascii) {
    for (const char ch : ascii)
        SendMessageW(Win32Handle(pCtl), WM_CHAR, static_cast<WPARAM>(static_cast<unsigned char>(ch)), 1);
}

// Through the dialog's loop, as the system delivers a key: the dialog's
// key handling sees it first.
void probeCtrlEnter(CWnd* pCtl) {
    HWND hCtl = Win32Handle(pCtl);
    SetFocus(hCtl);
    setCtrl(true);
    PostMessageW(hCtl, WM_KEYDOWN, VK_RETURN, 1);
    PostMessageW(hCtl, WM_KEYUP, VK_RETURN, 0xC0000001);
    PumpUntil([] { return !GetQueueStatus(QS_POSTMESSAGE); });
    setCtrl(false);
}

void probePaste(CWnd* pCtl, std::string_view text) {
    HWND hCtl = Win32Handle(pCtl);
    // The clipboard holds line breaks as CR LF.
    std::wstring shown;
    for (const wchar_t ch : wide(text)) {
        if (ch == L'\n')
            shown += L'\r';
        shown += ch;
    }
    if (!OpenClipboard(GetAncestor(hCtl, GA_ROOT)))
        return;
    EmptyClipboard();
    const size_t bytes = (shown.size() + 1) * sizeof(wchar_t);
    HGLOBAL mem = GlobalAlloc(GMEM_MOVEABLE, bytes);
    std::memcpy(GlobalLock(mem), shown.c_str(), bytes);
    GlobalUnlock(mem);
    SetClipboardData(CF_UNICODETEXT, mem);
    CloseClipboard();
    SendMessageW(hCtl, WM_PASTE, 0, 0);
}

void probeCaretToEnd(CWnd* pCtl) {
    HWND hCtl = Win32Handle(pCtl);
    const auto end = static_cast<WPARAM>(GetWindowTextLengthW(hCtl));
    SendMessageW(hCtl, EM_SETSEL, end, static_cast<LPARAM>(end));
}

void probeSelect(CWnd* pCtl, int from, int to) {
    SendMessageW(Win32Handle(pCtl), EM_SETSEL, static_cast<WPARAM>(from), static_cast<LPARAM>(to));
}

std::pair<int, int> probeSelection(CWnd* pCtl) {
    DWORD start = 0, end = 0;
    SendMessageW(Win32Handle(pCtl), EM_GETSEL, reinterpret_cast<WPARAM>(&start),
                 reinterpret_cast<LPARAM>(&end));
    return {static_cast<int>(start), static_cast<int>(end)};
}

int probeLineCount(CWnd* pCtl) {
    return static_cast<int>(SendMessageW(Win32Handle(pCtl), EM_GETLINECOUNT, 0, 0));
}

int probeFirstVisibleLine(CWnd* pCtl) {
    return static_cast<int>(SendMessageW(Win32Handle(pCtl), EM_GETFIRSTVISIBLELINE, 0, 0));
}

void probeScrollTo(CWnd* pCtl, int line) {
    SendMessageW(Win32Handle(pCtl), EM_LINESCROLL, 0, line - probeFirstVisibleLine(pCtl));
}

// The EDIT shows as many whole lines as its formatting rectangle holds, each
// as high as its font.
bool probeLastLineInSight(CWnd* pCtl) {
    HWND hCtl = Win32Handle(pCtl);
    RECT format = {};
    SendMessageW(hCtl, EM_GETRECT, 0, reinterpret_cast<LPARAM>(&format));
    HDC dc = GetDC(hCtl);
    HGDIOBJ old = SelectObject(dc, reinterpret_cast<HGDIOBJ>(SendMessageW(hCtl, WM_GETFONT, 0, 0)));
    TEXTMETRICW tm = {};
    GetTextMetricsW(dc, &tm);
    SelectObject(dc, old);
    ReleaseDC(hCtl, dc);
    const int rows = tm.tmHeight > 0 ? (format.bottom - format.top) / tm.tmHeight : 0;
    return probeFirstVisibleLine(pCtl) + rows >= probeLineCount(pCtl);
}

std::string probeLineText(CWnd* pCtl, int line) {
    HWND hCtl = Win32Handle(pCtl);
    const auto index = SendMessageW(hCtl, EM_LINEINDEX, static_cast<WPARAM>(line), 0);
    if (index < 0)
        return {};
    const auto length = static_cast<size_t>(SendMessageW(hCtl, EM_LINELENGTH, static_cast<WPARAM>(index), 0));
    std::wstring text(std::max<size_t>(length, 1), L'\0');
    text[0] = static_cast<wchar_t>(text.size());
    const auto n = static_cast<size_t>(
        SendMessageW(hCtl, EM_GETLINE, static_cast<WPARAM>(line), reinterpret_cast<LPARAM>(text.data())));
    text.resize(std::min(n, length));
    return narrow(text);
}

bool probeWindowShown(CDialog& dialog) {
    HWND hDlg = Win32Window(dialog);
    return hDlg && IsWindowVisible(hDlg);
}

// Wine's ntdll exports its version; Windows' does not.
bool probeUnderWine() {
    HMODULE ntdll = GetModuleHandleW(L"ntdll.dll");
    return ntdll && GetProcAddress(ntdll, "wine_get_version");
}
