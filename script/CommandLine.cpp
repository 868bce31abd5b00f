/*
 * Turns command-list text into a command kind or bytes to send, and builds the matching DTR entry
 * and position text. Entry and parse share kDtrCommandPrefix, so the parse recognises what the
 * entry writes.
 */
#include "CommandLine.h"

#include "Codec.h"

CString dtrCommandEntry(char value) {
    CString entry(kDtrCommandPrefix);
    entry += value;
    return entry;
}

CommandLineKind parseCommandLineText(std::string_view line, std::string& bytes) {
    if (line.starts_with(kDtrCommandPrefix)) {
        // Tested before the switch, because reading a string_view at its own size is undefined.
        if (line.size() == kDtrCommandPrefix.size()) {
            return CommandLineKind::DtrBadValue;
        }
        switch (line[kDtrCommandPrefix.size()]) {
        case '0':
            return CommandLineKind::DtrOff;
        case '1':
            return CommandLineKind::DtrOn;
        default:
            return CommandLineKind::DtrBadValue;
        }
    }
    // The first and last bytes are taken to be the quotes without looking.
    if (!line.empty()) {
        line.remove_prefix(1);
    }
    // A one-character line is already empty here, and remove_suffix needs a character.
    if (!line.empty()) {
        line.remove_suffix(1);
    }
    bytes.clear();
    applyTokenRule(line, 16, bytes);
    return CommandLineKind::Bytes;
}

CString scriptPositionText(int position, int count) {
    CString text;
    text.Format("%d / %d", position, count);
    return text;
}
