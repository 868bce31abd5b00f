#pragma once
// The About box (template 100): no fields, no handlers of its own; OK and
// Escape end it through the base dialog.

#include "Dialog.h"

class CAboutDlg : public CDialog {
public:
    CAboutDlg();
    BOOL OnInitDialog() override;
};
