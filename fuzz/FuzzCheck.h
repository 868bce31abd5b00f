#pragma once
// What every fuzz target shares: a property check that aborts, so that
// libFuzzer keeps the input that broke it, and a printable form of bytes for
// the message that goes with it.

#include <cstdio>
#include <cstdlib>
#include <string>
#include <string_view>

namespace fuzzcheck {

// The bytes as C string escapes, cut after the first 200 so that a message
// about a long input stays readable.
inline std::string printable(std::string_view bytes) {
    std::string out;
    const std::size_t shown = bytes.size() < 200 ? bytes.size() : 200;
    for (std::size_t i = 0; i < shown; ++i) {
        const auto c = static_cast<unsigned char>(bytes[i]);
        if (c >= 0x20 && c < 0x7F && c != '\\') {
            out += static_cast<char>(c);
        } else {
            char esc[5];
            std::snprintf(esc, sizeof esc, "\\x%02x", c);
            out += esc;
        }
    }
    if (shown < bytes.size())
        out += "... (" + std::to_string(bytes.size()) + " bytes)";
    return out;
}

[[noreturn]] inline void fail(const char* condition, const char* file, int line, const std::string& detail) {
    std::fprintf(stderr, "\nproperty violated: %s\n  at %s:%d\n  %s\n", condition, file, line,
                 detail.c_str());
    std::abort();
}

} // namespace fuzzcheck

// Aborts with the condition, its place and detail (a std::string expression,
// evaluated only on failure) when cond is false.
#define FUZZ_CHECK(cond, detail)                                                                             \
    do {                                                                                                     \
        if (!(cond))                                                                                         \
            ::fuzzcheck::fail(#cond, __FILE__, __LINE__, (detail));                                          \
    } while (0)
