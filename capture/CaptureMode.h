#pragma once
// Capture mode's worker, owned by the main dialog.

class CTerminalDlg;

class CaptureSession {
public:
    explicit CaptureSession(CTerminalDlg* dlg) : m_pDlg(dlg) {}

private:
    CTerminalDlg* m_pDlg;
};
