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
};
constexpr Key letterKey(char c) {
    return static_cast<Key>(c >= 'a' && c <= 'z' ? c - 'a' + 'A' : c);
}

// Modifiers held while a key is pressed; or-ed together.
enum KeyMods : unsigned { NoMods = 0, ShiftMod = 1, CtrlMod = 2, AltMod = 4 };

// Focus to control id, then the key pressed and let go with mods held.
void pressKey(CDialog& dlg, int id, Key key, unsigned mods = NoMods);
// Focus to control id, then each character of utf8 typed in turn.
void typeText(CDialog& dlg, int id, std::string_view utf8);
// A click on a button as the operator's mouse gives it (the button checks
// itself where it is a check box or radio button, then tells the dialog).
void clickButton(CDialog& dlg, int id);
// Whether a check box or radio button shows its check.
bool isButtonCheckedOnScreen(CDialog& dlg, int id);
// The ID of the control with the keyboard focus; 0 when none of the
// dialog's controls has it.
int focusedControlId(CDialog& dlg);
// Makes the dialog the active window, as the operator's click on it would.
void activateDialog(CDialog& dlg);
// The title that the window system shows for the dialog.
std::string windowTitle(CDialog& dlg);
// Whether control id is shown (not hidden; the dialog itself may be
// anywhere).
bool isControlShown(CDialog& dlg, int id);
// The tip shown when the pointer rests on control id; empty: none.
std::string controlToolTip(CDialog& dlg, int id);
