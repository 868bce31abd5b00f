// TcpSocket, SocketCanceller and the system resolver on BSD sockets: a
// nonblocking socket that waits in poll beside the canceller's eventfd.
#include "Socket.h"

#include <arpa/inet.h>
#include <fcntl.h>
#include <netdb.h>
#include <netinet/in.h>
#include <netinet/tcp.h>
#include <poll.h>
#include <sys/eventfd.h>
#include <sys/socket.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>

#include "SerialPort.h"

namespace {

using Clock = std::chrono::steady_clock;

// Time left for poll, in whole milliseconds rounded down: 2.5 ms gives 2. A deadline already past
// gives 0, since a negative time-out would make poll wait for ever; the cap keeps the value within
// an int.
int millisLeft(Clock::time_point deadline) {
    const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(deadline - Clock::now()).count();
    return left <= 0 ? 0 : static_cast<int>(std::min<long long>(left, 1 << 30));
}

// Builds the kernel's form of an address and returns the length that connect needs with it. The
// port is swapped to network order here; the address bytes are in that order already.
socklen_t toSockaddr(const SocketAddress& address, sockaddr_storage& out) {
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

// Keeps no state between calls, so the one instance behind Resolver::system() serves every caller.
// Failures come back as text in the result, not as an exception.
class SystemResolver : public Resolver {
public:
    ResolveResult resolve(const std::string& host, std::uint16_t port) override {
        ResolveResult result;
        SocketAddress numeric;
        if (parseNumericAddress(host, port, numeric)) {
            result.addresses.push_back(numeric);
            return result;
        }
        addrinfo hints{};
        // Both families are asked for, and the results keep getaddrinfo's order, which is the
        // order TcpSocket::connect tries them in. Naming the socket type avoids one entry per type
        // for the same address.
        hints.ai_family = AF_UNSPEC;
        hints.ai_socktype = SOCK_STREAM;
        hints.ai_protocol = IPPROTO_TCP;
        addrinfo* list = nullptr;
        const int status = ::getaddrinfo(host.c_str(), nullptr, &hints, &list);
        if (status != 0) {
            // EAI_SYSTEM means the reason is in errno; the other codes have their own texts.
            result.error = status == EAI_SYSTEM ? std::strerror(errno) : ::gai_strerror(status);
            return result;
        }
        for (addrinfo* ai = list; ai; ai = ai->ai_next) {
            SocketAddress address;
            // getaddrinfo was given no service, so its entries carry no port of use.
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
        // Reached with an empty list when each entry was of another family; the caller still gets
        // a text.
        if (result.addresses.empty())
            result.error = ::gai_strerror(EAI_NONAME);
        return result;
    }
};

} // namespace

std::string SocketAddress::text() const {
    char buf[INET6_ADDRSTRLEN] = {};
    ::inet_ntop(ipv6 ? AF_INET6 : AF_INET, bytes, buf, sizeof buf);
    return buf;
}

bool parseNumericAddress(const std::string& host, std::uint16_t port, SocketAddress& address) {
    // Cleared before parsing, so on false the caller's address holds only the port, whatever it
    // held before.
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
        return ETIMEDOUT;
    case NetError::Cancelled:
        return ECANCELED;
    case NetError::NotSupported:
        return EOPNOTSUPP;
    case NetError::Protocol:
        return EPROTO;
    case NetError::NameNotFound:
        // getaddrinfo's failures have no errno; this one reads closest.
        return EHOSTUNREACH;
    case NetError::InvalidArgument:
        return EINVAL;
    case NetError::Closed:
        return EBADF;
    case NetError::ConnectionLost:
        // What a device that has gone gives (IsDeviceGoneError).
        return EIO;
    }
    // For a value outside the enumeration; the switch has no default.
    return EIO;
}

// The counter starts at 0, not cancelled. Nonblocking matters to reset, which would otherwise hang
// when nothing was signalled.
SocketCanceller::SocketCanceller() : m_handle(::eventfd(0, EFD_CLOEXEC | EFD_NONBLOCK)) {
    if (m_handle < 0)
        ThrowSerialException();
}

SocketCanceller::~SocketCanceller() {
    ::close(static_cast<int>(m_handle));
}

void SocketCanceller::cancel() {
    const std::uint64_t one = 1;
    // A full counter is set already; nothing else can fail here.
    [[maybe_unused]] const ssize_t n = ::write(static_cast<int>(m_handle), &one, sizeof one);
}

void SocketCanceller::reset() {
    // One read takes the counter back to 0, however many cancels came before; with none it fails
    // at once and changes nothing.
    std::uint64_t count;
    [[maybe_unused]] const ssize_t n = ::read(static_cast<int>(m_handle), &count, sizeof count);
}

bool SocketCanceller::cancelled() const {
    // Polls with no wait and does not read, so asking leaves the signal set for the next wait.
    pollfd pfd{static_cast<int>(m_handle), POLLIN, 0};
    return ::poll(&pfd, 1, 0) > 0;
}

TcpSocket::TcpSocket() : m_handle(-1), m_event(-1) {}

TcpSocket::~TcpSocket() {
    close();
}

bool TcpSocket::isOpen() const {
    return m_handle >= 0;
}

// May be called repeatedly: the handle becomes -1, so a second call cannot close a descriptor
// number the system has since given to something else.
void TcpSocket::close() {
    if (m_handle >= 0)
        ::close(static_cast<int>(m_handle));
    m_handle = -1;
    m_peerClosed = false;
}

// Each address gets a fresh nonblocking socket, and m_handle is set only once one has connected,
// so a connect that raises leaves the object closed.
void TcpSocket::connect(const std::vector<SocketAddress>& addresses, std::chrono::milliseconds limit,
                        const SocketCanceller* cancel) {
    close();
    // One deadline for the whole list: with a limit of 5000 ms, a first address that fails after
    // 3000 leaves 2000 for the rest.
    const auto deadline = Clock::now() + limit;
    // What an empty list raises.
    int lastError = EHOSTUNREACH;
    for (const SocketAddress& address : addresses) {
        if (cancel && cancel->cancelled())
            ThrowSerialException(netErrorCode(NetError::Cancelled));
        const int fd =
            ::socket(address.ipv6 ? AF_INET6 : AF_INET, SOCK_STREAM | SOCK_NONBLOCK | SOCK_CLOEXEC, 0);
        if (fd < 0)
            ThrowSerialException();
        sockaddr_storage sa;
        const socklen_t length = toSockaddr(address, sa);
        int error = 0;
        if (::connect(fd, reinterpret_cast<sockaddr*>(&sa), length) != 0) {
            error = errno;
            // A nonblocking connect goes on in the background, also after EINTR. The socket turns
            // writable when the attempt ends, well or badly, and only SO_ERROR tells which.
            // Without a canceller the second descriptor is -1, which poll skips.
            while (error == EINPROGRESS || error == EINTR) {
                pollfd pfd[2] = {{fd, POLLOUT, 0},
                                 {cancel ? static_cast<int>(cancel->handle()) : -1, POLLIN, 0}};
                const int n = ::poll(pfd, 2, millisLeft(deadline));
                if (n < 0 && errno == EINTR)
                    continue;
                if (n < 0) {
                    // Counts as this address's failure: the socket is closed below and the next
                    // address tried.
                    error = errno;
                    break;
                }
                // Looked at before the socket's outcome, so a cancel wins over a connection made
                // at the same moment.
                if (pfd[1].revents & POLLIN) {
                    ::close(fd);
                    ThrowSerialException(netErrorCode(NetError::Cancelled));
                }
                if (n == 0) {
                    ::close(fd);
                    ThrowSerialException(netErrorCode(NetError::TimedOut));
                }
                socklen_t size = sizeof error;
                // Overwrites error with the outcome, which ends the loop: 0 when connected, or for
                // instance ECONNREFUSED.
                if (::getsockopt(fd, SOL_SOCKET, SO_ERROR, &error, &size) != 0)
                    error = errno;
            }
        }
        if (error == 0) {
            // Small writes (a DTR request, a typed byte) go out at once.
            const int one = 1;
            ::setsockopt(fd, IPPROTO_TCP, TCP_NODELAY, &one, sizeof one);
            // From here the object owns the descriptor, and close releases it.
            m_handle = fd;
            return;
        }
        ::close(fd);
        lastError = error;
        // With the time used up, TimedOut replaces this address's own error, even on the last one.
        if (millisLeft(deadline) == 0)
            ThrowSerialException(netErrorCode(NetError::TimedOut));
    }
    ThrowSerialException(static_cast<DWORD>(lastError));
}

std::size_t TcpSocket::readSome(void* buffer, std::size_t count) {
    if (m_handle < 0)
        ThrowSerialException(EBADF);
    for (;;) {
        const ssize_t n = ::recv(static_cast<int>(m_handle), buffer, count, 0);
        if (n > 0)
            return static_cast<std::size_t>(n);
        if (n == 0) {
            // recv also returns 0 when asked for 0 bytes, which says nothing about the peer.
            m_peerClosed = count > 0;
            return 0;
        }
        if (errno == EINTR)
            continue;
        if (errno == EAGAIN || errno == EWOULDBLOCK)
            return 0;
        ThrowSerialException();
    }
}

// May take only part: of 1000 bytes the system may accept 600, and the caller must offer the other
// 400 again, after wait with wantWrite if there was no room.
std::size_t TcpSocket::writeSome(const void* data, std::size_t count) {
    if (m_handle < 0)
        ThrowSerialException(EBADF);
    for (;;) {
        // MSG_NOSIGNAL: a server gone raises EPIPE here, not SIGPIPE.
        const ssize_t n = ::send(static_cast<int>(m_handle), data, count, MSG_NOSIGNAL);
        if (n >= 0)
            return static_cast<std::size_t>(n);
        if (errno == EINTR)
            continue;
        if (errno == EAGAIN || errno == EWOULDBLOCK)
            return 0;
        ThrowSerialException();
    }
}

unsigned TcpSocket::wait(bool wantWrite, std::chrono::milliseconds timeout, const SocketCanceller* cancel) {
    if (m_handle < 0)
        ThrowSerialException(EBADF);
    // The end of the stream stays readable, so poll would return at once anyway. Neither wantWrite
    // nor cancel is looked at here; callers tell this case by peerClosed.
    if (m_peerClosed)
        return kReadable;
    // Fixed before the loop, so that signals interrupting poll do not lengthen the wait.
    const auto deadline = Clock::now() + timeout;
    for (;;) {
        pollfd pfd[2] = {
            {static_cast<int>(m_handle), static_cast<short>(POLLIN | (wantWrite ? POLLOUT : 0)), 0},
            {cancel ? static_cast<int>(cancel->handle()) : -1, POLLIN, 0}};
        const int n = ::poll(pfd, 2, millisLeft(deadline));
        if (n < 0 && errno == EINTR)
            continue;
        if (n < 0)
            ThrowSerialException();
        unsigned ready = kNone;
        // poll reports POLLHUP and POLLERR unasked. They count as readable so that the caller goes
        // on to readSome, where recv yields the remaining data, the end or the error.
        if (pfd[0].revents & (POLLIN | POLLHUP | POLLERR))
            ready |= kReadable;
        if (pfd[0].revents & POLLOUT)
            ready |= kWritable;
        if (pfd[1].revents & POLLIN)
            ready |= kCancelled;
        // Flags may combine: input and a cancel together give 5. On a time-out the result is
        // kNone.
        return ready;
    }
}
