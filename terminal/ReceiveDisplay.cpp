/*
 * OnTimer only hands its message to Default; the others do nothing.
 */
#include "TerminalDlg.h"

void CTerminalDlg::OnTimer(UINT) { Default(); }

void CTerminalDlg::OnClearReceive() {}

void CTerminalDlg::OnRecvNotation(UINT) {}
