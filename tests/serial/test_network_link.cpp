// Network ports against real servers on 127.0.0.1, each started and ended
// by its test: ser2net in front of a pty (raw TCP and RFC 2217), and
// python3-serial's RFC 2217 server over its loop port (modem lines). Names
// are resolved through LoopbackResolver; no resolver is asked.
#include <gtest/gtest.h>

#include <termios.h>

#include <cerrno>
#include <thread>

#include "NetworkLink.h"
#include "NetworkServers.h"
#include "PtyPair.h"
#include "SerialPort.h"
#include "TableTest.h"

namespace {

using namespace std::chrono_literals;
using testnet::ClosedPort;
using testnet::FullBacklog;
using testnet::LoopbackResolver;
using testnet::LoopServer;
using testnet::Ser2netServer;

// An upper limit, not a delay: the loops below return as soon as what they wait for has come, so a
// passing test seldom waits this long.
constexpr auto kWait = 10s;

NetworkUrl url(NetworkScheme scheme, const std::string& host, std::uint16_t port) {
    NetworkUrl u;
    u.scheme = scheme;
    u.host = host;
    u.port = port;
    u.text = std::string(scheme == NetworkScheme::Rfc2217 ? "rfc2217://" : "tcp://") + host + ":" +
             std::to_string(port);
    return u;
}

// Reads until count bytes have come or kWait has passed.
std::string readCount(NetworkLink& link, std::size_t count) {
    // On a timeout the result is shorter than count and nothing is reported here, so the caller's
    // comparison is what fails, showing the bytes that did come. An exception from read, as when
    // the server has closed, passes through to the test.
    std::string got;
    const auto deadline = std::chrono::steady_clock::now() + kWait;
    char buf[4096];
    while (got.size() < count && std::chrono::steady_clock::now() < deadline) {
        // The short wait brings the loop back to its deadline check even when the line stays
        // silent.
        link.waitForData(100ms);
        // The size is capped at what is still due, so bytes beyond count are not asked for and
        // stay for a later read.
        got.append(buf, link.read(buf, std::min(sizeof buf, count - got.size())));
    }
    return got;
}

// Four rounds of 256 values and a tail of 7 bytes make 1031 bytes. The rounds also put 0xFF
// directly before 0x00 at each seam.
std::string allByteValues() {
    std::string all;
    for (int round = 0; round < 4; ++round)
        for (int v = 0; v < 256; ++v)
            all += static_cast<char>(v);
    // The tail holds the sequences that Telnet treats specially: CR LF, CR NUL and two 0xFF (IAC)
    // in a row. A link or server that fails to escape or unescape them changes the length or the
    // content. The NUL is built as a one-character string because a literal would end at it.
    return all + "\r\n\r" + std::string(1, '\0') + "\xff\xff\r";
}

// The system's text and the help of a failed open.
struct Failure {
    DWORD code = 0;
    std::string text;
};
// Runs f and turns a CSerialException into its code and message, so that a test can compare both.
// Success gives code 0 and an empty text, which is what OPEN_OR_FAIL checks for. Exceptions of
// other types are not caught and fail the test by themselves.
template <typename F> Failure failureOf(F&& f) {
    try {
        f();
    } catch (const CSerialException& e) {
        char text[512];
        e.GetErrorMessage(text, sizeof text);
        return {e.m_dwError, text};
    }
    return {};
}

// Opens, or fails the test with the system's text.
#define OPEN_OR_FAIL(link, ...)                                                                              \
    do {                                                                                                     \
        const Failure openFailure = failureOf([&] { (link).open(__VA_ARGS__); });                            \
        ASSERT_EQ(openFailure.text, "") << "open failed";                                                    \
    } while (false)

// On Linux the master side of a pty reads the same termios that was set on the slave, so this is
// the speed ser2net gave its device. If tcgetattr fails, the zeroed struct yields B0, which
// matches none of the expected speeds.
speed_t ptySpeed(const PtyPair& pty) {
    termios t{};
    ::tcgetattr(pty.master(), &t);
    return ::cfgetospeed(&t);
}

class Ser2net : public ::testing::Test {
protected:
    // The order of these members counts: the server needs the slave's path and the link keeps to
    // the resolver, so each is built after what it uses. Destruction runs backwards, so the link
    // goes first, then the server process, then the pty.
    PtyPair pty;
    Ser2netServer server{pty.slavePath()};
    LoopbackResolver resolver;
    NetworkLink link{resolver};
};

class Ser2netBothWays : public Ser2net, public ::testing::WithParamInterface<NetworkScheme> {};

// Sends the same bytes through the server in each direction, checking each side's copy in full
// before the other direction starts. With RFC 2217 the two ends must agree on the escaping; with
// raw TCP the bytes must pass as they are.
TEST_P(Ser2netBothWays, All256ByteValues) {
    const bool rfc = GetParam() == NetworkScheme::Rfc2217;
    OPEN_OR_FAIL(link, url(GetParam(), "127.0.0.1", rfc ? server.rfc2217Port() : server.rawPort()), 115200);
    const std::string all = allByteValues();
    link.write(all.data(), all.size());
    const std::string atPty = pty.readExactly(all.size(), kWait);
    EXPECT_EQ(atPty, all) << firstDifference(all, atPty);
    ASSERT_TRUE(pty.write(all, kWait));
    const std::string atLink = readCount(link, all.size());
    EXPECT_EQ(atLink, all) << firstDifference(all, atLink);
    EXPECT_TRUE(link.takeNotices().empty());
}

INSTANTIATE_TEST_SUITE_P(Network, Ser2netBothWays,
                         ::testing::Values(NetworkScheme::RawTcp, NetworkScheme::Rfc2217),
                         [](const auto& info) {
                             return std::string(info.param == NetworkScheme::Rfc2217 ? "Rfc2217" : "RawTcp");
                         });

// Pairs the rate as a number, as open takes it, with the termios constant that the pty must then
// show.
struct RateRow {
    const char* name;
    DWORD rate;
    speed_t speed;
};
class Ser2netRates : public Ser2net, public ::testing::WithParamInterface<RateRow> {};

// Checks the rate twice: as the link reports it and, independently, in the pty. The server's
// configuration starts the device at 115200, so it is the rows with other rates that show the
// request changing the device.
TEST_P(Ser2netRates, RateSeenInThePtysTermios) {
    OPEN_OR_FAIL(link, url(NetworkScheme::Rfc2217, "127.0.0.1", server.rfc2217Port()), GetParam().rate);
    EXPECT_EQ(link.rate(), GetParam().rate);
    EXPECT_EQ(ptySpeed(pty), GetParam().speed);
    termios t{};
    ::tcgetattr(pty.master(), &t);
    // These two checks stand for 8N1 without hardware flow control: eight data bits, and the
    // parity, second stop bit and RTS/CTS flags all clear.
    EXPECT_EQ(t.c_cflag & CSIZE, static_cast<tcflag_t>(CS8));
    EXPECT_EQ(t.c_cflag & (PARENB | CSTOPB | CRTSCTS), 0u);
}

INSTANTIATE_TEST_SUITE_P(Network, Ser2netRates,
                         ::testing::Values(RateRow{"B9600", 9600, B9600}, RateRow{"B57600", 57600, B57600},
                                           RateRow{"B115200", 115200, B115200},
                                           RateRow{"B1200", 1200, B1200}),
                         RowName());

TEST_F(Ser2net, RawTcpHasNoModemLinesOrBreak) {
    OPEN_OR_FAIL(link, url(NetworkScheme::RawTcp, "127.0.0.1", server.rawPort()), 9600);
    EXPECT_EQ(link.rate(), 9600u) << "raw TCP reads back the rate asked for";
    const std::string help = "\n\ntcp://127.0.0.1:" + std::to_string(server.rawPort()) +
                             ": a raw TCP port carries the bytes alone, no modem lines or BREAK";
    // The unary plus turns each lambda into a plain function pointer. The three lambdas have
    // different types, and without a common one the list could not be deduced for the loop.
    for (auto call : {+[](NetworkLink& l) { l.setDtr(true); }, +[](NetworkLink& l) { l.setRts(false); },
                      +[](NetworkLink& l) { l.setBreak(true); }}) {
        const Failure f = failureOf([&] { call(link); });
        EXPECT_EQ(f.code, static_cast<DWORD>(EOPNOTSUPP));
        EXPECT_EQ(f.text, "Operation not supported" + help);
    }
}

TEST_F(Ser2net, UnansweredDtrIsToldOnceAndTheLinkGoesOn) {
    OPEN_OR_FAIL(link, url(NetworkScheme::Rfc2217, "127.0.0.1", server.rfc2217Port()), 115200);
    EXPECT_TRUE(link.takeNotices().empty()) << "ser2net answers every setting of Open";
    // ser2net answers no DTR or RTS request on a pty.
    link.setDtr(true);
    // This second request goes unanswered as well, yet one notice is expected below, and it names
    // the first request (DTR on).
    link.setDtr(false);
    link.awaitAnswers();
    const auto notices = link.takeNotices();
    ASSERT_EQ(notices.size(), 1u);
    EXPECT_EQ(notices[0],
              "The server did not answer SET-CONTROL (DTR on) within 1000 ms; going on without its "
              "answer.");
    // An unanswered request must not close or block the link, so data still has to arrive after
    // the notice.
    ASSERT_TRUE(pty.write("still here"));
    EXPECT_EQ(readCount(link, 10), "still here");
}

TEST_F(Ser2net, PurgeDropsWhatCameBeforeIt) {
    OPEN_OR_FAIL(link, url(NetworkScheme::Rfc2217, "127.0.0.1", server.rfc2217Port()), 115200);
    ASSERT_TRUE(pty.write("old bytes"));
    // Makes sure that something old has arrived before the purge; otherwise the purge might run
    // before there was anything to drop.
    ASSERT_TRUE(link.waitForData(kWait));
    link.purgeReceive();
    // Waits for the server's answer to the purge before "new" is written. Written earlier, it
    // could reach the server ahead of the purge and be dropped with the old bytes. The empty
    // notices then show that no answer was missed.
    link.awaitAnswers();
    EXPECT_TRUE(link.takeNotices().empty());
    ASSERT_TRUE(pty.write("new"));
    const std::string got = readCount(link, 3);
    EXPECT_EQ(got, "new") << "old bytes that reached the server were not dropped";
}

TEST_F(Ser2net, ServerGoneIsTheDeviceGoneOnceTheBytesAreRead) {
    OPEN_OR_FAIL(link, url(NetworkScheme::Rfc2217, "127.0.0.1", server.rfc2217Port()), 115200);
    ASSERT_TRUE(pty.write("last"));
    // Empties the link before the server is ended, so that the next thing it can meet is the
    // closed connection and not leftover data.
    EXPECT_EQ(readCount(link, 4), "last");
    server.kill();
    // A closed connection counts as something to read: the wait returns true, and the read that
    // follows throws the error.
    EXPECT_TRUE(link.waitForData(kWait));
    const Failure f = failureOf([&] {
        char buf[16];
        link.read(buf, sizeof buf);
    });
    EXPECT_TRUE(IsDeviceGoneError(f.code)) << f.code << " " << f.text;
    EXPECT_EQ(f.text, "Input/output error\n\nrfc2217://127.0.0.1:" + std::to_string(server.rfc2217Port()) +
                          ": the server closed the connection");
}

TEST_F(Ser2net, PortHeldByAnotherClientFailsOpen) {
    // ser2net serves a device to one connection at a time.
    OPEN_OR_FAIL(link, url(NetworkScheme::RawTcp, "127.0.0.1", server.rawPort()), 115200);
    // Both of the server's ports lead to the same pty, so the first link's raw connection keeps
    // this one out. The second connection is made and then closed by the server, which is why the
    // error speaks of the line's setup and not of a refused connection.
    NetworkLink second(resolver);
    const NetworkUrl u = url(NetworkScheme::Rfc2217, "127.0.0.1", server.rfc2217Port());
    const Failure f = failureOf([&] { second.open(u, 115200); });
    EXPECT_TRUE(IsDeviceGoneError(f.code)) << f.text;
    EXPECT_EQ(f.text,
              "Input/output error\n\n" + u.text +
                  ": the server closed the connection before the line was set up (another client may hold "
                  "the port)");
    EXPECT_FALSE(second.isOpen());
}

// The TCP connection succeeds here, but the raw port passes the Telnet requests on to the pty as
// data and answers none. The open therefore runs into its negotiation limit and must list the
// three options still missing.
TEST_F(Ser2net, RawPortNamedAsRfc2217FailsNegotiation) {
    const Failure f =
        failureOf([&] { link.open(url(NetworkScheme::Rfc2217, "127.0.0.1", server.rawPort()), 9600); });
    EXPECT_EQ(f.code, static_cast<DWORD>(EPROTO));
    EXPECT_EQ(f.text, "Protocol error\n\nrfc2217://127.0.0.1:" + std::to_string(server.rawPort()) +
                          ": the server did not accept COM-PORT-OPTION, TRANSMIT-BINARY from the client, "
                          "TRANSMIT-BINARY from the server within 3000 ms; is it an RFC 2217 server?");
    EXPECT_FALSE(link.isOpen());
}

TEST_F(Ser2net, CloseFromAnotherThreadCancelsTheOpen) {
    // The raw port never answers the negotiation, so the open waits until
    // the canceller is set.
    SocketCanceller cancel;
    // The cancel may come before the open starts or while it waits. Both must end in ECANCELED,
    // because a canceller stays set until it is reset.
    std::thread canceller([&] { cancel.cancel(); });
    const Failure f = failureOf(
        [&] { link.open(url(NetworkScheme::Rfc2217, "127.0.0.1", server.rawPort()), 9600, &cancel); });
    // failureOf catches the expected exception, so the join is reached; destroying a thread that
    // is still joinable would end the whole test program.
    canceller.join();
    EXPECT_EQ(f.code, static_cast<DWORD>(ECANCELED));
    EXPECT_FALSE(link.isOpen());
}

class LoopPort : public ::testing::Test {
protected:
    LoopServer server;
    LoopbackResolver resolver;
    NetworkLink link{resolver};

    // Waits until the server's modem state, masked, is want.
    bool modemBecomes(unsigned char mask, unsigned char want) {
        // Modem state reports travel in the same stream as the data, so the loop keeps reading the
        // link to take them in. Data bytes read meanwhile are dropped, so a test must not call
        // this with data it still needs.
        const auto deadline = std::chrono::steady_clock::now() + kWait;
        while (std::chrono::steady_clock::now() < deadline) {
            // Until a first report has come the state means nothing; without this check a want of
            // 0 could match too early.
            if (link.modemStateKnown() && (link.modemState() & mask) == want)
                return true;
            link.waitForData(50ms);
            char buf[64];
            link.read(buf, sizeof buf);
        }
        return false;
    }
};

TEST_F(LoopPort, DtrLoopsToDsrAndRtsToCts) {
    OPEN_OR_FAIL(link, url(NetworkScheme::Rfc2217, "localhost", server.port()), 115200);
    // "localhost" is not a numeric address to the link, so the open must ask the resolver, and
    // exactly once.
    EXPECT_EQ(resolver.calls, 1);
    EXPECT_EQ(link.rate(), 115200u);
    using namespace rfc2217;
    struct Step {
        void (NetworkLink::*set)(bool);
        bool high;
        unsigned char want;
    };
    for (const Step step :
         {Step{&NetworkLink::setDtr, true, kModemDsr}, Step{&NetworkLink::setRts, true, kModemCts},
          Step{&NetworkLink::setDtr, false, 0}, Step{&NetworkLink::setRts, false, 0}}) {
        (link.*step.set)(step.high);
        // The setter chooses which line is looked at, and step.want tells whether it should be
        // high. In the third step DTR drops while CTS is still high from the second: the mask is
        // kModemDsr and the wanted value 0, so CTS does not disturb the check.
        const unsigned char line = step.set == &NetworkLink::setDtr ? kModemDsr : kModemCts;
        EXPECT_TRUE(modemBecomes(line, step.want ? line : 0))
            << (step.set == &NetworkLink::setDtr ? "DTR " : "RTS ") << step.high << ": modem state "
            << int(link.modemState());
    }
    EXPECT_TRUE(modemBecomes(kModemCd | kModemRi, kModemCd)) << "the loop port reads CD high, RI low";
    link.awaitAnswers();
    EXPECT_TRUE(link.takeNotices().empty());
}

TEST_F(LoopPort, BreakIsAnsweredAndBytesLoopUnchanged) {
    OPEN_OR_FAIL(link, url(NetworkScheme::Rfc2217, "127.0.0.1", server.port()), 9600);
    // BREAK goes on and off again before any data is sent, and awaitAnswers collects both answers,
    // so the empty notices show that the server answered each request.
    link.setBreak(true);
    link.setBreak(false);
    link.awaitAnswers();
    EXPECT_TRUE(link.takeNotices().empty());
    const std::string all = allByteValues();
    link.write(all.data(), all.size());
    const std::string back = readCount(link, all.size());
    EXPECT_EQ(back, all) << firstDifference(all, back);
}

// A code of 0 means that the open succeeds with rate read back. Otherwise the open fails with
// code, and rate is 0 because the link is left closed.
struct ClampRow {
    const char* name;
    DWORD asked;
    DWORD code;
    DWORD rate;
};
class ClampedRates : public ::testing::TestWithParam<ClampRow> {};

// A server that cannot make the rate answers with the one it made; beyond
// 2% of the rate asked, Open fails as it does on a device.
TEST_P(ClampedRates, ServersAnswerIsTheRateReadBack) {
    // Limited to 115200, the server answers each higher request with 115200.
    LoopServer server(115200);
    LoopbackResolver resolver;
    NetworkLink link(resolver);
    const NetworkUrl u = url(NetworkScheme::Rfc2217, "127.0.0.1", server.port());
    const Failure f = failureOf([&] { link.open(u, GetParam().asked); });
    EXPECT_EQ(f.code, GetParam().code) << f.text;
    EXPECT_EQ(link.rate(), GetParam().rate);
    EXPECT_EQ(link.isOpen(), GetParam().code == 0);
    if (GetParam().code) {
        EXPECT_EQ(f.text, "Invalid argument\n\n" + u.text + ": the server set 115200 baud for " +
                              std::to_string(GetParam().asked));
    }
}

// The two middle rows sit on either side of the limit. For 117551 the difference is 2351 and 2% is
// 2351.02, so it is accepted; for 117552 the difference is 2352 and 2% is 2351.04, so it is
// refused.
INSTANTIATE_TEST_SUITE_P(Network, ClampedRates,
                         ::testing::Values(ClampRow{"Made", 115200, 0, 115200},
                                           ClampRow{"WithinTwoPercent", 117551, 0, 115200},
                                           ClampRow{"BeyondTwoPercent", 117552, EINVAL, 0},
                                           ClampRow{"FarBeyond", 230400, EINVAL, 0}),
                         RowName());

TEST(NetworkOpen, RefusedConnectionSaysSo) {
    ClosedPort closed;
    LoopbackResolver resolver;
    NetworkLink link(resolver);
    // Both schemes fail while connecting, before any negotiation, so the message is the same but
    // for the URL. The same link is opened again after its first failure.
    for (NetworkScheme scheme : {NetworkScheme::RawTcp, NetworkScheme::Rfc2217}) {
        const NetworkUrl u = url(scheme, "127.0.0.1", closed.port());
        const Failure f = failureOf([&] { link.open(u, 9600); });
        EXPECT_EQ(f.code, static_cast<DWORD>(ECONNREFUSED));
        EXPECT_EQ(f.text, "Connection refused\n\n" + u.text);
        EXPECT_FALSE(link.isOpen());
    }
}

// The name ends in .invalid, a domain reserved for never resolving. The message joins three parts:
// the system's text for EHOSTUNREACH, the URL with the host that was not found, and the resolver's
// own error text.
TEST(NetworkOpen, NameThatDoesNotResolveSaysSo) {
    LoopbackResolver resolver;
    NetworkLink link(resolver);
    const NetworkUrl u = url(NetworkScheme::Rfc2217, "bench-7.lab.invalid", 2217);
    const Failure f = failureOf([&] { link.open(u, 9600); });
    EXPECT_EQ(resolver.calls, 1);
    EXPECT_EQ(f.code, static_cast<DWORD>(EHOSTUNREACH));
    EXPECT_EQ(f.text, "No route to host\n\nrfc2217://bench-7.lab.invalid:2217: cannot find the host "
                      "\"bench-7.lab.invalid\": Name or service not known");
    EXPECT_FALSE(link.isOpen());
}

TEST(NetworkOpen, ConnectWaitsNoLongerThanItsLimit) {
    FullBacklog full;
    SocketAddress address;
    ASSERT_TRUE(parseNumericAddress("127.0.0.1", full.port(), address));
    TcpSocket socket;
    // Calls the socket directly, with its own short limit and no canceller. No URL follows the
    // system's text, since the socket is given addresses and not a URL.
    const Failure f = failureOf([&] { socket.connect({address}, 200ms, nullptr); });
    EXPECT_EQ(f.code, static_cast<DWORD>(ETIMEDOUT));
    EXPECT_EQ(f.text, "Connection timed out");
    EXPECT_FALSE(socket.isOpen());
}

TEST(NetworkOpen, OpenGivesUpAfterFiveSeconds) {
    FullBacklog full;
    LoopbackResolver resolver;
    NetworkLink link(resolver);
    const NetworkUrl u = url(NetworkScheme::Rfc2217, "127.0.0.1", full.port());
    // No limit is passed, so the link's own applies and the test lasts as long as that wait.
    const Failure f = failureOf([&] { link.open(u, 9600); });
    EXPECT_EQ(f.code, static_cast<DWORD>(ETIMEDOUT));
    EXPECT_EQ(f.text, "Connection timed out\n\n" + u.text);
}

TEST(NetworkOpen, CancelFromAnotherThreadCutsAConnectShort) {
    // Without the cancel the connect would wait out its 5 s and time out.
    FullBacklog full;
    LoopbackResolver resolver;
    NetworkLink link(resolver);
    SocketCanceller cancel;
    std::thread canceller([&] { cancel.cancel(); });
    const Failure f =
        failureOf([&] { link.open(url(NetworkScheme::RawTcp, "127.0.0.1", full.port()), 9600, &cancel); });
    canceller.join();
    // ECANCELED instead of ETIMEDOUT tells that the cancel ended the connect and not its limit.
    EXPECT_EQ(f.code, static_cast<DWORD>(ECANCELED));
    EXPECT_EQ(f.text, "Operation canceled\n\ntcp://127.0.0.1:" + std::to_string(full.port()));
    EXPECT_FALSE(link.isOpen());
}

TEST(NetworkOpen, CancelledBeforeConnecting) {
    // A real connect to this port would be refused, so getting ECANCELED shows that the canceller
    // takes precedence over the connection's own result.
    ClosedPort closed;
    LoopbackResolver resolver;
    NetworkLink link(resolver);
    SocketCanceller cancel;
    cancel.cancel();
    const Failure f =
        failureOf([&] { link.open(url(NetworkScheme::RawTcp, "127.0.0.1", closed.port()), 9600, &cancel); });
    EXPECT_EQ(f.code, static_cast<DWORD>(ECANCELED));
    // Resetting clears the cancelled state, so the same object can serve another open.
    cancel.reset();
    EXPECT_FALSE(cancel.cancelled());
}

} // namespace
