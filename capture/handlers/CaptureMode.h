#pragma once
// Capture mode's worker, owned by the main dialog.
//
// States: Off (g_bCapturing 0, timer 1 running, no worker), On (1, stopped,
// a worker running) and Stalled (1, stopped, no worker: the worker ended on
// a framing error or a failure, or could not start). The default command
// switches Off to On and the other two to Off.

#include <atomic>
#include <chrono>
#include <cstdint>
#include <span>
#include <thread>
#include <vector>

#include "afxtypes.h"

class CTerminalDlg;
class PacketFramer;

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
    // leaves the state Stalled. A log that cannot be opened: see SwitchOff.
    void SwitchOn();
    // Off to On, when the log opens again (appending); otherwise raises its
    // CFileException, before anything changes: capture stays Off, no worker
    // starts, the receive display goes on and the dialog's exception
    // boundary shows the system's text.
    // On or Stalled to Off: a worker between packets stops at once; one in
    // the middle of a packet lets it finish within the time its missing
    // bytes take at the line's rate (twice over, and twice the read
    // time-out besides), then logs and answers it, so that the rest of the
    // packet cannot come to a later period as a packet of its own. A packet
    // that does not finish within that bound is dropped. The worker is
    // waited for; then timer 1 starts and the log is closed.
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
    // The framer's read and its predicate (worker thread).
    std::size_t readPort(std::uint8_t* buffer, std::size_t count);
    bool keepGoing();
    void answerPacket(std::span<const std::uint8_t> packet);

    CTerminalDlg* m_pDlg;
    std::thread m_worker;
    // True from the worker's start until its function has nothing left to
    // do but return; the dialog thread waits on it while serving calls.
    std::atomic<bool> m_bWorkerRunning{false};
    bool m_bSwitching = false;         // a switch is running (dialog thread)
    std::vector<std::uint8_t> m_reply; // worker: the reply's second part

    // Worker: the packet attempt under way. Every read of a packet and its
    // reply belong to the port's opening in which the packet began, so a
    // Close (or a Setting) in between drops the packet instead of finishing
    // it with bytes of the next opening.
    PacketFramer* m_pFramer = nullptr;
    std::uint64_t m_generation = 0;
    // Worker: the switch to Off seen in the middle of a packet, and the time
    // by which the packet must be complete.
    bool m_bFinishing = false;
    std::chrono::steady_clock::time_point m_finishBy;
    std::size_t m_nMissingAtLastLook = 0;
};
