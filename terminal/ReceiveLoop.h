#pragma once
// The receive loop: one slice of showing what the port has received (a tick
// of timer 1, or a continuation of one). It reads the port in batches, shows
// their text in steps, stops after the step that reaches the slice's time
// budget and says whether a continuation should show what is still waiting.
//
// Plain code: the port, the box and the clock are the caller's, reached
// through the interfaces below; one slice runs on one thread (the dialog's).

#include <chrono>
#include <cstddef>
#include <exception>
#include <functional>
#include <span>
#include <string>
#include <string_view>

#include "Codec.h"
#include "afxtypes.h"

// How long one slice may hold the dialog thread, measured as it runs: the
// slice shows its text in steps and stops after the step that reaches this.
// Bytes still waiting then are shown by a continuation that the dialog runs
// once the input events waiting have been served, so the display takes as
// much of a core as the line needs and an input event waits at most about
// one slice and the repaint after it (a screenful of Hex lines takes several
// milliseconds to lay out and paint).
inline constexpr std::chrono::steady_clock::duration kReceiveSliceBudget = std::chrono::milliseconds(10);

// The text one step of a slice formats before showing it: large enough that
// the box's fixed cost per change is small against it, small enough that a
// step takes a few milliseconds.
inline constexpr std::size_t kReceiveStepText = std::size_t{96} << 10;

// The port as the loop reads it.
class ReceivePort {
public:
    virtual ~ReceivePort() = default;
    // Whether bytes are waiting now (no wait).
    virtual bool waiting() = 0;
    // Whether another reader (capture mode) has taken the port over.
    virtual bool taken() = 0;
    // One batch of at most kReceiveBatch bytes, empty when none came in the
    // port's time-out; raises the port's failure. The bytes stay valid until
    // the next read.
    virtual std::span<const BYTE> read() = 0;
};

// The receive box as the loop shows text in it.
class ReceiveBox {
public:
    virtual ~ReceiveBox() = default;
    // Before the first step: the fields are read from the dialog; returns
    // the notation to show in.
    virtual Notation begin() = 0;
    // Before every step but the first: the text to append to is what the box
    // shows (a zero byte in the last step ended it there).
    virtual void follow() = 0;
    // One step: the text appended and shown in the box.
    virtual void show(std::string_view added) = 0;
    // After the last step: the fields are shown.
    virtual void end() = 0;
};

// What a slice did.
struct ReceiveSlice {
    bool shown = false;         // at least one batch reached the box
    bool more = false;          // a continuation should show what is waiting
    std::exception_ptr failure; // a read that failed after what came before it was shown
};

using ReceiveClock = std::function<std::chrono::steady_clock::time_point()>;

// Runs one slice. A continuation does not wait for bytes: it does nothing
// when a purge took what was waiting. Only the first read may wait for
// bytes, and only its failure is raised before anything is shown (the box is
// not touched then); a later failure ends the slice once what came before
// it is shown, and is returned. `buffer` is the caller's, kept from slice to
// slice so that its pages are not new each time.
ReceiveSlice runReceiveSlice(ReceivePort& port, ReceiveBox& box, const ReceiveClock& now, bool continuation,
                             std::string& buffer);
