// Window decorations of the main dialog: the About item of the window menu,
// the icon painted while minimised and the drag icon. On X11 the window
// manager draws a minimised window and its drag image itself and Qt never
// asks the program to paint one, so the iconic branches serve toolkits and
// window systems that leave it to the program.

#include "AboutDlg.h"
#include "TerminalDlg.h"
#include "resource.h"

void CTerminalDlg::OnSysCommand(UINT nID, std::intptr_t /*lParam*/) {
    if ((nID & 0xFFF0) == IDM_ABOUTBOX) {
        CAboutDlg dlgAbout;
        dlgAbout.DoModal();
    } else if ((nID & 0xFFF0) == IDM_SENDBREAK) {
        OnSendBreak();
    } else {
        Default();
    }
}

void CTerminalDlg::OnPaint() {
    if (IsIconic()) {
        CPaintDC dc(this);
        EraseIconBackground(dc);
        const int cxIcon = GetSystemMetrics(SM_CXICON);
        const int cyIcon = GetSystemMetrics(SM_CYICON);
        CRect rect;
        GetClientRect(&rect);
        const int x = (rect.Width() - cxIcon + 1) / 2;
        const int y = (rect.Height() - cyIcon + 1) / 2;
        DrawIcon(dc, x, y, m_hIcon);
    } else {
        Default();
    }
}

HICON CTerminalDlg::OnQueryDragIcon() {
    return m_hIcon;
}
