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
    // The purge drops what nobody has read. While a capture worker reads
    // the line, what is waiting is the worker's: the packet under way and
    // the ones after it stay whole.
    if (!IsCaptureRunning())
        g_Port.PurgeReceive();
    g_Port.Write(g_SendBuf, static_cast<DWORD>(g_nSendLen));
}

// The box is read under the old notation before the new one is stored. A
// text too long to convert is refused: the notation stays the old one, in
// m_nSendMode and on the radio buttons, and the box keeps its text, so the
// next Send reads the text in the notation it was typed in.
void CTerminalDlg::OnSendNotation(UINT nID) {
    const int nNotation = static_cast<int>(nID) - IDC_SEND_ASCII;
    if (m_bTransform == 1 && !ParseSendText()) {
        CheckRadioButton(IDC_SEND_ASCII, IDC_SEND_HEX, IDC_SEND_ASCII + m_nSendMode);
        MessageBox(kSendTooLong, nullptr, MB_OK);
        return;
    }
    m_nSendMode = nNotation;
    if (m_bTransform == 1)
        RenderSendBuffer();
}

void CTerminalDlg::OnTransform() {
    UpdateData(TRUE);
}
