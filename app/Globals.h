#pragma once
// The process-wide objects and buffers. Each names its owner and the
// threads that may touch it.

#include <atomic>
#include <string_view>

#include "CFile.h"
#include "CString.h"
#include "CaptureLogFile.h"
#include "afxtypes.h"

class CSerialPort;
class CScriptFile;

// The one serial port. Opened and closed on the dialog thread only; the
// capture worker reads and writes it (the port's own lock keeps them apart).
extern CSerialPort g_Port;

// Capture log: opened (emptied) at start-up and held to the end of the
// program; the switch to On opens it when start-up could not
// (EnsureOpenForAppend), the capture worker appends records (appendRecord).
// Its own lock serves every thread.
extern CaptureLog g_CaptureLog;
// The text of the packet being read (capture worker; the dialog thread only
// while no worker runs).
extern CString g_strCaptureText;
// The test open of script loading (dialog thread).
extern CFile g_ProbeFile;
// The script reader (dialog thread).
extern CScriptFile g_ScriptFile;

// Bytes to send: the first g_nSendLen of g_SendBuf are valid. Dialog thread
// only; the capture worker gets a copy made on the dialog thread.
inline constexpr int kSendBufSize = 1024;
extern BYTE g_SendBuf[kSendBufSize];
extern int g_nSendLen;
// Stores parsed bytes as the bytes to send. Nothing partial: bytes that do
// not fit leave g_nSendLen at 0 and give false.
bool storeSendBytes(std::string_view bytes);

// Receive buffer: the receive display's ticks read into it, and the capture
// worker while the timer is stopped and no tick can run.
inline constexpr int kRecvBufSize = 4112;
extern BYTE g_RecvBuf[kRecvBufSize];
extern int g_nRecvLen;

// Remembered line levels (dialog thread).
extern bool g_bDTR;
extern bool g_bRTS;

// Capture mode (capture/): written on the dialog thread, read by the worker.
extern std::atomic<BYTE> g_bCapturing;
extern int g_nPayloadLen;
extern UINT g_nPacketBytes;
