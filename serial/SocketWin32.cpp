// TcpSocket, SocketCanceller and the system resolver on Winsock: a
// nonblocking socket tied to a WSAEvent (WSAEventSelect), waited on beside
// the canceller's own WSAEvent.
#include "Socket.h"

#include <winsock2.h>
#include <ws2tcpip.h>

#include <cstring>
#include <mutex>

#include "SerialPort.h"

namespace {

using Clock = std::chrono::steady_clock;

DWORD millisLeft(Clock::time_point deadline) {
    const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(deadline - Clock::now()).count();
    return left <= 0 ? 0 : static_cast<DWORD>(std::min<long long>(left, 1 << 30));
}

// Winsock is started once for the process and left running to its end.
void startWinsock() {
    static std::once_flag once;
    static int status = 0;
    std::call_once(once, [] {
        WSADATA data;
        status = WSAStartup(MAKEWORD(2, 2), &data);
    });
    if (status != 0)
        ThrowSerialException(static_cast<DWORD>(status));
}

SOCKET asSocket(std::intptr_t handle) {
    return static_cast<SOCKET>(handle);
}

int toSockaddr(const SocketAddress& address, sockaddr_storage& out) {
    std::memset(&out, 0, sizeof out);
    if (address.ipv6) {
        auto* sin6 = reinterpret_cast<sockaddr_in6*>(&out);
        sin6->sin6_family = AF_INET6;
        sin6->sin6_port = htons(address.port);
        std::memcpy(&sin6->sin6_addr, address.bytes, 16);
        return sizeof *sin6;
    }
    auto* sin = reinterpret_cast<sockaddr_in*>(&out);
    sin->sin_family = AF_INET;
    sin->sin_port = htons(address.port);
    std::memcpy(&sin->sin_addr, address.bytes, 4);
    return sizeof *sin;
}

class SystemResolver : public Resolver {
public:
    ResolveResult resolve(const std::string& host, std::uint16_t port) override {
        ResolveResult result;
        SocketAddress numeric;
        if (parseNumericAddress(host, port, numeric)) {
            result.addresses.push_back(numeric);
            return result;
        }
        startWinsock();
        addrinfo hints{};
        hints.ai_family = AF_UNSPEC;
        hints.ai_socktype = SOCK_STREAM;
        hints.ai_protocol = IPPROTO_TCP;
        addrinfo* list = nullptr;
        const int status = ::getaddrinfo(host.c_str(), nullptr, &hints, &list);
        if (status != 0) {
            char text[512];
            if (!formatSystemError(status, text, sizeof text))
                std::snprintf(text, sizeof text, "error %d", status);
            result.error = text;
            result.error.erase(result.error.find_last_not_of("\r\n ") + 1);
            return result;
        }
        for (addrinfo* ai = list; ai; ai = ai->ai_next) {
            SocketAddress address;
            address.port = port;
            if (ai->ai_family == AF_INET) {
                std::memcpy(address.bytes, &reinterpret_cast<sockaddr_in*>(ai->ai_addr)->sin_addr, 4);
            } else if (ai->ai_family == AF_INET6) {
                address.ipv6 = true;
                std::memcpy(address.bytes, &reinterpret_cast<sockaddr_in6*>(ai->ai_addr)->sin6_addr, 16);
            } else {
                continue;
            }
            result.addresses.push_back(address);
        }
        ::freeaddrinfo(list);
        return result;
    }
};

} // namespace

std::string SocketAddress::text() const {
    char buf[INET6_ADDRSTRLEN] = {};
    ::inet_ntop(ipv6 ? AF_INET6 : AF_INET, const_cast<unsigned char*>(bytes), buf, sizeof buf);
    return buf;
}

bool parseNumericAddress(const std::string& host, std::uint16_t port, SocketAddress& address) {
    address = SocketAddress{};
    address.port = port;
    if (::inet_pton(AF_INET, host.c_str(), address.bytes) == 1)
        return true;
    if (::inet_pton(AF_INET6, host.c_str(), address.bytes) == 1) {
        address.ipv6 = true;
        return true;
    }
    return false;
}

Resolver& Resolver::system() {
    static SystemResolver resolver;
    return resolver;
}

DWORD netErrorCode(NetError error) {
    switch (error) {
    case NetError::TimedOut:
        return ERROR_TIMEOUT;
    case NetError::Cancelled:
        return ERROR_CANCELLED;
    case NetError::NotSupported:
        return ERROR_NOT_SUPPORTED;
    case NetError::Protocol:
        return ERROR_INVALID_DATA;
    case NetError::NameNotFound:
        return WSAHOST_NOT_FOUND;
    case NetError::InvalidArgument:
        return ERROR_INVALID_PARAMETER;
    case NetError::Closed:
        return ERROR_INVALID_HANDLE;
    case NetError::ConnectionLost:
        // What the common USB serial drivers give for a device removed
        // (IsDeviceGoneError).
        return ERROR_GEN_FAILURE;
    }
    return ERROR_GEN_FAILURE;
}

SocketCanceller::SocketCanceller() {
    startWinsock();
    const WSAEVENT event = WSACreateEvent();
    if (event == WSA_INVALID_EVENT)
        ThrowSerialException(static_cast<DWORD>(WSAGetLastError()));
    m_handle = reinterpret_cast<std::intptr_t>(event);
}

SocketCanceller::~SocketCanceller() {
    WSACloseEvent(reinterpret_cast<WSAEVENT>(m_handle));
}

void SocketCanceller::cancel() {
    WSASetEvent(reinterpret_cast<WSAEVENT>(m_handle));
}

void SocketCanceller::reset() {
    WSAResetEvent(reinterpret_cast<WSAEVENT>(m_handle));
}

bool SocketCanceller::cancelled() const {
    return WaitForSingleObject(reinterpret_cast<HANDLE>(m_handle), 0) == WAIT_OBJECT_0;
}

TcpSocket::TcpSocket()
    : m_handle(static_cast<std::intptr_t>(INVALID_SOCKET)),
      m_event(reinterpret_cast<std::intptr_t>(nullptr)) {}

TcpSocket::~TcpSocket() {
    close();
}

bool TcpSocket::isOpen() const {
    return asSocket(m_handle) != INVALID_SOCKET;
}

void TcpSocket::close() {
    if (isOpen())
        ::closesocket(asSocket(m_handle));
    if (m_event)
        WSACloseEvent(reinterpret_cast<WSAEVENT>(m_event));
    m_handle = static_cast<std::intptr_t>(INVALID_SOCKET);
    m_event = 0;
    m_peerClosed = false;
}

void TcpSocket::connect(const std::vector<SocketAddress>& addresses, std::chrono::milliseconds limit,
                        const SocketCanceller* cancel) {
    close();
    startWinsock();
    const auto deadline = Clock::now() + limit;
    int lastError = WSAEHOSTUNREACH;
    for (const SocketAddress& address : addresses) {
        if (cancel && cancel->cancelled())
            ThrowSerialException(netErrorCode(NetError::Cancelled));
        const SOCKET s = ::socket(address.ipv6 ? AF_INET6 : AF_INET, SOCK_STREAM, IPPROTO_TCP);
        if (s == INVALID_SOCKET)
            ThrowSerialException(static_cast<DWORD>(WSAGetLastError()));
        const WSAEVENT event = WSACreateEvent();
        if (event == WSA_INVALID_EVENT) {
            const int error = WSAGetLastError();
            ::closesocket(s);
            ThrowSerialException(static_cast<DWORD>(error));
        }
        auto giveBack = [&] {
            ::closesocket(s);
            WSACloseEvent(event);
        };
        // WSAEventSelect makes the socket nonblocking as well.
        if (WSAEventSelect(s, event, FD_CONNECT | FD_READ | FD_WRITE | FD_CLOSE) != 0) {
            const int error = WSAGetLastError();
            giveBack();
            ThrowSerialException(static_cast<DWORD>(error));
        }
        sockaddr_storage sa;
        const int length = toSockaddr(address, sa);
        int error = 0;
        if (::connect(s, reinterpret_cast<sockaddr*>(&sa), length) != 0) {
            error = WSAGetLastError();
            if (error == WSAEWOULDBLOCK) {
                WSAEVENT events[2] = {event, cancel ? reinterpret_cast<WSAEVENT>(cancel->handle()) : event};
                const DWORD n =
                    WSAWaitForMultipleEvents(cancel ? 2 : 1, events, FALSE, millisLeft(deadline), FALSE);
                if (n == WSA_WAIT_EVENT_0 + 1) {
                    giveBack();
                    ThrowSerialException(netErrorCode(NetError::Cancelled));
                }
                if (n == WSA_WAIT_TIMEOUT) {
                    giveBack();
                    ThrowSerialException(netErrorCode(NetError::TimedOut));
                }
                WSANETWORKEVENTS happened{};
                if (WSAEnumNetworkEvents(s, event, &happened) != 0)
                    error = WSAGetLastError();
                else if (happened.lNetworkEvents & FD_CONNECT)
                    error = happened.iErrorCode[FD_CONNECT_BIT];
                else
                    error = WSAETIMEDOUT;
                // The same look took any FD_CLOSE that came with the
                // connection (FD_READ is seen again through FIONREAD).
                if (error == 0 && (happened.lNetworkEvents & FD_CLOSE))
                    m_peerClosed = true;
            }
        }
        if (error == 0) {
            const BOOL one = TRUE;
            ::setsockopt(s, IPPROTO_TCP, TCP_NODELAY, reinterpret_cast<const char*>(&one), sizeof one);
            m_handle = static_cast<std::intptr_t>(s);
            m_event = reinterpret_cast<std::intptr_t>(event);
            return;
        }
        giveBack();
        lastError = error;
        if (millisLeft(deadline) == 0)
            ThrowSerialException(netErrorCode(NetError::TimedOut));
    }
    ThrowSerialException(static_cast<DWORD>(lastError));
}

std::size_t TcpSocket::readSome(void* buffer, std::size_t count) {
    if (!isOpen())
        ThrowSerialException(ERROR_INVALID_HANDLE);
    const int n = ::recv(asSocket(m_handle), static_cast<char*>(buffer),
                         static_cast<int>(std::min<std::size_t>(count, 1 << 30)), 0);
    if (n > 0)
        return static_cast<std::size_t>(n);
    if (n == 0) {
        m_peerClosed = count > 0;
        return 0;
    }
    const int error = WSAGetLastError();
    if (error == WSAEWOULDBLOCK)
        return 0;
    ThrowSerialException(static_cast<DWORD>(error));
}

std::size_t TcpSocket::writeSome(const void* data, std::size_t count) {
    if (!isOpen())
        ThrowSerialException(ERROR_INVALID_HANDLE);
    const int n = ::send(asSocket(m_handle), static_cast<const char*>(data),
                         static_cast<int>(std::min<std::size_t>(count, 1 << 30)), 0);
    if (n >= 0)
        return static_cast<std::size_t>(n);
    const int error = WSAGetLastError();
    if (error == WSAEWOULDBLOCK)
        return 0;
    ThrowSerialException(static_cast<DWORD>(error));
}

unsigned TcpSocket::wait(bool wantWrite, std::chrono::milliseconds timeout, const SocketCanceller* cancel) {
    if (!isOpen())
        ThrowSerialException(ERROR_INVALID_HANDLE);
    if (m_peerClosed)
        return kReadable;
    // FD_READ is signalled again only after a recv, FD_WRITE only after a
    // send that found no room, FD_CLOSE once, and WSAEnumNetworkEvents
    // clears them all: bytes that came while another event was looked at
    // are seen through FIONREAD, and a close seen is kept.
    u_long waiting = 0;
    if (ioctlsocket(asSocket(m_handle), FIONREAD, &waiting) == 0 && waiting > 0)
        return kReadable;
    const WSAEVENT event = reinterpret_cast<WSAEVENT>(m_event);
    WSAEVENT events[2] = {event, cancel ? reinterpret_cast<WSAEVENT>(cancel->handle()) : event};
    const DWORD n = WSAWaitForMultipleEvents(
        cancel ? 2 : 1, events, FALSE, static_cast<DWORD>(std::max<long long>(timeout.count(), 0)), FALSE);
    unsigned ready = kNone;
    if (n == WSA_WAIT_EVENT_0 + 1)
        ready |= kCancelled;
    if (n == WSA_WAIT_FAILED)
        ThrowSerialException(static_cast<DWORD>(WSAGetLastError()));
    WSANETWORKEVENTS happened{};
    if (WSAEnumNetworkEvents(asSocket(m_handle), event, &happened) != 0)
        ThrowSerialException(static_cast<DWORD>(WSAGetLastError()));
    if (happened.lNetworkEvents & (FD_READ | FD_CLOSE))
        ready |= kReadable;
    if (happened.lNetworkEvents & FD_CLOSE)
        m_peerClosed = true;
    if (wantWrite && (happened.lNetworkEvents & FD_WRITE))
        ready |= kWritable;
    return ready;
}
