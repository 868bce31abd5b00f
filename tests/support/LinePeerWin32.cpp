#include "LinePeer.h"

#include <windows.h>

#include <algorithm>
#include <cstdlib>
#include <stdexcept>

#include "CException.h"
#include "SerialPort.h"

namespace {

int portFromEnv(const char* name) {
    const char* value = std::getenv(name);
    const int port = value && *value ? std::atoi(value) : 0;
    if (port <= 0)
        throw std::runtime_error(std::string(name) + " names no COM port (run through scripts/test-wine)");
    return port;
}

// The line's rate on both ends; a pty pair carries bytes at any rate.
constexpr DWORD kBaud = 115200;

} // namespace

struct TestPorts::Impl {};

TestPorts::TestPorts() = default;
TestPorts::~TestPorts() = default;

bool TestPorts::link(int, const std::string&) {
    return false;
}

int TestPorts::deadPort() const {
    // The stage links every number but its lines' to /dev/null.
    return 4;
}

struct LinePeer::Impl {
    int port = 0;
    CSerialPort peer;
};

LinePeer::LinePeer(TestPorts&, int) : m_impl(std::make_unique<Impl>()) {
    m_impl->port = portFromEnv("VARNOLINK_WINE_PORT");
    m_impl->peer.Open(portFromEnv("VARNOLINK_WINE_PEER"), kBaud);
    // What an earlier test left on the line, either way: bytes still on
    // their way (held in the ptys and socat) come after a purge, so read
    // both ends until both have been quiet for a read time-out.
    CSerialPort ownEnd;
    ownEnd.Open(m_impl->port, kBaud);
    ownEnd.PurgeReceive();
    m_impl->peer.PurgeReceive();
    char buf[4096];
    for (int i = 0; i < 10000; ++i)
        if (ownEnd.Read(buf, sizeof buf) == 0 && m_impl->peer.Read(buf, sizeof buf) == 0)
            break;
    ownEnd.Close();
}

LinePeer::~LinePeer() = default;

int LinePeer::port() const {
    return m_impl->port;
}

std::string LinePeer::devicePath() const {
    return "\\\\.\\COM" + std::to_string(m_impl->port);
}

bool LinePeer::write(std::string_view bytes, Millis) {
    try {
        return m_impl->peer.Write(bytes.data(), static_cast<DWORD>(bytes.size())) == bytes.size();
    } catch (const CSerialException&) {
        return false;
    }
}

bool LinePeer::readExactly(void* data, size_t count, Millis timeout, size_t* got) {
    auto* p = static_cast<char*>(data);
    size_t done = 0;
    const auto deadline = std::chrono::steady_clock::now() + timeout;
    try {
        while (done < count) {
            done += m_impl->peer.Read(p + done, static_cast<DWORD>(count - done));
            if (done < count && std::chrono::steady_clock::now() >= deadline)
                break;
        }
    } catch (const CSerialException&) {
    }
    if (got)
        *got = done;
    return done == count;
}

std::string LinePeer::readExactly(size_t count, Millis timeout) {
    std::string bytes(count, '\0');
    size_t got = 0;
    readExactly(bytes.data(), count, timeout, &got);
    bytes.resize(got);
    return bytes;
}

size_t LinePeer::readSome(void* data, size_t max) {
    try {
        if (!m_impl->peer.WaitForReceived(1, std::chrono::milliseconds(0)))
            return 0;
        return m_impl->peer.Read(data, static_cast<DWORD>(max));
    } catch (const CSerialException&) {
        return 0;
    }
}

bool LinePeer::quietFor(Millis window) {
    return !m_impl->peer.WaitForReceived(1, window);
}

bool LinePeer::canHangUp() {
    return false;
}

void LinePeer::hangUp() {}

std::string LinePeer::writeStallText() {
    char text[256] = {};
    formatSystemError(ERROR_TIMEOUT, text, sizeof text);
    return text;
}
