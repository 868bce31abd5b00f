// The codec's frames on the send box: the box's text to g_SendBuf and back.

#include <cstring>

#include "Codec.h"
#include "Globals.h"
#include "TerminalDlg.h"
#include "resource.h"

const char* const kSendTooLong = "Send data is longer than 1024 bytes!!";

bool CTerminalDlg::ParseSendText() {
    GetDlgItemText(IDC_SEND_TEXT, m_strSend);
    const std::string bytes = ParseText(m_strSend.view(), static_cast<Notation>(m_nSendMode));
    g_nSendLen = 0;
    // Nothing partial: a text that does not fit leaves no bytes to send.
    if (bytes.size() > static_cast<size_t>(kSendBufSize))
        return false;
    std::memcpy(g_SendBuf, bytes.data(), bytes.size());
    g_nSendLen = static_cast<int>(bytes.size());
    return true;
}

void CTerminalDlg::RenderSendBuffer() {
    m_strSend = CString(RenderBytes(
        std::string_view(reinterpret_cast<const char*>(g_SendBuf), static_cast<size_t>(g_nSendLen)),
        static_cast<Notation>(m_nSendMode)));
    UpdateData(FALSE);
}
