// The icon and path labels of a dialog, as STATIC controls.

#include "Dialog.h"
#include "TextCodec.h"
#include "ToolTipsWin32.h"
#include "WndWin32.h"

void SetControlIcon(CWnd* pCtl, HICON hIcon) {
    HWND hWnd = Win32Handle(pCtl);
    if (!hWnd)
        return;
    // An icon control keeps its size and draws the icon scaled to it,
    // instead of taking the icon's own size.
    const auto style = static_cast<DWORD>(GetWindowLongW(hWnd, GWL_STYLE));
    SetWindowLongW(hWnd, GWL_STYLE, static_cast<LONG>((style & ~SS_TYPEMASK) | SS_ICON | SS_REALSIZECONTROL));
    SendMessageW(hWnd, STM_SETICON, reinterpret_cast<WPARAM>(hIcon), 0);
    InvalidateRect(hWnd, nullptr, TRUE);
}

void SetControlPathText(CWnd* pCtl, const char* pszPath) {
    HWND hWnd = Win32Handle(pCtl);
    if (!hWnd)
        return;
    // The label draws the path with its middle elided where it does not
    // fit; its text, which a screen reader reads, stays whole. SS_NOTIFY
    // lets the pointer reach it, for the tip.
    const auto style = static_cast<DWORD>(GetWindowLongW(hWnd, GWL_STYLE));
    SetWindowLongW(hWnd, GWL_STYLE,
                   static_cast<LONG>((style & ~SS_ELLIPSISMASK) | SS_PATHELLIPSIS | SS_NOTIFY));
    const std::string_view path = pszPath ? pszPath : "";
    const std::u16string shown = bytesToUtf16(path, false);
    SetWindowTextW(hWnd, reinterpret_cast<const wchar_t*>(shown.c_str()));
    setControlToolTip(hWnd, path);
}
