#pragma once
// Data exchange between a dialog's controls and its fields (UpdateData),
// with the validation rules and prompts that the fields rely on.

#include "CException.h"
#include "CString.h"
#include "afxtypes.h"

class CWnd;
class CDialog;

// Raised by a failed validation after its prompt has been shown.
class CUserException : public CException {};

class CDataExchange {
public:
    CDataExchange(CDialog* pDlgWnd, BOOL bSaveAndValidate)
        : m_bSaveAndValidate(bSaveAndValidate), m_pDlgWnd(pDlgWnd) {}

    CWnd* PrepareCtrl(int nIDC);
    CWnd* PrepareEditCtrl(int nIDC);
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
bool parseExchangeNumber(const char* pszText, bool bSigned, long long& value);
