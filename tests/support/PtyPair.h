#pragma once
// Test helpers that stand in for a serial line and its peer.
//
// PtyPair: a pseudo-terminal pair. Its slave path is the "device" that a
// CSerialPort opens; the test plays the peer on the master, with bounded
// waits so that a failing test ends instead of hanging. The master side is
// raw by the kernel's default, and termios calls on a master act on the
// slave's settings, so this helper leaves them alone: the port under test
// sets the slave's settings when it opens, and a test can read them back
// through master().
//
// PortLinks: a temporary XDG_CONFIG_HOME for the life of the object, with
// varnolink/ports/COM<n> links pointing port numbers at devices. COM1 points
// at /dev/null until a test links it elsewhere, so that no test reaches
// /dev/ttyS0 (possibly the console) through the fallback.
//
// Both throw std::system_error when the system refuses them.

#include <fcntl.h>
#include <poll.h>
#include <unistd.h>

#include <cerrno>
#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <optional>
#include <string>
#include <string_view>
#include <system_error>
#include <thread>

class PtyPair {
public:
    using Millis = std::chrono::milliseconds;
    static constexpr Millis kWait{5000};

    PtyPair() {
        m_master = ::posix_openpt(O_RDWR | O_NOCTTY | O_CLOEXEC);
        if (m_master < 0)
            fail("posix_openpt");
        char name[128];
        if (::grantpt(m_master) != 0 || ::unlockpt(m_master) != 0 ||
            ::ptsname_r(m_master, name, sizeof name) != 0) {
            const int error = errno;
            ::close(m_master);
            errno = error;
            fail("pty setup");
        }
        m_slavePath = name;
        ::fcntl(m_master, F_SETFL, ::fcntl(m_master, F_GETFL) | O_NONBLOCK);
    }
    PtyPair(const PtyPair&) = delete;
    PtyPair& operator=(const PtyPair&) = delete;
    ~PtyPair() {
        if (m_heldSlave >= 0)
            ::close(m_heldSlave);
        closeMaster();
    }

    int master() const { return m_master; }
    const std::string& slavePath() const { return m_slavePath; }

    // Writes all of the bytes to the master; false when they are not all
    // taken within timeout (the port not reading, the slave closed).
    bool write(const void* data, size_t count, Millis timeout = kWait) {
        const auto deadline = std::chrono::steady_clock::now() + timeout;
        const auto* p = static_cast<const unsigned char*>(data);
        while (count > 0) {
            const ssize_t n = ::write(m_master, p, count);
            if (n > 0) {
                p += n;
                count -= static_cast<size_t>(n);
                continue;
            }
            if (n < 0 && errno != EAGAIN && errno != EINTR)
                return false;
            if (!waitFor(POLLOUT, deadline))
                return false;
        }
        return true;
    }
    bool write(std::string_view bytes, Millis timeout = kWait) {
        return write(bytes.data(), bytes.size(), timeout);
    }

    // Reads exactly count bytes from the master; false when they have not
    // all arrived within timeout (got holds what did).
    bool readExactly(void* data, size_t count, Millis timeout = kWait, size_t* got = nullptr) {
        const auto deadline = std::chrono::steady_clock::now() + timeout;
        auto* p = static_cast<unsigned char*>(data);
        size_t done = 0;
        bool complete = true;
        while (done < count) {
            const ssize_t n = ::read(m_master, p + done, count - done);
            if (n > 0) {
                done += static_cast<size_t>(n);
                continue;
            }
            // EIO: no slave is open at the moment (the port between Close
            // and Open). There is no event for a slave opening, so back off
            // briefly instead of spinning on the master's POLLHUP.
            if (n < 0 && errno == EIO) {
                if (std::chrono::steady_clock::now() >= deadline) {
                    complete = false;
                    break;
                }
                std::this_thread::sleep_for(Millis(1));
                continue;
            }
            if ((n < 0 && errno != EAGAIN && errno != EINTR) || !waitFor(POLLIN, deadline)) {
                complete = false;
                break;
            }
        }
        if (got)
            *got = done;
        return complete;
    }
    std::string readExactly(size_t count, Millis timeout = kWait) {
        std::string bytes(count, '\0');
        size_t got = 0;
        readExactly(bytes.data(), count, timeout, &got);
        bytes.resize(got);
        return bytes;
    }

    // Opens the slave once more and keeps it open, so that the master sees
    // no hang-up while the port under test closes and reopens. Call it
    // before the port opens: an open port refuses further openers
    // (TIOCEXCL) unless the test runs with CAP_SYS_ADMIN.
    void holdSlave() {
        if (m_heldSlave < 0)
            m_heldSlave = ::open(m_slavePath.c_str(), O_RDWR | O_NOCTTY | O_CLOEXEC | O_NONBLOCK);
        if (m_heldSlave < 0)
            fail("open slave");
    }

    // The peer goes away: the slave side sees a hang-up.
    void closeMaster() {
        if (m_master >= 0)
            ::close(m_master);
        m_master = -1;
    }

private:
    [[noreturn]] static void fail(const char* what) {
        throw std::system_error(errno, std::generic_category(), what);
    }

    bool waitFor(short events, std::chrono::steady_clock::time_point deadline) {
        const auto left =
            std::chrono::duration_cast<Millis>(deadline - std::chrono::steady_clock::now()).count();
        if (left <= 0)
            return false;
        pollfd pfd{m_master, events, 0};
        return ::poll(&pfd, 1, static_cast<int>(left)) >= 0;
    }

    int m_master = -1;
    int m_heldSlave = -1;
    std::string m_slavePath;
};

class PortLinks {
public:
    PortLinks() {
        if (const char* old = std::getenv("XDG_CONFIG_HOME"))
            m_oldConfig = old;
        std::string pattern = (std::filesystem::temp_directory_path() / "varnolink-test-XXXXXX").string();
        if (!::mkdtemp(pattern.data()))
            throw std::system_error(errno, std::generic_category(), "mkdtemp");
        m_root = pattern;
        std::filesystem::create_directories(portsDir());
        ::setenv("XDG_CONFIG_HOME", m_root.c_str(), 1);
        link(1, "/dev/null");
    }
    PortLinks(const PortLinks&) = delete;
    PortLinks& operator=(const PortLinks&) = delete;
    ~PortLinks() {
        if (m_oldConfig)
            ::setenv("XDG_CONFIG_HOME", m_oldConfig->c_str(), 1);
        else
            ::unsetenv("XDG_CONFIG_HOME");
        std::error_code ignored;
        std::filesystem::remove_all(m_root, ignored);
    }

    // Points COM<port> at target (replacing an earlier link); target need
    // not exist.
    void link(int port, const std::string& target) {
        remove(port);
        std::filesystem::create_symlink(target, linkPath(port));
    }
    void remove(int port) {
        std::error_code ignored;
        std::filesystem::remove(linkPath(port), ignored);
    }

    std::filesystem::path portsDir() const { return m_root / "varnolink" / "ports"; }
    std::string linkPath(int port) const { return (portsDir() / ("COM" + std::to_string(port))).string(); }

private:
    std::filesystem::path m_root;
    std::optional<std::string> m_oldConfig;
};
