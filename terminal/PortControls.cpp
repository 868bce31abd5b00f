/*
 * All of these bodies are empty; calling them has no effect.
 */
#include "TerminalDlg.h"

void CTerminalDlg::OnOpen() {}

void CTerminalDlg::OnClosePort() {}

void CTerminalDlg::OnToggleDTR() {}

void CTerminalDlg::OnToggleRTS() {}

void CTerminalDlg::InitPortField() {}
