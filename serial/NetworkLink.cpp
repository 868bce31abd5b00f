// A serial line over RFC 2217 or raw TCP, driven by its caller's thread.
#include "NetworkLink.h"

#include <algorithm>
#include <cstring>

#include "SerialPort.h"

namespace {
using Clock = std::chrono::steady_clock;

// Reads of the socket per pump (16 KiB each).
constexpr int kReadsPerPump = 64;
// Bytes read from the front of the held data before it is moved down.
constexpr std::size_t kCompactAt = 65536;

// Turns a deadline into the whole milliseconds that the socket's wait takes: 0 when it is well
// past, an hour at most. The loops that wait look at the clock again afterwards, so a wait cut
// short at the hour just goes round once more.
std::chrono::milliseconds until(Clock::time_point deadline) {
    // No deadline (time_point::max()) waits an hour at a time, so that no
    // sum of now and a wait overflows.
    constexpr std::chrono::milliseconds kLongest = std::chrono::hours(1);
    const auto now = Clock::now();
    if (deadline - now > kLongest)
        return kLongest;
    // The cast drops the fraction, hence the added millisecond: 2.4 ms left becomes 2, then 3. A
    // deadline missed by 5 ms gives 0.
    const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(deadline - now);
    // Rounded up, so that a wait never ends just before its deadline.
    return left.count() < 0 ? std::chrono::milliseconds(0) : left + std::chrono::milliseconds(1);
}
} // namespace

NetworkLink::NetworkLink(Resolver& resolver) : m_resolver(&resolver) {}

NetworkLink::~NetworkLink() {
    close();
}

// Puts the URL before the detail, or gives the URL alone when there is none. It reads m_url, so
// open stores the URL before its first step that can fail.
void NetworkLink::raise(DWORD code, const std::string& detail) {
    CSerialException e(code);
    e.m_strHelp = detail.empty() ? m_url.text : m_url.text + ": " + detail;
    throw e;
}

// Drops unread bytes and the lost mark too, so nothing of one connection reaches the next when
// open calls this first. m_url stays, and rfc2217() goes on answering by it.
void NetworkLink::close() {
    m_socket.close();
    m_session = Rfc2217Session{};
    m_raw.clear();
    m_rawAt = 0;
    m_rate = 0;
    m_lost = false;
}

void NetworkLink::open(const NetworkUrl& url, DWORD dwBaud, const SocketCanceller* cancel) {
    close();
    m_url = url;
    // One limit for both steps: when resolving takes 2 s, connecting gets about 3 s of the 5. The
    // negotiation is not under it; the session's own deadlines bound that.
    const auto limit = Clock::now() + kConnectTimeout;
    try {
        const ResolveResult resolved = m_resolver->resolve(url.host, url.port);
        if (resolved.addresses.empty())
            raise(NetError::NameNotFound, "cannot find the host \"" + url.host + "\": " + resolved.error);
        try {
            m_socket.connect(resolved.addresses, until(limit), cancel);
        } catch (CSerialException& e) {
            e.m_strHelp = url.text;
            throw;
        }
        if (!rfc2217()) {
            // Raw TCP has no request for a rate, so the one asked for is reported unchecked.
            m_rate = dwBaud;
            return;
        }
        m_session.start(Clock::now());
        flush(cancel);
        // Returns once the state is no longer Negotiating, which includes Failed; hence the test
        // that follows, before any setting is queued.
        settle(cancel, true);
        if (m_session.state() == Rfc2217Session::State::Failed)
            raise(NetError::Protocol, m_session.failure());

        // The settings are queued together and sent by one flush, so the line is set up without a
        // round trip for each. The time is taken anew because the negotiation may have used up a
        // good while.
        const auto now = Clock::now();
        m_session.setBaudRate(dwBaud, now);
        m_session.setDataSize(8, now);
        m_session.setParity(rfc2217::kParityNone, now);
        m_session.setStopSize(rfc2217::kStopSize1, now);
        m_session.setControl(rfc2217::kControlNoFlow, now);
        m_session.setLineStateMask(rfc2217::kLineErrorMask);
        m_session.setModemStateMask(0xFF);
        flush(cancel);
        settle(cancel, false);

        const DWORD answered = m_session.answeredBaudRate();
        m_rate = answered ? answered : dwBaud;
        // DWORD is unsigned, so the smaller is taken from the larger; the plain difference would
        // wrap when the server's rate is lower.
        const DWORD difference = m_rate > dwBaud ? m_rate - dwBaud : dwBaud - m_rate;
        // Compared as products in 64 bits, which needs no division and cannot overflow. For 115200
        // asked and 115000 answered the difference is 200: 200000 against 115200 times the
        // tolerance, so about 1.7 per mille.
        if (std::uint64_t{difference} * 1000 > std::uint64_t{dwBaud} * CSerialPort::kRateTolerancePerMille)
            raise(NetError::InvalidArgument,
                  "the server set " + std::to_string(m_rate) + " baud for " + std::to_string(dwBaud));
    } catch (CSerialException& e) {
        // Whether the read saw the end or a write saw the reset first, a
        // server that ends the connection at once says the same.
        if (m_socket.isOpen() && e.m_dwError == netErrorCode(NetError::ConnectionLost))
            e.m_strHelp = url.text + ": the server closed the connection before the line was set up (another "
                                     "client may hold the port)";
        if (e.m_strHelp.empty())
            e.m_strHelp = url.text;
        // Has to come after the isOpen test above, which tells a connection lost during the set-up
        // from one that was never made.
        m_socket.close();
        m_rate = 0;
        throw;
    } catch (...) {
        m_socket.close();
        m_rate = 0;
        throw;
    }
}

// Moves received bytes into the session or m_raw and records the end of the connection in m_lost
// without raising it, so that callers can hand out the bytes first. It sends nothing: replies that
// the session queues wait for a flush, and flush can therefore call pump without recursion.
bool NetworkLink::pump() {
    if (m_lost || !m_socket.isOpen())
        return false;
    unsigned char buf[16384];
    bool any = false;
    // Bounded, so that a server sending flat out cannot hold its caller
    // here; the rest waits in the socket for the next call.
    for (int reads = 0; reads < kReadsPerPump; ++reads) {
        std::size_t n = 0;
        try {
            n = m_socket.readSome(buf, sizeof buf);
        } catch (const CSerialException&) {
            // A reset connection is a device gone, as a hang-up is.
            m_lost = true;
            return any;
        }
        // No bytes means either that nothing is waiting or that the peer has closed; only the
        // second ends the link.
        if (n == 0) {
            if (m_socket.peerClosed())
                m_lost = true;
            return any;
        }
        any = true;
        if (rfc2217()) {
            m_session.receive(buf, n, Clock::now());
        } else {
            compactRaw();
            m_raw.append(reinterpret_cast<const char*>(buf), n);
        }
        // A read that did not fill the buffer is taken to have emptied the socket. An end that
        // follows it is seen by the next pump.
        if (n < sizeof buf)
            return any;
    }
    return any;
}

// Moving the rest down costs a copy, so it waits for 64 KiB to have been read: with 70000 of
// 100000 bytes read, 30000 move to the front; with 1000 read, nothing moves.
void NetworkLink::compactRaw() {
    if (m_rawAt == m_raw.size()) {
        m_raw.clear();
        m_rawAt = 0;
    } else if (m_rawAt >= kCompactAt) {
        m_raw.erase(0, m_rawAt);
        m_rawAt = 0;
    }
}

std::size_t NetworkLink::sendSome(const void* data, std::size_t count) {
    try {
        return m_socket.writeSome(data, count);
    } catch (const CSerialException& e) {
        // A connection reset or broken under a write is the device gone,
        // as it is under a read; the system's text says how it broke.
        m_lost = true;
        char text[256];
        std::string why = e.GetErrorMessage(text, sizeof text) ? std::string(text) : std::string();
        // Strips the line end and full stop, so that "Broken pipe.\r\n" fits inside the brackets.
        // When nothing else is left, npos + 1 is 0 and the whole text goes, which selects the
        // plain wording.
        why.erase(why.find_last_not_of("\r\n .") + 1);
        raise(NetError::ConnectionLost,
              why.empty() ? std::string("the connection broke") : "the connection broke (" + why + ")");
    }
}

// Sends all the session has queued, and what it queues meanwhile, or raises. New output is
// appended behind the unsent rest, so at stays valid and the order on the wire is kept.
void NetworkLink::flush(const SocketCanceller* cancel) {
    std::string out = m_session.takeOutput();
    std::size_t at = 0;
    auto stall = Clock::now() + kWriteStallTimeout;
    while (at < out.size()) {
        const std::size_t n = sendSome(out.data() + at, out.size() - at);
        if (n > 0) {
            at += n;
            // The limit runs from the last byte taken, not from the start: a slow server that
            // keeps taking some is never timed out.
            stall = Clock::now() + kWriteStallTimeout;
            continue;
        }
        const unsigned ready = m_socket.wait(true, until(stall), cancel);
        if (ready & TcpSocket::kCancelled)
            raise(NetError::Cancelled, {});
        // Reading while blocked keeps two full buffers from waiting on each other when the server
        // also has data to send.
        if (ready & TcpSocket::kReadable) {
            pump();
            if (m_lost)
                raise(NetError::ConnectionLost, "the server closed the connection");
        }
        if (ready == TcpSocket::kNone && Clock::now() >= stall)
            raise(NetError::TimedOut,
                  "the server took no data for " + std::to_string(kWriteStallTimeout.count() / 1000) + " s");
        // Answers read while waiting may have queued replies of their own.
        out += m_session.takeOutput();
    }
}

void NetworkLink::awaitAnswers(const SocketCanceller* cancel) {
    if (!m_socket.isOpen())
        ThrowSerialException(netErrorCode(NetError::Closed));
    if (rfc2217())
        settle(cancel, false);
}

void NetworkLink::settle(const SocketCanceller* cancel, bool negotiation) {
    for (;;) {
        // The order matters: expiring first stops overdue requests from counting as awaited, and
        // flushing before the test sends the replies that the last pump queued. m_lost is looked
        // at only after the test, so answers that came just before the close still count.
        m_session.expire(Clock::now());
        if (m_session.hasOutput())
            flush(cancel);
        if (negotiation ? m_session.state() != Rfc2217Session::State::Negotiating : !m_session.awaitingAny())
            return;
        if (m_session.state() == Rfc2217Session::State::Failed)
            return;
        if (m_lost)
            raise(NetError::ConnectionLost, "the server closed the connection");
        const auto deadline = m_session.nextDeadline();
        const unsigned ready = m_socket.wait(false, until(deadline), cancel);
        if (ready & TcpSocket::kCancelled)
            raise(NetError::Cancelled, {});
        if (ready & TcpSocket::kReadable)
            pump();
    }
}

std::size_t NetworkLink::read(void* buffer, std::size_t count) {
    if (!m_socket.isOpen())
        ThrowSerialException(netErrorCode(NetError::Closed));
    pump();
    if (rfc2217()) {
        // With no thread or timer here, overdue requests are noticed only when a call such as this
        // one looks.
        m_session.expire(Clock::now());
        if (m_session.hasOutput())
            flush(nullptr);
        if (m_session.state() == Rfc2217Session::State::Failed)
            raise(NetError::Protocol, m_session.failure());
    }
    std::size_t n = 0;
    if (rfc2217()) {
        // The session hands over all it holds; what does not fit waits in
        // m_raw as a raw link's bytes do.
        if (m_rawAt == m_raw.size() && m_session.hasData()) {
            // Replaces m_raw, so it is done only when all of it has been read. With 1000 bytes
            // taken and a count of 256, later calls give the other 744 first.
            m_raw = m_session.takeData();
            m_rawAt = 0;
        }
    }
    n = std::min(count, m_raw.size() - m_rawAt);
    std::memcpy(buffer, m_raw.data() + m_rawAt, n);
    m_rawAt += n;
    // The end is raised only by a call that has no byte to give: after 100 bytes and a close, one
    // read returns the 100 and the next raises.
    if (n == 0 && m_lost && !(rfc2217() && m_session.hasData()))
        raise(NetError::ConnectionLost, "the server closed the connection");
    return n;
}

bool NetworkLink::waitForData(std::chrono::milliseconds timeout, const SocketCanceller* cancel) {
    const auto deadline = Clock::now() + timeout;
    for (;;) {
        // Bytes already held would not wake a wait on the socket, so they are checked first. A
        // lost or closed link counts as ready, because read is what raises the failure.
        if (m_rawAt < m_raw.size() || m_session.hasData() || m_lost || !m_socket.isOpen())
            return true;
        // Also wakes for the session's next deadline, so that requests expire during a long wait;
        // such a wake goes round again and does not end the wait.
        const auto wake = std::min(deadline, rfc2217() ? m_session.nextDeadline() : Clock::time_point::max());
        const unsigned ready = m_socket.wait(false, until(wake), cancel);
        if (ready & TcpSocket::kCancelled)
            return false;
        if (ready & TcpSocket::kReadable)
            pump();
        if (rfc2217()) {
            m_session.expire(Clock::now());
            if (m_session.hasOutput())
                flush(cancel);
        }
        if (ready == TcpSocket::kNone && Clock::now() >= deadline)
            return m_rawAt < m_raw.size() || m_session.hasData() || m_lost;
    }
}

void NetworkLink::write(const void* data, std::size_t count) {
    if (!m_socket.isOpen())
        ThrowSerialException(netErrorCode(NetError::Closed));
    if (m_lost)
        raise(NetError::ConnectionLost, "the server closed the connection");
    // Raw TCP goes through the session's output too: sendData doubles IAC
    // only on RFC 2217.
    if (rfc2217()) {
        m_session.sendData(static_cast<const unsigned char*>(data), count);
        flush(nullptr);
        return;
    }
    // Sends straight from the caller's buffer, with the stall limit renewed as in flush. Bytes
    // read meanwhile are kept in m_raw for read.
    const auto* p = static_cast<const char*>(data);
    std::size_t at = 0;
    auto stall = Clock::now() + kWriteStallTimeout;
    while (at < count) {
        const std::size_t n = sendSome(p + at, count - at);
        if (n > 0) {
            at += n;
            stall = Clock::now() + kWriteStallTimeout;
            continue;
        }
        const unsigned ready = m_socket.wait(true, until(stall), nullptr);
        if (ready & TcpSocket::kReadable) {
            pump();
            if (m_lost)
                raise(NetError::ConnectionLost, "the server closed the connection");
        }
        if (ready == TcpSocket::kNone && Clock::now() >= stall)
            raise(NetError::TimedOut,
                  "the server took no data for " + std::to_string(kWriteStallTimeout.count() / 1000) + " s");
    }
}

void NetworkLink::control(unsigned char value) {
    if (!m_socket.isOpen())
        ThrowSerialException(netErrorCode(NetError::Closed));
    if (!rfc2217())
        raise(NetError::NotSupported, "a raw TCP port carries the bytes alone, no modem lines or BREAK");
    if (m_lost)
        raise(NetError::ConnectionLost, "the server closed the connection");
    // Queued and sent without settle; the answer is taken in by whichever later call pumps.
    m_session.setControl(value, Clock::now());
    flush(nullptr);
}

void NetworkLink::setDtr(bool high) {
    control(high ? rfc2217::kDtrOn : rfc2217::kDtrOff);
}

void NetworkLink::setRts(bool high) {
    control(high ? rfc2217::kRtsOn : rfc2217::kRtsOff);
}

void NetworkLink::setBreak(bool on) {
    control(on ? rfc2217::kBreakOn : rfc2217::kBreakOff);
}

void NetworkLink::purgeReceive() {
    if (!m_socket.isOpen())
        ThrowSerialException(netErrorCode(NetError::Closed));
    // Brings in what the socket already holds, so that those bytes are dropped as well and not
    // given by the next read.
    pump();
    m_raw.clear();
    m_rawAt = 0;
    if (rfc2217()) {
        m_session.purgeReceive(Clock::now());
        flush(nullptr);
    }
}
