#pragma once
// Dialog templates as data: every control in template order (which is also
// the tab and stacking order) with its ID, kind, text, position, size and
// styles, in dialog units. CDialog builds its window from one; the program keeps
// its templates in res/.

#include <span>

#include "afxtypes.h"

// Window and control styles, with their Win32 values (on Windows, <windows.h>
// defines them).
#ifndef _WIN32
inline constexpr DWORD WS_POPUP = 0x80000000;
inline constexpr DWORD WS_VISIBLE = 0x10000000;
inline constexpr DWORD WS_CAPTION = 0x00C00000;
inline constexpr DWORD WS_BORDER = 0x00800000;
inline constexpr DWORD WS_VSCROLL = 0x00200000;
inline constexpr DWORD WS_HSCROLL = 0x00100000;
inline constexpr DWORD WS_SYSMENU = 0x00080000;
inline constexpr DWORD WS_GROUP = 0x00020000;
inline constexpr DWORD WS_TABSTOP = 0x00010000;
inline constexpr DWORD WS_MINIMIZEBOX = 0x00020000; // shares its bit with WS_GROUP, on dialogs
inline constexpr DWORD DS_MODALFRAME = 0x00000080;
inline constexpr DWORD DS_SETFONT = 0x00000040;
inline constexpr DWORD WS_EX_APPWINDOW = 0x00040000;

inline constexpr DWORD ES_MULTILINE = 0x0004;
inline constexpr DWORD ES_AUTOVSCROLL = 0x0040;
inline constexpr DWORD ES_AUTOHSCROLL = 0x0080;
inline constexpr DWORD SS_CENTER = 0x0001;
inline constexpr DWORD SS_CENTERIMAGE = 0x0200;
inline constexpr DWORD CBS_DROPDOWN = 0x0002;
inline constexpr DWORD CBS_AUTOHSCROLL = 0x0040;
inline constexpr DWORD CBS_SORT = 0x0100;
#endif

enum class ControlKind {
    DefPushButton,
    PushButton,
    Edit,
    AutoRadioButton,
    AutoCheckBox,
    Label,
    GroupBox,
    ComboBox,
    Icon,
};

struct ControlTemplate {
    int id;
    ControlKind kind;
    const char* text; // UTF-8, stored as it stands (trailing blanks included)
    short x, y, cx, cy;
    DWORD style;
    // The name a screen reader speaks when the control's text, or the label
    // on its left, does not say what it is; null otherwise. A push button's
    // name holds its text: the text, a blank and this ("Set DTR"), or this
    // alone while the text is empty.
    const char* accessibleName = nullptr;
    // What a screen reader says after the name, to tell the control from
    // others of the same text or, for a group box, what it frames; null:
    // nothing.
    const char* accessibleDescription = nullptr;
    // On a radio button that starts a group: the name of the group.
    const char* groupName = nullptr;
};

struct DialogTemplate {
    UINT id;
    const char* caption;
    const char* fontFace;
    int pointSize;
    short cx, cy;
    DWORD style;
    DWORD exStyle;
    std::span<const ControlTemplate> controls;
};
