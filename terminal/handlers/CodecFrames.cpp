// The codec's frames on the send box: the box's text to g_SendBuf and back.

#include "Codec.h"
#include "Globals.h"
#include "TerminalDlg.h"
#include "resource.h"

static_assert(kSendBufSize == 1024, "the operator's message names the send buffer's size");
const char* const kSendTooLong = "Send data is longer than 1024 bytes!!";

bool CTerminalDlg::ParseSendText() {
    GetDlgItemText(IDC_SEND_TEXT, m_strSend);
    const std::string bytes = parseText(m_strSend.view(), static_cast<Notation>(m_nSendMode));
    return storeSendBytes(bytes);
}

void CTerminalDlg::RenderSendBuffer() {
    m_strSend = CString(renderBytes(
        std::string_view(reinterpret_cast<const char*>(g_SendBuf), static_cast<size_t>(g_nSendLen)),
        static_cast<Notation>(m_nSendMode)));
    UpdateData(FALSE);
}
