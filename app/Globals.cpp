// The process-wide objects, constructed in this order before the program
// runs and destroyed in the reverse order at exit; the destructors close the
// port and any file still open.

#include "Globals.h"

#include <cstring>

#include "ScriptFile.h"
#include "SerialPort.h"
#include "TerminalApp.h"

CTerminalApp theApp;
CSerialPort g_Port;
CaptureLog g_CaptureLog;
CString g_strCaptureText;
CFile g_ProbeFile;
CScriptFile g_ScriptFile;

BYTE g_SendBuf[kSendBufSize];
int g_nSendLen = 0;
BYTE g_RecvBuf[kRecvBufSize];
int g_nRecvLen = 0;
bool g_bDTR = false;
bool g_bRTS = false;
std::atomic<BYTE> g_bCapturing{0};
int g_nPayloadLen = 0;
UINT g_nPacketBytes = 0;

bool storeSendBytes(std::string_view bytes) {
    g_nSendLen = 0;
    if (bytes.size() > static_cast<size_t>(kSendBufSize))
        return false;
    std::memcpy(g_SendBuf, bytes.data(), bytes.size());
    g_nSendLen = static_cast<int>(bytes.size());
    return true;
}
