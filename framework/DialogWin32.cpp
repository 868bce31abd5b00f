// CDialog over a Win32 dialog window (DialogWindowWin32.h).

#include <string>

#include "ControlText.h"
#include "Dialog.h"
#include "DialogWindowWin32.h"
#include "TextCodec.h"

void CDialog::WindowDeleter::operator()(DialogWindow* pWnd) const {
    delete pWnd;
}

bool CDialog::IsDialogThread() const {
    return onDialogThread();
}

CWnd* CDialog::Window() const {
    return WndOf(m_pWnd ? m_pWnd->hwnd() : nullptr);
}

HWND Win32Window(const CDialog& dialog) {
    return Win32Handle(dialog.Window());
}

bool CDialog::IsWindow() const {
    return m_pWnd && m_pWnd->hwnd();
}

BOOL CDialog::Create() {
    if (m_pWnd)
        return TRUE;
    HWND owner = Win32Handle(AfxGetMainWindow());
    m_bMainWindow = owner == nullptr;
    m_bEnded = false;
    AfxClaimBoxOwner(this);
    m_pWnd.reset(new DialogWindow(this));
    if (!m_pWnd->CreateModeless(owner)) {
        m_pWnd.reset();
        return FALSE;
    }
    if (HWND hWnd = m_pWnd->hwnd()) {
        if (m_bEnded)
            ShowWindow(hWnd, SW_HIDE);
        else
            ShowWindow(hWnd, SW_SHOW);
    }
    return TRUE;
}

// The dialog manager's own modal loop: it disables the owner, gives Tab,
// arrows and Escape, and destroys the window once EndDialog has run.
int CDialog::DoModal() {
    if (m_pWnd)
        return -1;
    HWND owner = Win32Handle(AfxGetMainWindow());
    m_bMainWindow = owner == nullptr;
    m_bEnded = false;
    m_bModal = true;
    AfxClaimBoxOwner(this);
    m_pWnd.reset(new DialogWindow(this));
    const INT_PTR result = m_pWnd->RunModal(owner);
    m_bModal = false;
    m_pWnd.reset();
    return result == -1 ? -1 : m_nModalResult;
}

void CDialog::DestroyWindow() {
    if (!m_pWnd)
        return;
    if (m_pWnd->InModalLoop()) {
        // The loop destroys its window as it ends; the DialogWindow goes
        // when DoModal returns.
        EndDialog(m_nModalResult);
        return;
    }
    if (HWND hWnd = m_pWnd->hwnd())
        ::DestroyWindow(hWnd); // WM_DESTROY runs OnDestroy
    m_pWnd.reset();
}

void CDialog::EndDialog(int nResult) {
    m_nModalResult = nResult;
    m_bEnded = true;
    if (!m_pWnd || !m_pWnd->hwnd())
        return;
    if (m_pWnd->InModalLoop())
        ::EndDialog(m_pWnd->hwnd(), nResult);
    else
        ShowWindow(m_pWnd->hwnd(), SW_HIDE);
}

// A posted message, which the window holds back behind waiting input and
// painting (DialogWindow::handle): the events waiting now are served first.
void CDialog::ContinueTimer(UINT nIDEvent) {
    if (m_bContinuationPending || !IsWindow())
        return;
    m_bContinuationPending = true;
    m_pWnd->PostContinuation(nIDEvent);
}

void CDialog::SetWindowText(const char* pszString) {
    if (IsWindow())
        ::SetWindowTextW(m_pWnd->hwnd(), reinterpret_cast<const wchar_t*>(
                                             bytesToUtf16(pszString ? pszString : "", false).c_str()));
}

void CDialog::GetWindowText(CString& rString) const {
    std::u16string text;
    if (IsWindow()) {
        text.resize(static_cast<size_t>(::GetWindowTextLengthW(m_pWnd->hwnd())) + 1);
        const int n = ::GetWindowTextW(m_pWnd->hwnd(), reinterpret_cast<wchar_t*>(text.data()),
                                       static_cast<int>(text.size()));
        text.resize(static_cast<size_t>(n > 0 ? n : 0));
    }
    rString = CString(utf16ToBytes(text, false));
}

UINT CDialog::SetTimer(UINT nIDEvent, UINT nElapse) {
    if (!IsWindow())
        return 0;
    m_pWnd->StartTimer(nIDEvent, nElapse);
    return m_pWnd->TimerRunning() ? nIDEvent : 0;
}

BOOL CDialog::KillTimer(UINT nIDEvent) {
    return IsWindow() && m_pWnd->StopTimer(nIDEvent);
}

bool CDialog::IsTimerRunning(UINT /*nIDEvent*/) const {
    return IsWindow() && m_pWnd->TimerRunning();
}

void CDialog::CheckRadioButton(int nIDFirst, int nIDLast, int nIDCheck) {
    for (const Control& c : m_controls)
        if (c.tmpl->kind == ControlKind::AutoRadioButton && c.tmpl->id >= nIDFirst && c.tmpl->id <= nIDLast)
            SendMessageW(Win32Handle(c.wnd), BM_SETCHECK,
                         c.tmpl->id == nIDCheck ? BST_CHECKED : BST_UNCHECKED, 0);
}

// FIXME: a combo box's field is watched as the operator types in it; a
// change by the program (data exchange, a chosen entry) sends no
// notification there and is not yet passed on.
void CDialog::WatchDlgItemText(int nID, std::function<void(const CString&)> onChange) {
    CWnd* w = GetDlgItem(nID);
    if (!w || !IsWindow())
        return;
    onChange(CString(controlText(w)));
    m_pWnd->Watch(nID, std::move(onChange));
}
