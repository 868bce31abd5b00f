#pragma once
// The dialog: a window built from a template (DialogTemplate.h), its loop,
// message-map dispatch inside the framework's exception boundary, control
// texts and numbers, and timer 1. Everything here runs on the dialog thread
// unless a function says otherwise. A dialog class includes this header and
// has every service of the layer with it. No toolkit shows through: a
// window or control is a CWnd*, a handle that only the backend behind it
// (Qt on Linux, Win32 on Windows) looks into.
//
// Index of CDialog (details at each declaration below):
//   lifetime    CDialog(template), DoModal, Create, DestroyWindow, EndDialog, IsWindow
//   overrides   DoDataExchange, OnInitDialog, OnOK, OnCancel, OnDestroy, GetMessageMap
//   exchange    UpdateData (DataExchange.h holds the DDX/DDV rules)
//   controls    GetDlgItem, GetDlgItemText, SetDlgItemText, GetDlgItemInt, SetDlgItemInt,
//               CheckRadioButton, SetDlgItemToolTip, WatchDlgItemText, Controls
//   boxes       MessageBox (MessageBox.h: AfxMessageBox and the tests' hook)
//   timer 1     SetTimer, KillTimer, IsTimerRunning, ContinueTimer, IsTimerContinuation
//   messages    SendNotify, SendCommand, Default, Guard
//   window menu GetSystemMenu, SetIcon, IsIconic, GetClientRect, DrawIcon, EraseIconBackground
//   threads     ThreadCalls, IsDialogThread
// Free functions: AfxLoadIcon, SetControlIcon, SetControlPathText, AfxRunApplication.

#include <cstddef>
#include <cstdint>
#include <functional>
#include <memory>
#include <vector>

#include "CException.h"
#include "CString.h"
#include "ComboBox.h"
#include "DataExchange.h"
#include "DialogTemplate.h"
#include "DialogThreadCalls.h"
#include "MessageBox.h"
#include "MessageMap.h"
#include "WindowMenu.h"
#include "afxtypes.h"

// A window or control of a dialog; opaque outside the backend.
class CWnd;
// The backend's window behind a CDialog, defined by each backend.
class DialogWindow;

class CDialog {
public:
    // The template outlives the dialog (the program keeps its templates as
    // static data).
    explicit CDialog(const DialogTemplate* pTemplate);
    CDialog(const CDialog&) = delete;
    CDialog& operator=(const CDialog&) = delete;
    virtual ~CDialog();

    // Creates the window (OnInitDialog), runs its loop until EndDialog, and
    // destroys the window; returns the end code.
    int DoModal();
    // Creates the window and shows it without a loop of its own; tests drive
    // a dialog this way. DestroyWindow ends it.
    BOOL Create();
    void DestroyWindow();
    void EndDialog(int nResult);
    bool IsWindow() const;

    BOOL UpdateData(BOOL bSaveAndValidate = TRUE);
    virtual void DoDataExchange(CDataExchange* pDX);
    virtual BOOL OnInitDialog();
    virtual void OnOK();
    virtual void OnCancel();
    // Runs as the window is about to be destroyed, while it still serves
    // calls from other threads.
    virtual void OnDestroy() {}
    virtual const MessageMap& GetMessageMap() const;

    // The control, or null. Dialog thread only, as is every use of the
    // control.
    CWnd* GetDlgItem(int nID) const;
    // Control texts and numbers, and boxes: from another thread these are
    // run by the dialog thread while the caller waits (ThreadCalls().Call).
    void GetDlgItemText(int nID, CString& rString);
    void SetDlgItemText(int nID, const char* pszString);
    void SetDlgItemInt(int nID, UINT nValue, BOOL bSigned = TRUE);
    UINT GetDlgItemInt(int nID, BOOL* pTrans = nullptr, BOOL bSigned = TRUE);
    // Checks the radio button nIDCheck and clears the others from nIDFirst
    // to nIDLast, sending no notification.
    void CheckRadioButton(int nIDFirst, int nIDLast, int nIDCheck);
    // The tip shown when the pointer rests on the control; empty: none.
    void SetDlgItemToolTip(int nID, const char* pszTip);
    // Calls onChange with the control's text now and after every change of
    // it, by the operator or the program (data exchange included), for as
    // long as the window lives. Dialog thread.
    void WatchDlgItemText(int nID, std::function<void(const CString&)> onChange);
    int MessageBox(const char* pszText, const char* pszCaption = nullptr, UINT nType = MB_OK);
    // A box like MessageBox's that nobody waits for (showNotice), shown from
    // the loop once the caller has returned; captioned with the application
    // title. Dialog thread.
    void ShowNotice(const char* pszText, UINT nType = MB_OK);
    // Tells screen readers pszText at once (announceText). Dialog thread.
    void Announce(const char* pszText);
    // The window's caption (its title bar), UTF-8; dialog thread only. Until
    // it is set, the template's caption.
    void SetWindowText(const char* pszString);
    void GetWindowText(CString& rString) const;

    UINT SetTimer(UINT nIDEvent, UINT nElapse);
    BOOL KillTimer(UINT nIDEvent);
    bool IsTimerRunning(UINT nIDEvent) const;
    // Delivers the timer's message once more, as a tick, when the loop has
    // served the events already waiting (the operator's input among them),
    // so that a tick that could not finish its work goes on without holding
    // the thread. Nothing runs when the timer has been stopped by then, or
    // while a report raised by a tick is on screen; one continuation waits
    // at a time.
    void ContinueTimer(UINT nIDEvent);
    // Whether the message being handled is such a continuation.
    bool IsTimerContinuation() const { return m_bInContinuation; }
    // The framework's default handling of the message being handled.
    void Default();

    CMenu* GetSystemMenu(BOOL bRevert);
    void SetIcon(HICON hIcon, BOOL bBigIcon);
    bool IsIconic() const;
    void GetClientRect(CRect* pRect) const;
    void DrawIcon(CPaintDC& dc, int x, int y, HICON hIcon);
    void EraseIconBackground(CPaintDC& dc);

    // The dialog's window, or null while there is none.
    CWnd* Window() const;
    DialogThreadCalls& ThreadCalls() { return m_calls; }
    bool IsDialogThread() const;

    // Delivers a message through the message map, inside the exception
    // boundary. Also used by tests to simulate what a control sends.
    void SendNotify(MsgKind kind, UINT id, std::intptr_t param = 0);
    void SendCommand(int nID); // IDOK, IDCANCEL or a button's click

    // Runs fn inside the exception boundary: a CException that escapes is
    // reported in a stop-icon box and the dialog carries on.
    void Guard(const std::function<void()>& fn);

    struct Control {
        const ControlTemplate* tmpl;
        CWnd* wnd;
    };
    // The window's controls in template order; empty while there is no
    // window.
    const std::vector<Control>& Controls() const { return m_controls; }

private:
    // The window turns key presses, painting and the window menu into
    // messages through the private dispatch below.
    friend class DialogWindow;

    void buildWindow();
    void connectControl(const Control& control);
    const Control* findControl(int nID) const;
    // Shows the window menu with its top left corner at (x, y) on the screen.
    void showSystemMenu(int x, int y);
    void runDefaultSysCommand(UINT nID);
    bool dispatchFromMap(MsgKind kind, UINT id, std::intptr_t param);
    void onTimer(UINT nIDEvent);
    void onTimerContinuation(UINT nIDEvent);

    // Each backend deletes its own window, a type left incomplete here.
    struct WindowDeleter {
        void operator()(DialogWindow* pWnd) const;
    };

    const DialogTemplate* m_pTemplate = nullptr;
    std::unique_ptr<DialogWindow, WindowDeleter> m_pWnd;
    std::vector<Control> m_controls;
    std::unique_ptr<CMenu> m_pSystemMenu;
    int m_nExchangeDepth = 0;            // notifications are held while > 0
    bool m_bInTick = false;              // a timer tick is being handled
    bool m_bTickReportShowing = false;   // a box raised by a tick is on screen
    bool m_bContinuationPending = false; // ContinueTimer has posted its event
    bool m_bInContinuation = false;      // the tick being handled continues one
    std::function<void()> m_default;     // Default() of the current message
    DialogThreadCalls m_calls;
    int m_nModalResult = 0;
    bool m_bEnded = false;
    bool m_bModal = false;
    // The first dialog created is the program's main window: an ordinary
    // top-level window that owns every box and later dialog.
    bool m_bMainWindow = false;
};

// The icon that the program's resources hold under pszName (on Linux the
// SVG of that name, rendered at the sizes a window system asks for); null
// when there is none. Kept for the life of the program.
HICON AfxLoadIcon(const char* pszName);
// Shows hIcon in an icon control, scaled to the control.
void SetControlIcon(CWnd* pCtl, HICON hIcon);
// Shows a path in a label, its middle elided when the whole does not fit,
// with the whole path as the label's tool tip.
void SetControlPathText(CWnd* pCtl, const char* pszPath);

// Runs the program: sets up the window system and the dialog layer
// (AfxInitDialogLayer), then calls run, which shows the main dialog, and
// returns the exit code. Without a display to show it on it says so on the
// standard error and returns 1. pszAppName names the application to the
// system; pszDesktopId names its desktop entry where there is one.
int AfxRunApplication(int argc, char** argv, const char* pszAppName, const char* pszDesktopId,
                      const std::function<void()>& run);
