// Tables of cases for the codec's pure functions, its parse rule and its render
// rule.

#include <gtest/gtest.h>

#include <cstdint>
#include <cstdio>
#include <ostream>
#include <string>

#include "Codec.h"
#include "TableTest.h"
#include "test_codec_support.h"

namespace {

using rows::PrintTo;

// ---------------------------------------------------------------- ByteToText

struct ByteToTextRow {
    const char* name;
    int value;
    int base;
    const char* digits;
    // In base 10 this is also the value that ByteToText must return; in both bases it says where
    // the untouched part of the buffer begins.
    int count; // expected result; base 16 always writes two
};

// Shows the row name where GoogleTest prints a parameter.

class ByteToTextTest : public ::testing::TestWithParam<ByteToTextRow> {};

// Runs once for each row of the table below and checks three things: the returned length, the
// digits, and the bytes after them.
TEST_P(ByteToTextTest, WritesDigitsAndNoTerminator) {
    const ByteToTextRow& row = GetParam();
    // Sentinels show that nothing is written past the digits.
    char buffer[4] = {'#', '#', '#', '#'};
    const int count = ByteToText(static_cast<BYTE>(row.value), buffer, row.base);
    // Only decimal forms vary in length, from one digit to three, so the returned count is
    // compared for them alone. Base 16 rows use their count of 2 just to cut the buffer.
    if (row.base == 10) {
        EXPECT_EQ(count, row.count);
    }
    // The length is passed explicitly because no terminator follows the digits; reading the buffer
    // as a C string would run on into the sentinels and past the array.
    EXPECT_EQ(std::string(buffer, static_cast<std::size_t>(row.count)), row.digits);
    // For the value 0 in base 10 the digit fills buffer[0], so buffer[1] to buffer[3] must still
    // hold '#'. For 255 only buffer[3] is left to check, which is where a terminator would land.
    for (int i = row.count; i < 4; ++i) {
        EXPECT_EQ(buffer[i], '#') << "written past the digits at " << i;
    }
}

// The decimal rows sit on both sides of each change in length (9 and 10, 99 and 100) and at the
// ends 0 and 255. The hex rows fix the leading zero, the order of the halves and the lower case.
INSTANTIATE_TEST_SUITE_P(Rows, ByteToTextTest,
                         ::testing::Values(ByteToTextRow{"Dec_Zero_OneDigit", 0, 10, "0", 1},
                                           ByteToTextRow{"Dec_Nine_OneDigit", 9, 10, "9", 1},
                                           ByteToTextRow{"Dec_Ten_TwoDigits", 10, 10, "10", 2},
                                           ByteToTextRow{"Dec_NinetyNine_TwoDigits", 99, 10, "99", 2},
                                           ByteToTextRow{"Dec_Hundred_ThreeDigits", 100, 10, "100", 3},
                                           ByteToTextRow{"Dec_Max_ThreeDigits", 255, 10, "255", 3},
                                           ByteToTextRow{"Hex_Zero_LeadingZeroKept", 0x00, 16, "00", 2},
                                           ByteToTextRow{"Hex_0F_LowerCaseLow", 0x0F, 16, "0f", 2},
                                           ByteToTextRow{"Hex_AB_HighHalfFirst", 0xAB, 16, "ab", 2},
                                           ByteToTextRow{"Hex_Max_LowerCase", 0xFF, 16, "ff", 2}),
                         RowName());

// Covers the whole range of a byte against printf, so that an error between the boundary rows
// above shows up too.
TEST(ByteToTextAllValues, MatchesPrintfInBothBases) {
    for (int v = 0; v < 256; ++v) {
        // Three characters hold the longest form, "255", exactly; there is no room for a
        // terminator because ByteToText must not write one.
        char buffer[3];
        // snprintf does write a terminator, so this buffer needs at least four characters for
        // "255".
        char expected[8];

        const int count = ByteToText(static_cast<BYTE>(v), buffer, 10);
        std::snprintf(expected, sizeof expected, "%d", v);
        EXPECT_EQ(std::string(buffer, static_cast<std::size_t>(count)), expected) << "value " << v;

        // The decimal digits of the same value are still in the buffer. Both hex digits have to be
        // written over them, or the comparison of the first two characters fails.
        ByteToText(static_cast<BYTE>(v), buffer, 16);
        std::snprintf(expected, sizeof expected, "%02x", v);
        EXPECT_EQ(std::string(buffer, 2), expected) << "value " << v;
    }
}

// -------------------------------------------------------------- TextToNumber

struct TextToNumberRow {
    const char* name;
    const char* digits;
    // How many characters to read, which may be fewer than digits holds: "123" with count 2 gives
    // 12.
    int count;
    int base;
    std::uint32_t value; // the 32 bits of the result
};

class TextToNumberTest : public ::testing::TestWithParam<TextToNumberRow> {};

TEST_P(TextToNumberTest, SpellsTheNumberModulo2To32) {
    const TextToNumberRow& row = GetParam();
    // The cast compares bit patterns, so the sign of the result does not matter: 0x80000000
    // matches even if it comes back as a negative 32-bit number.
    EXPECT_EQ(static_cast<std::uint32_t>(TextToNumber(row.count, row.digits, row.base)), row.value);
}

// Overflow is expected to wrap, not to saturate or fail. The nine hex digits 123456789 lose their
// leading 1 and leave 0x23456789, and 4294967296, which is 2^32, leaves 0. A count of zero gives 0
// even when characters are there.
INSTANTIATE_TEST_SUITE_P(
    Rows, TextToNumberTest,
    ::testing::Values(TextToNumberRow{"CountZero_Base16_IsZero", "", 0, 16, 0},
                      TextToNumberRow{"CountZero_Base10_IsZero", "", 0, 10, 0},
                      TextToNumberRow{"CountZero_IgnoresCharacters", "99", 0, 10, 0},
                      TextToNumberRow{"OnlyCountCharactersRead", "123", 2, 10, 12},
                      TextToNumberRow{"MixedCaseHex_FfA", "FfA", 3, 16, 0xFFA},
                      TextToNumberRow{"LeadingZeros", "00042", 5, 10, 42},
                      TextToNumberRow{"EightNines_Base10", "99999999", 8, 10, 99'999'999},
                      TextToNumberRow{"EightF_Base16_Largest32Bit", "ffffffff", 8, 16, 4'294'967'295u},
                      TextToNumberRow{"SignedMax_Base16", "7FFFFFFF", 8, 16, 0x7FFFFFFFu},
                      TextToNumberRow{"AboveSignedMax_Base16", "80000000", 8, 16, 0x80000000u},
                      TextToNumberRow{"NineHexDigits_Wraps", "123456789", 9, 16, 0x23456789u},
                      TextToNumberRow{"TwoTo32_Base10_WrapsToZero", "4294967296", 10, 10, 0},
                      TextToNumberRow{"TwoTo32PlusOne_Base10_WrapsToOne", "4294967297", 10, 10, 1}),
    RowName());

// -------------------------------------------------------------------- IntPow

struct IntPowRow {
    const char* name;
    // The exponent comes before the base, here and in the call to IntPow; swapped, the Thousand
    // row would ask for 10^3 as 3^10.
    int exponent;
    int base;
    std::uint32_t value;
};

class IntPowTest : public ::testing::TestWithParam<IntPowRow> {};

TEST_P(IntPowTest, RaisesModulo2To32) {
    const IntPowRow& row = GetParam();
    // Compared as 32 unsigned bits, as in the TextToNumber test, so that wrapped results have one
    // spelling in the table.
    EXPECT_EQ(static_cast<std::uint32_t>(IntPow(row.exponent, row.base)), row.value);
}

// 16^8 is 2^32 and so wraps to 0. 10^10 is 10,000,000,000; taking away 2 * 4,294,967,296 leaves
// 1,410,065,408. An exponent of zero gives 1 for every base in the table, zero included.
INSTANTIATE_TEST_SUITE_P(Rows, IntPowTest,
                         ::testing::Values(IntPowRow{"ExponentZero_Base10_IsOne", 0, 10, 1},
                                           IntPowRow{"ExponentZero_Base16_IsOne", 0, 16, 1},
                                           IntPowRow{"ExponentZero_BaseZero_IsOne", 0, 0, 1},
                                           IntPowRow{"ExponentOne_IsBase", 1, 16, 16},
                                           IntPowRow{"Thousand", 3, 10, 1000},
                                           IntPowRow{"SixteenToSeven", 7, 16, 0x10000000u},
                                           IntPowRow{"SixteenToEight_WrapsToZero", 8, 16, 0},
                                           IntPowRow{"TenToNine", 9, 10, 1'000'000'000u},
                                           IntPowRow{"TenToTen_Wraps", 10, 10, 1'410'065'408u}),
                         RowName());

// ---------------------------------------------------------------- Parse rule

struct ParseRow {
    const char* name;
    // A std::string rather than a C string, because one of the Ascii rows has a zero byte in the
    // middle of its text.
    std::string text;
    Notation notation;
    std::string bytes;
};

class ParseTextTest : public ::testing::TestWithParam<ParseRow> {};

TEST_P(ParseTextTest, GivesTheBytes) {
    const ParseRow& row = GetParam();
    // Both sides go through hexDump so that a failure shows readable byte values, and "(none)" for
    // an empty result, instead of raw control characters.
    EXPECT_EQ(hexDump(parseText(row.text, row.notation)), hexDump(row.bytes));
}

// A space ends a token, and a token without digits is worth zero: in "41  42" the second space
// ends an empty token, giving 41 00 42. One space at the end adds nothing, but a second one does.
// Several digits make one number cut to its low 8 bits, so "4142" gives 42. The high-byte row is
// split into several literals because a hex escape takes in all hex digits that follow it, and
// \xA9 would swallow the 41.
INSTANTIATE_TEST_SUITE_P(
    Hex, ParseTextTest,
    ::testing::Values(ParseRow{"SpaceSeparated", "41 42", Hex, bytesOf({0x41, 0x42})},
                      ParseRow{"PrefixedWithTrailingSpace", "0x41 0x42 ", Hex, bytesOf({0x41, 0x42})},
                      ParseRow{"UpperCasePrefix", "0X41 0XfF", Hex, bytesOf({0x41, 0xFF})},
                      ParseRow{"NoSpace_LastTwoDigitsDecide", "4142", Hex, bytesOf({0x42})},
                      ParseRow{"TwoSpaces_ZeroBetween", "41  42", Hex, bytesOf({0x41, 0x00, 0x42})},
                      ParseRow{"LeadingSpace_ZeroFirst", " 41", Hex, bytesOf({0x00, 0x41})},
                      ParseRow{"OneTrailingSpace_EndsTokenOnly", "41 ", Hex, bytesOf({0x41})},
                      ParseRow{"TwoTrailingSpaces_AddZero", "41  ", Hex, bytesOf({0x41, 0x00})},
                      ParseRow{"NoDigitsNoSpaces_OneZero", "zz", Hex, bytesOf({0x00})},
                      ParseRow{"LoneSpace_OneZero", " ", Hex, bytesOf({0x00})},
                      ParseRow{"ValueAbove255_Low8Bits", "0x1ff", Hex, bytesOf({0xFF})},
                      ParseRow{"LineBreaksAndTabs_Skipped", "4\t1\r\n", Hex, bytesOf({0x41})},
                      ParseRow{"HighBytes_Skipped",
                               "\xC3\xA9"
                               "41 \xFF"
                               "42",
                               Hex, bytesOf({0x41, 0x42})},
                      ParseRow{"Quoted_QuotesStripped", "\"41 42\"", Hex, bytesOf({0x41, 0x42})},
                      ParseRow{"Empty_NoBytes", "", Hex, ""}),
    RowName());

// Characters that are not decimal digits are skipped without ending the token. "1,000" is read as
// 1000, which is 3 * 256 + 232, so the byte is E8; "12\r\n34" is read as 1234, which is 4 * 256 +
// 210, so the byte is D2. A minus sign is skipped as well, so "-1" gives 01.
INSTANTIATE_TEST_SUITE_P(Dec, ParseTextTest,
                         ::testing::Values(ParseRow{"SpaceSeparated", "65 66", Dec, bytesOf({0x41, 0x42})},
                                           ParseRow{"Value256_Low8Bits", "256", Dec, bytesOf({0x00})},
                                           ParseRow{"CommaSkipped", "1,000", Dec, bytesOf({0xE8})},
                                           ParseRow{"MinusSkipped", "-1", Dec, bytesOf({0x01})},
                                           ParseRow{"LineBreakJoinsToken", "12\r\n34", Dec, bytesOf({0xD2})},
                                           ParseRow{"HexLettersSkipped", "1a0", Dec, bytesOf({10})},
                                           ParseRow{"RenderedForm", "0 10 255 ", Dec,
                                                    bytesOf({0x00, 0x0A, 0xFF})},
                                           ParseRow{"Empty_NoBytes", "", Dec, ""}),
                         RowName());

// Bytes pass through unchanged here, line breaks and zero bytes included, except for the quote
// rule: an opening quote takes the last byte with it, even if that is no quote. A quote elsewhere
// is plain data.
INSTANTIATE_TEST_SUITE_P(Ascii, ParseTextTest,
                         ::testing::Values(ParseRow{"Plain", "AB", Ascii, "AB"},
                                           ParseRow{"Quoted_QuotesStripped", "\"AB\"", Ascii, "AB"},
                                           ParseRow{"OpeningQuoteOnly_LastByteGoes", "\"AB", Ascii, "A"},
                                           ParseRow{"InnerQuote_Stays", "A\"B", Ascii, "A\"B"},
                                           ParseRow{"TrailingQuoteOnly_Stays", "AB\"", Ascii, "AB\""},
                                           ParseRow{"LoneQuote_NoBytes", "\"", Ascii, ""},
                                           ParseRow{"ControlAndHighBytes_Unchanged", "\t\r\n\x80\xFF", Ascii,
                                                    bytesOf({0x09, 0x0D, 0x0A, 0x80, 0xFF})},
                                           ParseRow{"ZeroByte_Kept", bytesOf({0x41, 0x00, 0x42}), Ascii,
                                                    bytesOf({0x41, 0x00, 0x42})},
                                           ParseRow{"Empty_NoBytes", "", Ascii, ""}),
                         RowName());

// -------------------------------------------------------------- stripQuotes

struct StripRow {
    const char* name;
    std::string text;
    std::string stripped;
};

class StripQuotesTest : public ::testing::TestWithParam<StripRow> {};

// Tests the quote rule by itself; the quoted rows of the parse tables above show its effect in
// parseText.
TEST_P(StripQuotesTest, RemovesOpeningQuoteAndLastByte) {
    EXPECT_EQ(stripQuotes(GetParam().text), GetParam().stripped);
}

// The lone quote is both the first and the last byte, so the result must be empty and the length
// must not drop below zero. The rule is applied once: of two quotes at each end, one stays.
INSTANTIATE_TEST_SUITE_P(Rows, StripQuotesTest,
                         ::testing::Values(StripRow{"Empty", "", ""}, StripRow{"LoneQuote", "\"", ""},
                                           StripRow{"TwoQuotes", "\"\"", ""},
                                           StripRow{"LastByteWhateverItIs", "\"abc", "ab"},
                                           StripRow{"NoOpeningQuote_Unchanged", "a\"b\"", "a\"b\""},
                                           StripRow{"OnlyOnePairRemoved", "\"\"x\"\"", "\"x\""}),
                         RowName());

// --------------------------------------------------------------- Long tokens

struct LongTokenRow {
    const char* name;
    std::string text;
    Notation notation;
    // The expected byte, 0 to 255, as an int, so that rows can give it as a remainder modulo 256.
    int byte;
};

class LongTokenTest : public ::testing::TestWithParam<LongTokenRow> {};

TEST_P(LongTokenTest, OnlyLow8BitsCount) {
    const LongTokenRow& row = GetParam();
    // The text is one token, so exactly one byte must come out, however many digits went in.
    // Dec30Digits ends in 34567890, which is 135,030 * 256 + 210, so it expects D2; its first
    // eight digits, 12345678, would give 4E.
    EXPECT_EQ(hexDump(parseText(row.text, row.notation)), hexDump(bytesOf({row.byte})));
}

// Since 10^8 = 2^8 * 5^8, a decimal token is worth its last eight digits
// modulo 256; reading only the first eight would give a different byte.
INSTANTIATE_TEST_SUITE_P(
    Rows, LongTokenTest,
    ::testing::Values(LongTokenRow{"Hex9Digits", "123456789", Hex, 0x89},
                      LongTokenRow{"Hex13Digits", "123456789abcD", Hex, 0xCD},
                      LongTokenRow{"Hex20Digits", "0123456789abcdef0123", Hex, 0x23},
                      LongTokenRow{"Hex20DigitsPrefixed", "0x0123456789abcdef01ff", Hex, 0xFF},
                      LongTokenRow{"Dec10Digits_Wrapping", "4294967297", Dec, 0x01},
                      LongTokenRow{"Dec30Digits", "123456789012345678901234567890", Dec, 34'567'890 % 256},
                      LongTokenRow{"Dec30Digits_Nines", std::string(30, '9'), Dec, 99'999'999 % 256},
                      LongTokenRow{"HexMillionDigits", std::string(999'999, '0') + "7", Hex, 0x07},
                      LongTokenRow{"DecMillionDigits", std::string(1'000'000, '7'), Dec, 77'777'777 % 256}),
    RowName());

// --------------------------------------------------------------- Render rule

struct RenderRow {
    const char* name;
    // Also a std::string, so that zero bytes count as data and do not end the input.
    std::string bytes;
    Notation notation;
    std::string text;
};

class RenderBytesTest : public ::testing::TestWithParam<RenderRow> {};

TEST_P(RenderBytesTest, JoinsByteForms) {
    const RenderRow& row = GetParam();
    // Renders the whole run in one call; the next test feeds the same rows byte by byte and must
    // reach the same text.
    EXPECT_EQ(renderBytes(row.bytes, row.notation), row.text);
}

// The same bytes appended one at a time to a text that is already there.
TEST_P(RenderBytesTest, AppendByteFormKeepsWhatWasThere) {
    const RenderRow& row = GetParam();
    std::string text = "prefix";
    for (const char c : row.bytes) {
        // char may be signed; the cast makes 0xFF the value 255 and not -1, which would have no
        // valid decimal form here.
        appendByteForm(text, static_cast<BYTE>(c), row.notation);
    }
    // The text starts non-empty, so a function that replaced it instead of appending would fail
    // here, and an empty row must leave just "prefix".
    EXPECT_EQ(text, "prefix" + row.text);
}

// In Dec and Hex a space follows every byte, the last one too, so appending needs no look at what
// came before. The parse tables take such text back without an extra byte, since one space at the
// end only closes the token. Ascii adds no separator, and no bytes give an empty text in all three
// notations.
INSTANTIATE_TEST_SUITE_P(
    Rows, RenderBytesTest,
    ::testing::Values(RenderRow{"Dec_ZeroLineFeedMax", bytesOf({0x00, 0x0A, 0xFF}), Dec, "0 10 255 "},
                      RenderRow{"Hex_ZeroLineFeedMax", bytesOf({0x00, 0x0A, 0xFF}), Hex, "0x00 0x0a 0xff "},
                      RenderRow{"Ascii_LineFeedIsItself", bytesOf({0x0A}), Ascii, "\n"},
                      RenderRow{"Ascii_ZeroByteKept", bytesOf({0x41, 0x00, 0x42}), Ascii,
                                bytesOf({0x41, 0x00, 0x42})},
                      RenderRow{"Ascii_HighByteKept", bytesOf({0xC3, 0xA9}), Ascii, "\xC3\xA9"},
                      RenderRow{"Hex_LowerCaseOnly", bytesOf({0xAB, 0xCD, 0xEF}), Hex, "0xab 0xcd 0xef "},
                      RenderRow{"Dec_NoLeadingZeros", bytesOf({0x07, 0x63, 0x64}), Dec, "7 99 100 "},
                      RenderRow{"Empty_Ascii", "", Ascii, ""}, RenderRow{"Empty_Dec", "", Dec, ""},
                      RenderRow{"Empty_Hex", "", Hex, ""}),
    RowName());

} // namespace
