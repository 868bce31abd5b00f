#pragma once
// Names that assistive technology speaks for a dialog's controls.

#include <vector>

#include <QString>
#include <QWidget>

#include "Dialog.h"

// Gives every control that its own text does not name a name: the one its
// template holds for it or, for an edit box or combo box, the label
// on its left on the same line, which becomes its buddy so that the relation
// is announced as well. A label that its template names is spoken as that name
// followed by its text, the value it shows.
void nameControls(const std::vector<CDialog::Control>& controls);

// A panel that holds a group of controls, spoken as a group of that name.
QWidget* makeNamedGroup(QWidget* parent, const QString& name);

// A push button whose template names it says its text and that name ("Set
// DTR"); called whenever the program changes its text.
void followButtonText(QWidget* button);
