#pragma once
// The command list's own language: the DTR command as the script reader
// writes it into the list ("DTR->0", "DTR->1"), the parse of the list's field
// at Send, and the position label's "%d / %d".
//
// Pure: no state, no locks.

#include <string>
#include <string_view>

#include "CString.h"

// What the command list's field asks Send to do. Int-valued: the dialog's
// ParseCommandLine returns it as its int result.
enum class CommandLineKind : int {
    // Bytes to send (possibly none).
    Bytes = 0,
    // "DTR->" followed by anything but '0' or '1', or by nothing.
    DtrBadValue = 1,
    DtrOff = 2,
    DtrOn = 3,
    // Bytes, more of them than the send buffer holds; nothing is sent.
    // Only the dialog's ParseCommandLine gives it, which knows that buffer.
    TooLong = 4,
};

// The text that starts every DTR command in the list.
inline constexpr std::string_view kDtrCommandPrefix = "DTR->";

// The list entry of a DTR command whose value byte is value ('0' or '1').
CString dtrCommandEntry(char value);

// The parse of one command-list line. A line beginning with "DTR->" is a DTR
// command decided by its sixth byte alone ('0' off, '1' on, anything else or
// nothing a bad value); bytes is then left untouched. Any other line loses its
// first and last bytes, whatever they are, and bytes is replaced by the
// hexadecimal token rule over the rest. Never gives TooLong.
CommandLineKind parseCommandLineText(std::string_view line, std::string& bytes);

// The position label: "<position> / <count>", position 0 when no entry is
// chosen.
CString scriptPositionText(int position, int count);
