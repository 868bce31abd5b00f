// The command list's line parse, held against the literal rule: a line that
// begins with "DTR->" is decided by its sixth byte alone and leaves the
// bytes as they were; any other line loses its first and last bytes and the
// rest goes through the hexadecimal token rule.
//
// Input: the command line, as the list's field holds it.

#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>

#include "CommandLine.h"
#include "FuzzCheck.h"
#include "ReferenceCodec.h"

using fuzzcheck::printable;

namespace {

CommandLineKind expectedKind(std::string_view line) {
    if (line.size() < 5 || line.substr(0, 5) != "DTR->")
        return CommandLineKind::Bytes;
    if (line.size() == 5)
        return CommandLineKind::DtrBadValue;
    if (line[5] == '0')
        return CommandLineKind::DtrOff;
    if (line[5] == '1')
        return CommandLineKind::DtrOn;
    return CommandLineKind::DtrBadValue;
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    const std::string_view line(reinterpret_cast<const char*>(data), size);
    // The send buffer still holds what the last writer left there.
    const std::string before = "\x55\xAA stale";
    std::string bytes = before;

    const CommandLineKind kind = parseCommandLineText(line, bytes);
    const CommandLineKind expected = expectedKind(line);
    FUZZ_CHECK(kind == expected, "line \"" + printable(line) + "\" gave kind " +
                                     std::to_string(static_cast<int>(kind)) + ", expected " +
                                     std::to_string(static_cast<int>(expected)));
    if (kind != CommandLineKind::Bytes) {
        FUZZ_CHECK(bytes == before, "a DTR line \"" + printable(line) + "\" changed the bytes");
        return 0;
    }
    std::string_view t = line;
    if (!t.empty())
        t.remove_prefix(1);
    if (!t.empty())
        t.remove_suffix(1);
    const std::string want = reference::tokenRule(t, 16);
    FUZZ_CHECK(bytes == want, "line \"" + printable(line) + "\": got \"" + printable(bytes) +
                                  "\", expected \"" + printable(want) + "\"");
    return 0;
}
