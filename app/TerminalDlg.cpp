#include "TerminalDlg.h"

#include <cerrno>
#include <cstdlib>
#include <string>

#include "CaptureLogFile.h"
#include "Globals.h"
#include "PortRecording.h"
#include "resource.h"

CTerminalDlg* g_pMainDlg = nullptr;

CTerminalDlg::CTerminalDlg()
    : CDialog(findDialogTemplate(IDD_TERMINAL_DIALOG)), m_hIcon(AfxLoadIcon(kAppIconName)) {}

CTerminalDlg::~CTerminalDlg() {
    // Done here rather than left to the base destructor, so that handlers run by it still find
    // this class's overrides and members.
    DestroyWindow();
}

void CTerminalDlg::DoDataExchange(CDataExchange* pDX) {
    CDialog::DoDataExchange(pDX);
    DDX_Control(pDX, IDC_COMMAND_LIST, m_cmbScript);
    DDX_Text(pDX, IDC_RECEIVE, m_strReceive);
    DDX_Text(pDX, IDC_COMPORT, m_nComPort);
    // The field holds the button's zero-based place in its group: 1002 to 1004 give 0 to 2.
    DDX_Radio(pDX, IDC_RECV_ASCII, m_nRecvMode);
    DDX_Radio(pDX, IDC_SEND_ASCII, m_nSendMode);
    DDX_Text(pDX, IDC_SEND_TEXT, m_strSend);
    // Checks the text just exchanged, so it stays directly after that field's DDX call.
    DDV_MaxChars(pDX, m_strSend, 1000000);
    DDX_Text(pDX, IDC_PACKET_COUNT, m_nPacketCount);
    DDX_Text(pDX, IDC_TIMEOUT_SEC, m_nTimeoutSec);
    DDX_Text(pDX, IDC_TIMEOUT_MS, m_lTimeoutMs);
    DDX_Check(pDX, IDC_TRANSFORM, m_bTransform);
    DDX_Text(pDX, IDC_SCRIPT_PATH, m_strScriptPath);
    DDX_Text(pDX, IDC_SCRIPT_POS, m_strScriptPos);
    DDX_Text(pDX, IDC_BAUDRATE, m_dwBaudRate);
}

// clang-format off
BEGIN_MESSAGE_MAP(CTerminalDlg)
ON_WM_SYSCOMMAND()
ON_WM_PAINT()
ON_WM_QUERYDRAGICON()
ON_WM_TIMER()
ON_BN_CLICKED(IDC_CLEAR_RECEIVE, OnClearReceive)
ON_BN_CLICKED(IDC_OPEN, OnOpen)
ON_BN_CLICKED(IDC_CLOSE_PORT, OnClosePort)
ON_COMMAND_RANGE(IDC_RECV_ASCII, IDC_RECV_HEX, OnRecvNotation)
ON_COMMAND_RANGE(IDC_SEND_ASCII, IDC_SEND_HEX, OnSendNotation)
ON_BN_CLICKED(IDC_SEND, OnSend)
ON_BN_CLICKED(IDC_FILE, OnFile)
ON_BN_CLICKED(IDC_TRANSFORM, OnTransform)
ON_EN_CHANGE(IDC_TIMEOUT_SEC, OnChangeTimeoutSec)
ON_EN_CHANGE(IDC_TIMEOUT_MS, OnChangeTimeoutMs)
ON_BN_CLICKED(IDC_LOAD_SCRIPT, OnLoadScript)
ON_BN_CLICKED(IDC_SEND_LINE, OnSendLine)
ON_CBN_SELCHANGE(IDC_COMMAND_LIST, OnSelchangeCommandList)
ON_BN_CLICKED(IDC_CLEAR_LIST, OnClearList)
ON_BN_CLICKED(IDC_TOGGLE_DTR, OnToggleDTR)
ON_BN_CLICKED(IDC_TOGGLE_RTS, OnToggleRTS)
END_MESSAGE_MAP()
// clang-format on

void CTerminalDlg::ShowRecordNotices() {
    for (const RecordNotice& notice : g_Recorder.takeNotices())
        ShowNotice(recordNoticeText(notice).c_str());
}

BOOL CTerminalDlg::OnInitDialog() {
    CDialog::OnInitDialog();
    UpdateData(FALSE);
    g_pMainDlg = this;
    g_CaptureLog.OpenAtStartup();

    if (CMenu* pSysMenu = GetSystemMenu(FALSE)) {
        const CString strAboutMenu = loadResourceString(IDS_ABOUTBOX);
        if (!strAboutMenu.IsEmpty()) {
            pSysMenu->AppendMenu(MF_SEPARATOR);
            pSysMenu->AppendMenu(MF_STRING, IDM_ABOUTBOX, strAboutMenu);
        }
        pSysMenu->AppendMenu(MF_STRING, IDM_SENDBREAK, loadResourceString(IDS_SENDBREAK));
    }
    SetIcon(m_hIcon, TRUE);
    SetIcon(m_hIcon, FALSE);

    InitPortField();
    InitReceiveDisplay();
    SetTimer(1, 100);
    return TRUE;
}

void CTerminalDlg::OnCancel() {
    CDialog::OnCancel();
}

void CTerminalDlg::OnDestroy() {
    // Waits for the worker, which hands calls to this dialog while it runs.
    StopCapture();
}

void CTerminalDlg::OnFile() {}

void CTerminalDlg::OnChangeTimeoutSec() {
    // With no success flag asked for, an empty or non-numeric box stores 0; TRUE lets -5 through
    // as -5.
    m_nTimeoutSec = static_cast<int>(GetDlgItemInt(IDC_TIMEOUT_SEC, nullptr, TRUE));
}

void CTerminalDlg::OnChangeTimeoutMs() {
    m_lTimeoutMs = static_cast<LONG>(GetDlgItemInt(IDC_TIMEOUT_MS, nullptr, TRUE));
}
