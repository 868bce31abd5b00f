#pragma once
// A serial line whose far end a dialog test plays, the same for the test on
// both platforms: the dialog opens port() as the operator would, and the
// test writes and reads the other end.
//   Linux (LinePeerPosix.cpp): a pty pair (PtyPair.h); COM<n> is linked to
//     its slave under the temporary XDG_CONFIG_HOME that TestPorts holds.
//   Windows, under Wine (LinePeerWin32.cpp): the Wine stage's COM pair; the
//     dialog opens VARNOLINK_WINE_PORT and the test plays the peer through a
//     CSerialPort on VARNOLINK_WINE_PEER, after dropping whatever an earlier
//     test left on the line.
// What only a pty can show (the peer hanging up, a port linked to a missing
// device) answers false on Windows, and the test skips saying why.
// Waits are bounded so that a failing test ends instead of hanging.

#include <chrono>
#include <cstddef>
#include <memory>
#include <string>
#include <string_view>

// The ports a test may open. Linux: a temporary XDG_CONFIG_HOME for the
// life of the object, COM1 linked to /dev/null so that nothing reaches a
// real /dev/ttyS*. Windows: the Wine stage's ports, which the stage links.
class TestPorts {
public:
    TestPorts();
    TestPorts(const TestPorts&) = delete;
    TestPorts& operator=(const TestPorts&) = delete;
    ~TestPorts();

    // Points COM<port> at a device path (which need not exist); false where
    // the test cannot link ports (Windows: the stage's registry does).
    bool link(int port, const std::string& target);
    // A port that names no serial line: opening it fails (Linux: COM1,
    // linked to /dev/null; under Wine a number the stage links to
    // /dev/null).
    int deadPort() const;

    struct Impl;

private:
    friend class LinePeer;
    std::unique_ptr<Impl> m_impl;
};

class LinePeer {
public:
    using Millis = std::chrono::milliseconds;
    static constexpr Millis kWait{5000};

    // On Linux the line is COM<linuxPort>; under Wine it is the stage's.
    explicit LinePeer(TestPorts& ports, int linuxPort = 3);
    LinePeer(const LinePeer&) = delete;
    LinePeer& operator=(const LinePeer&) = delete;
    ~LinePeer();

    // The COM number the dialog opens.
    int port() const;
    std::string portText() const { return std::to_string(port()); }
    // The device behind the port as the system names it: the pty slave's
    // path on Linux, \\.\COM<n> on Windows.
    std::string devicePath() const;

    // Writes all of bytes; false when they are not all taken within
    // timeout.
    bool write(std::string_view bytes, Millis timeout = kWait);
    // Reads exactly count bytes; false when they have not all come within
    // timeout (got holds what did).
    bool readExactly(void* data, size_t count, Millis timeout = kWait, size_t* got = nullptr);
    std::string readExactly(size_t count, Millis timeout = kWait);
    // Up to max bytes of what has come, without waiting; 0 when nothing
    // has. Another thread may read while the test's thread writes.
    size_t readSome(void* data, size_t max);
    // What has come and not been read, without waiting for more.
    std::string readAvailable() {
        std::string got;
        char buf[4096];
        for (size_t n; (n = readSome(buf, sizeof buf)) > 0;)
            got.append(buf, n);
        return got;
    }
    // True when no byte comes within window.
    bool quietFor(Millis window);

    // Whether the peer can go away with the port's side seeing a hang-up:
    // a pty can; Wine's COM pair cannot (socat keeps both ends open).
    static bool canHangUp();
    // The peer goes away (where canHangUp).
    void hangUp();
    // The system's text for a write that the line stopped taking (the
    // port's write stall time-out).
    static std::string writeStallText();

    struct Impl;

private:
    std::unique_ptr<Impl> m_impl;
};
