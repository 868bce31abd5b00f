/*
 * Sets a control's tooltip by ID; null becomes empty text, and an ID without a control is ignored.
 */
#include "Dialog.h"
#include "ToolTipsWin32.h"
#include "WndWin32.h"

void CDialog::SetDlgItemToolTip(int nID, const char* pszTip) {
    if (CWnd* pCtl = GetDlgItem(nID))
        setControlToolTip(Win32Handle(pCtl), pszTip ? pszTip : "");
}
