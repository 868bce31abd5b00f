#pragma once
// Capture mode's worker, owned by the main dialog.
//
// States: Off (g_bCapturing 0, timer 1 running, no worker), On (1, stopped,
// a worker running) and Stalled (1, stopped, no worker: the worker ended on
// a framing error or a failure, or could not start). The default command
// switches Off to On and the other two to Off.

#include <atomic>
#include <cstdint>
#include <span>
#include <thread>
#include <vector>

#include "afxtypes.h"

class CTerminalDlg;

// The worker's function: reads packets from g_Port while g_bCapturing is 1,
// logs, counts and answers each; returns 0. pParam is the CaptureSession
// that started it.
UINT CaptureThreadProc(void* pParam);

// The one capture worker of a dialog. It is started by a switch to On,
// told to stop through g_bCapturing and joined by a switch to Off or by the
// dialog's end, always. Every member function runs on the dialog thread
// except those the worker runs (run and what it calls).
class CaptureSession {
public:
    explicit CaptureSession(CTerminalDlg* dlg) : m_pDlg(dlg) {}
    CaptureSession(const CaptureSession&) = delete;
    CaptureSession& operator=(const CaptureSession&) = delete;
    // The dialog stops the worker first (StopCapture); this only joins a
    // worker that has already ended.
    ~CaptureSession();

    // Off to On: resets the packet state, opens the log for appending,
    // stops timer 1 and starts the worker. A worker that cannot start
    // leaves the state Stalled.
    void SwitchOn();
    // On or Stalled to Off: the worker stops at its next read, dropping a
    // packet that is not complete, and is waited for; then timer 1 starts
    // and the log is closed.
    void SwitchOff();
    // Stops a running worker and waits for it, serving its calls to the
    // dialog thread meanwhile. For the dialog's end.
    void Stop();
    bool IsWorkerRunning() const { return m_bWorkerRunning.load(); }

private:
    friend UINT CaptureThreadProc(void* pParam);
    void waitForWorker();
    // Worker thread.
    void run();
    void answerPacket(std::span<const std::uint8_t> packet);

    CTerminalDlg* m_pDlg;
    std::thread m_worker;
    // True from the worker's start until its function has nothing left to
    // do but return; the dialog thread waits on it while serving calls.
    std::atomic<bool> m_bWorkerRunning{false};
    bool m_bSwitching = false;         // a switch is running (dialog thread)
    std::vector<std::uint8_t> m_reply; // worker: the reply's second part
};
