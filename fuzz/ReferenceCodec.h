#pragma once
// The send box's and the command list's parse rules written out the slow,
// literal way, one position at a time, for the fuzz targets to hold the
// codec against. Nothing here shares code with the codec but TextToNumber,
// which is itself checked against exact arithmetic on every token.

#include <cstdint>
#include <string>
#include <string_view>

#include "Codec.h"
#include "FuzzCheck.h"

namespace reference {

inline bool isDigitOf(char c, int base) {
    if (c >= '0' && c <= '9')
        return true;
    return base == 16 && ((c >= 'a' && c <= 'f') || (c >= 'A' && c <= 'F'));
}

inline std::uint64_t digitValue(char c) {
    if (c >= '0' && c <= '9')
        return static_cast<std::uint64_t>(c - '0');
    if (c >= 'a' && c <= 'f')
        return static_cast<std::uint64_t>(c - 'a' + 10);
    return static_cast<std::uint64_t>(c - 'A' + 10);
}

// The byte that a token of any length gives. Base 16^2 and 10^8 are both
// multiples of 256, so the low 8 bits of the value depend only on its last
// two hexadecimal or last eight decimal digits; those are read with
// TextToNumber, whose 32-bit result is first checked against the exact value.
inline unsigned char tokenByte(const std::string& token, int base) {
    const std::size_t keep = base == 16 ? 2 : 8;
    const std::string tail = token.size() > keep ? token.substr(token.size() - keep) : token;
    std::uint64_t exact = 0;
    for (const char c : tail)
        exact = exact * static_cast<std::uint64_t>(base) + digitValue(c);
    const int number = TextToNumber(static_cast<int>(tail.size()), tail.data(), base);
    FUZZ_CHECK(static_cast<std::uint32_t>(number) == static_cast<std::uint32_t>(exact),
               "TextToNumber(\"" + tail + "\", base " + std::to_string(base) + ") gave " +
                   std::to_string(number));
    return static_cast<unsigned char>(static_cast<std::uint32_t>(number) & 0xFFu);
}

// Digit characters gather into a token; a space, or the last position, ends
// it and gives one byte. Everything else is skipped.
inline std::string tokenRule(std::string_view t, int base) {
    std::string out;
    std::string token;
    for (std::size_t j = 0; j < t.size(); ++j) {
        if (isDigitOf(t[j], base))
            token += t[j];
        if (t[j] == ' ' || j + 1 == t.size()) {
            out += static_cast<char>(tokenByte(token, base));
            token.clear();
        }
    }
    return out;
}

inline std::string stripQuotes(std::string_view text) {
    std::string t(text);
    if (!t.empty() && t.front() == '"') {
        t.erase(0, 1);
        if (!t.empty())
            t.pop_back();
    }
    return t;
}

inline std::string parse(std::string_view text, Notation notation) {
    const std::string t = stripQuotes(text);
    switch (notation) {
    case Ascii:
        return t;
    case Dec:
        return tokenRule(t, 10);
    case Hex:
        return tokenRule(t, 16);
    }
    return {};
}

// The byte form of b in a notation, by printf.
inline std::string byteForm(unsigned char b, Notation notation) {
    char form[8];
    switch (notation) {
    case Ascii:
        return std::string(1, static_cast<char>(b));
    case Dec:
        std::snprintf(form, sizeof form, "%u ", b);
        return form;
    case Hex:
        std::snprintf(form, sizeof form, "0x%02x ", b);
        return form;
    }
    return {};
}

} // namespace reference
