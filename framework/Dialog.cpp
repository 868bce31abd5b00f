// CDialog's half that is the same on every backend: its lifetime around the
// window, the overridable defaults, message dispatch inside the exception
// boundary, timer 1's ticks and continuations, data exchange, and control
// texts, numbers and boxes. The window itself is the backend's (DialogQt.cpp,
// DialogWin32.cpp).
#include "Dialog.h"

#include <cassert>
#include <new>
#include <string>
#include <utility>

#include "ControlText.h"

CDialog::CDialog(const DialogTemplate* pTemplate) : m_pTemplate(pTemplate), m_calls(this) {
    assert(m_pTemplate && "dialog template missing");
}

CDialog::~CDialog() {
    m_calls.Shutdown();
    AfxReleaseBoxOwner(this);
    DestroyWindow();
}

// Lifetime and the overridable defaults.

BOOL CDialog::OnInitDialog() {
    UpdateData(FALSE);
    return TRUE;
}

void CDialog::DoDataExchange(CDataExchange*) {}

// If the exchange fails, the prompt has been shown and the dialog stays open for correction.
void CDialog::OnOK() {
    if (!UpdateData(TRUE))
        return;
    EndDialog(IDOK);
}

void CDialog::OnCancel() {
    EndDialog(IDCANCEL);
}

const MessageMap& CDialog::GetMessageMap() const {
    static const MessageMap empty;
    return empty;
}

// Stops the framework's exceptions and memory failure from travelling up through Qt's event loop.
// Other exception types pass through.
void CDialog::Guard(const std::function<void()>& fn) {
    try {
        fn();
    } catch (CException& e) {
        e.ReportError(MB_ICONSTOP | MB_OK);
    } catch (std::bad_alloc&) {
        CMemoryException().ReportError(MB_ICONSTOP | MB_OK);
    }
}

bool CDialog::dispatchFromMap(MsgKind kind, UINT id, std::intptr_t param) {
    const MsgEntry* entry = findMessageEntry(GetMessageMap(), kind, id);
    if (!entry)
        return false;
    const bool wasInTick = m_bInTick;
    m_bInTick = kind == MsgKind::Timer;
    Guard([&] { entry->handler(this, id, param); });
    m_bInTick = wasInTick;
    return true;
}

void CDialog::SendNotify(MsgKind kind, UINT id, std::intptr_t param) {
    if (kind != MsgKind::SysCommand) {
        dispatchFromMap(kind, id, param);
        return;
    }
    // Default() inside the handler then runs this very command. The previous default is put back
    // afterwards, since a system command can arrive while another handler is active.
    auto previous = std::exchange(m_default, [this, id] { runDefaultSysCommand(id); });
    if (!dispatchFromMap(kind, id, param))
        runDefaultSysCommand(id);
    m_default = std::move(previous);
}

// The message map comes before the built-in OnOK and OnCancel, so an entry for IDOK replaces OnOK.
// Other ids without an entry do nothing.
void CDialog::SendCommand(int nID) {
    if (dispatchFromMap(MsgKind::Clicked, static_cast<UINT>(nID), 0))
        return;
    const bool wasInTick = m_bInTick;
    m_bInTick = false;
    if (nID == IDOK)
        Guard([this] { OnOK(); });
    else if (nID == IDCANCEL)
        Guard([this] { OnCancel(); });
    m_bInTick = wasInTick;
}

void CDialog::onTimer(UINT nIDEvent) {
    // While a report raised by a tick is on screen, ticks wait for it to go.
    if (m_bTickReportShowing)
        return;
    // An empty default makes Default() harmless in a tick handler, as a timer has no default
    // action.
    m_default = [] {};
    dispatchFromMap(MsgKind::Timer, nIDEvent, 0);
    m_default = nullptr;
}

void CDialog::onTimerContinuation(UINT nIDEvent) {
    m_bContinuationPending = false;
    if (!IsTimerRunning(nIDEvent))
        return;
    const bool was = std::exchange(m_bInContinuation, true);
    onTimer(nIDEvent);
    m_bInContinuation = was;
}

void CDialog::Default() {
    if (m_default)
        m_default();
}

// Data exchange, inside the same boundary.

BOOL CDialog::UpdateData(BOOL bSaveAndValidate) {
    if (!IsWindow())
        return FALSE;
    CDataExchange dx(this, bSaveAndValidate);
    ++m_nExchangeDepth;
    BOOL ok = FALSE;
    try {
        DoDataExchange(&dx);
        ok = TRUE;
    } catch (CUserException&) {
        // The prompt has been shown and the focus moved.
    } catch (CException& e) {
        e.ReportError(MB_ICONEXCLAMATION, AFX_IDP_INTERNAL_FAILURE);
    } catch (std::bad_alloc&) {
        CMemoryException().ReportError(MB_ICONEXCLAMATION, AFX_IDP_INTERNAL_FAILURE);
    }
    --m_nExchangeDepth;
    return ok;
}

// Control texts and numbers, and boxes.

CWnd* CDialog::GetDlgItem(int nID) const {
    const Control* c = findControl(nID);
    return c ? c->wnd : nullptr;
}

// Returns the first control with the id; controls that share an id, such as -1, cannot be told
// apart this way.
const CDialog::Control* CDialog::findControl(int nID) const {
    for (const Control& c : m_controls)
        if (c.tmpl->id == nID)
            return &c;
    return nullptr;
}

void CDialog::GetDlgItemText(int nID, CString& rString) {
    m_calls.Call([&] {
        CWnd* w = GetDlgItem(nID);
        rString = CString(w ? controlText(w) : std::string());
    });
}

void CDialog::SetDlgItemText(int nID, const char* pszString) {
    m_calls.Call([&] {
        if (CWnd* w = GetDlgItem(nID))
            setControlText(w, pszString ? pszString : "");
    });
}

void CDialog::SetDlgItemInt(int nID, UINT nValue, BOOL bSigned) {
    CString text;
    if (bSigned)
        text.Format("%d", static_cast<int>(nValue));
    else
        text.Format("%u", nValue);
    SetDlgItemText(nID, text);
}

UINT CDialog::GetDlgItemInt(int nID, BOOL* pTrans, BOOL bSigned) {
    CString text;
    GetDlgItemText(nID, text);
    long long value = 0;
    const bool ok = parseExchangeNumber(text, bSigned, value);
    if (pTrans)
        *pTrans = ok;
    return ok ? static_cast<UINT>(value) : 0;
}

void CDialog::ShowNotice(const char* pszText, UINT nType) {
    MessageBoxCall call{pszText ? pszText : "", AfxGetAppName(), nType, true};
    // A test's hook answers at once. Otherwise the box is shown from the
    // loop, after the caller has returned: a tick that raises a notice ends
    // before it, and the ticks go on under it (on Windows inside the box's
    // own loop).
    if (currentMessageBoxHook()) {
        showNotice(Window(), call);
        return;
    }
    m_calls.Post([this, call] { showNotice(Window(), call); });
}

void CDialog::Announce(const char* pszText) {
    announceText(Window(), pszText ? pszText : "");
}

int CDialog::MessageBox(const char* pszText, const char* pszCaption, UINT nType) {
    int result = IDOK;
    MessageBoxCall call{pszText ? pszText : "", pszCaption ? pszCaption : AfxGetAppName(), nType};
    m_calls.Call([&] {
        const bool fromTick = m_bInTick;
        const bool wasShowing = m_bTickReportShowing;
        if (fromTick)
            m_bTickReportShowing = true;
        const bool wasInTick = m_bInTick;
        m_bInTick = false;
        result = showMessageBox(Window(), call);
        m_bInTick = wasInTick;
        m_bTickReportShowing = wasShowing;
    });
    return result;
}
