#pragma once
// CTerminalDlg: the main dialog (template 102). Its handlers live with the
// subsystem that owns them: the port controls, send path and receive display
// in terminal/handlers, script stepping in script/handlers, capture mode in
// capture/handlers, the window decorations in app/.
//
// Data paths and threads of the whole program
// -------------------------------------------
// Receive: serial line -> the port's reader thread -> the port's receive
//   queue -> timer 1's tick on the dialog thread, and the continuations of
//   a tick that left bytes waiting, which run only while timer 1 runs
//   (OnTimer: g_Port.Read into g_RecvBuf) -> codec (renderBytes) ->
//   m_strReceive -> receive box.
// Send: keyboard -> send box -> a handler on the dialog thread (OnSend,
//   OnSendLine) -> codec (parseText) or the command list's parse
//   (parseCommandLineText, script/) -> g_SendBuf
//   (storeSendBytes) -> g_Port.Write on the dialog thread.
// Capture: while capture mode is on, timer 1 is stopped and the capture
//   worker (CaptureWorker, capture/) reads the port's arrival batches
//   through its byte source (PortByteSource: g_Port.ReadBatch), frames them
//   by the line's pauses (LineFramer), appends each record to the log
//   (a PacketLog over g_CaptureLog) and writes each reply to g_Port right
//   after it. What it needs of the dialog it hands to the dialog thread
//   through ThreadCalls() (DialogCaptureHost, capture/handlers): the send
//   box's bytes before the record and the counter before the reply, and a
//   change of capture's phase in the caption, waited for; the caption's
//   losses, the notices ("error", the reply cut to 1,024 bytes), a failure's
//   box and a device gone, not. The dialog thread serves those calls in its
//   loop, and also while it waits for the worker to end
//   (DialogThreadCalls::WaitServing).
//
// Threads: the dialog thread (everything not named below); the port's
// reader thread, one per open port on Linux and on Windows alike, started by
// Open and joined by Close;
// the capture worker, started by a switch to On and joined by the next
// switch to On once it has ended, or by the dialog's end (CaptureSession).
// A switch to Off does not wait for it: it may still finish the packet
// under way, and a switch to On meanwhile leaves the new period to it.
// The session record's writer thread (SessionRecorder, record/), owned by
// the application object: started by InitInstance before the dialog runs
// and joined by it after the dialog has ended and the port is closed
// (PortRecording.h); not started under --no-record.
//
// Shared objects, each with one owner or one lock:
// - g_Port: the dialog thread makes every call; the capture worker only
//   ReadBatch, Write, IsOpen and TakeInputLoss (through its byte source),
//   at the same time as the dialog thread's transfers. Which of
//   its calls run together and which wait, and the locks that keep them
//   apart (its receive queue, its device turn shared with the reader
//   thread), are the port's (SerialPort.h, Threads).
// - g_RecvBuf: timer 1's ticks'; a tick does nothing while a capture
//   worker runs (IsCaptureRunning, an atomic it clears last), also after a
//   switch to Off. The worker reads into a buffer of its own.
// - the capture worker and what it is handed (its source, log and host):
//   made by a switch to On on the dialog thread, then the worker thread's
//   until it ends; the dialog thread reads only its atomics (its step, its
//   stall).
// - g_CaptureLog: opened at start-up and held (locked) to the end; written
//   by the capture worker while it runs, opened again by a switch to On on
//   the dialog thread only when start-up could not take it; its own lock
//   makes each call whole (CaptureLogFile.h).
// - g_SendBuf, g_nSendLen, m_strSend, m_nPacketCount and every control: the
//   dialog thread's alone; the worker reaches them only through calls that
//   the dialog thread runs.
// - g_bCapturing: atomic; set on the dialog thread, read by the worker as its
//   stop flag. The worker's decision to end and a switch to On are ordered
//   by the session's own lock (CaptureSession::m_lifeLock).
// - the queue of calls to the dialog thread: DialogThreadCalls' lock.
// - g_Recorder: started and stopped by the application object; the port's
//   threads, the dialog thread and the capture worker append to it, its own
//   lock making each append whole (SessionRecorder.h).

#include <cstdint>
#include <memory>
#include <string>

#include "CString.h"
#include "Dialog.h"
#include "afxtypes.h"

class CaptureSession;

class CTerminalDlg : public CDialog {
public:
    CTerminalDlg();
    ~CTerminalDlg() override;

    // Fields bound to controls, in declaration order.
    CComboBox m_cmbScript;       // 1017
    CString m_strReceive;        // 1000
    BYTE m_nComPort = 1;         // 1009
    int m_nRecvMode = 0;         // 1002-1004, a Notation
    int m_nSendMode = 0;         // 1014-1016, a Notation
    CString m_strSend;           // 1011
    UINT m_nPacketCount = 0;     // 1020
    int m_nTimeoutSec = 10;      // 1021
    LONG m_lTimeoutMs = 500;     // 1022
    BOOL m_bTransform = 0;       // 1023
    CString m_strScriptPath;     // 1027
    CString m_strScriptPos;      // 1028
    DWORD m_dwBaudRate = 115200; // 1010
    HICON m_hIcon = nullptr;

    void DoDataExchange(CDataExchange* pDX) override;
    BOOL OnInitDialog() override;
    void OnOK() override; // capture mode on and off (capture/)
    void OnCancel() override;
    void OnDestroy() override;

    // Byte-text codec frames (terminal/). ParseSendText reads the send box
    // into g_SendBuf and g_nSendLen under m_nSendMode, on the dialog thread
    // (the capture worker has it run there). A text that yields more than
    // the buffer holds leaves g_nSendLen at 0 and returns false.
    bool ParseSendText();
    void RenderSendBuffer();
    // Script stepping (script/). A CommandLineKind as an int.
    int ParseCommandLine();

    // Window decorations (app/).
    void OnSysCommand(UINT nID, std::intptr_t lParam);
    void OnPaint();
    HICON OnQueryDragIcon();
    // Receive display (terminal/).
    void OnTimer(UINT nIDEvent);
    void OnClearReceive();
    void OnRecvNotation(UINT nID);
    // Sets the receive box's bound; OnInitDialog calls it.
    void InitReceiveDisplay();
    // Port controls (terminal/).
    void OnOpen();
    void OnClosePort();
    void OnToggleDTR();
    void OnToggleRTS();
    // The window menu's "Send BREAK": a break on the open line
    // (CSerialPort::SendBreak); a closed port is told as Close tells it.
    void OnSendBreak();
    // Shows each notice of the session record (g_Recorder) not yet shown,
    // each in a notice of its own. Dialog thread (timer 1's ticks).
    void ShowRecordNotices();
    // Sets the DTR line and the texts that show it, as the toggle does; a
    // script's DTR command takes the same steps.
    void SetDTRLevel(bool bLevel);
    // Shows, as the port field's tool tip, which device its number selects.
    void InitPortField();
    // Send path (terminal/).
    void OnSend();
    void OnSendNotation(UINT nID);
    void OnTransform();
    // This dialog (app/).
    void OnFile();
    void OnChangeTimeoutSec();
    void OnChangeTimeoutMs();
    // Script stepping (script/).
    void OnLoadScript();
    void OnSendLine();
    void OnSelchangeCommandList();
    void OnClearList();

    // Capture mode (capture/): stops a running worker and waits for it.
    void StopCapture();
    // Switches capture mode Off when it is On or Stalled.
    void EndCapture();
    // Whether a capture worker is running: the state On, or Off while the
    // worker finishes the packet that the switch found under way.
    bool IsCaptureRunning() const;
    // Whether the capture worker would take the next byte to arrive for
    // the start of a packet.
    bool IsCaptureInStep() const;
    // Whether capture is Stalled: on, capturing nothing until switched off.
    bool IsCaptureStalled() const;
    // Port controls (terminal/): the device behind the open port has gone
    // (IsDeviceGoneError): the port is closed as Close closes it, and
    // CSerialException with dwError is raised for its box. Capture mode
    // stays as it is.
    void OnDeviceGone(DWORD dwError);

    DECLARE_MESSAGE_MAP()

private:
    // capture/ defines the session and its deleter, so that app/ needs
    // none of its declaration.
    struct CaptureSessionDeleter {
        void operator()(CaptureSession* session) const;
    };
    std::unique_ptr<CaptureSession, CaptureSessionDeleter> m_pCapture;
    // Receive display (terminal/): the text of a step, kept from tick to tick
    // so that its pages are not new each time.
    std::string m_tickBuffer;
    // Capture mode (capture/): what the status line last told of capture's
    // state and losses, so that only a change is announced.
    // Dialog thread only.
    std::string m_strCaptureState;
    friend class CaptureSession;
    friend class DialogCaptureHost;
};

// The operator's message for a send text that yields more than g_SendBuf holds.
extern const char* const kSendTooLong;
// The answer of Close, Send and the command list's Send while the port is closed.
inline constexpr const char* kPortNotOpen = "Serial ComPort is not opening!!";

// The running main dialog; set by OnInitDialog and never cleared. Kept
// because the program's documented start-up sets it; nothing reads it, as
// the capture worker and the script reader are handed the dialog itself.
extern CTerminalDlg* g_pMainDlg;
