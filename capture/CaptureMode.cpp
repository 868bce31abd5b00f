/*
 * Empty bodies for two dialog methods: calling either changes nothing.
 */
#include "CaptureMode.h"

#include "TerminalDlg.h"

void CTerminalDlg::OnOK() {}

void CTerminalDlg::StopCapture() {}
