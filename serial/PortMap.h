#pragma once
// The port map's entries: what port number n names. An entry
// ports/COM<n> is a device (a symbolic link to one, on Linux) or a small
// regular text file that holds one network URL:
//   rfc2217://HOST:PORT   a serial port shared over Telnet with the COM
//                         port control option (RFC 2217), e.g. by ser2net
//   tcp://HOST:PORT       the bytes alone over a TCP connection
// HOST is a name, an IPv4 address or an IPv6 address in brackets; PORT is
// 1 to 65535. parseNetworkUrl is plain code; lookupPort reads the map
// (PortMapLinux.cpp: the XDG configuration home beside serialDevicePath;
// PortMapWin32.cpp: %APPDATA%\varnolink\ports, before \\.\COM<n>).

#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>

enum class NetworkScheme { Rfc2217, RawTcp };

struct NetworkUrl {
    NetworkScheme scheme = NetworkScheme::RawTcp;
    std::string host; // without the brackets of an IPv6 address
    std::uint16_t port = 0;
    std::string text; // the URL as written (blanks around it trimmed), for the operator
};

struct NetworkUrlParse {
    bool ok = false;
    NetworkUrl url;
    // When !ok: what is wrong, naming the file (or "the URL" without one).
    std::string error;
};

// An entry file larger than this is not a URL file; the reader stops there.
inline constexpr std::size_t kPortUrlFileLimit = 4096;

// Parses the content of a URL file (one URL; blanks and line ends around
// it are ignored). file names the entry in the error text; it may be
// empty.
NetworkUrlParse parseNetworkUrl(std::string_view content, std::string_view file = {});

struct PortTarget {
    enum class Kind {
        None,    // no entry and no device for this number
        Device,  // devicePath is what CSerialPort opens
        Network, // url holds the entry file's URL
        Invalid, // the entry file cannot be used; error says why, naming it
    };
    Kind kind = Kind::None;
    std::string devicePath;
    NetworkUrl url;
    std::string entryFile; // the map's entry for Network and Invalid
    std::string error;
};

// What a map entry is, as lookupPort found it: the plain decision, apart
// from the system calls that look.
struct PortEntry {
    enum class Type { Missing, Link, RegularFile, Other };
    Type type = Type::Missing;
    std::string path;
    std::string content;   // RegularFile: up to kPortUrlFileLimit + 1 bytes of it
    std::string readError; // RegularFile: the system's text when it could not be read
};
// fallbackDevice: what the number opens without an entry (empty for none).
PortTarget classifyPortEntry(const PortEntry& entry, const std::string& fallbackDevice);

// What port number nPort names, reading the port map.
PortTarget lookupPort(int nPort);
