#pragma once
// How a dialog test lets the dialog thread run: each backend pumps its own
// event loop (DialogPumpQt.cpp, DialogPumpWin32.cpp). Waiting is for events,
// never a sleep; the timeout only bounds a test that has already failed.

#include <chrono>
#include <functional>

// Processes events until pred holds or timeout passes; returns pred().
bool PumpUntil(const std::function<bool()>& pred,
               std::chrono::milliseconds timeout = std::chrono::milliseconds(5000));
// Processes events for the given time (for "nothing happens" checks).
void PumpFor(std::chrono::milliseconds duration);
