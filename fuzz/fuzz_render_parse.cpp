// Render then parse: the byte forms of any bytes read back as those bytes in
// Dec and Hex, and in Ascii unless the first byte is a double quote (quote
// stripping then takes it and the last byte). The rendered text itself is
// held against the byte forms written by printf, one byte at a time.
//
// Input: the first byte chooses the notation (its value modulo 3), the rest
// are the bytes to render.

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
    const std::string_view bytes(reinterpret_cast<const char*>(data + 1), size - 1);

    const std::string text = renderBytes(bytes, notation);
    std::string forms;
    std::string appended;
    for (const char c : bytes) {
        forms += reference::byteForm(static_cast<unsigned char>(c), notation);
        appendByteForm(appended, static_cast<BYTE>(c), notation);
    }
    FUZZ_CHECK(text == forms, "notation " + std::to_string(notation) + ", bytes \"" + printable(bytes) +
                                  "\" rendered \"" + printable(text) + "\", expected \"" + printable(forms) +
                                  "\"");
    FUZZ_CHECK(appended == forms,
               "appendByteForm over \"" + printable(bytes) + "\" gave \"" + printable(appended) + "\"");

    std::string expected(bytes);
    if (notation == Ascii)
        expected = reference::stripQuotes(bytes);
    const std::string back = parseText(text, notation);
    FUZZ_CHECK(back == expected, "notation " + std::to_string(notation) + ", bytes \"" + printable(bytes) +
                                     "\" read back as \"" + printable(back) + "\"");
    return 0;
}
