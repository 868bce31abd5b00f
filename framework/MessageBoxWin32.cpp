#include <string>

#include "DialogWindowWin32.h"
#include "MessageBox.h"
#include "TextCodec.h"

// After <windows.h>, which it needs.
#include <commctrl.h>

int showMessageBox(CWnd* owner, const MessageBoxCall& call) {
    if (auto hook = currentMessageBoxHook())
        return hook(call);
    const std::u16string text = bytesToUtf16(call.text, true);
    const std::u16string caption = bytesToUtf16(call.caption, false);
    // Without an owner the box still keeps the thread's windows waiting.
    const UINT type = call.type | (owner ? 0 : MB_TASKMODAL);
    return MessageBoxW(Win32Handle(owner), reinterpret_cast<const wchar_t*>(text.c_str()),
                       reinterpret_cast<const wchar_t*>(caption.c_str()), type);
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
