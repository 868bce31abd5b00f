// Properties over random inputs: render then parse gives the bytes back, and the
// fast token rule agrees with the rule read literally (a token buffer and
// TextToNumber per token).

#include <gtest/gtest.h>

#include <cstdint>
#include <random>
#include <string>
#include <string_view>

#include "Codec.h"
#include "test_codec_support.h"

namespace {

constexpr std::uint32_t kSeed = 20240611;

std::string randomBytes(std::mt19937& rng, std::size_t length) {
    std::uniform_int_distribution<int> byte(0, 255);
    std::string bytes(length, '\0');
    for (char& c : bytes) {
        c = static_cast<char>(byte(rng));
    }
    return bytes;
}

// What quote stripping leaves of Ascii bytes that went through the send box.
std::string expectedAsciiReadBack(const std::string& bytes) {
    if (bytes.empty() || bytes.front() != '"') {
        return bytes;
    }
    return bytes.size() == 1 ? std::string() : bytes.substr(1, bytes.size() - 2);
}

class RoundTripTest : public ::testing::TestWithParam<Notation> {};

TEST_P(RoundTripTest, EveryByteValueReadsBack) {
    const Notation notation = GetParam();
    for (int v = 0; v < 256; ++v) {
        const std::string bytes = bytesOf({v});
        EXPECT_EQ(hexDump(parseText(renderBytes(bytes, notation), notation)),
                  hexDump(notation == Ascii ? expectedAsciiReadBack(bytes) : bytes))
            << "value " << v;
    }
}

TEST_P(RoundTripTest, RandomBytesReadBack) {
    const Notation notation = GetParam();
    std::mt19937 rng(kSeed + static_cast<std::uint32_t>(notation));
    std::uniform_int_distribution<std::size_t> length(0, 2000);
    int quoteFirst = 0;
    for (int iteration = 0; iteration < 600; ++iteration) {
        std::string bytes = randomBytes(rng, length(rng));
        // Every fourth string opens with a quote so the Ascii exception is exercised.
        if (iteration % 4 == 0 && !bytes.empty()) {
            bytes.front() = '"';
        }
        if (!bytes.empty() && bytes.front() == '"') {
            ++quoteFirst;
        }
        const std::string text = renderBytes(bytes, notation);
        const std::string expected = notation == Ascii ? expectedAsciiReadBack(bytes) : bytes;
        const std::string actual = parseText(text, notation);
        ASSERT_EQ(actual.size(), expected.size()) << "iteration " << iteration;
        ASSERT_EQ(actual, expected) << "iteration " << iteration;
    }
    EXPECT_GT(quoteFirst, 100);
}

INSTANTIATE_TEST_SUITE_P(Notations, RoundTripTest, ::testing::Values(Ascii, Dec, Hex),
                         [](const auto& info) -> std::string {
                             switch (info.param) {
                             case Ascii:
                                 return "Ascii";
                             case Dec:
                                 return "Dec";
                             case Hex:
                                 return "Hex";
                             }
                             return "Invalid";
                         });

// The token rule as written: a token buffer, TextToNumber when a space or the
// last position ends it, the low 8 bits kept.
std::string referenceTokenRule(std::string_view t, int base) {
    std::string bytes;
    std::string token;
    for (std::size_t j = 0; j < t.size(); ++j) {
        const unsigned char c = static_cast<unsigned char>(t[j]);
        const bool digit =
            (c >= '0' && c <= '9') || (base == 16 && ((c >= 'a' && c <= 'f') || (c >= 'A' && c <= 'F')));
        if (digit) {
            token.push_back(static_cast<char>(c));
        }
        if (c == ' ' || j == t.size() - 1) {
            const int value = TextToNumber(static_cast<int>(token.size()), token.data(), base);
            bytes.push_back(static_cast<char>(static_cast<std::uint32_t>(value) & 0xFFu));
            token.clear();
        }
    }
    return bytes;
}

// Texts drawn from digits of both bases, spaces and bytes the rule skips, so
// tokens of every length up to the text's length occur, empty ones included.
std::string randomTokenText(std::mt19937& rng, std::size_t length) {
    static constexpr std::string_view kAlphabet = "0123456789abcdefABCDEF     xXzZ,-\t\r\n\"\x80\xFF";
    std::uniform_int_distribution<std::size_t> pick(0, kAlphabet.size() - 1);
    std::string text(length, '\0');
    for (char& c : text) {
        c = kAlphabet[pick(rng)];
    }
    return text;
}

class TokenRuleTest : public ::testing::TestWithParam<int> {};

TEST_P(TokenRuleTest, AgreesWithTheLiteralRule) {
    const int base = GetParam();
    std::mt19937 rng(kSeed + static_cast<std::uint32_t>(base));
    std::uniform_int_distribution<std::size_t> length(0, 120);
    for (int iteration = 0; iteration < 2000; ++iteration) {
        const std::string text = randomTokenText(rng, length(rng));
        std::string actual;
        applyTokenRule(text, base, actual);
        ASSERT_EQ(hexDump(actual), hexDump(referenceTokenRule(text, base))) << "text \"" << text << "\"";
    }
}

// Long unbroken tokens, where the fast rule and TextToNumber's wrapped sum must
// still agree on the low 8 bits.
TEST_P(TokenRuleTest, LongTokensAgreeWithTextToNumber) {
    const int base = GetParam();
    std::mt19937 rng(kSeed * 3 + static_cast<std::uint32_t>(base));
    std::uniform_int_distribution<int> digit(0, base - 1);
    std::uniform_int_distribution<std::size_t> length(1, 64);
    for (int iteration = 0; iteration < 1000; ++iteration) {
        std::string token(length(rng), '0');
        for (char& c : token) {
            const int d = digit(rng);
            c = static_cast<char>(d < 10 ? '0' + d : (iteration % 2 ? 'A' : 'a') + d - 10);
        }
        std::string actual;
        applyTokenRule(token, base, actual);
        const auto expected =
            static_cast<std::uint32_t>(TextToNumber(static_cast<int>(token.size()), token.data(), base)) &
            0xFFu;
        ASSERT_EQ(hexDump(actual), hexDump(bytesOf({static_cast<int>(expected)}))) << "token " << token;
    }
}

TEST_P(TokenRuleTest, AppendsToWhatIsThere) {
    std::string out = "ab";
    applyTokenRule("1 2", GetParam(), out);
    EXPECT_EQ(hexDump(out), hexDump(bytesOf({'a', 'b', 1, 2})));
}

INSTANTIATE_TEST_SUITE_P(Bases, TokenRuleTest, ::testing::Values(10, 16),
                         [](const auto& info) { return "Base" + std::to_string(info.param); });

} // namespace
