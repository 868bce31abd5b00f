#include "TerminalApp.h"

#include "Globals.h"
#include "PortRecording.h"
#include "SerialPort.h"
#include "TerminalDlg.h"

BOOL CTerminalApp::InitInstance() {
    PortRecording recording(g_Recorder);
    if (m_bRecord) {
        g_Recorder.start();
        g_Port.SetObserver(&recording);
    }
    auto* dlg = new CTerminalDlg;
    m_pMainWnd = dlg;
    dlg->DoModal();
    delete dlg;
    m_pMainWnd = nullptr;
    // The record ends after the last thing that could cross the line.
    g_Port.Close();
    g_Port.SetObserver(nullptr);
    g_Recorder.stop();
    return FALSE;
}
