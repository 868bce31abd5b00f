// RFC 2217 over Telnet, the client's side, as bytes.
#include "Rfc2217.h"

#include <algorithm>

using namespace telnet;
using namespace rfc2217;

namespace {

// SET-CONTROL values fall into groups that the server answers apart:
// outbound flow control (0 asks, 1 to 3 set), BREAK (4 asks, 5, 6), DTR
// (7 asks, 8, 9), RTS (10 asks, 11, 12), inbound flow control (13 to 19).
unsigned char controlGroup(std::uint32_t value) {
    if (value <= 3)
        return 1;
    if (value <= 6)
        return 2;
    if (value <= 9)
        return 3;
    if (value <= 12)
        return 4;
    return 5;
}

// Options the client takes on itself (WILL) and those it lets the server
// take (DO). SGA (suppress go-ahead) changes nothing for a binary stream
// and ser2net offers it, so the client accepts it rather than refuse.
bool weUse(unsigned char option) {
    return option == kBinary || option == kComPort;
}
// COM-PORT-OPTION is absent because the client is the side that offers it and the server agrees
// with DO; a server's own WILL for it is answered with DONT.
bool heMayUse(unsigned char option) {
    return option == kBinary || option == kSga;
}

std::string optionName(unsigned char option) {
    switch (option) {
    case kBinary:
        return "TRANSMIT-BINARY";
    case kComPort:
        return "COM-PORT-OPTION";
    default:
        return "option " + std::to_string(option);
    }
}

} // namespace

// Names a request in the notice that expire writes. Masks and purges leave out their value; a
// SET-CONTROL value without a name here appears as its number.
std::string rfc2217RequestName(unsigned char command, std::uint32_t value) {
    switch (command) {
    case kSetBaudRate:
        return "SET-BAUDRATE " + std::to_string(value);
    case kSetDataSize:
        return "SET-DATASIZE " + std::to_string(value);
    case kSetParity:
        return "SET-PARITY " + std::to_string(value);
    case kSetStopSize:
        return "SET-STOPSIZE " + std::to_string(value);
    case kSetControl:
        switch (value) {
        case kControlNoFlow:
            return "SET-CONTROL (no flow control)";
        case kBreakOn:
            return "SET-CONTROL (BREAK on)";
        case kBreakOff:
            return "SET-CONTROL (BREAK off)";
        case kDtrOn:
            return "SET-CONTROL (DTR on)";
        case kDtrOff:
            return "SET-CONTROL (DTR off)";
        case kRtsOn:
            return "SET-CONTROL (RTS on)";
        case kRtsOff:
            return "SET-CONTROL (RTS off)";
        default:
            return "SET-CONTROL " + std::to_string(value);
        }
    case kSetLineStateMask:
        return "SET-LINESTATE-MASK";
    case kSetModemStateMask:
        return "SET-MODEMSTATE-MASK";
    case kPurgeData:
        return "PURGE-DATA";
    default:
        return "COM-PORT-OPTION command " + std::to_string(command);
    }
}

// Each side becomes WantYes as its offer goes out, so the server's agreement counts as the answer
// and optionCommand sends nothing back. All three offers share one deadline. The bytes only gather
// in m_output until the caller fetches them with takeOutput.
void Rfc2217Session::start(TimePoint now) {
    m_negotiationDeadline = now + kNegotiationTimeout;
    m_us[kComPort] = Side::WantYes;
    sendCommand(kWill, kComPort);
    m_us[kBinary] = Side::WantYes;
    sendCommand(kWill, kBinary);
    m_him[kBinary] = Side::WantYes;
    sendCommand(kDo, kBinary);
}

void Rfc2217Session::sendCommand(unsigned char verb, unsigned char option) {
    m_output += static_cast<char>(kIac);
    m_output += static_cast<char>(verb);
    m_output += static_cast<char>(option);
}

void Rfc2217Session::fail(const std::string& why) {
    if (m_state == State::Failed)
        return;
    m_state = State::Failed;
    m_failure = why;
}

// Runs after refusals as well, so it moves on from Negotiating alone and a Failed session stays
// failed. SGA is not among the conditions.
void Rfc2217Session::checkReady() {
    if (m_state == State::Negotiating && m_us[kBinary] == Side::Yes && m_him[kBinary] == Side::Yes &&
        m_us[kComPort] == Side::Yes)
        m_state = State::Ready;
}

void Rfc2217Session::dataByte(unsigned char byte) {
    if (!m_dropping)
        m_data += static_cast<char>(byte);
}

// m_parse, m_verb and m_sb carry over between calls, so a command may be split anywhere across two
// reads. IAC IAC in the data gives a single 0xFF. Deadlines are handled first: an answer that
// comes at or after its own deadline finds no pending request and is ignored.
void Rfc2217Session::receive(const unsigned char* data, std::size_t count, TimePoint now) {
    expire(now);
    for (std::size_t i = 0; i < count; ++i) {
        const unsigned char byte = data[i];
        switch (m_parse) {
        case Parse::Data:
            if (byte == kIac)
                m_parse = Parse::Iac;
            else
                dataByte(byte);
            break;
        case Parse::Iac:
            if (byte == kIac) {
                dataByte(byte);
                m_parse = Parse::Data;
            } else if (byte == kWill || byte == kWont || byte == kDo || byte == kDont) {
                m_verb = byte;
                m_parse = Parse::Verb;
            } else if (byte == kSb) {
                m_sb.clear();
                m_parse = Parse::Sb;
            } else {
                // NOP, GA, AYT and the other two-byte commands carry no
                // data and ask nothing of a binary client.
                m_parse = Parse::Data;
            }
            break;
        case Parse::Verb:
            m_parse = Parse::Data;
            optionCommand(m_verb, byte);
            break;
        case Parse::Sb:
            if (byte == kIac)
                m_parse = Parse::SbIac;
            else
                m_sb += static_cast<char>(byte);
            break;
        case Parse::SbIac:
            if (byte == kIac) {
                m_sb += static_cast<char>(byte);
                m_parse = Parse::Sb;
            } else if (byte == kSe) {
                m_parse = Parse::Data;
                subnegotiation();
            } else {
                // A subnegotiation cut short by another command (RFC 855
                // leaves it undefined): take what came, then the command.
                subnegotiation();
                m_parse = Parse::Iac;
                // Steps back so that the loop reads this byte again as the command after IAC: in
                // IAC SB ... IAC WILL, the WILL becomes the verb. With i at 0 the unsigned index
                // wraps, and the loop's ++i brings it back to 0.
                --i;
            }
            break;
        }
    }
}

// An agreement that answers our own offer (WantYes) or repeats a settled one (Yes) gets no reply;
// otherwise the two ends could acknowledge each other forever. From No, a supported option is
// accepted with a reply. An unsupported one is refused each time it is offered.
void Rfc2217Session::optionCommand(unsigned char verb, unsigned char option) {
    switch (verb) {
    case kWill:
        if (heMayUse(option)) {
            if (m_him[option] == Side::No)
                sendCommand(kDo, option);
            m_him[option] = Side::Yes;
        } else {
            sendCommand(kDont, option);
        }
        break;
    case kWont:
        if (m_him[option] == Side::Yes)
            sendCommand(kDont, option);
        // From WantYes this is a refusal, from Yes a withdrawal, and both end the session, even
        // one already Ready. From No nothing was agreed, so nothing is lost. The test needs the
        // old state and must stay ahead of the assignment below.
        if (option == kBinary && m_him[option] != Side::No)
            fail("the server refuses to send in binary (TRANSMIT-BINARY); without it bytes such as CR NUL "
                 "and 0xFF cannot pass unchanged");
        m_him[option] = Side::No;
        break;
    case kDo:
        if (weUse(option)) {
            if (m_us[option] == Side::No)
                sendCommand(kWill, option);
            m_us[option] = Side::Yes;
        } else {
            sendCommand(kWont, option);
        }
        break;
    case kDont:
        if (m_us[option] == Side::Yes)
            sendCommand(kWont, option);
        if (weUse(option) && m_us[option] != Side::No) {
            if (option == kBinary)
                fail("the server refuses binary transmission from the client (TRANSMIT-BINARY); without it "
                     "bytes such as CR NUL and 0xFF cannot pass unchanged");
            else
                fail("the server refuses the COM port control option (RFC 2217, " + optionName(option) +
                     "); a raw TCP port is named tcp://HOST:PORT");
        }
        m_us[option] = Side::No;
        break;
    default:
        break;
    }
    checkReady();
}

void Rfc2217Session::subnegotiation() {
    if (m_sb.size() < 2 || static_cast<unsigned char>(m_sb[0]) != kComPort)
        return;
    const unsigned char code = static_cast<unsigned char>(m_sb[1]);
    const std::string_view value = std::string_view(m_sb).substr(2);
    if (code < kServerOffset) {
        // A client-side code from the server: only a request for our
        // signature (SIGNATURE with no text) asks for an answer.
        return;
    }
    // The server answers with the request's own code plus the offset: in RFC 2217, 101 answers
    // SET-BAUDRATE, which is 1.
    const unsigned char command = static_cast<unsigned char>(code - kServerOffset);
    if (command == 0) {
        if (value.empty()) {
            // Built from single characters so that the final zero, the signature command, is kept;
            // appending a string literal would stop at it.
            m_output += std::string{static_cast<char>(kIac), static_cast<char>(kSb),
                                    static_cast<char>(kComPort), '\0'};
            m_output += "varnolink";
            m_output += std::string{static_cast<char>(kIac), static_cast<char>(kSe)};
        }
        return;
    }
    // High byte first, at most four bytes: 00 01 C2 00 gives 115200, and a one-byte value gives
    // itself.
    std::uint32_t numeric = 0;
    for (const char c : value.substr(0, 4))
        numeric = numeric << 8 | static_cast<unsigned char>(c);
    switch (command) {
    case kNotifyModemState:
        if (!value.empty()) {
            m_modemState = static_cast<unsigned char>(value[0]);
            m_modemStateKnown = true;
        }
        return;
    case kNotifyLineState:
        // Error bits accumulate until takeLineErrors fetches them, while the modem state above is
        // replaced by the newest report.
        if (!value.empty())
            m_lineErrors |= static_cast<unsigned char>(value[0]) & kLineErrorMask;
        return;
    case kFlowControlSuspend:
    case kFlowControlResume:
        return;
    default:
        break;
    }
    // DTR and RTS requests share one command, so the group keeps their answers apart: DTR on (8)
    // falls in group 3, RTS on (11) in group 4. The value itself is not compared, as the server
    // may report a setting other than the one asked for. The oldest match is settled first.
    const unsigned char group = command == kSetControl ? controlGroup(numeric) : 0;
    const auto it = std::find_if(m_pending.begin(), m_pending.end(),
                                 [&](const Pending& p) { return p.command == command && p.group == group; });
    if (it == m_pending.end())
        return; // an answer after its deadline, or to nothing we asked
    m_pending.erase(it);
    // A rate does not fit the single byte kept per command. For SET-CONTROL that byte is the
    // latest answer from whichever group.
    if (command == kSetBaudRate)
        m_answeredBaud = numeric;
    else
        m_answered[command] = value.empty() ? 0 : static_cast<unsigned char>(value[0]);
    // With two purges under way, the first answer leaves one pending and input stays dropped until
    // the second.
    if (command == kPurgeData && !awaiting(kPurgeData))
        m_dropping = false;
}

// Doubles 0xFF so that it is not taken for a command: 41 FF 42 goes out as 41 FF FF 42. The state
// is not consulted; before Ready, binary transmission is not yet agreed. Data and requests share
// m_output and so keep the order of the calls.
void Rfc2217Session::sendData(const unsigned char* data, std::size_t count) {
    m_output.reserve(m_output.size() + count + count / 64);
    for (std::size_t i = 0; i < count; ++i) {
        m_output += static_cast<char>(data[i]);
        if (data[i] == kIac)
            m_output += static_cast<char>(kIac);
    }
}

std::string Rfc2217Session::takeOutput() {
    std::string out;
    out.swap(m_output);
    return out;
}

std::string Rfc2217Session::takeData() {
    std::string out;
    out.swap(m_data);
    return out;
}

// The value needs the same doubling as data: a rate of 65280 is 00 00 FF 00 and goes out as 00 00
// FF FF 00. Without now, the request is not entered in m_pending, so its answer is ignored and its
// absence brings no notice.
void Rfc2217Session::request(unsigned char command, const std::string& value, std::uint32_t numeric,
                             std::optional<TimePoint> now) {
    m_output += std::string{static_cast<char>(kIac), static_cast<char>(kSb), static_cast<char>(kComPort),
                            static_cast<char>(command)};
    for (const char c : value) {
        m_output += c;
        if (static_cast<unsigned char>(c) == kIac)
            m_output += c;
    }
    m_output += std::string{static_cast<char>(kIac), static_cast<char>(kSe)};
    if (!now)
        return;
    const unsigned char group = command == kSetControl ? controlGroup(numeric) : 0;
    m_pending.push_back(Pending{command, group, numeric, *now + kAnswerTimeout});
}

void Rfc2217Session::setBaudRate(std::uint32_t rate, TimePoint now) {
    const std::string value{static_cast<char>(rate >> 24), static_cast<char>(rate >> 16),
                            static_cast<char>(rate >> 8), static_cast<char>(rate)};
    request(kSetBaudRate, value, rate, now);
}

void Rfc2217Session::setDataSize(unsigned char bits, TimePoint now) {
    request(kSetDataSize, std::string(1, static_cast<char>(bits)), bits, now);
}

void Rfc2217Session::setParity(unsigned char parity, TimePoint now) {
    request(kSetParity, std::string(1, static_cast<char>(parity)), parity, now);
}

void Rfc2217Session::setStopSize(unsigned char stopSize, TimePoint now) {
    request(kSetStopSize, std::string(1, static_cast<char>(stopSize)), stopSize, now);
}

void Rfc2217Session::setControl(unsigned char value, TimePoint now) {
    request(kSetControl, std::string(1, static_cast<char>(value)), value, now);
}

void Rfc2217Session::setLineStateMask(unsigned char mask) {
    request(kSetLineStateMask, std::string(1, static_cast<char>(mask)), mask, std::nullopt);
}

void Rfc2217Session::setModemStateMask(unsigned char mask) {
    request(kSetModemStateMask, std::string(1, static_cast<char>(mask)), mask, std::nullopt);
}

// Bytes sent before the server saw the purge still arrive ahead of its answer. m_dropping discards
// them until that answer comes or expire gives up on it.
void Rfc2217Session::purgeReceive(TimePoint now) {
    m_data.clear();
    m_dropping = true;
    request(kPurgeData, std::string(1, static_cast<char>(kPurgeReceive)), kPurgeReceive, now);
}

// A deadline equal to now has passed. receive calls this only when input comes, so on a silent
// connection the caller must do so by the time nextDeadline gives. A missed negotiation fails the
// session; an unanswered request merely leaves a notice.
void Rfc2217Session::expire(TimePoint now) {
    if (m_state == State::Negotiating && now >= m_negotiationDeadline) {
        std::string missing;
        auto note = [&](bool lacking, const std::string& what) {
            if (!lacking)
                return;
            if (!missing.empty())
                missing += ", ";
            missing += what;
        };
        note(m_us[kComPort] != Side::Yes, "COM-PORT-OPTION");
        note(m_us[kBinary] != Side::Yes, "TRANSMIT-BINARY from the client");
        note(m_him[kBinary] != Side::Yes, "TRANSMIT-BINARY from the server");
        fail("the server did not accept " + missing + " within " +
             std::to_string(kNegotiationTimeout.count()) + " ms; is it an RFC 2217 server?");
    }
    for (auto it = m_pending.begin(); it != m_pending.end();) {
        if (it->deadline > now) {
            ++it;
            continue;
        }
        // Packs command and group into one number so that each kind of request is reported once
        // per session, however often it goes unanswered: SET-CONTROL (5) for DTR (group 3) gives 5
        // * 256 + 3 = 1283.
        const unsigned key = unsigned{it->command} << 8 | it->group;
        if (std::find(m_noticed.begin(), m_noticed.end(), key) == m_noticed.end()) {
            m_noticed.push_back(key);
            m_notices.push_back("The server did not answer " + rfc2217RequestName(it->command, it->value) +
                                " within " + std::to_string(kAnswerTimeout.count()) +
                                " ms; going on without its answer.");
        }
        it = m_pending.erase(it);
    }
    // Without this, a server that never answers a purge would have all its later input discarded.
    if (m_dropping && !awaiting(kPurgeData))
        m_dropping = false;
}

// TimePoint::max() stands for nothing to wait for; adding a duration to it would overflow.
Rfc2217Session::TimePoint Rfc2217Session::nextDeadline() const {
    TimePoint next = m_state == State::Negotiating ? m_negotiationDeadline : TimePoint::max();
    for (const Pending& p : m_pending)
        next = std::min(next, p.deadline);
    return next;
}

bool Rfc2217Session::awaiting(unsigned char command) const {
    return std::any_of(m_pending.begin(), m_pending.end(),
                       [&](const Pending& p) { return p.command == command; });
}

// An unanswered request leaves the older byte in place, so the value alone does not show that the
// latest request was answered. Baud rates are kept in m_answeredBaud instead.
unsigned char Rfc2217Session::answered(unsigned char command) const {
    return m_answered[command];
}

unsigned char Rfc2217Session::takeLineErrors() {
    const unsigned char errors = m_lineErrors;
    m_lineErrors = 0;
    return errors;
}

std::vector<std::string> Rfc2217Session::takeNotices() {
    std::vector<std::string> out;
    out.swap(m_notices);
    return out;
}
