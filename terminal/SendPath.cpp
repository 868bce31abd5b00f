/*
 * These three bodies are empty, so calling them sends and changes nothing.
 */
#include "TerminalDlg.h"

void CTerminalDlg::OnSend() {}

void CTerminalDlg::OnSendNotation(UINT) {}

void CTerminalDlg::OnTransform() {}
