#pragma once
// The dialog layer: dialogs built from the templates in res/, message-map
// dispatch with the framework's exception boundary, data exchange with its
// validation prompts, message boxes, timer 1, control texts and numbers,
// combo-box messages, and calls from another thread that the dialog thread
// serves. Everything here runs on the dialog thread unless a function says
// otherwise.

#include <QIcon>
#include <QPointer>
#include <atomic>
#include <condition_variable>
#include <cstdint>
#include <deque>
#include <functional>
#include <memory>
#include <mutex>
#include <vector>

#include "CException.h"
#include "CString.h"
#include "DialogTemplate.h"
#include "afxtypes.h"

class QComboBox;
class QDialog;
class QPainter;
class QTimer;
class QWidget;
class CDialog;
class DialogWindow;

// ---------------------------------------------------------------------------
// Application title and message boxes.

// The application title: the executable's name without its extension.
const char* AfxGetAppName();

struct MessageBoxCall {
    std::string text;
    std::string caption;
    UINT type = MB_OK; // buttons | icon
};
// A hook that answers every modal box (message boxes, the file dialog's
// counterpart lives in FileDialog.h) in place of a real modal loop. Tests
// install one; it runs on the dialog thread and returns the box's result.
using MessageBoxHook = std::function<int(const MessageBoxCall&)>;
void AfxSetMessageBoxHook(MessageBoxHook hook);

// A box owned by the main dialog, captioned with the application title.
int AfxMessageBox(const char* pszText, UINT nType = MB_OK);
int AfxMessageBox(UINT nIDPrompt, UINT nType = MB_OK);
// The main dialog's window (owner of every box), or null.
QWidget* AfxGetMainWindow();
// Sets up the dialog layer once the QApplication exists: the dialog font's
// substitutes and the reporter that shows CException reports in boxes.
void AfxInitDialogLayer();

// ---------------------------------------------------------------------------
// Message maps.

enum class MsgKind {
    Clicked,      // BN_CLICKED of a button, check box or radio button
    EditChange,   // EN_CHANGE of an edit control
    SelChange,    // CBN_SELCHANGE of a combo box
    Timer,        // WM_TIMER; argument: the timer ID
    SysCommand,   // WM_SYSCOMMAND; arguments: command ID, second parameter
    Paint,        // WM_PAINT
    QueryDragIcon // WM_QUERYDRAGICON
};

struct MsgEntry {
    MsgKind kind;
    UINT idFirst;
    UINT idLast;
    void (*handler)(CDialog* dialog, UINT arg, std::intptr_t param);
};
using MessageMap = std::vector<MsgEntry>;

#define DECLARE_MESSAGE_MAP() const MessageMap& GetMessageMap() const override;
#define BEGIN_MESSAGE_MAP(theClass)                                                                          \
    const MessageMap& theClass::GetMessageMap() const {                                                      \
        using ThisClass = theClass;                                                                          \
        static const MessageMap map = {
#define END_MESSAGE_MAP()                                                                                    \
    }                                                                                                        \
    ;                                                                                                        \
    return map;                                                                                              \
    }
#define ON_BN_CLICKED(id, fn)                                                                                \
    MsgEntry{MsgKind::Clicked, UINT(id), UINT(id),                                                           \
             [](CDialog* d, UINT, std::intptr_t) { static_cast<ThisClass*>(d)->fn(); }},
#define ON_COMMAND_RANGE(idFirst, idLast, fn)                                                                \
    MsgEntry{MsgKind::Clicked, UINT(idFirst), UINT(idLast),                                                  \
             [](CDialog* d, UINT id, std::intptr_t) { static_cast<ThisClass*>(d)->fn(id); }},
#define ON_EN_CHANGE(id, fn)                                                                                 \
    MsgEntry{MsgKind::EditChange, UINT(id), UINT(id),                                                        \
             [](CDialog* d, UINT, std::intptr_t) { static_cast<ThisClass*>(d)->fn(); }},
#define ON_CBN_SELCHANGE(id, fn)                                                                             \
    MsgEntry{MsgKind::SelChange, UINT(id), UINT(id),                                                         \
             [](CDialog* d, UINT, std::intptr_t) { static_cast<ThisClass*>(d)->fn(); }},
#define ON_WM_TIMER()                                                                                        \
    MsgEntry{MsgKind::Timer, 0, 0,                                                                           \
             [](CDialog* d, UINT id, std::intptr_t) { static_cast<ThisClass*>(d)->OnTimer(id); }},
#define ON_WM_SYSCOMMAND()                                                                                   \
    MsgEntry{MsgKind::SysCommand, 0, 0,                                                                      \
             [](CDialog* d, UINT id, std::intptr_t p) { static_cast<ThisClass*>(d)->OnSysCommand(id, p); }},
#define ON_WM_PAINT()                                                                                        \
    MsgEntry{MsgKind::Paint, 0, 0,                                                                           \
             [](CDialog* d, UINT, std::intptr_t) { static_cast<ThisClass*>(d)->OnPaint(); }},
#define ON_WM_QUERYDRAGICON()                                                                                \
    MsgEntry{MsgKind::QueryDragIcon, 0, 0, [](CDialog* d, UINT, std::intptr_t) {                             \
                 static_cast<ThisClass*>(d)->m_dragIcon = static_cast<ThisClass*>(d)->OnQueryDragIcon();     \
             }},

// Window-menu commands that the default processing knows.
inline constexpr UINT SC_MINIMIZE = 0xF020;
inline constexpr UINT SC_CLOSE = 0xF060;

// ---------------------------------------------------------------------------
// Data exchange.

// Raised by a failed validation after its prompt has been shown.
class CUserException : public CException {};

class CDataExchange {
public:
    CDataExchange(CDialog* pDlgWnd, BOOL bSaveAndValidate)
        : m_bSaveAndValidate(bSaveAndValidate), m_pDlgWnd(pDlgWnd) {}

    QWidget* PrepareCtrl(int nIDC);
    QWidget* PrepareEditCtrl(int nIDC);
    // Focus (and select-all for an edit) on the last prepared control, then
    // stop the exchange.
    [[noreturn]] void Fail();

    BOOL m_bSaveAndValidate;
    CDialog* m_pDlgWnd;
    int m_idLastControl = 0;
    bool m_bEditLastControl = false;
};

class CComboBox;
void DDX_Control(CDataExchange* pDX, int nIDC, CComboBox& rControl);
void DDX_Text(CDataExchange* pDX, int nIDC, CString& value);
void DDX_Text(CDataExchange* pDX, int nIDC, BYTE& value);
void DDX_Text(CDataExchange* pDX, int nIDC, UINT& value);
void DDX_Text(CDataExchange* pDX, int nIDC, int& value);
void DDX_Radio(CDataExchange* pDX, int nIDC, int& value);
void DDX_Check(CDataExchange* pDX, int nIDC, int& value);
void DDV_MaxChars(CDataExchange* pDX, const CString& value, int nChars);

// The number-text rule of the exchange: bSigned reads "%d", otherwise "%u".
// Returns false when the text is not accepted.
bool ParseExchangeNumber(const char* pszText, bool bSigned, long long& value);

// ---------------------------------------------------------------------------
// Combo box.

class CComboBox {
public:
    void Attach(QComboBox* combo) { m_pCombo = combo; }
    bool IsAttached() const { return m_pCombo != nullptr; }
    // CB_INSERTSTRING: the index of the new entry, or CB_ERR.
    int InsertString(int nIndex, const CString& text);
    // CB_GETCURSEL: the selected index, or CB_ERR.
    int GetCurSel() const;
    // CB_SETCURSEL: selects entry nSelect and shows it in the field; an index
    // outside the list selects nothing, empties the field and gives CB_ERR.
    int SetCurSel(int nSelect);
    // CB_RESETCONTENT: removes every entry and empties the field.
    void ResetContent();
    int GetCount() const;
    CString GetLBText(int nIndex) const;

private:
    QComboBox* m_pCombo = nullptr;
};

// ---------------------------------------------------------------------------
// Window menu (the dialog's own menu on Linux: Alt+Space or a right click on
// the dialog's background).

inline constexpr UINT MF_STRING = 0x0000;
inline constexpr UINT MF_SEPARATOR = 0x0800;

class CMenu {
public:
    explicit CMenu(CDialog* owner) : m_pOwner(owner) {}
    BOOL AppendMenu(UINT nFlags, UINT nIDNewItem = 0, const char* pszNewItem = nullptr);

    struct Item {
        UINT flags;
        UINT id;
        std::string text;
    };
    const std::vector<Item>& Items() const { return m_items; }

private:
    CDialog* m_pOwner;
    std::vector<Item> m_items;
};

// ---------------------------------------------------------------------------
// Painting, for the minimised window.

struct CRect {
    int left = 0, top = 0, right = 0, bottom = 0;
    int Width() const { return right - left; }
    int Height() const { return bottom - top; }
};
inline constexpr int SM_CXICON = 11;
inline constexpr int SM_CYICON = 12;
int GetSystemMetrics(int nIndex);

class CPaintDC {
public:
    explicit CPaintDC(CDialog* dialog);
    ~CPaintDC();
    QPainter* painter() { return m_pPainter.get(); }

private:
    std::unique_ptr<QPainter> m_pPainter;
};

// ---------------------------------------------------------------------------
// Calls from another thread.

// Work that a thread other than the dialog thread hands to the dialog
// thread. The caller waits until it has run; its exception, if any, is
// raised again in the caller. A dialog thread that waits for another thread
// must serve these calls while it waits (WaitServing), or the two deadlock.
class DialogThreadCalls {
public:
    // The dialog that ended serves no more calls: Call raises CDialogGone.
    class CDialogGone : public CException {};

    explicit DialogThreadCalls(CDialog* owner) : m_pOwner(owner) {}
    void Call(std::function<void()> fn);
    // Runs fn on the dialog thread later; the caller does not wait.
    void Post(std::function<void()> fn);
    // Dialog thread: runs every queued call.
    void Serve();
    // Dialog thread: serves calls until done() holds. done is evaluated on
    // the dialog thread; Wake() makes it look again at once.
    void WaitServing(const std::function<bool()>& done);
    void Wake();
    void Shutdown();
    // The object whose event loop serves the calls (the dialog's window);
    // null while there is none, and then Call raises CDialogGone.
    void SetTarget(QObject* target);

private:
    struct Task {
        std::function<void()> fn;
        std::exception_ptr error;
        bool done = false;
        bool waited = false;
    };
    CDialog* m_pOwner;
    std::mutex m_lock;
    std::condition_variable m_cv;
    std::deque<std::shared_ptr<Task>> m_queue;
    bool m_bShutdown = false;
    unsigned m_nWakes = 0;
    QObject* m_pTarget = nullptr; // guarded by m_lock
};

// ---------------------------------------------------------------------------
// The dialog.

class CDialog {
public:
    explicit CDialog(UINT nIDTemplate);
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

    // Controls. From another thread these are served by the dialog thread.
    QWidget* GetDlgItem(int nID) const;
    void GetDlgItemText(int nID, CString& rString);
    void SetDlgItemText(int nID, const char* pszString);
    void SetDlgItemInt(int nID, UINT nValue, BOOL bSigned = TRUE);
    UINT GetDlgItemInt(int nID, BOOL* pTrans = nullptr, BOOL bSigned = TRUE);
    int MessageBox(const char* pszText, const char* pszCaption = nullptr, UINT nType = MB_OK);

    UINT SetTimer(UINT nIDEvent, UINT nElapse);
    BOOL KillTimer(UINT nIDEvent);
    bool IsTimerRunning(UINT nIDEvent) const;
    // The framework's default handling of the message being handled.
    void Default();

    CMenu* GetSystemMenu(BOOL bRevert);
    void SetIcon(const QIcon& icon, BOOL bBigIcon);
    bool IsIconic() const;
    void GetClientRect(CRect* pRect) const;
    void DrawIcon(CPaintDC& dc, int x, int y, const QIcon& icon);
    void EraseIconBackground(CPaintDC& dc);

    QDialog* Window() const;
    DialogThreadCalls& ThreadCalls() { return m_calls; }
    bool IsDialogThread() const;

    // Delivers a message through the message map, inside the exception
    // boundary. Also used by tests to simulate what a control sends.
    void SendNotify(MsgKind kind, UINT id, std::intptr_t param = 0);
    void SendCommand(int nID); // IDOK, IDCANCEL or a button's click

    QIcon m_dragIcon;

protected:
    // Runs fn inside the exception boundary: a CException that escapes is
    // reported in a stop-icon box and the dialog carries on.
    void Guard(const std::function<void()>& fn);

private:
    friend class CDataExchange;
    friend class DialogWindow;
    friend class CMenu;
    friend class DialogThreadCalls;
    friend void DDX_Radio(CDataExchange*, int, int&);
    friend class CPaintDC;

public:
    struct Control {
        const ControlTemplate* tmpl;
        QWidget* widget;
    };

private:
    void buildWindow();
    void connectControl(const Control& control);
    const Control* findControl(int nID) const;
    void showSystemMenu(const QPoint& globalPos);
    void runDefaultSysCommand(UINT nID);
    bool dispatchFromMap(MsgKind kind, UINT id, std::intptr_t param);
    void onTimer(UINT nIDEvent);

    UINT m_nIDTemplate;
    const DialogTemplate* m_pTemplate = nullptr;
    std::unique_ptr<DialogWindow> m_pWnd;
    std::vector<Control> m_controls;
    std::unique_ptr<CMenu> m_pSystemMenu;
    QTimer* m_pTimer = nullptr;
    int m_nExchangeDepth = 0;          // notifications are held while > 0
    bool m_bInTick = false;            // a timer tick is being handled
    bool m_bTickReportShowing = false; // a box raised by a tick is on screen
    std::function<void()> m_default;   // Default() of the current message
    DialogThreadCalls m_calls;
    int m_nModalResult = 0;
    bool m_bEnded = false;
    bool m_bModal = false;
};
