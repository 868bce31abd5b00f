#pragma once
// The dialog font on Windows. The dialog manager takes the face and size
// from the template and derives the dialog units from them itself (the
// average width of "A".."Z" and "a".."z" and the height of the font), so the
// backend only chooses the face that the template names to the system.

#include <string>

// face when the system has it, or substitutes it itself (FontSubstitutes);
// otherwise the first Ming face it has (新細明體 is PMingLiU's name on a
// Chinese Windows; elsewhere, and under Wine, a free Ming face stands in
// with the same half-width Latin metrics). When it has none, face: the
// system's font mapper chooses.
std::u16string dialogFontFace(const char* face);
