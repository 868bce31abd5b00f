#include "DialogPump.h"

#include "DialogWindowWin32.h"

namespace {

// A dialog of the system's (a message box, the file dialog) that hWnd lies
// in, or null.
HWND systemDialogOf(HWND hWnd) {
    HWND root = hWnd ? GetAncestor(hWnd, GA_ROOT) : nullptr;
    wchar_t cls[16] = {};
    return root && GetClassNameW(root, cls, 16) > 0 && lstrcmpW(cls, L"#32770") == 0 ? root : nullptr;
}

// Serves every message waiting, as the dialogs' own loop would: keys go
// through the dialog manager first; a system dialog's (a message box's)
// through the message filters and its dialog manager, as its own modal
// loop hands them on.
void serveWaiting() {
    MSG msg;
    while (PeekMessageW(&msg, nullptr, 0, 0, PM_REMOVE)) {
        if (translateDialogMessage(&msg))
            continue;
        if (HWND box = systemDialogOf(msg.hwnd);
            box && (CallMsgFilterW(&msg, MSGF_DIALOGBOX) || IsDialogMessageW(box, &msg)))
            continue;
        TranslateMessage(&msg);
        DispatchMessageW(&msg);
    }
}

// Blocks until a message arrives or ms pass.
void waitForMessages(DWORD ms) {
    MsgWaitForMultipleObjectsEx(0, nullptr, ms, QS_ALLINPUT, MWMO_INPUTAVAILABLE);
}

} // namespace

bool PumpUntil(const std::function<bool()>& pred, std::chrono::milliseconds timeout) {
    const auto end = std::chrono::steady_clock::now() + timeout;
    for (;;) {
        serveWaiting();
        if (pred())
            return true;
        const auto now = std::chrono::steady_clock::now();
        if (now >= end)
            return pred();
        // The bound only lets a predicate that no message answers (another
        // thread's progress) be looked at again.
        waitForMessages(10);
    }
}

void PumpFor(std::chrono::milliseconds duration) {
    const auto end = std::chrono::steady_clock::now() + duration;
    for (auto now = std::chrono::steady_clock::now(); now < end; now = std::chrono::steady_clock::now()) {
        serveWaiting();
        waitForMessages(
            static_cast<DWORD>(std::chrono::duration_cast<std::chrono::milliseconds>(end - now).count() + 1));
    }
}
