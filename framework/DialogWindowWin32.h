#pragma once
// The Win32 window behind a CDialog: a dialog built by the dialog manager
// from an in-memory DLGTEMPLATEEX, whose dialog procedure turns commands,
// notifications, timers, the close box, painting and the window menu into
// the dialog's messages. Dialog thread only, but for PostServe.

#include <functional>
#include <map>
#include <string>
#include <vector>

#include "CString.h"
#include "DialogThreadCalls.h"
#include "WndWin32.h"

class CDialog;
struct DialogTemplate;

// The window of a CDialog; made by Create or DoModal, gone with the window.
class DialogWindow final : public DialogThreadCalls::Target {
public:
    // Posted by PostServe: the dialog thread serves the waiting calls.
    static constexpr UINT kServeCallsMessage = WM_APP + 1;
    // Posted by ContinueTimer; wParam: the timer's id.
    static constexpr UINT kContinueTimerMessage = WM_APP + 2;
    // The timer that holds a continuation back while input or painting waits.
    static constexpr UINT_PTR kContinueTimerId = 0x7C01;

    explicit DialogWindow(CDialog* owner) : m_pOwner(owner) {}
    DialogWindow(const DialogWindow&) = delete;
    DialogWindow& operator=(const DialogWindow&) = delete;
    ~DialogWindow() = default;

    CDialog* Owner() const { return m_pOwner; }
    // Null before WM_INITDIALOG and after WM_DESTROY.
    HWND hwnd() const { return m_hWnd; }
    // Any thread: has the dialog thread serve the calls waiting for it.
    void PostServe() override;

    // Makes the window, modeless (Create) or inside the dialog manager's
    // modal loop until EndDialog (DoModal, which returns the end code or -1).
    bool CreateModeless(HWND hOwner);
    INT_PTR RunModal(HWND hOwner);
    bool InModalLoop() const { return m_bModalLoop; }

    // Timer 1 and the continuation of its tick.
    void StartTimer(UINT nIDEvent, UINT nElapse);
    bool StopTimer(UINT nIDEvent);
    bool TimerRunning() const { return m_bTimerRunning; }
    void PostContinuation(UINT nIDEvent);

    // Callbacks of WatchDlgItemText, by control id.
    void Watch(int nID, std::function<void(const CString&)> onChange);
    // The second parameter of the window-menu command being handled.
    LPARAM SysCommandParam() const { return m_sysCommandParam; }

private:
    static INT_PTR CALLBACK DialogProc(HWND hWnd, UINT msg, WPARAM wParam, LPARAM lParam);
    INT_PTR handle(UINT msg, WPARAM wParam, LPARAM lParam);
    BOOL onInitDialog();
    void onCommand(int id, UINT code, HWND hCtl);
    void onContinuation(UINT nIDEvent);
    void notifyWatchers(int id, HWND hCtl);
    void onDestroy();
    std::vector<WORD> buildTemplate() const;

    CDialog* m_pOwner;
    HWND m_hWnd = nullptr; // written on the dialog thread before the calls reach it
    bool m_bModalLoop = false;
    bool m_bTimerRunning = false;
    UINT m_nTimerId = 0;
    UINT m_nContinueEvent = 0;
    LPARAM m_sysCommandParam = 0;
    std::map<int, std::vector<std::function<void(const CString&)>>> m_watchers;
};

// The in-memory DLGTEMPLATEEX of a template, in its dialog units, with its
// font face replaced by face (DialogUnitsWin32.h) and the extra window
// styles given.
std::vector<WORD> buildDialogTemplate(const DialogTemplate& tmpl, const std::u16string& face,
                                      DWORD extraStyle);

// Every message loop of the dialog thread hands each message here first: the
// keys the dialogs handle as the framework defines them, then the dialog
// manager's keys (Tab, arrows, Escape, mnemonics). True: handled, do not
// dispatch it.
bool translateDialogMessage(MSG* msg);
// The thread that runs the dialogs: the one that set up the dialog layer.
void setDialogThread();
bool onDialogThread();
