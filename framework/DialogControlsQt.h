#pragma once
// The Qt widget of each kind of template control, made in template order as
// a dialog's window is built (CDialog::buildWindow), as the Win32 backend
// writes each kind into its dialog template (buildDialogTemplate).

#include <QFont>
#include <span>

#include "DialogTemplate.h"
#include "DialogUnitsQt.h"

class QButtonGroup;
class QDialog;
class QWidget;

// What the makers share while the controls of one window are made.
struct ControlBuild {
    QDialog* wnd;
    DialogUnits du;
    QFont textFont; // the fixed texts of labels and buttons (controlFont)
    std::span<const ControlTemplate> controls;
    // The radio group being filled, the named panel its buttons sit in (or
    // null), and whether the group has a tab stop.
    QButtonGroup* radioGroup = nullptr;
    QWidget* radioPanel = nullptr;
    bool radioTabStop = false;
};

struct MadeControl {
    QWidget* widget;
    bool tabStop; // takes its place in the window's tab chain
};

// Makes the control t, the next of build.controls: a child of the window
// (or of its radio group's panel), placed, named, shown as its style says.
MadeControl makeControl(ControlBuild& build, const ControlTemplate& t);
