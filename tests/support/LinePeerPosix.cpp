/*
 * Plays the far end of a serial line over a pty pair: the test holds the master, and the dialog
 * opens the slave through a linked COM number. The LinePeer constructor makes the pair, sets it
 * raw and then links the port, so it has to run before the dialog opens that port.
 */
#include "LinePeer.h"

#include <termios.h>

#include <cerrno>

#include "CException.h"
#include "PtyPair.h"

struct TestPorts::Impl {
    PortLinks links;
};

TestPorts::TestPorts() : m_impl(std::make_unique<Impl>()) {}
// Defined here, where Impl is complete, as unique_ptr needs to delete it.
TestPorts::~TestPorts() = default;

bool TestPorts::link(int port, const std::string& target) {
    m_impl->links.link(port, target);
    return true;
}

int TestPorts::deadPort() const {
    return 1;
}

struct LinePeer::Impl {
    PtyPair pty;
    int port = 0;
};

LinePeer::LinePeer(TestPorts& ports, int linuxPort) : m_impl(std::make_unique<Impl>()) {
    m_impl->port = linuxPort;
    // Raw from the start (termios on the master is the pair's): a new pty
    // would echo what the peer writes until the port opens and sets its own.
    termios raw{};
    ::tcgetattr(m_impl->pty.master(), &raw);
    ::cfmakeraw(&raw);
    ::tcsetattr(m_impl->pty.master(), TCSANOW, &raw);
    ports.link(linuxPort, m_impl->pty.slavePath());
}

LinePeer::~LinePeer() = default;

int LinePeer::port() const {
    return m_impl->port;
}

std::string LinePeer::devicePath() const {
    return m_impl->pty.slavePath();
}

bool LinePeer::write(std::string_view bytes, Millis timeout) {
    return m_impl->pty.write(bytes, timeout);
}

bool LinePeer::readExactly(void* data, size_t count, Millis timeout, size_t* got) {
    return m_impl->pty.readExactly(data, count, timeout, got);
}

std::string LinePeer::readExactly(size_t count, Millis timeout) {
    return m_impl->pty.readExactly(count, timeout);
}

size_t LinePeer::readSome(void* data, size_t max) {
    const ssize_t n = ::read(m_impl->pty.master(), data, max);
    // Errors and end of file also give 0, so a caller cannot tell them from a line with nothing
    // waiting.
    return n > 0 ? static_cast<size_t>(n) : 0;
}

bool LinePeer::quietFor(Millis window) {
    char c;
    // A byte that does come lands in c and is lost to later reads.
    return !m_impl->pty.readExactly(&c, 1, window);
}

bool LinePeer::canHangUp() {
    return true;
}

void LinePeer::hangUp() {
    m_impl->pty.closeMaster();
}

std::string LinePeer::writeStallText() {
    char text[256] = {};
    formatSystemError(ETIMEDOUT, text, sizeof text);
    return text;
}
