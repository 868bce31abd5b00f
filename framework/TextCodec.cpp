#include "TextCodec.h"

namespace {

constexpr char32_t kEscapeBase = 0xF700; // U+F780..U+F7FF stand for bytes 0x80..0xFF

bool isEscape(char32_t cp) {
    return cp >= kEscapeBase + 0x80 && cp <= kEscapeBase + 0xFF;
}

// Characters that a multi-line control turns into a line break of its own
// (the line and paragraph separators and the two frame markers). Reading the
// control back gives CR LF for them, so in a multi-line control their bytes
// are shown one by one, like bytes that are not UTF-8.
bool breaksDocumentLine(char32_t cp) {
    return cp == 0x2028 || cp == 0x2029 || cp == 0xFDD0 || cp == 0xFDD1;
}

// Decodes one UTF-8 sequence at s[i]; returns its length, or 0 when the
// bytes there are not a valid, shortest-form sequence of a scalar value.
size_t decodeOne(std::string_view s, size_t i, char32_t& cp) {
    const auto b0 = static_cast<unsigned char>(s[i]);
    if (b0 < 0x80) {
        cp = b0;
        return 1;
    }
    size_t len;
    char32_t min;
    if ((b0 & 0xE0) == 0xC0) {
        len = 2, cp = b0 & 0x1F, min = 0x80;
    } else if ((b0 & 0xF0) == 0xE0) {
        len = 3, cp = b0 & 0x0F, min = 0x800;
    } else if ((b0 & 0xF8) == 0xF0) {
        len = 4, cp = b0 & 0x07, min = 0x10000;
    } else {
        return 0;
    }
    if (i + len > s.size())
        return 0;
    for (size_t k = 1; k < len; ++k) {
        const auto b = static_cast<unsigned char>(s[i + k]);
        if ((b & 0xC0) != 0x80)
            return 0;
        cp = (cp << 6) | (b & 0x3F);
    }
    if (cp < min || cp > 0x10FFFF || (cp >= 0xD800 && cp <= 0xDFFF) || isEscape(cp))
        return 0;
    return len;
}

void appendUtf8(std::string& out, char32_t cp) {
    if (cp < 0x80) {
        out += static_cast<char>(cp);
    } else if (cp < 0x800) {
        out += static_cast<char>(0xC0 | (cp >> 6));
        out += static_cast<char>(0x80 | (cp & 0x3F));
    } else if (cp < 0x10000) {
        out += static_cast<char>(0xE0 | (cp >> 12));
        out += static_cast<char>(0x80 | ((cp >> 6) & 0x3F));
        out += static_cast<char>(0x80 | (cp & 0x3F));
    } else {
        out += static_cast<char>(0xF0 | (cp >> 18));
        out += static_cast<char>(0x80 | ((cp >> 12) & 0x3F));
        out += static_cast<char>(0x80 | ((cp >> 6) & 0x3F));
        out += static_cast<char>(0x80 | (cp & 0x3F));
    }
}

} // namespace

size_t bytesToUtf16(std::string_view bytes, bool multiLine, char16_t* out) {
    char16_t* const begin = out;
    size_t i = 0;
    while (i < bytes.size()) {
        char32_t cp;
        const size_t len = decodeOne(bytes, i, cp);
        if (len == 0 || (multiLine && breaksDocumentLine(cp))) {
            *out++ = static_cast<char16_t>(kEscapeBase + static_cast<unsigned char>(bytes[i]));
            ++i;
            continue;
        }
        i += len;
        if (multiLine && cp == '\r')
            continue;
        if (cp < 0x10000) {
            *out++ = static_cast<char16_t>(cp);
        } else {
            *out++ = static_cast<char16_t>(0xD800 + ((cp - 0x10000) >> 10));
            *out++ = static_cast<char16_t>(0xDC00 + ((cp - 0x10000) & 0x3FF));
        }
    }
    return static_cast<size_t>(out - begin);
}

std::u16string bytesToUtf16(std::string_view bytes, bool multiLine) {
    std::u16string out(bytes.size(), u'\0');
    out.resize(bytesToUtf16(bytes, multiLine, out.data()));
    return out;
}

std::string utf16ToBytes(std::u16string_view text, bool multiLine) {
    std::string out;
    out.reserve(text.size());
    const size_t n = text.size();
    for (size_t i = 0; i < n; ++i) {
        char32_t cp = text[i];
        if (cp >= 0xD800 && cp <= 0xDBFF && i + 1 < n && text[i + 1] >= 0xDC00 && text[i + 1] <= 0xDFFF) {
            cp = 0x10000 + ((cp - 0xD800) << 10) + (text[i + 1] - 0xDC00);
            ++i;
        }
        if (isEscape(cp)) {
            out += static_cast<char>(cp - kEscapeBase);
        } else if (multiLine && (cp == '\n' || cp == 0x2028 || cp == 0x2029)) {
            out += "\r\n";
        } else {
            appendUtf8(out, cp);
        }
    }
    return out;
}
