/*
 * Work from other threads passes through one queue to the dialog thread. Call and Post append a
 * task and ask the target window to get Serve run; Call then blocks until its task is done, while
 * Post returns at once. One mutex guards the queue, target and flags, and one condition variable
 * wakes both blocked callers and WaitServing. Nothing is accepted before SetTarget supplies a
 * window or after Shutdown.
 */
#include "DialogThreadCalls.h"

#include <chrono>

#include "Dialog.h"

void DialogThreadCalls::Call(std::function<void()> fn) {
    // Queuing here would deadlock: the thread would wait for a task only it can run.
    if (m_pOwner->IsDialogThread()) {
        fn();
        return;
    }
    auto task = std::make_shared<Task>();
    task->fn = std::move(fn);
    task->waited = true;
    std::unique_lock lock(m_lock);
    if (m_bShutdown || !m_pTarget)
        throw CDialogGone();
    m_queue.push_back(task);
    m_pTarget->PostServe();
    // Wakes a dialog thread blocked in WaitServing, which is not running the message loop that
    // would deliver PostServe.
    m_cv.notify_all();
    m_cv.wait(lock, [&] { return task->done || m_bShutdown || !m_pTarget; });
    // Testing done first lets a task that finished just before a shutdown still return normally.
    if (!task->done)
        throw CDialogGone();
    if (task->error)
        std::rethrow_exception(task->error);
}

void DialogThreadCalls::Post(std::function<void()> fn) {
    auto task = std::make_shared<Task>();
    task->fn = std::move(fn);
    std::lock_guard lock(m_lock);
    if (m_bShutdown || !m_pTarget)
        return;
    m_queue.push_back(task);
    m_pTarget->PostServe();
    m_cv.notify_all();
}

void DialogThreadCalls::SetTarget(Target* target) {
    {
        std::lock_guard lock(m_lock);
        m_pTarget = target;
        if (!target)
            m_queue.clear();
    }
    m_cv.notify_all();
}

void DialogThreadCalls::Serve() {
    for (;;) {
        std::shared_ptr<Task> task;
        {
            // The lock covers only the removal, so fn can itself use Post.
            std::lock_guard lock(m_lock);
            if (m_queue.empty())
                return;
            task = m_queue.front();
            m_queue.pop_front();
        }
        if (task->waited) {
            try {
                task->fn();
            } catch (...) {
                task->error = std::current_exception();
            }
        } else {
            // A posted task has no waiting caller to rethrow to, so the owner's Guard runs it.
            m_pOwner->Guard(task->fn);
        }
        {
            std::lock_guard lock(m_lock);
            task->done = true;
        }
        m_cv.notify_all();
    }
}

void DialogThreadCalls::WaitServing(const std::function<bool()>& done) {
    for (;;) {
        Serve();
        if (done())
            return;
        std::unique_lock lock(m_lock);
        const unsigned wakes = m_nWakes;
        // The bound only guards against a wake that raced the test above.
        m_cv.wait_for(lock, std::chrono::milliseconds(20),
                      [&] { return !m_queue.empty() || m_nWakes != wakes; });
    }
}

void DialogThreadCalls::Wake() {
    {
        std::lock_guard lock(m_lock);
        ++m_nWakes;
    }
    m_cv.notify_all();
}

void DialogThreadCalls::Shutdown() {
    // Declared outside the locked block, so the dropped tasks and whatever their functions
    // captured are destroyed after the mutex is released.
    std::deque<std::shared_ptr<Task>> dropped;
    {
        std::lock_guard lock(m_lock);
        m_bShutdown = true;
        dropped.swap(m_queue);
    }
    m_cv.notify_all();
}
