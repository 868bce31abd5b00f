#pragma once
// The client side of RFC 2217 (Telnet COM Port Control Option) over Telnet
// (RFC 854, 855, 856), as plain code: bytes in, bytes out, no sockets and no
// clock of its own. The caller feeds it what the connection received
// (receive), sends what it has to send (takeOutput), hands it data for the
// line (sendData) and the time; every wait is a deadline that the caller
// asks for (nextDeadline) and passes back as "now" (expire).
//
// Negotiation (start): the client offers WILL COM-PORT-OPTION and asks for
// TRANSMIT-BINARY both ways (WILL and DO BINARY), so that no byte is
// special but IAC, which both sides double. Options the server offers that
// the client does not use are refused once (DONT/WONT), answers that change
// nothing are not answered again (RFC 854's rule against loops). The link
// is ready when the server has accepted all three (state Ready); a server
// that refuses one of them (DONT or WONT) fails it (state Failed, with a
// text that names the option), and so does one that has not accepted them
// within kNegotiationTimeout.
//
// Settings (SET-BAUDRATE, SET-DATASIZE, SET-PARITY, SET-STOPSIZE,
// SET-CONTROL, PURGE-DATA) are requests: each is sent at once and waits for the server's answer (the
// same command plus 100) until kAnswerTimeout has passed. Answers are
// matched by command (and, for SET-CONTROL, by its group: flow control,
// BREAK, DTR, RTS), so they may come in any order. A request whose
// deadline passes is dropped with a notice (takeNotices) once per command
// and group: a server that never answers one (ser2net on a device without
// modem lines answers no DTR or RTS request) is told once, and the session
// goes on.
//
// Received data: what is not Telnet is data, IAC IAC a 0xFF byte; takeData
// returns it. A receive purge (purgeReceive) drops the data held and every
// data byte that arrives until the server's answer to the purge (or its
// deadline): those left the server's buffer before the purge.
//
// Notifications: NOTIFY-MODEMSTATE sets modemState; NOTIFY-LINESTATE adds
// its error bits (overrun, parity, framing, break) to the line errors that
// takeLineErrors returns and clears.
//
// One thread at a time: the caller owns the object and serialises every
// call.

#include <chrono>
#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace telnet {
inline constexpr unsigned char kIac = 255, kDont = 254, kDo = 253, kWont = 252, kWill = 251, kSb = 250,
                               kSe = 240;
inline constexpr unsigned char kBinary = 0, kEcho = 1, kSga = 3, kComPort = 44;
} // namespace telnet

namespace rfc2217 {
// Client-to-server command codes; the server answers with code + 100.
inline constexpr unsigned char kSetBaudRate = 1, kSetDataSize = 2, kSetParity = 3, kSetStopSize = 4,
                               kSetControl = 5, kNotifyLineState = 6, kNotifyModemState = 7,
                               kFlowControlSuspend = 8, kFlowControlResume = 9, kSetLineStateMask = 10,
                               kSetModemStateMask = 11, kPurgeData = 12;
inline constexpr unsigned char kServerOffset = 100;
// SET-CONTROL values.
inline constexpr unsigned char kControlNoFlow = 1, kBreakOn = 5, kBreakOff = 6, kDtrOn = 8, kDtrOff = 9,
                               kRtsOn = 11, kRtsOff = 12;
// SET-PARITY NONE, SET-STOPSIZE 1, PURGE-DATA of the server's receive buffer.
inline constexpr unsigned char kParityNone = 1, kStopSize1 = 1, kPurgeReceive = 1;
// NOTIFY-MODEMSTATE bits.
inline constexpr unsigned char kModemCts = 0x10, kModemDsr = 0x20, kModemRi = 0x40, kModemCd = 0x80;
// NOTIFY-LINESTATE bits that report an error on the line.
inline constexpr unsigned char kLineOverrun = 0x02, kLineParity = 0x04, kLineFraming = 0x08,
                               kLineBreak = 0x10;
inline constexpr unsigned char kLineErrorMask = kLineOverrun | kLineParity | kLineFraming | kLineBreak;
} // namespace rfc2217

class Rfc2217Session {
public:
    using TimePoint = std::chrono::steady_clock::time_point;

    // How long the server has to accept COM-PORT-OPTION and BINARY both
    // ways. ser2net offers them before the client says anything; a slow
    // network's round trips take well under this.
    static constexpr std::chrono::milliseconds kNegotiationTimeout{3000};
    // How long one request waits for its answer. ser2net answers on
    // loopback in well under a millisecond; a second covers a network far
    // from the bench, and a server that ignores a request holds Open no
    // longer than that.
    static constexpr std::chrono::milliseconds kAnswerTimeout{1000};

    enum class State { Negotiating, Ready, Failed };

    // Queues the client's offers; the negotiation deadline runs from now.
    void start(TimePoint now);
    State state() const { return m_state; }
    // Why the negotiation failed (State Failed).
    const std::string& failure() const { return m_failure; }

    // Bytes that arrived from the server.
    void receive(const unsigned char* data, std::size_t count, TimePoint now);
    void receive(std::string_view bytes, TimePoint now) {
        receive(reinterpret_cast<const unsigned char*>(bytes.data()), bytes.size(), now);
    }
    // Data for the line, IAC doubled, queued behind what is queued.
    void sendData(const unsigned char* data, std::size_t count);
    // What is to be sent to the server, in order; taking empties it.
    std::string takeOutput();
    bool hasOutput() const { return !m_output.empty(); }
    // Data received for the line, in order; taking empties it.
    std::string takeData();
    bool hasData() const { return !m_data.empty(); }

    // Requests; each waits for its answer until now + kAnswerTimeout.
    void setBaudRate(std::uint32_t rate, TimePoint now);
    void setDataSize(unsigned char bits, TimePoint now);
    void setParity(unsigned char parity, TimePoint now);
    void setStopSize(unsigned char stopSize, TimePoint now);
    void setControl(unsigned char value, TimePoint now);
    // The masks are sent without waiting for an answer: RFC 2217 has the
    // server acknowledge them, but python3-serial's server never does, and
    // nothing depends on the answer.
    void setLineStateMask(unsigned char mask);
    void setModemStateMask(unsigned char mask);
    // Drops the data held and asks the server to purge its receive buffer;
    // data arriving before its answer is dropped too.
    void purgeReceive(TimePoint now);

    // Drops the requests whose deadline is now or past, each with its
    // notice, and fails a negotiation past its deadline.
    void expire(TimePoint now);
    // The earliest deadline of a pending request or of the negotiation;
    // TimePoint::max() when nothing waits.
    TimePoint nextDeadline() const;
    // Whether a request of this command (and control group) awaits its answer.
    bool awaiting(unsigned char command) const;
    bool awaitingAny() const { return !m_pending.empty(); }

    // The server's answer to the last SET-BAUDRATE (0 before one came).
    std::uint32_t answeredBaudRate() const { return m_answeredBaud; }
    // The last value the server answered for a command (0 before one came).
    unsigned char answered(unsigned char command) const;
    // The last NOTIFY-MODEMSTATE value, and whether one came.
    unsigned char modemState() const { return m_modemState; }
    bool modemStateKnown() const { return m_modemStateKnown; }
    // Line error bits (rfc2217::kLine...) reported since the last call.
    unsigned char takeLineErrors();
    // Notices for the operator (requests the server did not answer), once
    // each; taking empties them.
    std::vector<std::string> takeNotices();

private:
    enum class Side : unsigned char { No, WantYes, Yes };
    struct Pending {
        unsigned char command;
        unsigned char group; // SET-CONTROL group, 0 for other commands
        std::uint32_t value;
        TimePoint deadline;
    };

    // now: when the request was sent, so that it awaits its answer; none
    // for a request that awaits none.
    void request(unsigned char command, const std::string& value, std::uint32_t numeric,
                 std::optional<TimePoint> now);
    void optionCommand(unsigned char verb, unsigned char option);
    void subnegotiation();
    void sendCommand(unsigned char verb, unsigned char option);
    void fail(const std::string& why);
    void checkReady();
    void dataByte(unsigned char byte);

    enum class Parse { Data, Iac, Verb, Sb, SbIac };
    Parse m_parse = Parse::Data;
    unsigned char m_verb = 0;
    std::string m_sb;

    State m_state = State::Negotiating;
    std::string m_failure;
    TimePoint m_negotiationDeadline = TimePoint::max();
    Side m_us[256] = {};
    Side m_him[256] = {};

    std::string m_output;
    std::string m_data;
    std::vector<Pending> m_pending;
    std::vector<std::string> m_notices;
    std::vector<unsigned> m_noticed; // command << 8 | group, told once each
    bool m_dropping = false;         // a receive purge awaits its answer

    std::uint32_t m_answeredBaud = 0;
    unsigned char m_answered[256] = {};
    unsigned char m_modemState = 0;
    bool m_modemStateKnown = false;
    unsigned char m_lineErrors = 0;
};

// The operator's name for a request ("SET-BAUDRATE", "SET-CONTROL (DTR on)").
std::string rfc2217RequestName(unsigned char command, std::uint32_t value);
