#pragma once
// The receive text rules: what a batch of received bytes adds to the receive
// box's text. Each batch is its bytes' forms in the receive notation and a
// line break. The box shows a text only up to its first zero byte, so a zero
// byte in a batch (Ascii) ends what is shown: the next batch follows the text
// before it, as it would a tick later, when the field is read back from the
// box. A line that has reached kLongLine bytes without a line break gets one
// before the next batch.
//
// Plain code, no state shared between objects; one object per thread.

#include <cstddef>
#include <string>
#include <string_view>

#include "Codec.h"
#include "afxtypes.h"

// The most bytes one read of the receive display takes, shown as one line.
inline constexpr std::size_t kReceiveBatch = 1024;

// A line that has reached this many bytes without a line break gets one before
// the next batch. A batch is at most kReceiveBatch byte forms, so only text cut
// at zero bytes, or typed by the operator, gets there.
inline constexpr std::size_t kLongLine = 16384;

// The text that batches add to the receive text `before`, built in a buffer
// that the caller keeps from use to use (its pages are then not new each time).
// text() is what to append to `before`; it may end in a zero byte and what
// follows it, which the box does not show.
class ReceiveText {
public:
    ReceiveText(std::string_view before, Notation notation, std::string& buffer);

    // Adds one batch: its byte forms and "\r\n".
    void add(const BYTE* bytes, std::size_t count);

    const std::string& text() const { return m_text; }

private:
    void append(const char* psz);
    // Where the last line starts, from the bytes [from, to) just added.
    void noteLines(std::size_t from, std::size_t to);
    std::size_t lineLength() const;

    Notation m_notation;
    std::string& m_text;
    std::size_t m_nBaseLine = 0;                  // the box's last line, in bytes
    std::size_t m_nLineStart = std::string::npos; // npos: still on the box's last line
    std::size_t m_nLineEnd = 0;                   // what the box will show of m_text
    std::size_t m_nZero = std::string::npos;      // a zero byte in the last batch
};
