#include "DialogWindowWin32.h"

#include <algorithm>
#include <atomic>
#include <cassert>
#include <exception>
#include <utility>

#include "ControlNamesWin32.h"
#include "ControlText.h"
#include "Dialog.h"
#include "DialogUnitsWin32.h"
#include "TextCodec.h"

static_assert(sizeof(wchar_t) == sizeof(char16_t), "Windows text is UTF-16");

namespace {

std::atomic<DWORD> g_dialogThread{0};
// The dialogs' windows alive on the dialog thread, for the message loops.
std::vector<HWND> g_dialogs;

DialogWindow* windowOf(HWND hDlg) {
    return reinterpret_cast<DialogWindow*>(GetWindowLongPtrW(hDlg, DWLP_USER));
}

// The dialog window that hWnd is, or lies in; null for any other window.
HWND dialogOf(HWND hWnd) {
    if (!hWnd)
        return nullptr;
    HWND root = GetAncestor(hWnd, GA_ROOT);
    return std::find(g_dialogs.begin(), g_dialogs.end(), root) != g_dialogs.end() ? root : nullptr;
}

bool hasClass(HWND hWnd, const wchar_t* name) {
    wchar_t cls[32];
    return GetClassNameW(hWnd, cls, 32) > 0 && lstrcmpiW(cls, name) == 0;
}

bool isPushButton(HWND hWnd) {
    if (!hasClass(hWnd, L"Button"))
        return false;
    const LONG_PTR type = GetWindowLongPtrW(hWnd, GWL_STYLE) & BS_TYPEMASK;
    return type == BS_PUSHBUTTON || type == BS_DEFPUSHBUTTON;
}

bool isMultiLineEdit(HWND hWnd) {
    return hasClass(hWnd, L"Edit") && (GetWindowLongPtrW(hWnd, GWL_STYLE) & ES_MULTILINE);
}

// The combo box whose list is open, when hWnd is one or its edit field.
bool inDroppedCombo(HWND hWnd) {
    for (HWND w : {hWnd, GetParent(hWnd)})
        if (w && hasClass(w, L"ComboBox") && SendMessageW(w, CB_GETDROPPEDSTATE, 0, 0))
            return true;
    return false;
}

// Enter (alone or with Shift) in an edit box, multi-line ones too, in the
// combo box with its list closed, on a radio button or on the check box
// issues IDOK; on a push button it presses that button. Ctrl+Enter in a
// multi-line box starts a new line, the only way to type a line break
// there, and does nothing elsewhere. The dialog manager would take Ctrl+Enter
// for Enter, and Enter in a multi-line box depends on its ES_WANTRETURN.
// The Menu key asks the control with the focus for its context menu, as
// Shift+F10 does (Windows does it as the key is let go, Wine not at all);
// both of the key's messages stay away from the system's handling, so that
// one press opens one menu.
bool handleDialogKeys(HWND hDlg, const MSG& msg) {
    if (msg.wParam == VK_APPS && (msg.message == WM_KEYDOWN || msg.message == WM_KEYUP)) {
        if (msg.message == WM_KEYUP)
            SendMessageW(msg.hwnd, WM_CONTEXTMENU, reinterpret_cast<WPARAM>(msg.hwnd), -1);
        return true;
    }
    if (msg.message != WM_KEYDOWN || msg.wParam != VK_RETURN)
        return false;
    if (GetKeyState(VK_MENU) < 0)
        return false;
    DialogWindow* wnd = windowOf(hDlg);
    if (!wnd)
        return false;
    CDialog* dialog = wnd->Owner();
    const bool ctrl = GetKeyState(VK_CONTROL) < 0;
    HWND focus = msg.hwnd;
    if (ctrl) {
        if (isMultiLineEdit(focus) && !(GetWindowLongPtrW(focus, GWL_STYLE) & ES_READONLY))
            SendMessageW(focus, WM_CHAR, L'\n', 0); // as typed: the box's limit holds
        return true;
    }
    if (inDroppedCombo(focus))
        return false;
    if (isPushButton(focus) && GetParent(focus) == hDlg) {
        dialog->SendCommand(GetDlgCtrlID(focus));
        return true;
    }
    dialog->SendCommand(IDOK);
    return true;
}

// The dialog manager's modal loop (DoModal's, and a message box's) offers
// each message here before its own key handling.
HHOOK g_msgFilter = nullptr;
LRESULT CALLBACK msgFilterProc(int code, WPARAM wParam, LPARAM lParam) {
    if (code == MSGF_DIALOGBOX) {
        auto* msg = reinterpret_cast<MSG*>(lParam);
        if (HWND hDlg = dialogOf(msg->hwnd); hDlg && handleDialogKeys(hDlg, *msg))
            return 1;
    }
    return CallNextHookEx(g_msgFilter, code, wParam, lParam);
}

std::u16string utf16(const char* text, bool multiLine = false) {
    return bytesToUtf16(text ? text : "", multiLine);
}

} // namespace

void setDialogThread() {
    g_dialogThread = GetCurrentThreadId();
    if (!g_msgFilter)
        g_msgFilter = SetWindowsHookExW(WH_MSGFILTER, msgFilterProc, nullptr, GetCurrentThreadId());
}

bool onDialogThread() {
    return GetCurrentThreadId() == g_dialogThread.load();
}

bool translateDialogMessage(MSG* msg) {
    HWND hDlg = dialogOf(msg->hwnd);
    if (!hDlg)
        return false;
    return handleDialogKeys(hDlg, *msg) || IsDialogMessageW(hDlg, msg);
}

std::vector<WORD> buildDialogTemplate(const DialogTemplate& tmpl, const std::u16string& face,
                                      DWORD extraStyle) {
    std::vector<WORD> t;
    auto put16 = [&](unsigned w) { t.push_back(static_cast<WORD>(w)); };
    auto put32 = [&](DWORD d) {
        put16(d & 0xFFFF);
        put16(d >> 16);
    };
    auto putText = [&](const std::u16string& s) {
        for (char16_t c : s)
            put16(c);
        put16(0);
    };
    // DLGTEMPLATEEX
    put16(1);      // dlgVer
    put16(0xFFFF); // signature
    put32(0);      // helpID
    put32(tmpl.exStyle);
    put32(tmpl.style | DS_SETFONT | extraStyle);
    put16(static_cast<WORD>(tmpl.controls.size()));
    put16(0);
    put16(0);
    put16(static_cast<WORD>(tmpl.cx));
    put16(static_cast<WORD>(tmpl.cy));
    put16(0); // no menu
    put16(0); // the dialog class
    putText(utf16(tmpl.caption));
    put16(static_cast<WORD>(tmpl.pointSize));
    put16(FW_NORMAL);
    put16(DEFAULT_CHARSET << 8); // italic: no; the charset
    putText(face);
    for (const ControlTemplate& c : tmpl.controls) {
        if (t.size() % 2)
            put16(0);      // each item starts on a DWORD
        WORD cls = 0x0080; // Button
        DWORD style = c.style | WS_CHILD;
        std::u16string text = utf16(c.text);
        switch (c.kind) {
        case ControlKind::DefPushButton:
            style |= BS_DEFPUSHBUTTON;
            break;
        case ControlKind::PushButton:
            style |= BS_PUSHBUTTON;
            break;
        case ControlKind::AutoRadioButton:
            style |= BS_AUTORADIOBUTTON;
            break;
        case ControlKind::AutoCheckBox:
            style |= BS_AUTOCHECKBOX;
            break;
        case ControlKind::GroupBox:
            style |= BS_GROUPBOX;
            break;
        case ControlKind::Edit:
            cls = 0x0081;
            // A multi-line box starts empty, as the data exchange fills it.
            if (c.style & ES_MULTILINE)
                text.clear();
            break;
        case ControlKind::Label:
            // Shown as it stands: an ampersand is no mnemonic.
            cls = 0x0082;
            style |= SS_NOPREFIX;
            break;
        case ControlKind::Icon:
            cls = 0x0082;
            style |= SS_ICON | SS_REALSIZECONTROL;
            text.clear();
            break;
        case ControlKind::ComboBox:
            cls = 0x0085;
            break;
        }
        // DLGITEMTEMPLATEEX
        put32(0); // helpID
        put32(0); // exStyle
        put32(style);
        put16(static_cast<WORD>(c.x));
        put16(static_cast<WORD>(c.y));
        put16(static_cast<WORD>(c.cx));
        put16(static_cast<WORD>(c.cy));
        put32(static_cast<DWORD>(c.id));
        put16(0xFFFF);
        put16(cls);
        putText(text);
        put16(0); // no creation data
    }
    return t;
}

std::vector<WORD> DialogWindow::buildTemplate() const {
    const DialogTemplate& tmpl = *m_pOwner->m_pTemplate;
    // Centred on the owner, or on the screen, as a dialog program opens.
    return buildDialogTemplate(tmpl, dialogFontFace(tmpl.fontFace), DS_CENTER);
}

bool DialogWindow::CreateModeless(HWND hOwner) {
    const std::vector<WORD> t = buildTemplate();
    return CreateDialogIndirectParamW(GetModuleHandleW(nullptr), reinterpret_cast<LPCDLGTEMPLATEW>(t.data()),
                                      hOwner, DialogProc, reinterpret_cast<LPARAM>(this)) != nullptr;
}

INT_PTR DialogWindow::RunModal(HWND hOwner) {
    const std::vector<WORD> t = buildTemplate();
    m_bModalLoop = true;
    const INT_PTR result =
        DialogBoxIndirectParamW(GetModuleHandleW(nullptr), reinterpret_cast<LPCDLGTEMPLATEW>(t.data()),
                                hOwner, DialogProc, reinterpret_cast<LPARAM>(this));
    m_bModalLoop = false;
    return result;
}

void DialogWindow::PostServe() {
    PostMessageW(m_hWnd, kServeCallsMessage, 0, 0);
}

void DialogWindow::StartTimer(UINT nIDEvent, UINT nElapse) {
    if (::SetTimer(m_hWnd, nIDEvent, nElapse, nullptr)) {
        m_nTimerId = nIDEvent;
        m_bTimerRunning = true;
    }
}

bool DialogWindow::StopTimer(UINT nIDEvent) {
    if (!m_bTimerRunning)
        return false;
    ::KillTimer(m_hWnd, nIDEvent);
    m_bTimerRunning = false;
    return true;
}

void DialogWindow::PostContinuation(UINT nIDEvent) {
    PostMessageW(m_hWnd, kContinueTimerMessage, nIDEvent, 0);
}

void DialogWindow::Watch(int nID, std::function<void(const CString&)> onChange) {
    m_watchers[nID].push_back(std::move(onChange));
}

INT_PTR CALLBACK DialogWindow::DialogProc(HWND hWnd, UINT msg, WPARAM wParam, LPARAM lParam) {
    DialogWindow* wnd = nullptr;
    if (msg == WM_INITDIALOG) {
        wnd = reinterpret_cast<DialogWindow*>(lParam);
        SetWindowLongPtrW(hWnd, DWLP_USER, lParam);
        wnd->m_hWnd = hWnd;
    } else {
        wnd = windowOf(hWnd);
    }
    if (!wnd || !wnd->m_hWnd)
        return FALSE;
    // Handlers run inside the framework's boundary; anything else that
    // escapes must not unwind through the system's frames.
    try {
        return wnd->handle(msg, wParam, lParam);
    } catch (...) {
        std::terminate();
    }
}

INT_PTR DialogWindow::handle(UINT msg, WPARAM wParam, LPARAM lParam) {
    CDialog* d = m_pOwner;
    switch (msg) {
    case WM_INITDIALOG:
        return onInitDialog();
    case WM_COMMAND:
        onCommand(LOWORD(wParam), HIWORD(wParam), reinterpret_cast<HWND>(lParam));
        return TRUE;
    case WM_TIMER:
        if (wParam == kContinueTimerId) {
            ::KillTimer(m_hWnd, kContinueTimerId);
            onContinuation(m_nContinueEvent);
        } else {
            d->onTimer(static_cast<UINT>(wParam));
        }
        return TRUE;
    case kServeCallsMessage:
        d->m_calls.Serve();
        return TRUE;
    case kContinueTimerMessage: {
        // The continuation comes after what waits now. Posted messages come
        // before input and painting: while either waits, the continuation
        // waits behind them as a timer does. Messages posted before it was
        // (calls from other threads) are all served by now; those posted
        // since go first once, as it is posted again behind them.
        const UINT waiting = HIWORD(GetQueueStatus(QS_INPUT | QS_PAINT | QS_POSTMESSAGE));
        if (waiting & (QS_INPUT | QS_PAINT)) {
            m_nContinueEvent = static_cast<UINT>(wParam);
            ::SetTimer(m_hWnd, kContinueTimerId, USER_TIMER_MINIMUM, nullptr);
        } else if ((waiting & QS_POSTMESSAGE) && lParam == 0) {
            PostMessageW(m_hWnd, kContinueTimerMessage, wParam, 1);
        } else {
            onContinuation(static_cast<UINT>(wParam));
        }
        return TRUE;
    }
    case WM_CLOSE:
        d->SendCommand(IDCANCEL);
        return TRUE;
    case WM_SYSCOMMAND: {
        const LPARAM was = std::exchange(m_sysCommandParam, lParam);
        d->SendNotify(MsgKind::SysCommand, static_cast<UINT>(wParam), lParam);
        m_sysCommandParam = was;
        return TRUE;
    }
    case WM_PAINT: {
        d->m_default = [this] { DefWindowProcW(m_hWnd, WM_PAINT, 0, 0); };
        const bool handled = d->dispatchFromMap(MsgKind::Paint, 0, 0);
        d->m_default = nullptr;
        if (!handled)
            return FALSE;
        // A handler that painted nothing leaves nothing to paint again. Only
        // the dialog's own region: its controls paint themselves after it.
        if (GetUpdateRect(m_hWnd, nullptr, FALSE)) {
            PAINTSTRUCT ps;
            BeginPaint(m_hWnd, &ps);
            EndPaint(m_hWnd, &ps);
        }
        return TRUE;
    }
    case WM_CONTEXTMENU: {
        // Shift+F10, the Menu key or a right click on the dialog's body, or
        // on a control without a menu of its own (an edit box keeps its
        // Cut/Copy/Paste menu), opens the window menu as Alt+Space does.
        // A right click on the frame gets the system's own handling.
        if (lParam != -1 && SendMessageW(m_hWnd, WM_NCHITTEST, 0, lParam) != HTCLIENT)
            return FALSE;
        SendMessageW(m_hWnd, WM_SYSCOMMAND, SC_KEYMENU, ' ');
        return TRUE;
    }
    case WM_QUERYDRAGICON:
        d->dispatchFromMap(MsgKind::QueryDragIcon, 0, 0);
        return static_cast<INT_PTR>(SendMessageW(m_hWnd, WM_GETICON, ICON_BIG, 0));
    case WM_DESTROY:
        onDestroy();
        return TRUE;
    default:
        return FALSE;
    }
}

BOOL DialogWindow::onInitDialog() {
    CDialog* d = m_pOwner;
    g_dialogs.push_back(m_hWnd);
    // The dialog manager makes the controls in template order.
    const auto& controls = d->m_pTemplate->controls;
    HWND child = GetWindow(m_hWnd, GW_CHILD);
    for (const ControlTemplate& t : controls) {
        assert(child && "the dialog manager made fewer controls than the template holds");
        if (t.kind == ControlKind::ComboBox)
            // The field must show any entry whole, or its end would be lost.
            SendMessageW(child, CB_LIMITTEXT, 0, 0);
        d->m_controls.push_back({&t, WndOf(child)});
        child = GetWindow(child, GW_HWNDNEXT);
    }
    if (HFONT hText = controlFont(m_hWnd))
        for (const CDialog::Control& c : d->m_controls)
            if (c.tmpl->kind != ControlKind::Edit && c.tmpl->kind != ControlKind::ComboBox &&
                c.tmpl->kind != ControlKind::Icon)
                SendMessageW(Win32Handle(c.wnd), WM_SETFONT, reinterpret_cast<WPARAM>(hText), FALSE);
    nameControls(d->m_controls);
    d->m_calls.SetTarget(this);
    BOOL focusToFirst = FALSE;
    d->Guard([&] { focusToFirst = d->OnInitDialog(); });
    if (d->m_bEnded) {
        if (m_bModalLoop)
            ::EndDialog(m_hWnd, d->m_nModalResult);
        return FALSE;
    }
    if (focusToFirst) {
        for (const CDialog::Control& c : d->m_controls)
            if ((c.tmpl->style & WS_VISIBLE) && (c.tmpl->style & WS_TABSTOP)) {
                SetFocus(Win32Handle(c.wnd));
                break;
            }
    }
    // The focus is set: the system moves it no further.
    return FALSE;
}

void DialogWindow::onCommand(int id, UINT code, HWND hCtl) {
    CDialog* d = m_pOwner;
    const CDialog::Control* control = nullptr;
    for (const CDialog::Control& c : d->m_controls)
        if (Win32Handle(c.wnd) == hCtl)
            control = &c;
    if (!control) {
        // A menu command or the dialog manager's IDOK and IDCANCEL (Enter,
        // Escape), or a command from a window of another's.
        if (!hCtl && (id == IDOK || id == IDCANCEL))
            d->SendCommand(id);
        return;
    }
    switch (control->tmpl->kind) {
    case ControlKind::DefPushButton:
    case ControlKind::PushButton:
    case ControlKind::AutoRadioButton:
    case ControlKind::AutoCheckBox:
        if (code == BN_CLICKED)
            d->SendCommand(id);
        break;
    case ControlKind::Edit:
        // A watcher hears every edit box; the message map hears single-line
        // ones.
        if (code == EN_CHANGE) {
            notifyWatchers(control->tmpl->id, hCtl);
            if (!(control->tmpl->style & ES_MULTILINE) && d->m_nExchangeDepth == 0)
                d->SendNotify(MsgKind::EditChange, static_cast<UINT>(id));
        }
        break;
    case ControlKind::ComboBox:
        if (code == CBN_EDITCHANGE)
            notifyWatchers(control->tmpl->id, hCtl);
        else if (code == CBN_SELCHANGE && d->m_nExchangeDepth == 0)
            d->SendNotify(MsgKind::SelChange, static_cast<UINT>(id));
        break;
    case ControlKind::Label:
    case ControlKind::GroupBox:
    case ControlKind::Icon:
        break;
    }
}

void DialogWindow::notifyWatchers(int id, HWND hCtl) {
    auto it = m_watchers.find(id);
    if (it == m_watchers.end())
        return;
    const CString text(controlText(WndOf(hCtl)));
    for (const auto& onChange : it->second)
        onChange(text);
}

void DialogWindow::onContinuation(UINT nIDEvent) {
    m_pOwner->onTimerContinuation(nIDEvent);
}

// The window still serves calls from other threads while OnDestroy runs;
// then it serves no more, and its timers and controls go with it.
void DialogWindow::onDestroy() {
    CDialog* d = m_pOwner;
    d->OnDestroy();
    d->m_calls.SetTarget(nullptr);
    ::KillTimer(m_hWnd, kContinueTimerId);
    StopTimer(m_nTimerId);
    d->m_bContinuationPending = false;
    d->m_controls.clear();
    d->m_pSystemMenu.reset(); // the system's menu goes with its window
    m_watchers.clear();
    g_dialogs.erase(std::remove(g_dialogs.begin(), g_dialogs.end(), m_hWnd), g_dialogs.end());
    SetWindowLongPtrW(m_hWnd, DWLP_USER, 0);
    m_hWnd = nullptr;
}
