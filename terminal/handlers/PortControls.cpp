// The port controls: Open/Setting, Close, and the DTR and RTS toggles with
// the remembered line levels that their texts show.

#include <QLineEdit>

#include "Globals.h"
#include "PortFinder.h"
#include "SerialPort.h"
#include "TerminalDlg.h"
#include "resource.h"

namespace {

// The texts of one line's toggle and label for a known level.
void showLevel(CTerminalDlg& dlg, int nToggle, int nLabel, const char* pszLine, bool bLevel) {
    CString label;
    label.Format("%s: %d", pszLine, bLevel ? 1 : 0);
    dlg.SetDlgItemText(nToggle, bLevel ? "Clear" : "Set");
    dlg.SetDlgItemText(nLabel, label);
}

} // namespace

void CTerminalDlg::OnOpen() {
    if (g_Port.IsOpen())
        g_Port.Close();
    UpdateData(TRUE);
    g_Port.Open(m_nComPort, m_dwBaudRate, Parity::None, 8, StopBits::One, FlowControl::None, FALSE);
    g_bDTR = true;
    g_bRTS = false;
    showLevel(*this, IDC_TOGGLE_DTR, IDC_DTR_LABEL, "DTR", true);
    showLevel(*this, IDC_TOGGLE_RTS, IDC_RTS_LABEL, "RTS", false);
    SetDlgItemText(IDC_OPEN, "Setting");
}

void CTerminalDlg::OnClosePort() {
    if (!g_Port.IsOpen()) {
        MessageBox(kPortNotOpen, nullptr, MB_OK);
        return;
    }
    g_Port.Close();
    SetDlgItemText(IDC_OPEN, "Open");
    SetDlgItemText(IDC_TOGGLE_DTR, "");
    SetDlgItemText(IDC_TOGGLE_RTS, "");
    SetDlgItemText(IDC_DTR_LABEL, "DTR:");
    SetDlgItemText(IDC_RTS_LABEL, "RTS:");
}

// The remembered level changes before the line call and the texts after it,
// so a failed call leaves the texts showing the old level.
void CTerminalDlg::SetDTRLevel(bool bLevel) {
    g_bDTR = bLevel;
    if (bLevel)
        g_Port.SetDTR();
    else
        g_Port.ClearDTR();
    showLevel(*this, IDC_TOGGLE_DTR, IDC_DTR_LABEL, "DTR", bLevel);
}

void CTerminalDlg::OnToggleDTR() {
    if (!g_Port.IsOpen())
        return;
    SetDTRLevel(!g_bDTR);
}

// In the same steps as the DTR toggle.
void CTerminalDlg::OnToggleRTS() {
    if (!g_Port.IsOpen())
        return;
    g_bRTS = !g_bRTS;
    if (g_bRTS)
        g_Port.SetRTS();
    else
        g_Port.ClearRTS();
    showLevel(*this, IDC_TOGGLE_RTS, IDC_RTS_LABEL, "RTS", g_bRTS);
}

// Port numbers are Windows' COM numbers; the tool tip tells the operator
// which device a number opens here and which serial devices are present.
void CTerminalDlg::InitPortField() {
    auto* field = qobject_cast<QLineEdit*>(GetDlgItem(IDC_COMPORT));
    if (!field)
        return;
    auto update = [field] {
        bool ok = false;
        const int port = field->text().trimmed().toInt(&ok);
        if (!ok || port < 0 || port > 255) {
            field->setToolTip(QString());
            return;
        }
        field->setToolTip(QString::fromStdString(portFieldTip(port)));
    };
    QObject::connect(field, &QLineEdit::textChanged, field, update);
    update();
}
