#pragma once
// The dialog font on Windows. The dialog manager takes the face and size
// from the template and derives the dialog units from them itself (the
// average width of "A".."Z" and "a".."z" and the height of the font), so the
// backend only chooses the face that the template names to the system.

#include <string>

#include "afxtypes.h" // <windows.h>

// face when the system has it, or substitutes it itself (FontSubstitutes);
// otherwise the first Ming face it has (新細明體 is PMingLiU's name on a
// Chinese Windows; elsewhere, and under Wine, a free Ming face stands in
// with the same half-width Latin metrics). When it has none, face: the
// system's font mapper chooses.
std::u16string dialogFontFace(const char* face);

// The font in which a dialog's controls draw their fixed texts (labels,
// buttons, radio buttons, check boxes, group boxes), from the dialog's own
// font; null: the dialog's own. The templates' texts are laid out for
// 新細明體, whose Latin letters are proportional; the free Ming faces that
// stand in for it have every Latin letter half an em wide, so "time(s)"
// takes seven average letters where the template gives it five and a
// half. In such a face the texts are drawn at the largest pixel height, 7/9
// of the dialog's at most, whose average letter is at most 7/9 as wide as
// the dialog font's; GDI's whole-pixel advances make that 8 pixels for the
// templates' 9 points at 96 dpi (Qt's fractional ones, 7 points). The dialog
// units stay those of the dialog's font. The font lives as long as the
// process (one per height, dialog thread only).
HFONT controlFont(HWND hDlg);
