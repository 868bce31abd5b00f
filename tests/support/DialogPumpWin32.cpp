#include "DialogPump.h"

#include "DialogWindowWin32.h"

namespace {

// Serves every message waiting, as the dialogs' own loop would: keys go
// through the dialog manager first.
void serveWaiting() {
    MSG msg;
    while (PeekMessageW(&msg, nullptr, 0, 0, PM_REMOVE)) {
        if (translateDialogMessage(&msg))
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
