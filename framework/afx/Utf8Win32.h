#pragma once
// Text between the program and the system's wide (W) calls on Windows. The
// program holds file names and the system's texts as UTF-8 bytes, as the
// controls and the file dialog hand them over; the W calls take and give
// UTF-16, so that a name outside the ANSI code page (a profile folder in
// another script, a script file named in Chinese) reaches the file it
// names, and an error text in the system's language reads as it was written.

#include <string>
#include <string_view>

#include <windows.h>

// The UTF-16 form of UTF-8 text; a byte that is not UTF-8 becomes U+FFFD
// (as a file name, it names no existing file).
std::wstring toWide(std::string_view utf8);

// The UTF-8 form of a text the system gave.
std::string toUtf8(std::wstring_view wide);
