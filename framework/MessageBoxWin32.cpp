#include <cstring>
#include <string>
#include <utility>

#include "DialogWindowWin32.h"
#include "MessageBox.h"
#include "TextCodec.h"

// After <windows.h>, which it needs.
#include <commctrl.h>

namespace {

// The text of the box showing now on this thread (the innermost one), and
// the hook that serves its Ctrl+C.
thread_local const std::u16string* t_boxText = nullptr;
HHOOK g_boxKeys = nullptr;

std::u16string windowText(HWND hWnd) {
    std::u16string text(static_cast<size_t>(GetWindowTextLengthW(hWnd)) + 1, u'\0');
    const int n =
        GetWindowTextW(hWnd, reinterpret_cast<wchar_t*>(text.data()), static_cast<int>(text.size()));
    text.resize(static_cast<size_t>(n > 0 ? n : 0));
    return text;
}

// The box's caption, text and buttons, laid out as Windows' own boxes copy
// them, the lines ended by CR LF.
std::u16string boxCopy(HWND box, const std::u16string& text) {
    const std::u16string rule = u"---------------------------\r\n";
    std::u16string lines;
    for (size_t i = 0; i < text.size(); ++i) {
        if (text[i] == u'\n' && (i == 0 || text[i - 1] != u'\r'))
            lines += u'\r';
        lines += text[i];
    }
    std::u16string buttons;
    for (HWND c = GetWindow(box, GW_CHILD); c; c = GetWindow(c, GW_HWNDNEXT)) {
        wchar_t cls[16] = {};
        if (GetClassNameW(c, cls, 16) > 0 && lstrcmpiW(cls, L"Button") == 0)
            buttons += windowText(c) + u"   ";
    }
    return rule + windowText(box) + u"\r\n" + rule + lines + u"\r\n" + rule + buttons + u"\r\n" + rule;
}

void putOnClipboard(HWND owner, const std::u16string& text) {
    if (!OpenClipboard(owner))
        return;
    EmptyClipboard();
    const size_t bytes = (text.size() + 1) * sizeof(char16_t);
    if (HGLOBAL mem = GlobalAlloc(GMEM_MOVEABLE, bytes)) {
        std::memcpy(GlobalLock(mem), text.c_str(), bytes);
        GlobalUnlock(mem);
        if (!SetClipboardData(CF_UNICODETEXT, mem))
            GlobalFree(mem);
    }
    CloseClipboard();
}

// Ctrl+C (or Ctrl+Insert) in a box copies it, as Windows' own boxes do and
// Wine's do not; the key goes no further, so that one copy is made.
LRESULT CALLBACK boxKeysProc(int code, WPARAM wParam, LPARAM lParam) {
    if (code == MSGF_DIALOGBOX && t_boxText) {
        const auto* msg = reinterpret_cast<const MSG*>(lParam);
        if (msg->message == WM_KEYDOWN && (msg->wParam == 'C' || msg->wParam == VK_INSERT) &&
            GetKeyState(VK_CONTROL) < 0 && GetKeyState(VK_MENU) >= 0) {
            HWND box = GetAncestor(msg->hwnd, GA_ROOT);
            putOnClipboard(box, boxCopy(box, *t_boxText));
            return 1;
        }
    }
    return CallNextHookEx(g_boxKeys, code, wParam, lParam);
}

} // namespace

int showMessageBox(CWnd* owner, const MessageBoxCall& call) {
    if (auto hook = currentMessageBoxHook())
        return hook(call);
    const std::u16string text = bytesToUtf16(call.text, true);
    const std::u16string caption = bytesToUtf16(call.caption, false);
    // Without an owner the box still keeps the thread's windows waiting.
    const UINT type = call.type | (owner ? 0 : MB_TASKMODAL);
    if (!g_boxKeys)
        g_boxKeys = SetWindowsHookExW(WH_MSGFILTER, boxKeysProc, nullptr, GetCurrentThreadId());
    const std::u16string* outer = std::exchange(t_boxText, &text);
    const int result = MessageBoxW(Win32Handle(owner), reinterpret_cast<const wchar_t*>(text.c_str()),
                                   reinterpret_cast<const wchar_t*>(caption.c_str()), type);
    t_boxText = outer;
    return result;
}

void showNotice(CWnd* owner, const MessageBoxCall& call) {
    showMessageBox(owner, call);
}

void announceText(CWnd* owner, const std::string& text) {
    if (auto hook = currentAnnounceHook()) {
        hook(text);
        return;
    }
    // The window's caption holds the text that changed; an alert of the
    // window has screen readers read it.
    if (HWND window = Win32Handle(owner))
        NotifyWinEvent(EVENT_SYSTEM_ALERT, window, OBJID_WINDOW, CHILDID_SELF);
}

// The path as the system reports it, UTF-8, with '/' between its parts as
// the shared title rule reads it.
std::string executablePath() {
    std::u16string path(MAX_PATH, u'\0');
    for (;;) {
        const DWORD n = GetModuleFileNameW(nullptr, reinterpret_cast<wchar_t*>(path.data()),
                                           static_cast<DWORD>(path.size()));
        if (n == 0)
            return {};
        if (n < path.size()) {
            path.resize(n);
            break;
        }
        path.resize(path.size() * 2);
    }
    for (char16_t& c : path)
        if (c == u'\\')
            c = u'/';
    return utf16ToBytes(path, false);
}

void initDialogBackend() {
    setDialogThread();
    INITCOMMONCONTROLSEX icc{sizeof icc, ICC_STANDARD_CLASSES | ICC_WIN95_CLASSES};
    InitCommonControlsEx(&icc);
}
