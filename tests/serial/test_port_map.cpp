// The port map's URL files: the parser's table and the device-or-URL
// decision.
#include <gtest/gtest.h>

#include "PortMap.h"
#include "TableTest.h"

namespace {

namespace rows {
using ::rows::PrintTo;
// Checks two functions by table: parseNetworkUrl, which turns the content of a port file into
// scheme, host, port and text or into an error, and classifyPortEntry, which turns a found entry
// and a fallback device into a port target. Each table is a row struct, a fixture that takes the
// row as its parameter, one test body and a list of rows whose names come from RowName. Contents
// and entries are passed in as values, so no file has to exist. Errors are compared in full, so a
// changed wording in the parser needs the same change here.
struct Url {
    const char* name;
    std::string content;
    bool ok;
    // Scheme, host and port are compared only when ok is true; the failing rows fill them with
    // RawTcp, "" and 0.
    NetworkScheme scheme;
    const char* host;
    int port;
    const char* text; // the URL as kept, or the error (file "F")
};
} // namespace rows

class UrlRows : public ::testing::TestWithParam<rows::Url> {};

TEST_P(UrlRows, Parse) {
    const auto& row = GetParam();
    const NetworkUrlParse got = parseNetworkUrl(row.content, "F");
    // An ASSERT, so that a row with the wrong outcome stops here with the parser's error and does
    // not go on to compare fields of the other outcome.
    ASSERT_EQ(got.ok, row.ok) << got.error;
    if (row.ok) {
        EXPECT_EQ(got.url.scheme, row.scheme);
        EXPECT_EQ(got.url.host, row.host);
        EXPECT_EQ(got.url.port, row.port);
        EXPECT_EQ(got.url.text, row.text);
    } else {
        EXPECT_EQ(got.error, row.text);
    }
}

using S = NetworkScheme;
// The limits are tested on both sides: ports 1 and 65535 pass, 0 and 65536 fail. A lone slash
// after the port is accepted ("h:5/"), but with more behind it the rest counts as the port, hence
// "23/x" is not a number. TooLarge is one byte over the limit and all blanks; its error shows that
// the size is judged before the content, which would otherwise give "holds no URL".
INSTANTIATE_TEST_SUITE_P(
    PortMap, UrlRows,
    ::testing::Values(
        rows::Url{"Rfc2217", "rfc2217://127.0.0.1:2217\n", true, S::Rfc2217, "127.0.0.1", 2217,
                  "rfc2217://127.0.0.1:2217"},
        rows::Url{"RawTcp", "tcp://localhost:17001", true, S::RawTcp, "localhost", 17001,
                  "tcp://localhost:17001"},
        rows::Url{"SchemeAnyCase", "RFC2217://bench-3.lab:1", true, S::Rfc2217, "bench-3.lab", 1,
                  "RFC2217://bench-3.lab:1"},
        rows::Url{"BlanksAndCrLfAround", " \t tcp://10.0.0.2:65535 \r\n\r\n", true, S::RawTcp, "10.0.0.2",
                  65535, "tcp://10.0.0.2:65535"},
        rows::Url{"Ipv6InBrackets", "rfc2217://[::1]:7000", true, S::Rfc2217, "::1", 7000,
                  "rfc2217://[::1]:7000"},
        rows::Url{"TrailingSlash", "tcp://h:5/", true, S::RawTcp, "h", 5, "tcp://h:5/"},
        rows::Url{"Empty", "", false, S::RawTcp, "", 0,
                  "F: holds no URL (rfc2217://HOST:PORT or tcp://HOST:PORT expected)"},
        rows::Url{"BlanksOnly", " \n\n", false, S::RawTcp, "", 0,
                  "F: holds no URL (rfc2217://HOST:PORT or tcp://HOST:PORT expected)"},
        rows::Url{"TwoLines", "tcp://a:1\ntcp://b:2\n", false, S::RawTcp, "", 0,
                  "F: holds more than one line; one URL expected"},
        rows::Url{"NotAUrl", "/dev/ttyUSB0", false, S::RawTcp, "", 0,
                  "F: \"/dev/ttyUSB0\" is not a URL (rfc2217://HOST:PORT or tcp://HOST:PORT expected)"},
        rows::Url{"UnknownScheme", "telnet://h:23", false, S::RawTcp, "", 0,
                  "F: unknown scheme \"telnet\" (rfc2217 or tcp expected)"},
        rows::Url{"NoHost", "tcp://:23", false, S::RawTcp, "", 0, "F: \"tcp://:23\" names no host"},
        rows::Url{"NoPort", "tcp://host", false, S::RawTcp, "", 0,
                  "F: \"tcp://host\" names no port (HOST:PORT expected)"},
        rows::Url{"EmptyPort", "tcp://host:", false, S::RawTcp, "", 0,
                  "F: \"tcp://host:\" names no port (HOST:PORT expected)"},
        rows::Url{"PortZero", "tcp://host:0", false, S::RawTcp, "", 0,
                  "F: port 0 is out of range (1 to 65535)"},
        rows::Url{"PortTooLarge", "tcp://host:65536", false, S::RawTcp, "", 0,
                  "F: port 65536 is out of range (1 to 65535)"},
        rows::Url{"PortNotNumber", "tcp://host:telnet", false, S::RawTcp, "", 0,
                  "F: port \"telnet\" is not a number"},
        rows::Url{"PathAfterPort", "tcp://host:23/x", false, S::RawTcp, "", 0,
                  "F: port \"23/x\" is not a number"},
        rows::Url{"BadHostChar", "tcp://ho@st:23", false, S::RawTcp, "", 0,
                  "F: \"ho@st\" is not a host name or address"},
        rows::Url{"InnerBlank", "tcp://host :23", false, S::RawTcp, "", 0,
                  "F: \"tcp://host :23\" holds a blank or a character that no URL has"},
        rows::Url{"Ipv6Unclosed", "tcp://[::1:23", false, S::RawTcp, "", 0,
                  "F: the IPv6 address in \"tcp://[::1:23\" has no closing ]"},
        rows::Url{"Ipv6NotHex", "tcp://[fe80::1%eth0]:23", false, S::RawTcp, "", 0,
                  "F: \"fe80::1%eth0\" is not an IPv6 address"},
        rows::Url{"TooLarge", std::string(kPortUrlFileLimit + 1, ' '), false, S::RawTcp, "", 0,
                  "F: too large for a port URL file (more than 4096 bytes)"}),
    RowName());

// The second argument is left out here, and the error then starts with "the URL" in place of a
// file name.
TEST(PortMapParse, WithoutFileTheErrorSaysTheUrl) {
    EXPECT_EQ(parseNetworkUrl("tcp://h").error, "the URL: \"tcp://h\" names no port (HOST:PORT expected)");
}

namespace rows {
struct Entry {
    const char* name;
    // The rows fill it in this order: type, path of the entry, content of the file, reason why it
    // could not be read.
    PortEntry entry;
    // Counts only for a missing entry; when it is empty too, the result is Kind::None.
    const char* fallback;
    PortTarget::Kind kind;
    const char* device;
    const char* error;
};
} // namespace rows

class EntryRows : public ::testing::TestWithParam<rows::Entry> {};

TEST_P(EntryRows, Classify) {
    const auto& row = GetParam();
    const PortTarget got = classifyPortEntry(row.entry, row.fallback);
    // Kind, device and error are compared in each row, so a Network or Invalid result must also
    // leave the device path empty.
    EXPECT_EQ(got.kind, row.kind);
    EXPECT_EQ(got.devicePath, row.device);
    EXPECT_EQ(got.error, row.error);
    if (got.kind == PortTarget::Kind::Network) {
        // A constant is enough because UrlFile is the only row that ends as Network.
        EXPECT_EQ(got.url.text, "tcp://h:1");
    }
}

using T = PortEntry::Type;
using K = PortTarget::Kind;
// The three RegularFile rows carry a fallback that must not show up in the result: a file that is
// there but bad gives Invalid, not another device. In UnreadableFile the content is empty as well,
// and the read error must win over "holds no URL".
INSTANTIATE_TEST_SUITE_P(
    PortMap, EntryRows,
    ::testing::Values(
        rows::Entry{
            "MissingFallsBack", {T::Missing, "/c/COM3", "", ""}, "/dev/ttyS2", K::Device, "/dev/ttyS2", ""},
        rows::Entry{"MissingNoFallback", {T::Missing, "/c/COM0", "", ""}, "", K::None, "", ""},
        // A link stays a device even when its target holds a URL.
        rows::Entry{"LinkIsDevice", {T::Link, "/c/COM3", "", ""}, "", K::Device, "/c/COM3", ""},
        rows::Entry{"OtherIsDevice", {T::Other, "/c/COM3", "", ""}, "", K::Device, "/c/COM3", ""},
        rows::Entry{
            "UrlFile", {T::RegularFile, "/c/COM3", "tcp://h:1\n", ""}, "/dev/ttyS2", K::Network, "", ""},
        rows::Entry{"BadUrlFile",
                    {T::RegularFile, "/c/COM3", "hello", ""},
                    "/dev/ttyS2",
                    K::Invalid,
                    "",
                    "/c/COM3: \"hello\" is not a URL (rfc2217://HOST:PORT or tcp://HOST:PORT "
                    "expected)"},
        rows::Entry{"UnreadableFile",
                    {T::RegularFile, "/c/COM3", "", "Permission denied"},
                    "/dev/ttyS2",
                    K::Invalid,
                    "",
                    "/c/COM3: Permission denied"}),
    RowName());

} // namespace
