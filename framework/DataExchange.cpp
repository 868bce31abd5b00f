#include "DataExchange.h"

#include <cassert>
#include <cctype>
#include <cerrno>
#include <climits>
#include <cstdlib>

#include "ControlText.h"
#include "Dialog.h"
#include "TextCodec.h"

namespace {

// Characters as the control counts them.
int characterCount(const CString& value) {
    // The size is in UTF-16 units, so a character that needs a surrogate pair counts as two.
    return static_cast<int>(bytesToUtf16(value.view(), false).size());
}

} // namespace

CWnd* CDataExchange::PrepareCtrl(int nIDC) {
    CWnd* w = m_pDlgWnd->GetDlgItem(nIDC);
    assert(w && "data exchange names a control the template lacks");
    m_idLastControl = nIDC;
    m_bEditLastControl = false;
    return w;
}

CWnd* CDataExchange::PrepareEditCtrl(int nIDC) {
    CWnd* w = PrepareCtrl(nIDC);
    m_bEditLastControl = true;
    return w;
}

// Relies on the id and edit flag left by the last PrepareCtrl or PrepareEditCtrl; an edit box also
// gets its text selected, so that typing replaces the rejected entry.
void CDataExchange::Fail() {
    if (CWnd* w = m_pDlgWnd->GetDlgItem(m_idLastControl))
        focusControl(w, m_bEditLastControl);
    throw CUserException();
}

BOOL CDialog::UpdateData(BOOL bSaveAndValidate) {
    if (!IsWindow())
        return FALSE;
    CDataExchange dx(this, bSaveAndValidate);
    // While the depth is above zero the dialog's change handlers send no notifications, so filling
    // the controls does not look like input from the operator.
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

// Spaces and tabs around the number are accepted, other trailing text is not: " 42 " gives 42,
// while "12x" returns false although value has already become 12. Too large a number saturates and
// is accepted, so signed "99999999999" gives 2147483647.
bool parseExchangeNumber(const char* pszText, bool bSigned, long long& value) {
    // At most the first 31 characters of the control's text are read.
    char text[32];
    size_t n = 0;
    for (; pszText[n] && n < 31; ++n)
        text[n] = pszText[n];
    text[n] = '\0';
    const char* p = text;
    while (*p == ' ' || *p == '\t')
        ++p;
    const char first = *p;
    char* end = nullptr;
    if (bSigned) {
        errno = 0;
        long long v = std::strtoll(p, &end, 10);
        // A 32-bit strtol saturates on overflow.
        if (v > INT_MAX)
            v = INT_MAX;
        if (v < INT_MIN)
            v = INT_MIN;
        value = v;
    } else {
        if (first == '-')
            return false;
        unsigned long long v = std::strtoull(p, &end, 10);
        if (v > UINT_MAX)
            v = UINT_MAX;
        value = static_cast<long long>(v);
    }
    // strtoll and strtoull also return 0 when they find no digits, so a zero counts only if the
    // text starts with '0'. Empty text and "abc" are refused here, and so is "+0".
    if (value == 0 && first != '0')
        return false;
    p = end;
    while (*p == ' ' || *p == '\t')
        ++p;
    return *p == '\0';
}

// Attaches once; later exchanges find the object attached and do not touch the last prepared
// control.
void DDX_Control(CDataExchange* pDX, int nIDC, CComboBox& rControl) {
    if (!rControl.IsAttached())
        rControl.Attach(pDX->PrepareCtrl(nIDC));
}

void DDX_Text(CDataExchange* pDX, int nIDC, CString& value) {
    exchangeControlText(pDX->PrepareEditCtrl(nIDC), value, pDX->m_bSaveAndValidate);
}

namespace {

template <typename T>
void exchangeNumber(CDataExchange* pDX, int nIDC, T& value, bool bSigned, UINT nIDPrompt,
                    long long maxValue) {
    CWnd* w = pDX->PrepareEditCtrl(nIDC);
    if (pDX->m_bSaveAndValidate) {
        long long v = 0;
        // With maxValue 255, "256" is refused. Fail throws, so the field keeps its old value after
        // a rejected entry.
        if (!parseExchangeNumber(controlText(w).c_str(), bSigned, v) || v > maxValue) {
            AfxMessageBox(nIDPrompt, MB_ICONEXCLAMATION);
            pDX->Fail();
        }
        value = static_cast<T>(v);
    } else {
        CString text;
        if (bSigned)
            text.Format("%d", static_cast<int>(value));
        else
            text.Format("%u", static_cast<unsigned>(value));
        setControlText(w, text.view());
    }
}

} // namespace

void DDX_Text(CDataExchange* pDX, int nIDC, BYTE& value) {
    exchangeNumber(pDX, nIDC, value, false, AFX_IDP_PARSE_BYTE, 255);
}

void DDX_Text(CDataExchange* pDX, int nIDC, UINT& value) {
    exchangeNumber(pDX, nIDC, value, false, AFX_IDP_PARSE_UINT, UINT_MAX);
}

void DDX_Text(CDataExchange* pDX, int nIDC, int& value) {
    exchangeNumber(pDX, nIDC, value, true, AFX_IDP_PARSE_INT, INT_MAX);
}

#ifdef _WIN32
void DDX_Text(CDataExchange* pDX, int nIDC, long& value) {
    exchangeNumber(pDX, nIDC, value, true, AFX_IDP_PARSE_INT, INT_MAX);
}

void DDX_Text(CDataExchange* pDX, int nIDC, unsigned long& value) {
    exchangeNumber(pDX, nIDC, value, false, AFX_IDP_PARSE_UINT, UINT_MAX);
}
#endif

// A radio group runs from the button nIDC, which starts the group, to the
// next control that starts a group; only radio buttons count.
void DDX_Radio(CDataExchange* pDX, int nIDC, int& value) {
    pDX->PrepareCtrl(nIDC);
    CDialog* dlg = pDX->m_pDlgWnd;
    std::vector<CWnd*> buttons;
    bool inGroup = false;
    for (const CDialog::Control& c : dlg->Controls()) {
        // The id is tested before WS_GROUP because the starting button may carry that style
        // itself, which must not end its own group.
        if (c.tmpl->id == nIDC) {
            inGroup = true;
        } else if (inGroup && (c.tmpl->style & WS_GROUP)) {
            break;
        }
        if (inGroup)
            if (isRadioButton(c.wnd))
                buttons.push_back(c.wnd);
    }
    if (pDX->m_bSaveAndValidate) {
        // -1 stands for no button checked, and loading -1 clears the whole group again.
        value = -1;
        for (size_t i = 0; i < buttons.size(); ++i)
            if (isButtonChecked(buttons[i])) {
                value = static_cast<int>(i);
                break;
            }
        return;
    }
    setRadioGroupChecks(buttons, value);
}

void DDX_Check(CDataExchange* pDX, int nIDC, int& value) {
    CWnd* box = pDX->PrepareCtrl(nIDC);
    if (pDX->m_bSaveAndValidate) {
        value = isButtonChecked(box) ? 1 : 0;
        return;
    }
    // Loading also corrects the field itself: 5 becomes 0. A 2 is kept but shown as plainly
    // checked, and the next save turns it into 1.
    if (value < 0 || value > 2)
        value = 0;
    setButtonChecked(box, value != 0);
}

// Must follow the DDX_Text of the same control, since both Fail and the limit below act on the
// last prepared one. The limit is set on loading and also after a save that passed.
void DDV_MaxChars(CDataExchange* pDX, const CString& value, int nChars) {
    if (pDX->m_bSaveAndValidate && characterCount(value) > nChars) {
        CString prompt(AfxStockString(AFX_IDP_PARSE_STRING_SIZE));
        CString number;
        number.Format("%d", nChars);
        const auto at = prompt.str().find("%1");
        if (at != std::string::npos)
            prompt.str().replace(at, 2, number.str());
        AfxMessageBox(prompt, MB_ICONEXCLAMATION);
        pDX->Fail();
    }
    if (CWnd* w = pDX->m_pDlgWnd->GetDlgItem(pDX->m_idLastControl))
        limitControlText(w, nChars);
}

// Control texts and numbers, the same on every backend.

CWnd* CDialog::GetDlgItem(int nID) const {
    const Control* c = findControl(nID);
    return c ? c->wnd : nullptr;
}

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
