#pragma once
// The TCP client socket under the network ports, one side per system
// (SocketLinux.cpp on BSD sockets with poll and an eventfd, SocketWin32.cpp
// on Winsock with WSAEvents), and the resolver seam.
//
// Failures raise CSerialException with the system's code (errno, or the
// Winsock code on Windows, whose texts FormatMessage has) and nothing in
// m_strHelp; the network link adds the URL. The program only connects: it
// opens no listening socket.
//
// Threads: a TcpSocket and a Resolver call belong to the thread that makes
// them; SocketCanceller::cancel may come from any thread at any time (it
// only signals an eventfd or a WSAEvent).

#include <chrono>
#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

#include "afxtypes.h"

// One address to connect to: IPv4 (4 bytes) or IPv6 (16 bytes), in
// network order.
struct SocketAddress {
    bool ipv6 = false;
    unsigned char bytes[16] = {};
    std::uint16_t port = 0;
    std::string text() const; // "127.0.0.1", "::1"
};

struct ResolveResult {
    std::vector<SocketAddress> addresses;
    std::string error; // the resolver's text when there are none
};

// Turns a host name into addresses. Tests replace it, so that no test asks
// a real resolver.
class Resolver {
public:
    virtual ~Resolver() = default;
    virtual ResolveResult resolve(const std::string& host, std::uint16_t port) = 0;
    // getaddrinfo for TCP.
    static Resolver& system();
};

// Numeric addresses only, no resolver asked: what both the system resolver
// and the tests' stand-ins do first. True with the address when host is an
// IPv4 or IPv6 literal.
bool parseNumericAddress(const std::string& host, std::uint16_t port, SocketAddress& address);

// Cuts short a connect or a wait from another thread; stays set until
// reset.
class SocketCanceller {
public:
    SocketCanceller();
    ~SocketCanceller();
    SocketCanceller(const SocketCanceller&) = delete;
    SocketCanceller& operator=(const SocketCanceller&) = delete;
    void cancel();
    void reset();
    bool cancelled() const;
    std::intptr_t handle() const { return m_handle; }

private:
    std::intptr_t m_handle;
};

// The system's codes the network link raises, where no system call gave one.
// Closed: the link is not open (what a transfer on a closed port raises,
// IsPortClosedError).
enum class NetError {
    TimedOut,
    Cancelled,
    NotSupported,
    Protocol,
    NameNotFound,
    InvalidArgument,
    ConnectionLost,
    Closed
};
DWORD netErrorCode(NetError error);

class TcpSocket {
public:
    TcpSocket();
    ~TcpSocket();
    TcpSocket(const TcpSocket&) = delete;
    TcpSocket& operator=(const TcpSocket&) = delete;

    // Tries each address in turn until one accepts, all within limit.
    // Raises the last address's failure, TimedOut when the limit passes,
    // Cancelled when cancel is set (also before the first try).
    void connect(const std::vector<SocketAddress>& addresses, std::chrono::milliseconds limit,
                 const SocketCanceller* cancel);
    bool isOpen() const;
    void close();

    // Nonblocking. readSome: bytes read, 0 when none are waiting; sets
    // peerClosed when the server has ended the connection. writeSome:
    // bytes the system took, 0 when it has no room.
    std::size_t readSome(void* buffer, std::size_t count);
    std::size_t writeSome(const void* data, std::size_t count);
    bool peerClosed() const { return m_peerClosed; }

    // Waits until the socket is readable (or closed by the peer), or, with
    // wantWrite, writable, or until timeout passes or cancel is set.
    enum Ready : unsigned { kNone = 0, kReadable = 1, kWritable = 2, kCancelled = 4 };
    unsigned wait(bool wantWrite, std::chrono::milliseconds timeout, const SocketCanceller* cancel);

private:
    std::intptr_t m_handle;
    std::intptr_t m_event; // Windows: the WSAEvent that the socket signals
    bool m_peerClosed = false;
};
