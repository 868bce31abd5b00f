#include "ControlInput.h"

#include <windows.h>

#include "Dialog.h"
#include "DialogPump.h"
#include "ToolTipsWin32.h"
#include "Utf8Win32.h"
#include "WndWin32.h"

namespace {

bool isComboBox(HWND h) {
    wchar_t name[32] = {};
    GetClassNameW(h, name, 32);
    return lstrcmpiW(name, L"ComboBox") == 0;
}

HWND control(CDialog& dlg, int id) {
    HWND h = Win32Handle(dlg.GetDlgItem(id));
    if (h && isComboBox(h))
        if (HWND field = GetWindow(h, GW_CHILD))
            return field; // its edit field has the focus
    return h;
}

// Holds the modifiers down for the thread as the next key press reads them.
void holdModifiers(unsigned mods) {
    BYTE keys[256];
    GetKeyboardState(keys);
    keys[VK_SHIFT] = (mods & ShiftMod) ? 0x80 : 0;
    keys[VK_CONTROL] = (mods & CtrlMod) ? 0x80 : 0;
    keys[VK_MENU] = (mods & AltMod) ? 0x80 : 0;
    SetKeyboardState(keys);
}

// Serves the dialog until every message posted so far has been handled.
void serveQueue(HWND window) {
    PostMessageW(window, WM_NULL, 0, 0);
    PumpUntil([] { return !GetQueueStatus(QS_POSTMESSAGE); });
}

struct VirtualKey {
    WPARAM vk;
    bool extended;
};

VirtualKey virtualKey(Key key) {
    switch (key) {
    case Key::Enter:
        return {VK_RETURN, false};
    case Key::KeypadEnter:
        return {VK_RETURN, true};
    case Key::Escape:
        return {VK_ESCAPE, false};
    case Key::Tab:
        return {VK_TAB, false};
    case Key::Backspace:
        return {VK_BACK, false};
    case Key::Delete:
        return {VK_DELETE, true};
    case Key::Space:
        return {VK_SPACE, false};
    case Key::Up:
        return {VK_UP, true};
    case Key::Down:
        return {VK_DOWN, true};
    case Key::Left:
        return {VK_LEFT, true};
    case Key::Right:
        return {VK_RIGHT, true};
    case Key::Home:
        return {VK_HOME, true};
    case Key::End:
        return {VK_END, true};
    case Key::F10:
        return {VK_F10, false};
    case Key::Menu:
        return {VK_APPS, true};
    }
    return {static_cast<WPARAM>(key), false}; // letters and digits: their VK is the character
}

// At once: SetActiveWindow and SetFocus send their messages, leaving what
// waits in the queue waiting.
void focusOn(HWND h) {
    SetActiveWindow(GetAncestor(h, GA_ROOT));
    SetFocus(h);
}

// The key pressed and let go in target, through the dialog's loop.
void postKey(CDialog& dlg, HWND target, Key key, unsigned mods) {
    const VirtualKey vk = virtualKey(key);
    const bool alt = (mods & AltMod) != 0;
    LPARAM down = 1 | (static_cast<LPARAM>(MapVirtualKeyW(static_cast<UINT>(vk.vk), MAPVK_VK_TO_VSC)) << 16);
    if (vk.extended)
        down |= 1 << 24;
    if (alt)
        down |= 1 << 29;
    const LPARAM up = down | 0xC0000000;
    // F10 is the menu bar's key: the system sends it as a system key, Alt
    // or not.
    const bool sysKey = alt || vk.vk == VK_F10;
    holdModifiers(mods);
    // The dialog loop translates the key (the character it types, the
    // dialog's own keys) as it does the keyboard's.
    PostMessageW(target, sysKey ? WM_SYSKEYDOWN : WM_KEYDOWN, vk.vk, down);
    PostMessageW(target, sysKey ? WM_SYSKEYUP : WM_KEYUP, vk.vk, up);
    serveQueue(Win32Window(dlg));
    holdModifiers(NoMods);
}

} // namespace

void pressKey(CDialog& dlg, int id, Key key, unsigned mods) {
    HWND target = control(dlg, id);
    focusOn(target);
    postKey(dlg, target, key, mods);
}

void pressFocusedKey(CDialog& dlg, Key key, unsigned mods) {
    if (HWND target = GetFocus())
        postKey(dlg, target, key, mods);
}

void focusControl(CDialog& dlg, int id) {
    focusOn(control(dlg, id));
}

void typeText(CDialog& dlg, int id, std::string_view utf8) {
    HWND target = control(dlg, id);
    focusOn(target);
    // Sent, not posted: each character comes before what the queue holds.
    for (const wchar_t c : toWide(utf8))
        SendMessageW(target, WM_CHAR, c, 1);
    serveQueue(Win32Window(dlg));
}

void postChar(CDialog& dlg, int id, char c) {
    PostMessageW(control(dlg, id), WM_CHAR, static_cast<unsigned char>(c), 1);
}

void caretTo(CDialog& dlg, int id, CaretAt at) {
    HWND h = control(dlg, id);
    const int to = at == CaretAt::End ? GetWindowTextLengthW(h) : 0;
    SendMessageW(h, EM_SETSEL, static_cast<WPARAM>(to), to);
}

void clickButton(CDialog& dlg, int id) {
    SendMessageW(Win32Handle(dlg.GetDlgItem(id)), BM_CLICK, 0, 0);
    serveQueue(Win32Window(dlg));
}

bool isButtonCheckedOnScreen(CDialog& dlg, int id) {
    return SendMessageW(Win32Handle(dlg.GetDlgItem(id)), BM_GETCHECK, 0, 0) == BST_CHECKED;
}

int focusedControlId(CDialog& dlg) {
    for (HWND h = GetFocus(); h; h = GetParent(h))
        for (const CDialog::Control& c : dlg.Controls())
            if (Win32Handle(c.wnd) == h)
                return c.tmpl->id;
    return 0;
}

void activateDialog(CDialog& dlg) {
    HWND window = Win32Window(dlg);
    ShowWindow(window, SW_SHOW);
    SetForegroundWindow(window);
    SetActiveWindow(window);
    serveQueue(window);
}

bool isDialogActive(CDialog& dlg) {
    HWND window = Win32Window(dlg);
    return window && GetActiveWindow() == window;
}

namespace {

std::string titleOf(HWND window) {
    std::wstring text(static_cast<size_t>(GetWindowTextLengthW(window)) + 1, L'\0');
    const int n = GetWindowTextW(window, text.data(), static_cast<int>(text.size()));
    text.resize(static_cast<size_t>(n > 0 ? n : 0));
    return toUtf8(text);
}

} // namespace

std::string windowTitle(CWnd* window) {
    return titleOf(Win32Handle(window));
}

std::string windowTitle(CDialog& dlg) {
    return titleOf(Win32Window(dlg));
}

std::string controlToolTip(CDialog& dlg, int id) {
    return ::controlToolTip(Win32Handle(dlg.GetDlgItem(id)));
}

bool isControlShown(CWnd* control) {
    return (GetWindowLongW(Win32Handle(control), GWL_STYLE) & WS_VISIBLE) != 0;
}

bool isControlShown(CDialog& dlg, int id) {
    return isControlShown(dlg.GetDlgItem(id));
}
