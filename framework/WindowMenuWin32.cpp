/*
 * Passes the window menu, icon and painting calls on to the system through the dialog's HWND.
 * Appended menu items are kept in the CMenu's list and also added to the system's menu, which the
 * system itself shows. Painting is bracketed by the lifetime of CPaintDC.
 */
#include <string>

#include "Dialog.h"
#include "DialogWindowWin32.h"
#include "TextCodec.h"
#include "WindowMenu.h"

struct CPaintDC::Impl {
    // BeginPaint also marks the update region as painted; without it Windows would keep sending
    // WM_PAINT. EndPaint needs the same PAINTSTRUCT, hence the member.
    explicit Impl(HWND window) : hWnd(window) { hdc = BeginPaint(hWnd, &ps); }
    ~Impl() { EndPaint(hWnd, &ps); }
    HWND hWnd;
    PAINTSTRUCT ps{};
    HDC hdc = nullptr;
};

BOOL CMenu::AppendMenu(UINT nFlags, UINT nIDNewItem, const char* pszNewItem) {
    m_items.push_back({nFlags, nIDNewItem, pszNewItem ? pszNewItem : ""});
    if (!m_hSystemMenu)
        return TRUE;
    const std::u16string text = bytesToUtf16(pszNewItem ? pszNewItem : "", false);
    // A separator has no text. For other items the UTF-16 string must outlive this call, so it is
    // a named local.
    return ::AppendMenuW(static_cast<HMENU>(m_hSystemMenu), nFlags, nIDNewItem,
                         (nFlags & MF_SEPARATOR) ? nullptr : reinterpret_cast<const wchar_t*>(text.c_str()));
}

// The window's own system menu, where Alt+Space, a click on the caption's
// icon or a right click on the caption opens it.
CMenu* CDialog::GetSystemMenu(BOOL bRevert) {
    HWND hWnd = Win32Window(*this);
    // TRUE makes the system drop the modified menu and restore the standard one, so the CMenu
    // holding the old handle goes too, and the result is null.
    if (bRevert) {
        if (hWnd)
            ::GetSystemMenu(hWnd, TRUE);
        m_pSystemMenu.reset();
    } else if (!m_pSystemMenu && hWnd && (m_pTemplate->style & WS_SYSMENU)) {
        m_pSystemMenu = std::make_unique<CMenu>();
        m_pSystemMenu->m_hSystemMenu = ::GetSystemMenu(hWnd, FALSE);
    }
    return m_pSystemMenu.get();
}

// The system's handling of the command, with the second parameter of the
// command being handled (the key of SC_KEYMENU, the point of a click).
void CDialog::runDefaultSysCommand(UINT nID) {
    // Calls the default procedure directly: sending WM_SYSCOMMAND to the window instead would
    // bring the command back to the dialog's own handling.
    if (HWND hWnd = Win32Window(*this))
        DefWindowProcW(hWnd, WM_SYSCOMMAND, nID, m_pWnd->SysCommandParam());
}

void CDialog::SetIcon(HICON hIcon, BOOL bBigIcon) {
    if (HWND hWnd = Win32Window(*this))
        SendMessageW(hWnd, WM_SETICON, bBigIcon ? ICON_BIG : ICON_SMALL, reinterpret_cast<LPARAM>(hIcon));
}

bool CDialog::IsIconic() const {
    HWND hWnd = Win32Window(*this);
    // The :: matters here: without it the name would find this member, not the system's function.
    return hWnd && ::IsIconic(hWnd);
}

void CDialog::GetClientRect(CRect* pRect) const {
    *pRect = CRect{};
    RECT r;
    // r is read only after the system has filled it; otherwise the zero rectangle stands.
    if (HWND hWnd = Win32Window(*this); hWnd && ::GetClientRect(hWnd, &r))
        *pRect = CRect{r.left, r.top, r.right, r.bottom};
}

CPaintDC::CPaintDC(CDialog* dialog) : m_pImpl(std::make_unique<Impl>(Win32Window(*dialog))) {}

CPaintDC::~CPaintDC() = default;

void CDialog::DrawIcon(CPaintDC& dc, int x, int y, HICON hIcon) {
    if (hIcon)
        ::DrawIcon(dc.impl().hdc, x, y, hIcon);
}

void CDialog::EraseIconBackground(CPaintDC& dc) {
    RECT r;
    // Covers the whole client area in the dialog face colour. The brush belongs to the system and
    // must not be deleted.
    if (::GetClientRect(dc.impl().hWnd, &r))
        FillRect(dc.impl().hdc, &r, GetSysColorBrush(COLOR_3DFACE));
}
