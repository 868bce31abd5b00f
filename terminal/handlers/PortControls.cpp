// The port controls: Open/Setting, Close, and the DTR and RTS toggles with
// the remembered line levels that their texts show.

#include <QLineEdit>
#include <filesystem>

#include "Globals.h"
#include "SerialPort.h"
#include "TerminalDlg.h"
#include "resource.h"

namespace {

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
// which device a number opens here.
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
        const std::string device = serialDevicePath(port);
        QString tip = device.empty() ? QString("COM%1: no device").arg(port)
                                     : QString("COM%1: %2").arg(port).arg(QString::fromStdString(device));
        std::error_code ec;
        if (!device.empty() && std::filesystem::is_symlink(device, ec)) {
            const auto target = std::filesystem::read_symlink(device, ec);
            if (!ec)
                tip += QString(" -> %1").arg(QString::fromStdString(target.string()));
        }
        field->setToolTip(tip);
    };
    QObject::connect(field, &QLineEdit::textChanged, field, update);
    update();
}
