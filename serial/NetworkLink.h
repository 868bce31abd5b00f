#pragma once
// NetworkLink: a serial line reached over the network, as the port map's
// URL names it (PortMap.h): RFC 2217 (Rfc2217Session over a TcpSocket) or
// raw TCP (the bytes alone). It has no thread of its own: the thread that
// uses it drives it, waiting in waitForData (later the port's reader
// thread), and every call pumps what the socket holds through the protocol.
//
// Failures raise CSerialException with the system's code and, in
// m_strHelp, the URL and what went wrong; a connection that the server
// ends (or that breaks) raises NetError::ConnectionLost, a code that
// IsDeviceGoneError counts as the device gone, once the bytes received
// before it have been read.
//
// One thread at a time, but for the canceller given to open and
// waitForData, which any thread may set. The caller serialises the rest.

#include <chrono>
#include <cstddef>
#include <memory>
#include <string>
#include <vector>

#include "PortMap.h"
#include "Rfc2217.h"
#include "Socket.h"
#include "afxtypes.h"

class NetworkLink {
public:
    // How long resolving and connecting may take together.
    static constexpr std::chrono::milliseconds kConnectTimeout{5000};
    // How long a write may go without the connection taking a byte.
    static constexpr std::chrono::milliseconds kWriteStallTimeout{10000};

    explicit NetworkLink(Resolver& resolver = Resolver::system());
    ~NetworkLink();
    NetworkLink(const NetworkLink&) = delete;
    NetworkLink& operator=(const NetworkLink&) = delete;

    // Resolves and connects (within kConnectTimeout), and for RFC 2217
    // negotiates and sets the line: dwBaud, 8 data bits, no parity, one stop
    // bit, no flow control, and asks for line errors and modem-line changes.
    // The rate read back is the server's answer (dwBaud when it gave none);
    // one that differs by more than CSerialPort::kRateTolerancePerMille
    // fails Open with InvalidArgument, as a device's does. Raw TCP takes
    // dwBaud as it is. cancel, set from another thread, cuts it short with
    // NetError::Cancelled. Leaves the link closed on failure.
    void open(const NetworkUrl& url, DWORD dwBaud, const SocketCanceller* cancel = nullptr);
    void close();
    bool isOpen() const { return m_socket.isOpen(); }
    const NetworkUrl& url() const { return m_url; }
    // The rate read back at open; 0 while closed.
    DWORD rate() const { return m_rate; }

    // Up to count data bytes received, without waiting; 0 when none. Raises
    // ConnectionLost when the connection has ended and nothing is left.
    std::size_t read(void* buffer, std::size_t count);
    // Waits until data is held, the connection has ended, timeout passes or
    // cancel is set; true when read has bytes (or a failure) to give.
    bool waitForData(std::chrono::milliseconds timeout, const SocketCanceller* cancel = nullptr);
    // Sends every byte (0xFF doubled on RFC 2217), reading meanwhile so
    // that a server echoing back is never held up by us.
    void write(const void* data, std::size_t count);

    // RFC 2217 only; raw TCP raises NetError::NotSupported. They do not wait
    // for the server's answer (ser2net gives none for DTR and RTS on a
    // device without modem lines); one not answered in time is a notice.
    void setDtr(bool high);
    void setRts(bool high);
    void setBreak(bool on);
    // Drops every received byte not yet read; on RFC 2217 also the server's
    // receive buffer (PURGE-DATA) and what arrives before its answer.
    void purgeReceive();
    // Waits until every request has its answer or its deadline has passed
    // (at most Rfc2217Session::kAnswerTimeout), reading meanwhile: after a
    // purge, what read gives then arrived after it. Nothing on raw TCP.
    void awaitAnswers(const SocketCanceller* cancel = nullptr);

    // The last NOTIFY-MODEMSTATE (rfc2217::kModem... bits) and whether one came.
    unsigned char modemState() const { return m_session.modemState(); }
    bool modemStateKnown() const { return m_session.modemStateKnown(); }
    unsigned char takeLineErrors() { return m_session.takeLineErrors(); }
    // Notices for the operator, each once (requests the server ignored).
    std::vector<std::string> takeNotices() { return m_session.takeNotices(); }

private:
    [[noreturn]] void raise(DWORD code, const std::string& detail);
    [[noreturn]] void raise(NetError error, const std::string& detail) { raise(netErrorCode(error), detail); }
    // Reads what the socket holds into the session; true when it read any.
    bool pump();
    // Drops the bytes of m_raw that read has given.
    void compactRaw();
    void flush(const SocketCanceller* cancel);
    // writeSome, a failure raised as ConnectionLost.
    std::size_t sendSome(const void* data, std::size_t count);
    // Pumps until the negotiation has ended (negotiation) or every request
    // has its answer or has passed its deadline; the session's deadlines
    // bound it.
    void settle(const SocketCanceller* cancel, bool negotiation);
    void control(unsigned char value);
    bool rfc2217() const { return m_url.scheme == NetworkScheme::Rfc2217; }

    Resolver* m_resolver;
    TcpSocket m_socket;
    NetworkUrl m_url;
    DWORD m_rate = 0;
    Rfc2217Session m_session;
    std::string m_raw; // raw TCP: received bytes not yet read
    std::size_t m_rawAt = 0;
    bool m_lost = false; // the connection has ended
};
