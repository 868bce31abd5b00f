#pragma once
// Helpers shared by the codec tests: building byte strings from values and
// showing them as hexadecimal so that a failing comparison is readable.

#include <cstdio>
#include <initializer_list>
#include <string>
#include <string_view>

#include "TableTest.h"

inline std::string bytesOf(std::initializer_list<int> values) {
    std::string bytes;
    for (const int v : values) {
        bytes.push_back(static_cast<char>(v));
    }
    return bytes;
}
