#pragma once
// What the main dialog's tests read of a window beyond the framework's own
// calls, each backend reading it from its toolkit (AppProbeQt.cpp,
// AppProbeWin32.cpp): pixel geometry, the window's frame, its owner, the
// texts of a box on screen, the names a screen reader gets, and a
// screenshot. The operator's keys, clicks, focus and the titles are
// ControlInput.h's. Dialog thread only.

#include <functional>
#include <string>
#include <vector>

class CWnd;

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
// The whole texts of its labels, in their order (a label that shows its
// text elided still holds it whole).
std::vector<std::string> labelTexts(CWnd* window);

// Runs fn once with the next modal window, once it is the active window
// (on Windows: once it shows), while its loop runs; fn closes
// it (closeWithEscape).
void whenModalShows(std::function<void(CWnd* box)> fn);
// Escape pressed in the window, as the operator presses it.
void closeWithEscape(CWnd* window);

// Runs fn once with the items of the next popup menu that opens (the
// window menu, an edit box's menu), while it shows, then closes the menu.
// Each item's text is as shown, without its mnemonic's '&' and its
// shortcut; separators are left out. One watch at a time: a later call, or
// one with no function, replaces the watch still waiting.
void whenPopupMenuShows(std::function<void(const std::vector<std::string>& items)> fn);
// A click of the right mouse button at (x, y) of the window's client area,
// as the operator's mouse gives it.
void rightClick(CWnd* window, int x, int y);
// The text the clipboard holds (UTF-8), empty when it holds none.
std::string clipboardText();
// Puts text on the clipboard, so that a test sees what a copy replaced.
void setClipboardText(const std::string& text);

// The lines of a multi-line edit box as it shows them (UTF-8, without
// their breaks).
std::vector<std::string> screenLines(CWnd* edit);

// Whether the names and descriptions that the dialog gives its controls
// reach a screen reader here: not under Wine, whose IAccPropServices
// drops them (SetHwndPropStr is a stub).
bool givenNamesReachScreenReaders();
// The name and description a screen reader gets for the control.
std::string accessibleName(CWnd* control);
std::string accessibleDescription(CWnd* control);
// The value a screen reader gets for an edit box: its text (UTF-8).
std::string accessibleValue(CWnd* control);
// What a screen reader reads of an edit box's text, by character offsets
// in the text it is given; each false where the platform gives no text
// interface. The line around offset, without its break.
bool accessibleLineAt(CWnd* control, int offset, std::string& line);
// The caret moved to offset through the text interface, and where the
// interface then says it stands, with the character there.
bool accessibleCaretRoundTrip(CWnd* control, int offset, int& caret, std::string& character);
// The names a screen reader gets for the window's children.
std::vector<std::string> accessibleChildNames(CWnd* window);
// A combo box's edit field.
CWnd* comboField(CWnd* combo);
// How wide text shows in the control's font, in pixels.
int textWidth(CWnd* control, const std::string& text);
// The height of a line of text in the control's font, in pixels.
int textHeight(CWnd* control);
// The room the control draws its text in, as its toolkit lays it out: a
// label's client area, a button's face inside its frame, the part of a
// radio button or check box beside its mark, a group box's top edge beside
// its corners (x and y are 0).
PixelRect textRoom(CWnd* control);

// The fonts of what the system draws around the dialogs: a message box's
// text, a menu's items and a window's caption (on Qt the caption is the
// window manager's, and the application's own font stands for it).
enum class UiFont { BoxText, MenuText, CaptionText };
// Whether text drawn in that font shows its characters' glyphs, not the
// boxes of characters the font has no glyph for (on Win32: it differs from
// as many characters of the private use area drawn the same way; on Qt: no
// glyph of the faces it falls back to is the missing one).
bool drawsGlyphs(UiFont font, const std::string& text);

// Saves the window as VARNOLINK_SCREENSHOTS/name.png when that variable is
// set; otherwise does nothing.
void saveScreenshot(CWnd* window, const char* name);

} // namespace probe
