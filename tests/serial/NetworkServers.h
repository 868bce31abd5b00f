#pragma once
// Servers for the network-port tests, each a process of its own that the
// test starts and ends, listening on 127.0.0.1 only:
// - Ser2netServer: Debian's ser2net in front of a pty's slave, raw TCP on
//   one port and RFC 2217 on another.
// - LoopServer: scripts/rfc2217-test-server, python3-serial's RFC 2217
//   server over its loop:// port (modem lines DTR -> DSR, RTS -> CTS).
// - FullBacklog: a listener of 127.0.0.1 whose queue of connections is
//   full and that never accepts: the kernel drops further SYNs, so a
//   connect to it waits until its own limit.
// - ClosedPort: a port of 127.0.0.1 where nothing listens (bound and not
//   listening, so no one else takes it meanwhile): a connect is refused.
// - LoopbackResolver: the resolver seam for tests: numeric addresses and
//   "localhost" (127.0.0.1); every other name does not resolve, with the
//   system's text for EAI_NONAME. No resolver is asked.
// Each throws std::runtime_error when its server cannot start.

#include <arpa/inet.h>
#include <fcntl.h>
#include <netdb.h>
#include <netinet/in.h>
#include <signal.h>
#include <spawn.h>
#include <sys/socket.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <memory>
#include <sstream>
#include <stdexcept>
#include <string>
#include <thread>
#include <vector>

#include "Socket.h"

extern char** environ;

namespace testnet {

// A child process, ended (SIGTERM) and reaped by the destructor.
class ChildProcess {
public:
    // stdoutPipe: the child's standard output is readable through
    // stdoutFd(). Its standard input is a pipe that stays open while the
    // object lives, so a child that ends at end of input ends with us.
    ChildProcess(const std::vector<std::string>& argv, bool stdoutPipe, const std::string& stderrFile) {
        int in[2], out[2] = {-1, -1};
        if (::pipe2(in, O_CLOEXEC) != 0 || (stdoutPipe && ::pipe2(out, O_CLOEXEC) != 0))
            throw std::runtime_error("pipe");
        posix_spawn_file_actions_t actions;
        posix_spawn_file_actions_init(&actions);
        posix_spawn_file_actions_adddup2(&actions, in[0], 0);
        if (stdoutPipe)
            posix_spawn_file_actions_adddup2(&actions, out[1], 1);
        posix_spawn_file_actions_addopen(&actions, 2, stderrFile.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
        std::vector<char*> args;
        for (const std::string& a : argv)
            args.push_back(const_cast<char*>(a.c_str()));
        args.push_back(nullptr);
        const int status = ::posix_spawnp(&m_pid, args[0], &actions, nullptr, args.data(), environ);
        posix_spawn_file_actions_destroy(&actions);
        ::close(in[0]);
        m_stdin = in[1];
        if (stdoutPipe) {
            ::close(out[1]);
            m_stdout = out[0];
        }
        if (status != 0)
            throw std::runtime_error("cannot start " + argv[0] + ": " + std::strerror(status));
    }
    ChildProcess(const ChildProcess&) = delete;
    ChildProcess& operator=(const ChildProcess&) = delete;
    ~ChildProcess() {
        kill();
        if (m_stdin >= 0)
            ::close(m_stdin);
        if (m_stdout >= 0)
            ::close(m_stdout);
    }
    int stdoutFd() const { return m_stdout; }
    // Whether the child has ended (reaped then).
    bool ended() {
        if (m_pid <= 0)
            return true;
        int status;
        if (::waitpid(m_pid, &status, WNOHANG) == m_pid) {
            m_pid = -1;
            return true;
        }
        return false;
    }
    void kill(int signal = SIGTERM) {
        if (m_pid <= 0)
            return;
        ::kill(m_pid, signal);
        int status;
        ::waitpid(m_pid, &status, 0);
        m_pid = -1;
    }

private:
    pid_t m_pid = -1;
    int m_stdin = -1;
    int m_stdout = -1;
};

// A temporary folder, removed with what it holds.
class TempDir {
public:
    TempDir() {
        std::string pattern = (std::filesystem::temp_directory_path() / "varnolink-net-XXXXXX").string();
        if (!::mkdtemp(pattern.data()))
            throw std::runtime_error("mkdtemp");
        m_path = pattern;
    }
    ~TempDir() {
        std::error_code ignored;
        std::filesystem::remove_all(m_path, ignored);
    }
    const std::filesystem::path& path() const { return m_path; }

private:
    std::filesystem::path m_path;
};

inline std::string readAll(const std::filesystem::path& file) {
    std::ifstream in(file);
    std::stringstream text;
    text << in.rdbuf();
    return text.str();
}

// A port of 127.0.0.1 that was free a moment ago.
inline std::uint16_t freeLoopbackPort() {
    const int fd = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    sockaddr_in sin{};
    sin.sin_family = AF_INET;
    sin.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    socklen_t size = sizeof sin;
    if (fd < 0 || ::bind(fd, reinterpret_cast<sockaddr*>(&sin), sizeof sin) != 0 ||
        ::getsockname(fd, reinterpret_cast<sockaddr*>(&sin), &size) != 0)
        throw std::runtime_error("no free port");
    ::close(fd);
    return ntohs(sin.sin_port);
}

// Whether something listens on 127.0.0.1:port, as the kernel lists it.
inline bool listening(std::uint16_t port) {
    std::ifstream tcp("/proc/net/tcp");
    char want[32];
    std::snprintf(want, sizeof want, "0100007F:%04X", port);
    std::string line;
    while (std::getline(tcp, line)) {
        std::istringstream fields(line);
        std::string slot, local, remote, state;
        fields >> slot >> local >> remote >> state;
        if (local == want && state == "0A")
            return true;
    }
    return false;
}

class Ser2netServer {
public:
    // device: the pty slave that ser2net serves, at 115200 8N1 to begin.
    explicit Ser2netServer(const std::string& device) {
        // Another test (or engineer) may take the ports between their
        // choice and ser2net's bind; then ser2net ends at once and new
        // ports are chosen.
        for (int attempt = 0; attempt < 5; ++attempt) {
            m_rawPort = freeLoopbackPort();
            m_rfc2217Port = freeLoopbackPort();
            if (m_rawPort == m_rfc2217Port)
                continue;
            const auto config = m_dir.path() / "ser2net.yaml";
            std::ofstream(config) << "%YAML 1.1\n---\n"
                                  << "connection: &raw\n  accepter: tcp,127.0.0.1," << m_rawPort
                                  << "\n  connector: serialdev," << device << ",115200n81,local\n"
                                  << "connection: &tel\n  accepter: telnet(rfc2217),tcp,127.0.0.1,"
                                  << m_rfc2217Port << "\n  connector: serialdev," << device
                                  << ",115200n81,local\n";
            m_process = std::make_unique<ChildProcess>(
                std::vector<std::string>{"ser2net", "-n", "-d", "-c", config.string(), "-P",
                                         (m_dir.path() / "pid").string()},
                false, (m_dir.path() / "stderr").string());
            // ser2net says nothing when it is ready; the kernel's table of
            // sockets does.
            const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(20);
            while (std::chrono::steady_clock::now() < deadline && !m_process->ended()) {
                if (listening(m_rawPort) && listening(m_rfc2217Port))
                    return;
                std::this_thread::sleep_for(std::chrono::milliseconds(5));
            }
            m_process.reset();
        }
        throw std::runtime_error("ser2net did not start: " + readAll(m_dir.path() / "stderr"));
    }
    std::uint16_t rawPort() const { return m_rawPort; }
    std::uint16_t rfc2217Port() const { return m_rfc2217Port; }
    // The server goes away (as a lab's server that is shut down).
    void kill() { m_process.reset(); }

private:
    TempDir m_dir;
    std::unique_ptr<ChildProcess> m_process;
    std::uint16_t m_rawPort = 0;
    std::uint16_t m_rfc2217Port = 0;
};

class LoopServer {
public:
    // maxRate: the server sets rates above it as maxRate (0: any rate).
    explicit LoopServer(unsigned maxRate = 0) {
        const std::string script = std::string(VARNOLINK_SOURCE_DIR) + "/scripts/rfc2217-test-server";
        std::vector<std::string> argv{"/usr/bin/python3", script};
        if (maxRate) {
            argv.push_back("--max-rate");
            argv.push_back(std::to_string(maxRate));
        }
        m_process = std::make_unique<ChildProcess>(argv, true, (m_dir.path() / "stderr").string());
        // The server prints its port once it listens.
        std::string line;
        char c;
        while (::read(m_process->stdoutFd(), &c, 1) == 1 && c != '\n')
            line += c;
        m_port = static_cast<std::uint16_t>(std::atoi(line.c_str()));
        if (m_port == 0)
            throw std::runtime_error("the RFC 2217 test server did not start: " +
                                     readAll(m_dir.path() / "stderr"));
    }
    std::uint16_t port() const { return m_port; }

private:
    TempDir m_dir;
    std::unique_ptr<ChildProcess> m_process;
    std::uint16_t m_port = 0;
};

class FullBacklog {
public:
    FullBacklog() {
        // A backlog of 0 queues one connection (the kernel counts the queue
        // full once it holds more than the backlog): one connect that has
        // completed fills it.
        static const char* const kServer = R"(
import socket, sys
listener = socket.socket()
listener.bind(("127.0.0.1", 0))
listener.listen(0)
port = listener.getsockname()[1]
held = socket.create_connection(("127.0.0.1", port))
print(port, flush=True)
sys.stdin.read()
)";
        m_process =
            std::make_unique<ChildProcess>(std::vector<std::string>{"/usr/bin/python3", "-c", kServer}, true,
                                           (m_dir.path() / "stderr").string());
        std::string line;
        char c;
        while (::read(m_process->stdoutFd(), &c, 1) == 1 && c != '\n')
            line += c;
        m_port = static_cast<std::uint16_t>(std::atoi(line.c_str()));
        if (m_port == 0)
            throw std::runtime_error("the full listener did not start: " + readAll(m_dir.path() / "stderr"));
    }
    std::uint16_t port() const { return m_port; }

private:
    TempDir m_dir;
    std::unique_ptr<ChildProcess> m_process;
    std::uint16_t m_port = 0;
};

class ClosedPort {
public:
    ClosedPort() {
        m_fd = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
        sockaddr_in sin{};
        sin.sin_family = AF_INET;
        sin.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
        socklen_t size = sizeof sin;
        if (m_fd < 0 || ::bind(m_fd, reinterpret_cast<sockaddr*>(&sin), sizeof sin) != 0 ||
            ::getsockname(m_fd, reinterpret_cast<sockaddr*>(&sin), &size) != 0)
            throw std::runtime_error("no free port");
        m_port = ntohs(sin.sin_port);
    }
    ~ClosedPort() { ::close(m_fd); }
    std::uint16_t port() const { return m_port; }

private:
    int m_fd = -1;
    std::uint16_t m_port = 0;
};

class LoopbackResolver : public Resolver {
public:
    ResolveResult resolve(const std::string& host, std::uint16_t port) override {
        ++calls;
        ResolveResult result;
        SocketAddress address;
        if (parseNumericAddress(host == "localhost" ? "127.0.0.1" : host, port, address))
            result.addresses.push_back(address);
        else
            result.error = ::gai_strerror(EAI_NONAME);
        return result;
    }
    int calls = 0;
};

} // namespace testnet
