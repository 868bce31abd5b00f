// The port map's URL files: parsing and the decision between device and
// network port.
#include "PortMap.h"

#include <cctype>
#include <initializer_list>

namespace {

// The result is a view into the caller's storage and lasts no longer than that does. A string of
// blanks alone shrinks to an empty view; testing for empty comes first because front() and back()
// need a character.
std::string_view trimmed(std::string_view s) {
    const auto blank = [](char c) { return c == ' ' || c == '\t' || c == '\r' || c == '\n'; };
    while (!s.empty() && blank(s.front()))
        s.remove_prefix(1);
    while (!s.empty() && blank(s.back()))
        s.remove_suffix(1);
    return s;
}

// The casts to unsigned char are needed because std::tolower is undefined for the negative values
// that a plain char can hold.
bool equalsIgnoringCase(std::string_view a, std::string_view b) {
    if (a.size() != b.size())
        return false;
    for (std::size_t i = 0; i < a.size(); ++i)
        if (std::tolower(static_cast<unsigned char>(a[i])) != std::tolower(static_cast<unsigned char>(b[i])))
            return false;
    return true;
}

// Joins the pieces of a message; plain operator+ chains over string views
// trip GCC 12's -Wrestrict at -O2.
std::string join(std::initializer_list<std::string_view> pieces) {
    std::string out;
    for (const std::string_view piece : pieces)
        out.append(piece);
    return out;
}

bool isHostNameChar(char c) {
    return std::isalnum(static_cast<unsigned char>(c)) || c == '.' || c == '-' || c == '_';
}

} // namespace

NetworkUrlParse parseNetworkUrl(std::string_view content, std::string_view file) {
    NetworkUrlParse result;
    const std::string where = file.empty() ? std::string("the URL") : std::string(file);
    auto fail = [&](const std::string& why) {
        result.error = join({where, ": ", why});
        return result;
    };
    if (content.size() > kPortUrlFileLimit)
        return fail("too large for a port URL file (more than " + std::to_string(kPortUrlFileLimit) +
                    " bytes)");
    const std::string_view text = trimmed(content);
    if (text.empty())
        return fail("holds no URL (rfc2217://HOST:PORT or tcp://HOST:PORT expected)");
    // A line break is also below 0x20, so this loop must run ahead of the next one for two URLs in
    // a file to get their own message.
    for (const char c : text)
        if (c == '\n' || c == '\r')
            return fail("holds more than one line; one URL expected");
    // Bytes from 0x7f up are refused too, so a UTF-8 byte order mark (EF BB BF) before the URL,
    // which trimmed leaves in place, ends the parse here.
    for (const char c : text)
        if (static_cast<unsigned char>(c) < 0x20 || static_cast<unsigned char>(c) >= 0x7f || c == ' ')
            return fail(join({"\"", text, "\" holds a blank or a character that no URL has"}));

    const std::size_t colon = text.find("://");
    if (colon == std::string_view::npos)
        return fail(join({"\"", text, "\" is not a URL (rfc2217://HOST:PORT or tcp://HOST:PORT expected)"}));
    const std::string_view scheme = text.substr(0, colon);
    if (equalsIgnoringCase(scheme, "rfc2217"))
        result.url.scheme = NetworkScheme::Rfc2217;
    else if (equalsIgnoringCase(scheme, "tcp"))
        result.url.scheme = NetworkScheme::RawTcp;
    else
        return fail(join({"unknown scheme \"", scheme, "\" (rfc2217 or tcp expected)"}));

    std::string_view rest = text.substr(colon + 3);
    std::string_view host;
    if (!rest.empty() && rest.front() == '[') {
        const std::size_t close = rest.find(']');
        if (close == std::string_view::npos)
            return fail(join({"the IPv6 address in \"", text, "\" has no closing ]"}));
        host = rest.substr(1, close - 1);
        for (const char c : host)
            if (!std::isxdigit(static_cast<unsigned char>(c)) && c != ':' && c != '.')
                return fail(join({"\"", host, "\" is not an IPv6 address"}));
        if (host.empty())
            return fail(join({"\"", text, "\" names no host"}));
        rest = rest.substr(close + 1);
    } else {
        const std::size_t end = rest.find_first_of(":/");
        host = rest.substr(0, end);
        if (host.empty())
            return fail(join({"\"", text, "\" names no host"}));
        for (const char c : host)
            if (!isHostNameChar(c))
                return fail(join({"\"", host, "\" is not a host name or address"}));
        // substr throws when its start lies past the end, so npos needs its own branch; the empty
        // rest then gets the missing port message.
        rest = end == std::string_view::npos ? std::string_view{} : rest.substr(end);
    }
    if (rest.empty() || rest.front() != ':')
        return fail(join({"\"", text, "\" names no port (HOST:PORT expected)"}));
    rest.remove_prefix(1);
    if (!rest.empty() && rest.back() == '/')
        rest.remove_suffix(1);
    if (rest.empty())
        return fail(join({"\"", text, "\" names no port (HOST:PORT expected)"}));
    unsigned long port = 0;
    for (const char c : rest) {
        if (!std::isdigit(static_cast<unsigned char>(c)))
            return fail(join({"port \"", rest, "\" is not a number"}));
        port = port * 10 + static_cast<unsigned long>(c - '0');
        // Checking after each digit keeps a long number from overflowing: port is at most 65535
        // before a step, so at most 655359 after it. Leading zeros pass, 0080 giving 80.
        if (port > 65535)
            return fail(join({"port ", rest, " is out of range (1 to 65535)"}));
    }
    if (port == 0)
        return fail("port 0 is out of range (1 to 65535)");
    result.ok = true;
    result.url.host = std::string(host);
    result.url.port = static_cast<std::uint16_t>(port);
    result.url.text = std::string(text);
    return result;
}

// A Missing entry without a fallback leaves the default kind, None. Only Missing looks at
// fallbackDevice, so a faulty URL file ends as Invalid and does not silently open the device of
// that number.
PortTarget classifyPortEntry(const PortEntry& entry, const std::string& fallbackDevice) {
    PortTarget target;
    switch (entry.type) {
    case PortEntry::Type::Missing:
        if (!fallbackDevice.empty()) {
            target.kind = PortTarget::Kind::Device;
            target.devicePath = fallbackDevice;
        }
        return target;
    case PortEntry::Type::Link:
    case PortEntry::Type::Other:
        // A link stays a device, even one that points nowhere: opening it
        // fails with the system's text rather than reaching another port.
        target.kind = PortTarget::Kind::Device;
        target.devicePath = entry.path;
        return target;
    case PortEntry::Type::RegularFile:
        break;
    }
    target.entryFile = entry.path;
    if (!entry.readError.empty()) {
        target.kind = PortTarget::Kind::Invalid;
        target.error = entry.path + ": " + entry.readError;
        return target;
    }
    const NetworkUrlParse parsed = parseNetworkUrl(entry.content, entry.path);
    if (!parsed.ok) {
        target.kind = PortTarget::Kind::Invalid;
        target.error = parsed.error;
        return target;
    }
    target.kind = PortTarget::Kind::Network;
    target.url = parsed.url;
    return target;
}
