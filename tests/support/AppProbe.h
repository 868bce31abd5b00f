#pragma once
// What the main dialog's tests read of a window beyond the framework's own
// calls, each backend reading it from its toolkit (AppProbeQt.cpp,
// AppProbeWin32.cpp): pixel geometry, the window's frame, its owner, the
// texts of a box on screen, the names a screen reader gets, and a
// screenshot. Dialog thread only.

#include <functional>
#include <string>
#include <string_view>
#include <vector>

class CWnd;
class CDialog;

namespace probe {

struct PixelRect {
    int x = 0, y = 0, width = 0, height = 0;
    bool operator==(const PixelRect&) const = default;
};

// The control's rectangle in its window's client area, in pixels.
PixelRect controlRect(CWnd* control);
// The size of the window's client area (x and y are 0).
PixelRect clientRect(CWnd* window);
// A rectangle of the window's template, in dialog units, as the window
// converts it to pixels (its font's base units).
PixelRect dialogUnitsToPixels(CWnd* window, PixelRect units);
// The horizontal and vertical base units of the window's font.
std::pair<int, int> baseUnits(CWnd* window);

// Whether the control shows once its window shows.
bool isShown(CWnd* control);
// Whether the window itself is on screen.
bool isWindowShown(CWnd* window);

// The window's frame, as the window system gets it.
struct Frame {
    bool topLevel = false;  // an ordinary window, owned by none
    bool modal = false;     // blocks its owner while it shows
    bool resizable = false; // its size can be changed by the operator
    bool minimizeButton = false;
    bool maximizeButton = false;
    bool closeButton = false;
    bool icon = false; // the window carries an icon
};
Frame frameOf(CWnd* window);
// The window that owns it, or null.
CWnd* ownerOf(CWnd* window);
// The window's close box, clicked.
void closeWindow(CWnd* window);
// Its caption.
std::string titleOf(CWnd* window);
// The whole texts of its labels, in their order (a label that shows its
// text elided still holds it whole).
std::vector<std::string> labelTexts(CWnd* window);

// Runs fn once with the next modal window, while its loop runs; fn closes
// it (closeWithEscape).
void whenModalShows(std::function<void(CWnd* box)> fn);
// Escape pressed in the window, as the operator presses it.
void closeWithEscape(CWnd* window);

// The lines of a multi-line edit box as it shows them (UTF-8, without
// their breaks).
std::vector<std::string> screenLines(CWnd* edit);

// Whether the test runs under Wine rather than on Windows or Linux.
bool runningUnderWine();
// Whether the names and descriptions that the dialog gives its controls
// reach a screen reader here: not under Wine, whose IAccPropServices
// drops them (SetHwndPropStr is a stub).
bool givenNamesReachScreenReaders();
// The name and description a screen reader gets for the control.
std::string accessibleName(CWnd* control);
std::string accessibleDescription(CWnd* control);
// The names a screen reader gets for the window's children.
std::vector<std::string> accessibleChildNames(CWnd* window);
// A combo box's edit field.
CWnd* comboField(CWnd* combo);
// How wide text shows in the control's font, in pixels.
int textWidth(CWnd* control, const std::string& text);

// The operator's keyboard. Keys go to the control with the focus, through
// the window's own loop, as the window system delivers them.
enum class Key { Enter, KeypadEnter, Escape, Tab, Up, Down };
enum Mods { NoMods = 0, Shift = 1, Ctrl = 2 };
// Makes the window the active one, as a click on it would.
void activate(CWnd* window);
// Focus to the control (to a combo box's field for a combo box).
void focus(CWnd* control);
// The ID of the dialog's control that has the focus (or holds the widget
// that has it); 0 for none.
int focusedControl(const CDialog& dialog);
void pressKey(Key key, int mods = NoMods);
// A click on a push button, radio button or check box, as the operator
// makes it: the control changes state and sends its notification.
void clickButton(CWnd* button);
// A character key posted to the control: it arrives when the loop next
// serves its events.
void postChar(CWnd* control, char c);
// The caret to the start or the end of an edit box's text.
void caretTo(CWnd* edit, bool atEnd);
// Types text (UTF-8) into the control (a combo box's field for a combo
// box), one character at a time, as a keyboard that has the characters
// sends them.
void typeText(CWnd* control, std::string_view text);

// Saves the window as VARNOLINK_SCREENSHOTS/name.png when that variable is
// set; otherwise does nothing.
void saveScreenshot(CWnd* window, const char* name);

} // namespace probe
