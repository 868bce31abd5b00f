#pragma once
// Capture mode's worker, owned by the main dialog.
//
// States: Off (g_bCapturing 0, timer 1 running, no worker, or a worker
// finishing the packet that the switch found under way), On (1, stopped, a
// worker running) and Stalled (1, stopped, no worker: the worker ended on a
// framing error or a failure, or could not start). The default command
// switches Off to On and the other two to Off.
//
// The worker only reads, calls the capture rules (PacketFramer,
// CaptureText, FinishDeadline) and writes: the log record, the reply and
// the counter. The log stays open and locked from start-up to the end of
// the program, so that every period of capture mode appends to it and no
// other opener can empty it in between.

#include <atomic>
#include <cstdint>
#include <mutex>
#include <optional>
#include <span>
#include <thread>
#include <vector>

#include "FinishDeadline.h"
#include "afxtypes.h"

class CTerminalDlg;
class PacketFramer;

// The worker's function: reads packets from g_Port while g_bCapturing is 1,
// logs, counts and answers each; returns 0. pParam is the CaptureSession
// that started it.
UINT CaptureThreadProc(void* pParam);

// The one capture worker of a dialog. It is started by a switch to On,
// told to stop through g_bCapturing, and joined by the next switch to On
// once it has ended, or by the dialog's end. Every member function runs on
// the dialog thread except those the worker runs (run and what it calls).
class CaptureSession {
public:
    explicit CaptureSession(CTerminalDlg* dlg) : m_pDlg(dlg) {}
    CaptureSession(const CaptureSession&) = delete;
    CaptureSession& operator=(const CaptureSession&) = delete;
    // The dialog stops the worker first (Stop); this only joins a worker
    // that has already ended.
    ~CaptureSession();

    // Off or Stalled to On. The log must be open (it is, from start-up,
    // unless another copy of the program held it then): when it is not and
    // cannot be opened now (appending), its CFileException is raised before
    // anything changes: capture stays Off, no worker starts, the receive
    // display goes on and the dialog's exception boundary shows the
    // system's text. A worker still finishing a packet of the last period
    // goes on as this period's worker. A worker that cannot start leaves
    // the state Stalled. The caption says that capture is on.
    void SwitchOn();
    // On or Stalled to Off, at once: timer 1 starts and the caption is the
    // dialog's own again. A worker between packets stops at its next look;
    // one in the middle of a packet goes on with it while its bytes keep
    // coming, within the time that FinishDeadline gives, then logs and
    // answers it, so that the rest of the packet cannot come to a later
    // period or to the receive display as bytes of their own (the display's
    // ticks wait for it meanwhile). A packet that does not finish so is
    // dropped whole. Nothing waits for the worker.
    void SwitchOff();
    // The dialog's end: the worker drops what it has, the port is closed
    // if a worker runs (so that no read or write of the line holds the
    // end), and the worker is waited for, its calls to the dialog thread
    // served meanwhile.
    void Stop();
    bool IsWorkerRunning() const { return m_bWorkerRunning.load(); }
    // Whether the worker would take the next byte to arrive on the port's
    // current generation for the start of a packet (see PacketFramer);
    // false without a worker.
    bool IsInStep() const;

private:
    friend UINT CaptureThreadProc(void* pParam);
    enum class End { Off, Stalled, DeviceGone, Failed };
    void waitForWorker();
    // Worker thread.
    void run();
    End readPackets(PacketFramer& framer);
    // The framer's read and its predicate (worker thread).
    std::size_t readPort(std::uint8_t* buffer, std::size_t count);
    bool keepGoing();
    void publishStep(bool bInStep);
    void answerPacket(std::span<const std::uint8_t> packet);
    static void showCount(CTerminalDlg* dlg, int change);

    CTerminalDlg* m_pDlg;
    std::thread m_worker;
    // Orders the worker's decision to end against a switch to On: the
    // worker ends and clears m_bWorkerRunning with it held, and a switch to
    // On that finds the worker still running under it leaves the period to
    // that worker.
    std::mutex m_lifeLock;
    // True from the worker's start until its function has nothing left to
    // do but return; the dialog thread waits on it while serving calls.
    std::atomic<bool> m_bWorkerRunning{false};
    // Set by Stop (dialog thread), read by the worker.
    std::atomic<bool> m_bAbandon{false};
    // The generation in which the worker is in step, or 0; written by the
    // worker, read by IsInStep.
    std::atomic<std::uint64_t> m_inStepGeneration{0};
    bool m_bSwitching = false; // a switch is running (dialog thread)

    // Worker: the packet attempt under way and the port's opening it
    // belongs to. Every read of a packet and its reply belong to the
    // opening in which the packet began, so a Close (or a Setting) in
    // between drops the packet instead of finishing it with bytes of the
    // next opening.
    PacketFramer* m_pFramer = nullptr;
    std::uint64_t m_generation = 0;
    // The generation whose device has gone (a reply could not be written).
    std::uint64_t m_lostGeneration = 0;
    // Worker: whether the last read brought nothing, and the window that
    // the switch to Off gives a packet under way.
    bool m_bLastReadEmpty = false;
    std::optional<FinishDeadline> m_finish;
    std::vector<std::uint8_t> m_reply; // worker: the reply to the packet
};
