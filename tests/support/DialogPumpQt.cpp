/*
 * Runs Qt's event loop in short turns until a condition or the clock ends the wait.
 */
#include "DialogPump.h"

#include <QApplication>
#include <QElapsedTimer>

bool PumpUntil(const std::function<bool()>& pred, std::chrono::milliseconds timeout) {
    QElapsedTimer t;
    t.start();
    while (!pred()) {
        if (t.elapsed() > timeout.count())
            return pred();
        // The 10 ms is a cap; it returns sooner once nothing is pending.
        QApplication::processEvents(QEventLoop::AllEvents, 10);
    }
    return true;
}

void PumpFor(std::chrono::milliseconds duration) {
    QElapsedTimer t;
    t.start();
    while (t.elapsed() < duration.count())
        QApplication::processEvents(QEventLoop::AllEvents, 10);
}
