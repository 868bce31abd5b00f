// The send box's parse rule in each notation, held against the literal
// rule: quote stripping, then the text's bytes (Ascii) or the token rule
// (Dec, Hex), with every token's value checked against exact arithmetic.
//
// Input: the first byte chooses the notation (its value modulo 3), the rest
// is the send box's text.

#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>

#include "Codec.h"
#include "FuzzCheck.h"
#include "ReferenceCodec.h"

using fuzzcheck::printable;

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    if (size == 0)
        return 0;
    const auto notation = static_cast<Notation>(data[0] % 3);
    const std::string_view text(reinterpret_cast<const char*>(data + 1), size - 1);

    const std::string bytes = parseText(text, notation);
    const std::string expected = reference::parse(text, notation);
    FUZZ_CHECK(bytes == expected, "notation " + std::to_string(notation) + ", text \"" + printable(text) +
                                      "\": got \"" + printable(bytes) + "\", expected \"" +
                                      printable(expected) + "\"");

    // A text that is not empty after quote stripping gives one byte more
    // than the spaces among all its characters but the last.
    const std::string t = stripQuotes(text);
    FUZZ_CHECK(t == reference::stripQuotes(text), "stripQuotes(\"" + printable(text) + "\")");
    if (notation != Ascii) {
        std::size_t spaces = 0;
        for (std::size_t j = 0; j + 1 < t.size(); ++j)
            spaces += t[j] == ' ';
        const std::size_t count = t.empty() ? 0 : spaces + 1;
        FUZZ_CHECK(bytes.size() == count,
                   "text \"" + printable(text) + "\" gave " + std::to_string(bytes.size()) + " bytes");
    }
    return 0;
}
