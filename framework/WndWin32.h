#pragma once
// The Win32 backend's view of the framework's handles: a CWnd* is the HWND
// of the window or control it names, an HICON the system's icon handle.
// Only the Win32 backend and its own tests include this.

#include <windows.h>

class CWnd;
class CDialog;

inline HWND Win32Handle(CWnd* pWnd) {
    return reinterpret_cast<HWND>(pWnd);
}

inline CWnd* WndOf(HWND hWnd) {
    return reinterpret_cast<CWnd*>(hWnd);
}

// The dialog's window, or null while there is none.
HWND Win32Window(const CDialog& dialog);
