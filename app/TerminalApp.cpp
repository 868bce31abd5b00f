#include "TerminalApp.h"

#include "TerminalDlg.h"

BOOL CTerminalApp::InitInstance() {
    auto* dlg = new CTerminalDlg;
    m_pMainWnd = dlg;
    dlg->DoModal();
    delete dlg;
    m_pMainWnd = nullptr;
    return FALSE;
}
