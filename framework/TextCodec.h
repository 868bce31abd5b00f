#pragma once
// Text in controls is UTF-8. Bytes that are not valid UTF-8 are shown as
// characters of a private-use block (U+F780 + byte - 0x80) and turned back
// into the same bytes when read, so any byte string survives a round trip
// through a control unchanged. UTF-8 sequences that would themselves decode
// into that block are escaped byte by byte, which keeps the mapping exact.

#include <QString>
#include <string>
#include <string_view>

// multiLine: LF is a line break and CR is not shown (CR LF shows as one
// break); characters that a text document would turn into line breaks of
// their own are escaped byte by byte. A single-line control shows every byte.
QString bytesToQString(std::string_view bytes, bool multiLine);
// multiLine: every line break becomes CR LF, as a multi-line edit reports it.
std::string qStringToBytes(const QString& text, bool multiLine);
