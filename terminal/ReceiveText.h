#pragma once
// The receive text rules: what a batch of received bytes adds to the receive
// box's text. Each batch is its bytes' forms in the receive notation and a
// line break, nothing else. The box shows a text only up to its first zero
// byte, so a zero byte in a batch (Ascii) ends what is shown: the next batch
// follows the text before it, as it would a tick later, when the field is
// read back from the box. Batches cut at zero bytes thus run together on one
// line, however long it grows.
//
// Plain code, no state shared between objects; one object per thread.

#include <cstddef>
#include <string>
#include <string_view>

#include "Codec.h"
#include "afxtypes.h"

// The most bytes one read of the receive display takes, shown as one line.
inline constexpr std::size_t kReceiveBatch = 1024;

// The text that batches add to the receive text, built in a buffer that the
// caller keeps from use to use (its pages are then not new each time).
// text() is what to append to the receive text; it may end in a zero byte and
// what follows it, which the box does not show.
class ReceiveText {
public:
    ReceiveText(Notation notation, std::string& buffer);

    // Adds one batch: its byte forms and "\r\n".
    void add(const BYTE* bytes, std::size_t count);

    const std::string& text() const { return m_text; }

private:
    Notation m_notation;
    std::string& m_text;
    std::size_t m_nZero = std::string::npos; // a zero byte in the last batch
};
