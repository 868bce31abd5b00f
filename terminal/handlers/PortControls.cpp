// The port controls: Open/Setting, Close, and the DTR and RTS toggles with
// the remembered line levels that their texts show.

#include <cctype>
#include <cerrno>
#include <cstdlib>
#include <filesystem>
#include <string>

#include "Globals.h"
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

// The port number a field's text names: a decimal number with an optional
// sign, blanks around it allowed; false for anything else.
bool portNumber(const std::string& text, long& port) {
    size_t begin = 0, end = text.size();
    while (begin < end && std::isspace(static_cast<unsigned char>(text[begin])))
        ++begin;
    while (end > begin && std::isspace(static_cast<unsigned char>(text[end - 1])))
        --end;
    const std::string number = text.substr(begin, end - begin);
    size_t digits = number.empty() || (number[0] != '+' && number[0] != '-') ? 0 : 1;
    if (digits == number.size())
        return false;
    for (size_t i = digits; i < number.size(); ++i)
        if (!std::isdigit(static_cast<unsigned char>(number[i])))
            return false;
    errno = 0;
    port = std::strtol(number.c_str(), nullptr, 10);
    return errno == 0;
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
// which device a number opens here.
void CTerminalDlg::InitPortField() {
    WatchDlgItemText(IDC_COMPORT, [this](const CString& text) {
        long port = 0;
        if (!portNumber(text.str(), port) || port < 0 || port > 255) {
            SetDlgItemToolTip(IDC_COMPORT, "");
            return;
        }
        const std::string device = serialDevicePath(static_cast<int>(port));
        std::string tip = "COM" + std::to_string(port) + ": " + (device.empty() ? "no device" : device);
        std::error_code ec;
        if (!device.empty() && std::filesystem::is_symlink(device, ec)) {
            const auto target = std::filesystem::read_symlink(device, ec);
            if (!ec)
                tip += " -> " + target.string();
        }
        SetDlgItemToolTip(IDC_COMPORT, tip.c_str());
    });
}
