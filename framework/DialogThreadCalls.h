#pragma once
// Calls that another thread hands to the dialog thread.

#include <condition_variable>
#include <deque>
#include <exception>
#include <functional>
#include <memory>
#include <mutex>

#include "CException.h"

class CDialog;

// Work that a thread other than the dialog thread hands to the dialog
// thread. The caller waits until it has run; its exception, if any, is
// raised again in the caller. A dialog thread that waits for another thread
// must serve these calls while it waits (WaitServing), or the two deadlock.
class DialogThreadCalls {
public:
    // The dialog that ended serves no more calls: Call raises CDialogGone.
    class CDialogGone : public CException {};

    // What serves the calls: the dialog's window, which the backend has run
    // Serve on the dialog thread soon after PostServe (a posted event or
    // message). PostServe may be called from any thread.
    class Target {
    public:
        virtual void PostServe() = 0;

    protected:
        ~Target() = default;
    };

    explicit DialogThreadCalls(CDialog* owner) : m_pOwner(owner) {}
    void Call(std::function<void()> fn);
    // Runs fn on the dialog thread later; the caller does not wait.
    void Post(std::function<void()> fn);
    // Dialog thread: runs every queued call.
    void Serve();
    // Dialog thread: serves calls until done() holds. done is evaluated on
    // the dialog thread; Wake() makes it look again at once.
    void WaitServing(const std::function<bool()>& done);
    void Wake();
    void Shutdown();
    // The window whose loop serves the calls; null while there is none, and
    // then Call raises CDialogGone.
    void SetTarget(Target* target);

private:
    struct Task {
        std::function<void()> fn;
        std::exception_ptr error;
        bool done = false;
        bool waited = false;
    };
    CDialog* m_pOwner;
    std::mutex m_lock;
    std::condition_variable m_cv;
    std::deque<std::shared_ptr<Task>> m_queue;
    bool m_bShutdown = false;
    unsigned m_nWakes = 0;
    Target* m_pTarget = nullptr; // guarded by m_lock
};
