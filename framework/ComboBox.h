#pragma once
// The combo box's messages, over the backend's combo box control.

#include "CString.h"
#include "afxtypes.h"

class CWnd;

class CComboBox {
public:
    void Attach(CWnd* combo) { m_pCombo = combo; }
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
    CWnd* m_pCombo = nullptr;
};
