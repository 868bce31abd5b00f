// The port controls: Open/Setting, Close, and the DTR and RTS toggles with
// the remembered line levels that their texts show.

#include <string>

#include "Globals.h"
#include "PortFinder.h"
#include "SerialPort.h"
#include "TerminalDlg.h"
#include "resource.h"

namespace {

// The controls of a closed port.
void showClosed(CTerminalDlg& dlg) {
    dlg.SetDlgItemText(IDC_OPEN, "Open");
    dlg.SetDlgItemText(IDC_TOGGLE_DTR, "");
    dlg.SetDlgItemText(IDC_TOGGLE_RTS, "");
    dlg.SetDlgItemText(IDC_DTR_LABEL, "DTR:");
    dlg.SetDlgItemText(IDC_RTS_LABEL, "RTS:");
}

// One modem line: its remembered level, the port's calls that raise and
// lower it, and its toggle and label.
struct ModemLine {
    bool& bLevel;
    void (CSerialPort::*raise)();
    void (CSerialPort::*lower)();
    int nToggle;
    int nLabel;
    const char* pszLine;
};

ModemLine dtrLine() {
    return {g_bDTR, &CSerialPort::SetDTR, &CSerialPort::ClearDTR, IDC_TOGGLE_DTR, IDC_DTR_LABEL, "DTR"};
}

ModemLine rtsLine() {
    return {g_bRTS, &CSerialPort::SetRTS, &CSerialPort::ClearRTS, IDC_TOGGLE_RTS, IDC_RTS_LABEL, "RTS"};
}

// The texts of a line's toggle and label for a known level.
void showLevel(CTerminalDlg& dlg, const ModemLine& line, bool bLevel) {
    CString label;
    label.Format("%s: %d", line.pszLine, bLevel ? 1 : 0);
    dlg.SetDlgItemText(line.nToggle, bLevel ? "Clear" : "Set");
    dlg.SetDlgItemText(line.nLabel, label);
}

// The remembered level changes before the line call and the texts after it,
// so a failed call leaves the texts showing the old level.
void setLevel(CTerminalDlg& dlg, const ModemLine& line, bool bLevel) {
    line.bLevel = bLevel;
    (g_Port.*(bLevel ? line.raise : line.lower))();
    showLevel(dlg, line, bLevel);
}

// A toggle does nothing while the port is closed.
void toggle(CTerminalDlg& dlg, const ModemLine& line) {
    if (!g_Port.IsOpen())
        return;
    setLevel(dlg, line, !line.bLevel);
}

} // namespace

void CTerminalDlg::OnOpen() {
    if (g_Port.IsOpen())
        g_Port.Close();
    UpdateData(TRUE);
    g_Port.Open(m_nComPort, m_dwBaudRate, Parity::None, 8, StopBits::One, FlowControl::None, FALSE);
    g_bDTR = true;
    g_bRTS = false;
    showLevel(*this, dtrLine(), true);
    showLevel(*this, rtsLine(), false);
    SetDlgItemText(IDC_OPEN, "Setting");
}

void CTerminalDlg::OnSendBreak() {
    if (!g_Port.IsOpen()) {
        MessageBox(kPortNotOpen, nullptr, MB_OK);
        return;
    }
    // A line that cannot break raises with the system's text, shown by the
    // message map's boundary.
    g_Port.SendBreak();
}

void CTerminalDlg::OnClosePort() {
    if (!g_Port.IsOpen()) {
        MessageBox(kPortNotOpen, nullptr, MB_OK);
        return;
    }
    g_Port.Close();
    showClosed(*this);
}

// Nothing more comes through an opening whose device has gone; left open,
// every tick would raise the same error again. The box comes once: the
// port is closed before it is shown. Capture mode stays on, reading nothing
// until the port is open again.
void CTerminalDlg::OnDeviceGone(DWORD dwError) {
    if (g_Port.IsOpen()) {
        g_Port.Close();
        showClosed(*this);
    }
    ThrowSerialException(dwError);
}

void CTerminalDlg::SetDTRLevel(bool bLevel) {
    setLevel(*this, dtrLine(), bLevel);
}

void CTerminalDlg::OnToggleDTR() {
    toggle(*this, dtrLine());
}

void CTerminalDlg::OnToggleRTS() {
    toggle(*this, rtsLine());
}

// Port numbers are Windows' COM numbers; the tool tip tells the operator
// which device a number opens here and which serial devices are present.
// The number is read as data exchange reads it into m_nComPort (a BYTE), so
// the tip names the device that Open would open, and none where Open would
// refuse the field.
void CTerminalDlg::InitPortField() {
    WatchDlgItemText(IDC_COMPORT, [this](const CString& text) {
        long long port = 0;
        if (!parseExchangeNumber(text, false, port) || port > 255) {
            SetDlgItemToolTip(IDC_COMPORT, "");
            return;
        }
        SetDlgItemToolTip(IDC_COMPORT, portFieldTip(static_cast<int>(port)).c_str());
    });
}
