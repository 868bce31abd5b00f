#pragma once
// Names that assistive technology speaks for a dialog's controls.

#include <vector>

#include "Dialog.h"

// Gives every control that its own text does not name a name: the one its
// template holds for it or, for an edit box or combo box, the label
// on its left on the same line, which becomes its buddy so that the relation
// is announced as well. A label that its template names is spoken as that name
// followed by its text, the value it shows.
void nameControls(const std::vector<CDialog::Control>& controls);
