/*
 * Builds the About box from its template and, after the base class has initialised the dialog,
 * fills in the icon and the label whose template text is empty.
 */
#include "AboutDlg.h"

#include "CaptureLogFile.h"
#include "TerminalDlg.h"
#include "resource.h"

CAboutDlg::CAboutDlg() : CDialog(findDialogTemplate(IDD_ABOUTBOX)) {}

BOOL CAboutDlg::OnInitDialog() {
    CDialog::OnInitDialog();
    for (const Control& c : Controls()) {
        if (c.tmpl->kind == ControlKind::Icon) {
            SetControlIcon(c.wnd, AfxLoadIcon(kAppIconName));
        } else if (c.tmpl->kind == ControlKind::Label && !*c.tmpl->text) {
            // The second line: where this run's capture log is.
            SetControlPathText(c.wnd, captureLogPath().GetString());
        }
    }
    return TRUE;
}
