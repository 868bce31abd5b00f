#pragma once
// The operator's hand on a dialog's controls, as each backend's toolkit
// delivers it (ControlInputQt.cpp, ControlInputWin32.cpp): a key reaches the
// control with the keyboard focus and goes through the dialog's own key
// handling, as a key at the keyboard would; a combo box's edit field takes
// the keys given to the combo box. Dialog thread only; each call returns
// once the dialog has served what it delivered.

#include <string>
#include <string_view>

class CDialog;
class CWnd;

// The keys the tests press; a letter or digit key is its upper-case
// character (letterKey).
enum class Key : int {
    Enter = 0x10000, // the main keyboard's Return
    KeypadEnter,     // Enter on the numeric keypad
    Escape,
    Tab,
    Backspace,
    Delete,
    Space,
    Up,
    Down,
    Left,
    Right,
    Home,
    End,
    F10,
    Menu, // the context-menu key, beside the right Ctrl
};
constexpr Key letterKey(char c) {
    return static_cast<Key>(c >= 'a' && c <= 'z' ? c - 'a' + 'A' : c);
}

// Modifiers held while a key is pressed; or-ed together.
enum KeyMods : unsigned { NoMods = 0, ShiftMod = 1, CtrlMod = 2, AltMod = 4 };

// Focus to control id, then the key pressed and let go with mods held.
void pressKey(CDialog& dlg, int id, Key key, unsigned mods = NoMods);
// The key pressed and let go with mods held, wherever the focus is (nothing
// when no window of the program has it). Shift+Tab is the back-tab key.
void pressFocusedKey(CDialog& dlg, Key key, unsigned mods = NoMods);
// Focus to control id at once, with nothing else served first (a
// continuation the dialog has waiting stays waiting).
void focusControl(CDialog& dlg, int id);
// Focus to control id, then each character of utf8 typed in turn where its
// caret is. Each reaches the control before anything the dialog already had
// waiting (a continuation of its own), as a key the operator types between
// two of the dialog's steps; what the characters set off is served before
// the call returns.
void typeText(CDialog& dlg, int id, std::string_view utf8);
// A character key posted to control id, where its caret is: it arrives when
// the dialog's loop next serves its events, after what waits before it.
void postChar(CDialog& dlg, int id, char c);
// The caret of edit box id to the start or the end of its text.
enum class CaretAt { Start, End };
void caretTo(CDialog& dlg, int id, CaretAt at);
// A click on a button as the operator's mouse gives it (the button checks
// itself where it is a check box or radio button, then tells the dialog).
void clickButton(CDialog& dlg, int id);
// Whether a check box or radio button shows its check.
bool isButtonCheckedOnScreen(CDialog& dlg, int id);
// The ID of the control with the keyboard focus; 0 when none of the
// dialog's controls has it.
int focusedControlId(CDialog& dlg);
// Shows the dialog if it is hidden and makes it the active window, as the
// operator's click on it would.
void activateDialog(CDialog& dlg);
// Whether the dialog is the active window, the one whose focus the keys
// reach and that draws it.
bool isDialogActive(CDialog& dlg);
// The title that the window system shows for a window (a dialog, or a box
// on screen).
std::string windowTitle(CWnd* window);
std::string windowTitle(CDialog& dlg);
// Whether a control is shown (not hidden; its window itself may be
// anywhere). The CWnd form tells apart controls that share an ID (labels).
bool isControlShown(CWnd* control);
bool isControlShown(CDialog& dlg, int id);
// The tip shown when the pointer rests on control id; empty: none.
std::string controlToolTip(CDialog& dlg, int id);
