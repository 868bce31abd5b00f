#pragma once
// What the framework's tests do as the operator, or look at on screen, where
// the framework's API has no call for it: keys and pastes into a control,
// the focus, an edit box's selection and view. Each backend does it with its
// toolkit (FrameworkProbeQt.cpp, FrameworkProbeWin32.cpp), so one test source
// runs over both. Dialog thread only.
//
// Positions and lengths in an edit box are characters of its text as it
// reads back, a line break counting as its two characters CR LF; the probes
// that take or give them are for texts of ASCII characters.

#include <string>
#include <string_view>
#include <utility>

class CWnd;
class CDialog;

// Makes the dialog's window the active one, as the operator's click on it
// does, so that the focus can go to its controls.
void probeActivate(CDialog& dialog);
// Whether the control has the keyboard focus.
bool probeHasFocus(CWnd* pCtl);

// Characters typed at the caret as the operator types them (key presses of
// printable ASCII characters).
void probeType(CWnd* pCtl, std::string_view ascii);
// Ctrl+Enter with the focus on the control: a line break in a multi-line box.
void probeCtrlEnter(CWnd* pCtl);
// Pastes text (UTF-8, line breaks as LF) at the caret, through the clipboard.
void probePaste(CWnd* pCtl, std::string_view text);

// The caret to the end of the text, nothing selected.
void probeCaretToEnd(CWnd* pCtl);
// Selects the characters from `from` to `to`.
void probeSelect(CWnd* pCtl, int from, int to);
// The selection as (start, end); start == end: the caret, nothing selected.
std::pair<int, int> probeSelection(CWnd* pCtl);

// The lines of a multi-line box as it shows them (a box that does not wrap).
int probeLineCount(CWnd* pCtl);
// The line at the top of the view, counted from 0.
int probeFirstVisibleLine(CWnd* pCtl);
// Scrolls the view so that the line is at its top, as the operator does with
// the scroll bar.
void probeScrollTo(CWnd* pCtl, int line);
// Whether the view shows the box's last line (it is at the bottom).
bool probeLastLineInSight(CWnd* pCtl);
// The text of one line as shown, UTF-8.
std::string probeLineText(CWnd* pCtl, int line);

// Whether the dialog's window is shown on screen.
bool probeWindowShown(CDialog& dialog);

// Whether the program runs under Wine rather than on Windows itself (false
// over Qt), for a check that Wine's own controls cannot pass.
bool probeUnderWine();
