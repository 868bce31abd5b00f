#include "WindowMenu.h"

#include <QDialog>
#include <QMenu>
#include <QPainter>

#include "Dialog.h"
#include "DialogWindowQt.h"
#include "WndQt.h"

struct CPaintDC::Impl {
    explicit Impl(QWidget* window) : painter(window) {}
    QPainter painter;
};

BOOL CMenu::AppendMenu(UINT nFlags, UINT nIDNewItem, const char* pszNewItem) {
    m_items.push_back({nFlags, nIDNewItem, pszNewItem ? pszNewItem : ""});
    return TRUE;
}

// The menu is made on first request and kept, so items from several calls add up. Reverting
// destroys it and returns null, after which pointers from earlier calls are invalid; the next call
// with FALSE starts an empty one.
CMenu* CDialog::GetSystemMenu(BOOL bRevert) {
    if (bRevert)
        m_pSystemMenu.reset();
    else if (!m_pSystemMenu && (m_pTemplate->style & WS_SYSMENU))
        m_pSystemMenu = std::make_unique<CMenu>();
    return m_pSystemMenu.get();
}

void CDialog::showSystemMenu(int x, int y) {
    if (!m_pWnd || !(m_pTemplate->style & WS_SYSMENU))
        return;
    QMenu menu(m_pWnd.get());
    if (m_pTemplate->style & WS_MINIMIZEBOX)
        menu.addAction("最小化(&N)", [this] { SendNotify(MsgKind::SysCommand, SC_MINIMIZE); });
    menu.addAction("關閉(&C)", [this] { SendNotify(MsgKind::SysCommand, SC_CLOSE); });
    if (m_pSystemMenu) {
        for (const CMenu::Item& item : m_pSystemMenu->Items()) {
            if (item.flags & MF_SEPARATOR) {
                menu.addSeparator();
            } else {
                const UINT id = item.id;
                menu.addAction(QString::fromUtf8(item.text),
                               [this, id] { SendNotify(MsgKind::SysCommand, id); });
            }
        }
    }
    menu.exec(QPoint(x, y));
    // Where closing the menu left no window active, the dialog takes the
    // activation back, and its focus with it.
    if (m_pWnd && m_pWnd->isVisible() && !m_pWnd->isActiveWindow())
        m_pWnd->activateWindow();
}

void CDialog::runDefaultSysCommand(UINT nID) {
    if (!m_pWnd)
        return;
    // The low four bits of a system command are reserved for the system, so they are masked off:
    // 0xF063 counts as 0xF060, SC_CLOSE. Commands not listed do nothing.
    switch (nID & 0xFFF0) {
    case SC_MINIMIZE:
        m_pWnd->showMinimized();
        break;
    case SC_CLOSE:
        m_pWnd->close();
        break;
    default:
        break;
    }
}

void CDialog::SetIcon(HICON hIcon, BOOL /*bBigIcon*/) {
    if (m_pWnd)
        m_pWnd->setWindowIcon(QtIcon(hIcon));
}

bool CDialog::IsIconic() const {
    return m_pWnd && m_pWnd->isMinimized();
}

void CDialog::GetClientRect(CRect* pRect) const {
    *pRect = CRect{};
    // Without a window the rectangle stays all zero.
    if (m_pWnd) {
        pRect->right = m_pWnd->width();
        pRect->bottom = m_pWnd->height();
    }
}

int GetSystemMetrics(int nIndex) {
    switch (nIndex) {
    case SM_CXICON:
    case SM_CYICON:
        return 32;
    default:
        return 0;
    }
}

CPaintDC::CPaintDC(CDialog* dialog) : m_pImpl(std::make_unique<Impl>(QtWindow(*dialog))) {}

CPaintDC::~CPaintDC() = default;

void CDialog::DrawIcon(CPaintDC& dc, int x, int y, HICON hIcon) {
    const int cx = GetSystemMetrics(SM_CXICON);
    const int cy = GetSystemMetrics(SM_CYICON);
    // A null handle yields an empty icon, whose null pixmap draws nothing.
    dc.impl().painter.drawPixmap(x, y, QtIcon(hIcon).pixmap(cx, cy));
}

void CDialog::EraseIconBackground(CPaintDC& dc) {
    if (m_pWnd)
        dc.impl().painter.fillRect(m_pWnd->rect(), m_pWnd->palette().window());
}
