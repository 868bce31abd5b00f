// The send path: Send writes the send box's bytes to the port in one write;
// the send radios choose the notation and, with Transform ticked, rewrite the
// box in the new one.

#include "Globals.h"
#include "SerialPort.h"
#include "TerminalDlg.h"
#include "resource.h"

// A text that does not fit g_SendBuf is refused before the purge, so a
// refused Send leaves the line and its unread input as they were.
void CTerminalDlg::OnSend() {
    if (!g_Port.IsOpen()) {
        MessageBox(kPortNotOpen, nullptr, MB_OK);
        return;
    }
    UpdateData(TRUE);
    if (!ParseSendText()) {
        MessageBox(kSendTooLong, nullptr, MB_OK);
        return;
    }
    g_Port.PurgeReceive();
    g_Port.Write(g_SendBuf, static_cast<DWORD>(g_nSendLen));
}

// The box is read under the old notation before the new one is stored. A
// text too long to convert keeps its text in the box (the new notation is
// still stored), so nothing the operator typed is lost.
void CTerminalDlg::OnSendNotation(UINT nID) {
    const int nNotation = static_cast<int>(nID) - IDC_SEND_ASCII;
    bool bParsed = true;
    if (m_bTransform == 1)
        bParsed = ParseSendText();
    m_nSendMode = nNotation;
    if (m_bTransform != 1)
        return;
    if (!bParsed) {
        MessageBox(kSendTooLong, nullptr, MB_OK);
        return;
    }
    RenderSendBuffer();
}

void CTerminalDlg::OnTransform() {
    UpdateData(TRUE);
}
