#pragma once
// Capture mode on the main dialog: the default command's switch, the
// worker thread that runs CaptureWorker (capture/), and the dialog's side
// of the worker's host (CaptureHost).
//
// States: Off (g_bCapturing 0, timer 1 running, no worker, or a worker
// finishing the packet that the switch found under way), On (1, stopped, a
// worker capturing) and Stalled (1, stopped, a worker that captures nothing
// after a framing error or a failure, still reading the line so that its
// losses are counted and a device gone is seen; or no worker when none could
// start). The default command switches Off to On and the other two to Off.
//
// The log stays open and locked from start-up to the end of the program, so
// that every period of capture mode appends to it and no other opener can
// empty it in between.

#include <atomic>
#include <cstdint>
#include <memory>
#include <mutex>
#include <thread>

#include "PacketLog.h"
#include "afxtypes.h"

class CTerminalDlg;
class CaptureWorker;
class DialogCaptureHost;
class PortByteSource;

// The worker thread's function: runs the session's worker while capture is
// on; returns 0. pParam is the CaptureSession that started it.
UINT CaptureThreadProc(void* pParam);

// The one capture worker of a dialog. It is started by a switch to On,
// told to stop through g_bCapturing, and joined by the next switch to On
// once it has ended, or by the dialog's end. Every member function runs on
// the dialog thread except run (the worker thread).
class CaptureSession {
public:
    explicit CaptureSession(CTerminalDlg* dlg);
    CaptureSession(const CaptureSession&) = delete;
    CaptureSession& operator=(const CaptureSession&) = delete;
    // The dialog stops the worker first (Stop); this only joins a worker
    // that has already ended.
    ~CaptureSession();

    // Off or Stalled to On. The log must be open (it is, from start-up,
    // unless another copy of the program held it then): when it is not and
    // cannot be opened now (appending), its CFileException is raised before
    // anything changes. A worker still finishing a packet of the last
    // period goes on as this period's worker. A worker that cannot start
    // leaves the state Stalled. The caption becomes capture's status line,
    // and the switch is announced to screen readers.
    void SwitchOn();
    // On or Stalled to Off, at once: timer 1 starts and the caption is the
    // dialog's own again. A worker between packets stops at its next look;
    // one in the middle of a packet goes on with it while its bytes keep
    // coming (FinishDeadline, with the line's gap), then logs and answers
    // it. Nothing waits for the worker.
    void SwitchOff();
    // The dialog's end: the worker drops what it has, the port is closed
    // if a worker runs, and the worker is waited for, its calls to the
    // dialog thread served meanwhile.
    void Stop();
    bool IsWorkerRunning() const { return m_bWorkerRunning.load(); }
    // Whether the worker would take the next byte to arrive on the port's
    // current generation for the start of a packet; false without a worker.
    bool IsInStep() const;
    // Whether the worker runs but captures nothing (Stalled).
    bool IsStalled() const;

private:
    friend UINT CaptureThreadProc(void* pParam);
    void waitForWorker();
    void run(); // worker thread

    CTerminalDlg* m_pDlg;
    std::thread m_worker;
    // Orders the worker's decision to end against a switch to On: the
    // worker ends and clears m_bWorkerRunning with it held, and a switch to
    // On that finds the worker still running under it leaves the period to
    // that worker (which then calls newPeriod itself).
    std::mutex m_lifeLock;
    // True from the worker's start until its function has nothing left to
    // do but return; the dialog thread waits on it while serving calls.
    std::atomic<bool> m_bWorkerRunning{false};
    // Set by Stop (dialog thread), read by the worker.
    std::atomic<bool> m_bAbandon{false};
    bool m_bSwitching = false; // a switch is running (dialog thread)
    // The worker and what it is handed: made by a switch to On that starts
    // a thread, then the worker thread's until it ends; IsInStep and
    // IsStalled read only its atomics.
    std::unique_ptr<PortByteSource> m_pSource;
    std::unique_ptr<DialogCaptureHost> m_pHost;
    std::unique_ptr<CaptureWorker> m_pWorker;
    std::atomic<CaptureWorker*> m_pRunning{nullptr};
};
