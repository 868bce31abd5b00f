#pragma once
// Helpers shared by the codec tests: building byte strings from values and
// showing them as hexadecimal so that a failing comparison is readable.

#include <cstdio>
#include <initializer_list>
#include <string>
#include <string_view>

inline std::string bytesOf(std::initializer_list<int> values) {
    std::string bytes;
    for (const int v : values) {
        bytes.push_back(static_cast<char>(v));
    }
    return bytes;
}

// "41 00 42" for the bytes 0x41 0x00 0x42; "(none)" for no bytes.
inline std::string hexDump(std::string_view bytes) {
    if (bytes.empty()) {
        return "(none)";
    }
    std::string text;
    char form[4];
    for (const char c : bytes) {
        std::snprintf(form, sizeof form, "%02X ", static_cast<unsigned char>(c));
        text += form;
    }
    text.pop_back();
    return text;
}
