/*
 * Turns bytes into text and text back into bytes. Parsing narrows the text to a view without its
 * quotes, then copies it or runs the token rule over a digit table chosen by base. Rendering
 * copies the bytes, or writes each one's Dec or Hex form, and both forms get their digits from
 * ByteToText. The Dec forms are cached in a table that is built on first use and constant
 * afterwards, the only data here not fixed at compile time.
 */
#include "Codec.h"

#include <array>
#include <cassert>
#include <cstdint>
#include <cstring>

namespace {

constexpr char kQuote = '"';
constexpr char kSpace = ' ';

// Digit value of every byte in one base, -1 for bytes outside its digit set.
using DigitTable = std::array<std::int8_t, 256>;

constexpr DigitTable makeDigitTable(int base) {
    DigitTable table{};
    for (auto& entry : table) {
        // Zero-initialised entries would make every byte read as the digit 0, so all are set to -1
        // before the real digits go in.
        entry = -1;
    }
    for (int c = '0'; c <= '9'; ++c) {
        table[static_cast<std::size_t>(c)] = static_cast<std::int8_t>(c - '0');
    }
    if (base == 16) {
        for (int d = 10; d < 16; ++d) {
            table[static_cast<std::size_t>('a' + d - 10)] = static_cast<std::int8_t>(d);
            table[static_cast<std::size_t>('A' + d - 10)] = static_cast<std::int8_t>(d);
        }
    }
    return table;
}

constexpr DigitTable kDecDigits = makeDigitTable(10);
constexpr DigitTable kHexDigits = makeDigitTable(16);

constexpr char kLowerHexDigits[] = "0123456789abcdef";

// The cast to unsigned char matters where char is signed: a byte of 0x80 or above would otherwise
// index before the table.
int digitValue(char c, int base) {
    const DigitTable& table = base == 16 ? kHexDigits : kDecDigits;
    return table[static_cast<unsigned char>(c)];
}

// Horner's scheme modulo 2^32 equals the wrapped positional sum of
// TextToNumber, and its low 8 bits are all a token contributes, so a token of
// any length costs one multiply-add per digit.
template <unsigned Base> void applyTokenRuleFixed(std::string_view t, std::string& out) {
    const DigitTable& table = Base == 16 ? kHexDigits : kDecDigits;
    std::uint32_t value = 0;
    // t must not be empty, or this subtraction wraps round; applyTokenRule returns early for that
    // case.
    const std::size_t last = t.size() - 1;
    for (std::size_t j = 0; j < last; ++j) {
        const unsigned char c = static_cast<unsigned char>(t[j]);
        const int d = table[c];
        if (d >= 0) {
            // Unsigned overflow only drops high bits, which the final mask would discard anyway.
            value = value * Base + static_cast<std::uint32_t>(d);
        } else if (c == kSpace) {
            // In base 10, "300 7" appends 44 (300 - 256) and then 7. Two spaces in a row append a
            // 0 for the empty token between them.
            out.push_back(static_cast<char>(value & 0xFFu));
            value = 0;
        }
    }
    // The last byte ends the token whatever it is; a trailing space ends it once.
    const int d = table[static_cast<unsigned char>(t[last])];
    // A last byte that is no digit adds nothing to the value but still ends the token, so "12x"
    // gives 12 and a lone space gives one 0.
    if (d >= 0) {
        value = value * Base + static_cast<std::uint32_t>(d);
    }
    out.push_back(static_cast<char>(value & 0xFFu));
}

// The result points into the caller's text and must not outlive it. "ab" in quotes gives ab, while
// an opening quote followed by ab with no closing quote gives a.
std::string_view stripQuotesView(std::string_view text) {
    if (text.empty() || text.front() != kQuote) {
        return text;
    }
    text.remove_prefix(1);
    // A text that is just one quote is empty by now, and removing a suffix from an empty view is
    // undefined.
    if (!text.empty()) {
        text.remove_suffix(1);
    }
    return text;
}

// The Dec form of every byte, built once with ByteToText: the digits and the
// space, padded to four characters so that a render can copy whole entries.
struct DecForm {
    char chars[4];
    std::uint8_t size;
};

// The static is filled by the first caller while concurrent callers wait, so later reads need no
// lock.
const std::array<DecForm, 256>& decForms() {
    static const std::array<DecForm, 256> forms = [] {
        std::array<DecForm, 256> table{};
        for (int v = 0; v < 256; ++v) {
            DecForm& form = table[static_cast<std::size_t>(v)];
            const int count = ByteToText(static_cast<BYTE>(v), form.chars, 10);
            for (int i = count; i < 4; ++i) {
                form.chars[i] = kSpace;
            }
            // The size counts the digits and one space, not the rest of the padding: 7 is stored
            // as a digit and three spaces, with size 2.
            form.size = static_cast<std::uint8_t>(count + 1);
        }
        return table;
    }();
    return forms;
}

// Three digits and a space, the longest Dec form; it must equal the length of DecForm::chars,
// since renderBytes copies that many characters from each entry.
constexpr std::size_t kMaxDecFormSize = 4;

void appendDec(std::string& out, BYTE b) {
    const DecForm& form = decForms()[b];
    out.append(form.chars, form.size);
}

// Writes the five characters of b's Hex form at dst.
void writeHex(char* dst, BYTE b) {
    dst[0] = '0';
    dst[1] = 'x';
    // The two digits land in dst[2] and dst[3]. No terminator is written, so dst needs exactly
    // kHexFormSize characters.
    ByteToText(b, dst + 2, 16);
    dst[4] = kSpace;
}

constexpr std::size_t kHexFormSize = 5;

} // namespace

// buffer needs room for three characters in base 10 and two in base 16. For example, 205 gives 2,
// 0 and 5 in base 10 and c, d in base 16.
int ByteToText(BYTE value, char* buffer, int base) {
    assert(buffer != nullptr);
    assert((base == 10 || base == 16) && "ByteToText: base must be 10 or 16");
    if (base == 16) {
        buffer[0] = kLowerHexDigits[value / 16];
        buffer[1] = kLowerHexDigits[value % 16];
        return 2;
    }
    if (value >= 100) {
        buffer[0] = static_cast<char>('0' + value / 100);
        buffer[1] = static_cast<char>('0' + (value % 100) / 10);
        buffer[2] = static_cast<char>('0' + value % 10);
        return 3;
    }
    if (value >= 10) {
        buffer[0] = static_cast<char>('0' + value / 10);
        buffer[1] = static_cast<char>('0' + value % 10);
        return 2;
    }
    buffer[0] = static_cast<char>('0' + value);
    return 1;
}

// Weights each digit by its position: "1f" in base 16 is 1 * 16 + 15 * 1 = 31. The sum is unsigned
// because signed overflow would be undefined.
int TextToNumber(int count, const char* digits, int base) {
    assert(count >= 0);
    assert(count == 0 || digits != nullptr);
    std::uint32_t sum = 0;
    for (int i = 0; i < count; ++i) {
        const int d = digitValue(digits[i], base);
        assert(d >= 0 && "TextToNumber: character outside the digit set of the base");
        sum += static_cast<std::uint32_t>(d) * static_cast<std::uint32_t>(IntPow(count - 1 - i, base));
    }
    return static_cast<int>(sum);
}

// Wrapping can reach zero: 16 to the power 8 is 2^32, which gives 0, so hexadecimal digits beyond
// the lowest eight add nothing to TextToNumber.
int IntPow(int exponent, int base) {
    assert(exponent >= 0);
    std::uint32_t result = 1;
    for (int i = 0; i < exponent; ++i) {
        result *= static_cast<std::uint32_t>(base);
    }
    return static_cast<int>(result);
}

std::string stripQuotes(std::string_view text) {
    return std::string(stripQuotesView(text));
}

// Appends to out without clearing it. The base is turned into a template argument here, so the
// loop multiplies by a constant.
void applyTokenRule(std::string_view t, int base, std::string& out) {
    assert((base == 10 || base == 16) && "applyTokenRule: base must be 10 or 16");
    if (t.empty()) {
        return;
    }
    if (base == 16) {
        applyTokenRuleFixed<16>(t, out);
    } else {
        applyTokenRuleFixed<10>(t, out);
    }
}

std::string parseText(std::string_view text, Notation notation) {
    // t only views text, which must stay alive until the bytes have been built below.
    const std::string_view t = stripQuotesView(text);
    std::string bytes;
    switch (notation) {
    case Ascii:
        bytes.assign(t);
        return bytes;
    case Dec:
        applyTokenRule(t, 10, bytes);
        return bytes;
    case Hex:
        applyTokenRule(t, 16, bytes);
        return bytes;
    }
    // Where asserts are disabled, a notation out of range yields an empty result.
    assert(false && "parseText: notation out of range");
    return bytes;
}

void appendByteForm(std::string& out, BYTE b, Notation notation) {
    switch (notation) {
    case Ascii:
        out.push_back(static_cast<char>(b));
        return;
    case Dec:
        appendDec(out, b);
        return;
    case Hex: {
        char form[kHexFormSize];
        writeHex(form, b);
        out.append(form, kHexFormSize);
        return;
    }
    }
    assert(false && "appendByteForm: notation out of range");
}

std::string renderBytes(std::string_view bytes, Notation notation) {
    std::string text;
    switch (notation) {
    case Ascii:
        text.assign(bytes);
        return text;
    case Dec: {
        const std::array<DecForm, 256>& forms = decForms();
        // Reserves the longest form for every byte, so the loop below never has to grow the
        // string.
        text.resize(bytes.size() * kMaxDecFormSize);
        char* dst = text.data();
        for (const char c : bytes) {
            const DecForm& form = forms[static_cast<BYTE>(c)];
            // Copies all four characters but advances by the form's size, so the next form
            // overwrites the padding. Bytes 7 and 200 reserve 8 characters, write "7 " and "200 ",
            // and are trimmed to 6.
            std::memcpy(dst, form.chars, kMaxDecFormSize);
            dst += form.size;
        }
        text.resize(static_cast<std::size_t>(dst - text.data()));
        return text;
    }
    case Hex: {
        // Every Hex form has the same length, so this size is exact and needs no trim afterwards.
        text.resize(bytes.size() * kHexFormSize);
        char* dst = text.data();
        for (const char c : bytes) {
            writeHex(dst, static_cast<BYTE>(c));
            dst += kHexFormSize;
        }
        return text;
    }
    }
    assert(false && "renderBytes: notation out of range");
    return text;
}
