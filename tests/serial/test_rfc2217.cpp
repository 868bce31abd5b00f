// The RFC 2217 client as bytes: negotiation, IAC doubling, requests and
// their answers, deadlines on a simulated clock, purge, notifications.
#include <gtest/gtest.h>

#include <initializer_list>
#include <string>
#include <vector>

#include "Rfc2217.h"
#include "TableTest.h"

namespace {

using namespace std::chrono_literals;
using TimePoint = Rfc2217Session::TimePoint;
using State = Rfc2217Session::State;

// Drives Rfc2217Session with nothing but bytes and time values, so no test needs a socket or has
// to wait. start queues the client's offers, receive takes server bytes and sorts them into
// replies, data, answers and notifications, and expire lets deadlines pass. The take methods hand
// over what has gathered and empty it, which is why tests drop the offers before they compare
// later output. Tests that are not about negotiation begin with readySession and give times as
// offsets from t0.
const TimePoint t0{std::chrono::hours(1)};

// Takes ints because 0xff in a brace list of char would not compile where char is signed; the cast
// gives the byte wanted.
std::string bytes(std::initializer_list<int> values) {
    std::string out;
    for (const int v : values)
        out += static_cast<char>(v);
    return out;
}

// IAC SB COM-PORT-OPTION code value... IAC SE, the value given raw
// (already escaped where it must be).
std::string sb(int code, const std::string& value) {
    // The code is one byte and 0x2c is the option number, 44. Example: sb(1, bytes({0, 0, 0x25,
    // 0x80})) gives ff fa 2c 01 00 00 25 80 ff f0. A server's answer has the request's code plus
    // 100, so sb(101, ...) answers sb(1, ...).
    return bytes({0xff, 0xfa, 0x2c, code}) + value + bytes({0xff, 0xf0});
}

// What ser2net 4.3 sends as soon as a client connects.
const std::string kSer2netGreeting = bytes({0xff, 0xfb, 0x03, 0xff, 0xfd, 0x03, 0xff, 0xfb, 0x01, 0xff, 0xfe,
                                            0x01, 0xff, 0xfd, 0x00, 0xff, 0xfb, 0x00, 0xff, 0xfd, 0x2c});
// WILL COM-PORT, WILL BINARY, DO BINARY: binary has to be agreed for each direction on its own.
const std::string kOffers = bytes({0xff, 0xfb, 0x2c, 0xff, 0xfb, 0x00, 0xff, 0xfd, 0x00});
// The mirror image of the offers: DO COM-PORT, DO BINARY, WILL BINARY.
const std::string kAccepts = bytes({0xff, 0xfd, 0x2c, 0xff, 0xfd, 0x00, 0xff, 0xfb, 0x00});

// Gives a session in state Ready with no output pending: the offers are taken and dropped, and the
// accepts call for no reply. Tests can therefore compare the next takeOutput with exactly what
// they caused.
Rfc2217Session readySession() {
    Rfc2217Session s;
    s.start(t0);
    s.takeOutput();
    s.receive(kAccepts, t0);
    return s;
}

TEST(Rfc2217Negotiation, ClientOffersComPortAndBinaryBothWays) {
    Rfc2217Session s;
    s.start(t0);
    EXPECT_EQ(hexDump(s.takeOutput()), hexDump(kOffers));
    EXPECT_EQ(s.state(), State::Negotiating);
}

namespace rows {
using ::rows::PrintTo;
struct Negotiation {
    const char* name;
    std::string server;
    State state;
    std::string reply;   // what the client answers after its offers
    const char* failure; // a part of the failure text
};
} // namespace rows

class NegotiationRows : public ::testing::TestWithParam<rows::Negotiation> {};

TEST_P(NegotiationRows, StateAndReply) {
    const auto& row = GetParam();
    Rfc2217Session s;
    s.start(t0);
    s.takeOutput();
    s.receive(row.server, t0);
    EXPECT_EQ(s.state(), row.state);
    EXPECT_EQ(hexDump(s.takeOutput()), hexDump(row.reply));
    // An empty part is found in any string, so the rows without a failure do not check the text
    // here.
    EXPECT_NE(s.failure().find(row.failure), std::string::npos) << s.failure();
}

TEST_P(NegotiationRows, SameWhateverTheReadsSplitAt) {
    const auto& row = GetParam();
    // Both ends are included, so one of the two reads is empty at the first and last cut. The 21
    // bytes of the ser2net greeting give 22 runs, each with a new session; a command cut after IAC
    // or after its verb must be remembered until the next receive.
    for (std::size_t cut = 0; cut <= row.server.size(); ++cut) {
        Rfc2217Session s;
        s.start(t0);
        s.takeOutput();
        s.receive(row.server.substr(0, cut), t0);
        s.receive(row.server.substr(cut), t0);
        EXPECT_EQ(s.state(), row.state) << "cut at " << cut;
        EXPECT_EQ(hexDump(s.takeOutput()), hexDump(row.reply)) << "cut at " << cut;
        // No byte of a split command may turn up as serial data.
        EXPECT_FALSE(s.hasData()) << "cut at " << cut;
    }
}

// Ready takes all three agreements, in any order; two of them leave the session in Negotiating,
// and one refusal is enough for Failed. In the ser2net greeting DO BINARY, WILL BINARY and DO
// COM-PORT count as acceptance of offers already sent and get no reply. DONT ECHO gets none
// either, as the client never offered ECHO.
INSTANTIATE_TEST_SUITE_P(
    Rfc2217, NegotiationRows,
    ::testing::Values(
        // SGA accepted from the server, refused for ourselves; ECHO refused.
        rows::Negotiation{"Ser2netGreeting", kSer2netGreeting, State::Ready,
                          bytes({0xff, 0xfd, 0x03, 0xff, 0xfc, 0x03, 0xff, 0xfe, 0x01}), ""},
        rows::Negotiation{"ServerAcceptsEachOffer", kAccepts, State::Ready, "", ""},
        rows::Negotiation{"AcceptsInAnotherOrder",
                          bytes({0xff, 0xfb, 0x00, 0xff, 0xfd, 0x00, 0xff, 0xfd, 0x2c}), State::Ready, "",
                          ""},
        rows::Negotiation{"BinaryBothWaysButNoComPortYet", bytes({0xff, 0xfd, 0x00, 0xff, 0xfb, 0x00}),
                          State::Negotiating, "", ""},
        rows::Negotiation{"ComPortButBinaryOneWay", bytes({0xff, 0xfd, 0x2c, 0xff, 0xfd, 0x00}),
                          State::Negotiating, "", ""},
        rows::Negotiation{"RefusesBinaryFromClient", bytes({0xff, 0xfd, 0x2c, 0xff, 0xfe, 0x00}),
                          State::Failed, "", "refuses binary transmission from the client (TRANSMIT-BINARY)"},
        rows::Negotiation{"RefusesBinaryToClient", bytes({0xff, 0xfc, 0x00}), State::Failed, "",
                          "refuses to send in binary (TRANSMIT-BINARY)"},
        rows::Negotiation{"RefusesComPort", bytes({0xff, 0xfe, 0x2c}), State::Failed, "",
                          "refuses the COM port control option"},
        // Terminal type (24) offered and asked for: refused both ways, once.
        rows::Negotiation{"UnknownOptionRefused", bytes({0xff, 0xfb, 0x18, 0xff, 0xfd, 0x18}),
                          State::Negotiating, bytes({0xff, 0xfe, 0x18, 0xff, 0xfc, 0x18}), ""},
        // An answer that changes nothing is not answered (no loop).
        rows::Negotiation{"RepeatedAcceptsNotAnswered", kAccepts + kAccepts, State::Ready, "", ""},
        // Binary withdrawn after it was agreed: acknowledged, and fatal.
        rows::Negotiation{"BinaryWithdrawnLater", kAccepts + bytes({0xff, 0xfc, 0x00}), State::Failed,
                          bytes({0xff, 0xfe, 0x00}), "TRANSMIT-BINARY"},
        // Two-byte commands (NOP, GA) carry nothing.
        rows::Negotiation{"NopAndGoAheadIgnored", bytes({0xff, 0xf1, 0xff, 0xf9}) + kAccepts, State::Ready,
                          "", ""}),
    RowName());

TEST(Rfc2217Negotiation, FailsWhenServerAcceptsNothingInTime) {
    Rfc2217Session s;
    s.start(t0);
    EXPECT_EQ(s.nextDeadline(), t0 + Rfc2217Session::kNegotiationTimeout);
    // Progress does not extend the deadline: it stays 3000 ms after start, not after this read.
    s.receive(bytes({0xff, 0xfd, 0x2c}), t0 + 10ms);
    s.expire(t0 + Rfc2217Session::kNegotiationTimeout - 1ms);
    EXPECT_EQ(s.state(), State::Negotiating);
    // The deadline itself already counts as expired; 1 ms earlier the session was still
    // negotiating.
    s.expire(t0 + Rfc2217Session::kNegotiationTimeout);
    EXPECT_EQ(s.state(), State::Failed);
    // Names only what is still open. The COM port option was accepted at 10 ms and so is not in
    // the list.
    EXPECT_EQ(s.failure(),
              "the server did not accept TRANSMIT-BINARY from the client, TRANSMIT-BINARY from the "
              "server within 3000 ms; is it an RFC 2217 server?");
    // TimePoint::max() means that nothing is being waited for.
    EXPECT_EQ(s.nextDeadline(), TimePoint::max());
}

TEST(Rfc2217Data, All256ValuesPassBothWays) {
    std::string all;
    for (int v = 0; v < 256; ++v)
        all += static_cast<char>(v);
    // CR LF and CR NUL are added because plain telnet treats CR specially, while binary mode must
    // pass both unchanged. The NUL needs its own string, since a literal would end at it. The two
    // 0xff at the end must become four.
    all += "\r\n\r" + std::string(1, '\0') + "\xff\xff";
    std::string escaped;
    for (const char c : all) {
        escaped += c;
        // Only 0xff is doubled: the 262 bytes hold three of them and grow to 265.
        if (c == '\xff')
            escaped += c;
    }
    Rfc2217Session s = readySession();
    s.sendData(reinterpret_cast<const unsigned char*>(all.data()), all.size());
    EXPECT_EQ(hexDump(s.takeOutput()), hexDump(escaped));
    // Received in pieces of every size from 1 to 7, so that an IAC falls
    // at the end of a read somewhere.
    for (std::size_t piece = 1; piece <= 7; ++piece) {
        for (std::size_t at = 0; at < escaped.size(); at += piece)
            s.receive(escaped.substr(at, piece), t0);
        // The same session serves all piece sizes, so takeData must leave it empty and no
        // half-read IAC may remain after a round.
        EXPECT_EQ(hexDump(s.takeData()), hexDump(all)) << "pieces of " << piece;
    }
}

TEST(Rfc2217Data, CommandsBetweenDataAreNotData) {
    Rfc2217Session s = readySession();
    // A modem state notification, a NOP and a WILL stand between the letters; the data must close
    // up over them while the notification still takes effect.
    s.receive("ab" + sb(107, bytes({0x30})) + "c" + bytes({0xff, 0xf1}) + "d" + bytes({0xff, 0xfb, 0x03}) +
                  "e",
              t0);
    EXPECT_EQ(s.takeData(), "abcde");
    EXPECT_EQ(s.modemState(), 0x30);
}

namespace rows {
struct Request {
    const char* name;
    // A plain function pointer is enough: the lambdas capture nothing, as t0 is a constant at
    // namespace scope.
    void (*make)(Rfc2217Session&);
    std::string wire;
    // False for the two masks, which are sent without waiting for an answer and so set no
    // deadline.
    bool awaitsAnswer = true;
};
} // namespace rows

class RequestRows : public ::testing::TestWithParam<rows::Request> {};

TEST_P(RequestRows, Encoding) {
    Rfc2217Session s = readySession();
    GetParam().make(s);
    // Compares the whole output, so a request that sent anything besides its own command would
    // fail.
    EXPECT_EQ(hexDump(s.takeOutput()), hexDump(GetParam().wire));
    EXPECT_EQ(s.awaitingAny(), GetParam().awaitsAnswer);
}

// A baud rate travels as four bytes, highest first: 115200 is 0x0001c200, hence 0, 1, 0xc2, 0.
// Flow control, DTR, RTS and break share command 5 and differ only in the value. The mask 0xff is
// doubled on the wire just like the 0xff bytes of a baud rate.
INSTANTIATE_TEST_SUITE_P(
    Rfc2217, RequestRows,
    ::testing::Values(
        rows::Request{"Baud9600", [](Rfc2217Session& s) { s.setBaudRate(9600, t0); },
                      sb(1, bytes({0, 0, 0x25, 0x80}))},
        rows::Request{"Baud115200", [](Rfc2217Session& s) { s.setBaudRate(115200, t0); },
                      sb(1, bytes({0, 1, 0xc2, 0}))},
        // 0xFF inside a value is doubled as in data.
        rows::Request{"Baud65535", [](Rfc2217Session& s) { s.setBaudRate(65535, t0); },
                      sb(1, bytes({0, 0, 0xff, 0xff, 0xff, 0xff}))},
        rows::Request{"DataSize8", [](Rfc2217Session& s) { s.setDataSize(8, t0); }, sb(2, bytes({8}))},
        rows::Request{"ParityNone", [](Rfc2217Session& s) { s.setParity(rfc2217::kParityNone, t0); },
                      sb(3, bytes({1}))},
        rows::Request{"StopSize1", [](Rfc2217Session& s) { s.setStopSize(rfc2217::kStopSize1, t0); },
                      sb(4, bytes({1}))},
        rows::Request{"NoFlowControl", [](Rfc2217Session& s) { s.setControl(rfc2217::kControlNoFlow, t0); },
                      sb(5, bytes({1}))},
        rows::Request{"DtrOn", [](Rfc2217Session& s) { s.setControl(rfc2217::kDtrOn, t0); },
                      sb(5, bytes({8}))},
        rows::Request{"DtrOff", [](Rfc2217Session& s) { s.setControl(rfc2217::kDtrOff, t0); },
                      sb(5, bytes({9}))},
        rows::Request{"RtsOn", [](Rfc2217Session& s) { s.setControl(rfc2217::kRtsOn, t0); },
                      sb(5, bytes({11}))},
        rows::Request{"RtsOff", [](Rfc2217Session& s) { s.setControl(rfc2217::kRtsOff, t0); },
                      sb(5, bytes({12}))},
        rows::Request{"BreakOn", [](Rfc2217Session& s) { s.setControl(rfc2217::kBreakOn, t0); },
                      sb(5, bytes({5}))},
        rows::Request{"BreakOff", [](Rfc2217Session& s) { s.setControl(rfc2217::kBreakOff, t0); },
                      sb(5, bytes({6}))},
        rows::Request{"LineStateMask", [](Rfc2217Session& s) { s.setLineStateMask(rfc2217::kLineErrorMask); },
                      sb(10, bytes({0x1e})), false},
        rows::Request{"ModemStateMask", [](Rfc2217Session& s) { s.setModemStateMask(0xff); },
                      sb(11, bytes({0xff, 0xff})), false},
        rows::Request{"PurgeReceive", [](Rfc2217Session& s) { s.purgeReceive(t0); }, sb(12, bytes({1}))}),
    RowName());

TEST(Rfc2217Answers, MatchedInAnyOrder) {
    Rfc2217Session s = readySession();
    s.setBaudRate(9600, t0);
    s.setDataSize(8, t0);
    // Three requests with the same command are now open at once. Their answers all have code 105,
    // so only the value tells which one is answered: 1 flow control, 8 DTR, 12 RTS.
    s.setControl(rfc2217::kControlNoFlow, t0);
    s.setControl(rfc2217::kDtrOn, t0);
    s.setControl(rfc2217::kRtsOff, t0);
    s.takeOutput();
    // RTS first, then DTR, baud (split inside its value), flow, data size.
    const std::string answers = sb(105, bytes({12})) + sb(105, bytes({8})) +
                                sb(101, bytes({0, 0, 0x25, 0x80})) + sb(105, bytes({1})) +
                                sb(102, bytes({8}));
    // A one-byte answer is 7 bytes long, so RTS and DTR take 14 and the cut at 20 falls after two
    // of the four baud rate bytes.
    s.receive(answers.substr(0, 20), t0 + 1ms);
    // Half an answer must neither end the wait nor show a partial rate.
    EXPECT_TRUE(s.awaiting(rfc2217::kSetBaudRate));
    EXPECT_EQ(s.answeredBaudRate(), 0u);
    s.receive(answers.substr(20), t0 + 2ms);
    EXPECT_FALSE(s.awaitingAny());
    EXPECT_EQ(s.answeredBaudRate(), 9600u);
    EXPECT_EQ(s.answered(rfc2217::kSetDataSize), 8);
    EXPECT_TRUE(s.takeNotices().empty());
    EXPECT_FALSE(s.hasData());
}

TEST(Rfc2217Answers, ServerAnswerIsTheRateReadBack) {
    Rfc2217Session s = readySession();
    s.setBaudRate(250000, t0);
    // 0x0003d090 is 250000, the rate asked for.
    s.receive(sb(101, bytes({0, 3, 0xd0, 0x90})), t0);
    EXPECT_EQ(s.answeredBaudRate(), 250000u);
    s.setBaudRate(12345, t0);
    // The server could not make 12345 and says what it made.
    s.receive(sb(101, bytes({0, 0, 0x30, 0x3a})), t0);
    // 0x303a is 12346: the session reports the server's figure, not the one requested.
    EXPECT_EQ(s.answeredBaudRate(), 12346u);
}

TEST(Rfc2217Answers, AnswerToNothingAskedChangesNothing) {
    Rfc2217Session s = readySession();
    s.receive(sb(101, bytes({0, 0, 0x25, 0x80})), t0);
    // 0 stands for no answer yet; the 9600 that nobody asked for must not replace it.
    EXPECT_EQ(s.answeredBaudRate(), 0u);
    EXPECT_FALSE(s.awaitingAny());
}

TEST(Rfc2217Deadlines, UnansweredRequestIsToldOncePerKind) {
    Rfc2217Session s = readySession();
    const auto answer = Rfc2217Session::kAnswerTimeout;
    s.setControl(rfc2217::kDtrOn, t0);
    s.setBaudRate(9600, t0 + 100ms);
    // Two requests are open, due at 1000 ms and 1100 ms; the earlier one is reported.
    EXPECT_EQ(s.nextDeadline(), t0 + answer);
    s.expire(t0 + answer - 1ms);
    EXPECT_TRUE(s.awaiting(rfc2217::kSetControl));
    EXPECT_TRUE(s.takeNotices().empty());
    // Ends only the DTR wait. The baud rate was asked for 100 ms later and keeps its own deadline.
    s.expire(t0 + answer);
    EXPECT_FALSE(s.awaiting(rfc2217::kSetControl));
    EXPECT_TRUE(s.awaiting(rfc2217::kSetBaudRate));
    EXPECT_EQ(s.nextDeadline(), t0 + 100ms + answer);
    EXPECT_EQ(
        s.takeNotices(),
        std::vector<std::string>{
            "The server did not answer SET-CONTROL (DTR on) within 1000 ms; going on without its answer."});
    // The same kind again (DTR off belongs to the DTR group): not told again.
    s.setControl(rfc2217::kDtrOff, t0 + 2s);
    // Two waits end here, the baud rate due at 1.1 s and DTR off due at 3 s, yet only the baud
    // rate is told because the DTR group had its notice before.
    s.expire(t0 + 4s);
    EXPECT_EQ(s.takeNotices(),
              std::vector<std::string>{"The server did not answer SET-BAUDRATE 9600 within 1000 "
                                       "ms; going on without its answer."});
    // RTS is another group, told once too.
    s.setControl(rfc2217::kRtsOn, t0 + 5s);
    s.receive(sb(105, bytes({8})), t0 + 5s); // a late DTR answer: not RTS's
    EXPECT_TRUE(s.awaiting(rfc2217::kSetControl));
    s.expire(t0 + 7s);
    // Asked at 5 s and due at 6 s, RTS gives its first notice; the DTR notice earlier does not
    // silence it.
    EXPECT_EQ(s.takeNotices().size(), 1u);
    EXPECT_EQ(s.nextDeadline(), TimePoint::max());
}

TEST(Rfc2217Deadlines, AnswerInTimeEndsTheWait) {
    Rfc2217Session s = readySession();
    s.setControl(rfc2217::kDtrOn, t0);
    // The last millisecond in which the answer still counts.
    s.receive(sb(105, bytes({8})), t0 + Rfc2217Session::kAnswerTimeout - 1ms);
    EXPECT_FALSE(s.awaitingAny());
    // Long after the old deadline, to show that the answer removed it and no notice follows.
    s.expire(t0 + 1h);
    EXPECT_TRUE(s.takeNotices().empty());
}

TEST(Rfc2217Purge, DropsHeldDataAndWhatArrivesBeforeTheAnswer) {
    Rfc2217Session s = readySession();
    s.receive("old", t0);
    // Drops "old" at once and then keeps dropping until the server's answer, since bytes sent
    // before the server purged may still be on their way.
    s.purgeReceive(t0);
    EXPECT_FALSE(s.hasData());
    s.receive("in flight", t0 + 1ms);
    EXPECT_FALSE(s.hasData());
    // The answer is 7 bytes and is cut after 5, just before its IAC SE. Dropping must stop exactly
    // behind the SE, in the middle of the second read, or "new" would be lost.
    const std::string answerAndNew = sb(112, bytes({1})) + "new";
    // Split inside the answer: the bytes before its end are still dropped.
    s.receive(answerAndNew.substr(0, 5), t0 + 2ms);
    s.receive(answerAndNew.substr(5), t0 + 3ms);
    EXPECT_EQ(s.takeData(), "new");
}

TEST(Rfc2217Purge, UnansweredPurgeStopsDroppingAtItsDeadline) {
    Rfc2217Session s = readySession();
    s.purgeReceive(t0);
    s.receive("dropped", t0 + Rfc2217Session::kAnswerTimeout - 1ms);
    // There is no call to expire here: receive has to apply the deadline itself before it looks at
    // the bytes. The read at 999 ms is dropped, the one at 1000 ms is kept.
    s.receive("kept", t0 + Rfc2217Session::kAnswerTimeout);
    EXPECT_EQ(s.takeData(), "kept");
    EXPECT_EQ(s.takeNotices().size(), 1u);
}

TEST(Rfc2217Notify, ModemStateAndLineErrors) {
    Rfc2217Session s = readySession();
    // Tells a session that has heard nothing from one whose server reported all lines off.
    EXPECT_FALSE(s.modemStateKnown());
    s.receive(sb(107, bytes({0x31})), t0);
    EXPECT_TRUE(s.modemStateKnown());
    // 0x31 is CTS (0x10), DSR (0x20) and bit 0; the session keeps the byte as it came, with the
    // low bits.
    EXPECT_EQ(s.modemState(), rfc2217::kModemCts | rfc2217::kModemDsr | 0x01);
    // Overrun and framing, with data ready (bit 0) and the transmitter's
    // bits (5, 6), which are no error.
    s.receive(sb(106, bytes({0x6b})), t0);
    // Errors add up until they are taken: 0x6b gives overrun (0x02) and framing (0x08), this one
    // adds break (0x10).
    s.receive(sb(106, bytes({0x10})), t0);
    EXPECT_EQ(s.takeLineErrors(), rfc2217::kLineOverrun | rfc2217::kLineFraming | rfc2217::kLineBreak);
    // Taking the errors clears them, so each one is reported once.
    EXPECT_EQ(s.takeLineErrors(), 0);
    // A modem state of 0xFF arrives doubled.
    s.receive(sb(107, bytes({0xff, 0xff})), t0);
    EXPECT_EQ(s.modemState(), 0xff);
}

TEST(Rfc2217Signature, ServerAskingForItIsAnswered) {
    Rfc2217Session s = readySession();
    // Code 100 without text asks for the client's signature, which goes out under code 0.
    s.receive(sb(100, ""), t0);
    EXPECT_EQ(s.takeOutput(), sb(0, "varnolink"));
    // With text it is the server's own signature and needs no reply.
    s.receive(sb(100, "ser2net"), t0);
    EXPECT_FALSE(s.hasOutput());
}

} // namespace
