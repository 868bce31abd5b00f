/*
 * Gives the dialog's script handlers empty bodies; ParseCommandLine just returns 0.
 */
#include "TerminalDlg.h"

int CTerminalDlg::ParseCommandLine() { return 0; }

void CTerminalDlg::OnLoadScript() {}

void CTerminalDlg::OnSendLine() {}

void CTerminalDlg::OnSelchangeCommandList() {}

void CTerminalDlg::OnClearList() {}
