#pragma once
// Text in controls is UTF-8. Bytes that are not valid UTF-8 are shown as
// characters of a private-use block (U+F780 + byte - 0x80) and turned back
// into the same bytes when read, so any byte string survives a round trip
// through a control unchanged. UTF-8 sequences that would themselves decode
// into that block are escaped byte by byte, which keeps the mapping exact.

// The text is UTF-16 at the controls of either backend (QString, the W
// functions of Win32).

#include <cstddef>
#include <string>
#include <string_view>

// multiLine: LF is a line break and CR is not shown (CR LF shows as one
// break); characters that a text document would turn into line breaks of
// their own are escaped byte by byte. A single-line control shows every byte.
// Writes at most bytes.size() code units to out and returns how many.
size_t bytesToUtf16(std::string_view bytes, bool multiLine, char16_t* out);
std::u16string bytesToUtf16(std::string_view bytes, bool multiLine);
// multiLine: every line break (LF, U+2028, U+2029) becomes CR LF, as a
// multi-line edit reports it.
std::string utf16ToBytes(std::u16string_view text, bool multiLine);
