#pragma once
// The window menu (the dialog's own menu on Linux: Alt+Space or a right
// click on the dialog's background) and painting, for the minimised window.

#include <memory>
#include <string>
#include <vector>

#include "afxtypes.h"

class CDialog;

// On Windows, <windows.h> defines these and GetSystemMetrics below.
#ifndef _WIN32
inline constexpr UINT MF_STRING = 0x0000;
inline constexpr UINT MF_SEPARATOR = 0x0800;
#endif

class CMenu {
public:
    BOOL AppendMenu(UINT nFlags, UINT nIDNewItem = 0, const char* pszNewItem = nullptr);

    struct Item {
        UINT flags;
        UINT id;
        std::string text;
    };
    const std::vector<Item>& Items() const { return m_items; }

private:
    friend class CDialog;
    std::vector<Item> m_items;
    // The system's menu that the items also go to, where the window system
    // has one (Win32); null otherwise.
    void* m_hSystemMenu = nullptr;
};

struct CRect {
    int left = 0, top = 0, right = 0, bottom = 0;
    int Width() const { return right - left; }
    int Height() const { return bottom - top; }
};
#ifndef _WIN32
inline constexpr int SM_CXICON = 11;
inline constexpr int SM_CYICON = 12;
int GetSystemMetrics(int nIndex);
#endif

// Painting on a dialog's window while its Paint message is handled.
class CPaintDC {
public:
    explicit CPaintDC(CDialog* dialog);
    ~CPaintDC();
    CPaintDC(const CPaintDC&) = delete;
    CPaintDC& operator=(const CPaintDC&) = delete;

    // The backend's painting state.
    struct Impl;
    Impl& impl() { return *m_pImpl; }

private:
    std::unique_ptr<Impl> m_pImpl;
};
