#pragma once
// CTerminalDlg: the main dialog (template 102). Its handlers live with the
// subsystem that owns them: the port controls, send path and receive display
// in terminal/, script stepping in script/, capture mode in capture/, the
// window decorations in app/.

#include <QIcon>
#include <memory>

#include "CFile.h"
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
    DWORD m_dwBaudRate = 115200;  // 1010
    QIcon m_hIcon;

    void DoDataExchange(CDataExchange* pDX) override;
    BOOL OnInitDialog() override;
    void OnOK() override;      // capture mode on and off (capture/)
    void OnCancel() override;
    void OnDestroy() override;

    // Byte-text codec frames (terminal/). ParseSendText reads the send box
    // (from any thread; the box is read on the dialog thread) into g_SendBuf
    // and g_nSendLen under m_nSendMode. A text that yields more than the
    // buffer holds leaves g_nSendLen at 0 and returns false.
    bool ParseSendText();
    void RenderSendBuffer();
    // Script stepping (script/).
    int ParseCommandLine();

    // Window decorations (app/).
    void OnSysCommand(UINT nID, std::intptr_t lParam);
    void OnPaint();
    QIcon OnQueryDragIcon();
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
    // Whether a capture worker is running (the state On).
    bool IsCaptureRunning() const;

    DECLARE_MESSAGE_MAP()

private:
    // capture/ defines the session and its deleter, so that app/ needs
    // none of its declaration.
    struct CaptureSessionDeleter {
        void operator()(CaptureSession* session) const;
    };
    std::unique_ptr<CaptureSession, CaptureSessionDeleter> m_pCapture;
    friend class CaptureSession;
};

// The operator's message for a send text that yields more than g_SendBuf holds.
extern const char* const kSendTooLong;
// The answer of Close, Send and the command list's Send while the port is closed.
inline constexpr const char* kPortNotOpen = "Serial ComPort is not opening!!";

// The running main dialog; set by OnInitDialog and never cleared.
extern CTerminalDlg* g_pMainDlg;

// The capture log's path: ${XDG_STATE_HOME:-~/.local/state}/varnolink/save.txt
// (see XdgBaseDir).
CString CaptureLogPath();
// Opens the capture log as at start-up: created, or emptied, for writing
// only; its folder is created when missing. The result is not reported.
BOOL OpenCaptureLog(CFile& file);
