/*
 * Both bodies are empty, so calling them leaves dialog and buffer unchanged.
 */
#include "TerminalDlg.h"

void CTerminalDlg::ParseSendText() {}

void CTerminalDlg::RenderSendBuffer() {}
