#pragma once
// Names that assistive technology speaks for a dialog's controls, given to
// the system's accessibility layer (IAccPropServices) for each control's
// window. Dialog thread only.

#include <vector>

#include "Dialog.h"

// Gives every control that its own text does not name a name: the one its
// template holds for it or, for an edit box or combo box, the text of the
// label on its left on the same line; and the template's description. A
// push button that its template names says its text and that name ("Set
// DTR"); a label that its template names says that name and then its text,
// the value it shows.
void nameControls(const std::vector<CDialog::Control>& controls);

// Brings the name of a control named together with its text up to date;
// called whenever the program changes that text.
void followControlText(HWND hControl);
