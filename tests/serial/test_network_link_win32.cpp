// The network link on Winsock. Without servers: a refused connection, a
// name that does not resolve (through the resolver seam), a cancelled open.
// Against the Wine stage's servers on 127.0.0.1 (scripts/wine-stage.sh,
// wine_stage_network; skipped unless their ports are named): ser2net in
// front of a pty looped back by socat, raw TCP and RFC 2217, and
// python3-serial's RFC 2217 server for the modem lines.
#include <gtest/gtest.h>

#include <winsock2.h>
#include <ws2tcpip.h>

#include <chrono>
#include <cstdlib>
#include <string>

#include "NetworkLink.h"
#include "SerialPort.h"
#include "TableTest.h"

namespace {

using namespace std::chrono_literals;
// An upper bound, not a pause: readCount and becomes return as soon as they have what they wait
// for, so the full ten seconds pass only when something is missing.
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

// Code 0 with an empty text means that nothing was thrown; the server tests compare the text with
// "" so that a failed open prints its reason.
struct Failure {
    DWORD code = 0;
    std::string text;
};
// Catches CSerialException alone; an exception of another type passes through and fails the test
// in GoogleTest.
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

// The system's own text for a code, its line end cut.
std::string systemText(DWORD code) {
    char text[512];
    formatSystemError(static_cast<int>(code), text, sizeof text);
    std::string out(text);
    // For a text of nothing but line ends and blanks the search gives npos, and npos + 1 wraps to
    // 0, so the whole string is erased.
    out.erase(out.find_last_not_of("\r\n ") + 1);
    return out;
}

// Answers without DNS: "localhost" and numeric addresses give one address, and another name gives
// a fixed error text, which the unresolved-name test expects word for word in the message.
class LoopbackResolver : public Resolver {
public:
    ResolveResult resolve(const std::string& host, std::uint16_t port) override {
        ResolveResult result;
        SocketAddress address;
        if (parseNumericAddress(host == "localhost" ? "127.0.0.1" : host, port, address))
            result.addresses.push_back(address);
        else
            result.error = "No such host is known.";
        return result;
    }
};

// 0 stands for "skip": it comes back when the variable is unset and also when its value does not
// begin with a number.
std::uint16_t stagePort(const char* name) {
    const char* value = std::getenv(name);
    return value ? static_cast<std::uint16_t>(std::atoi(value)) : 0;
}

// Comes back short when the deadline passes, so the caller has to compare what it got. The short
// waits let the loop look at the clock again while nothing arrives.
std::string readCount(NetworkLink& link, std::size_t count) {
    std::string got;
    const auto deadline = std::chrono::steady_clock::now() + kWait;
    char buf[4096];
    while (got.size() < count && std::chrono::steady_clock::now() < deadline) {
        link.waitForData(100ms);
        // Asks for no more than is still missing: with 1000 of 1028 bytes in, at most 28.
        got.append(buf, link.read(buf, std::min(sizeof buf, count - got.size())));
    }
    return got;
}

TEST(NetworkLinkWin32, RefusedConnectionSaysSo) {
    // A port bound and not listening: nothing else takes it meanwhile.
    WSADATA data;
    ASSERT_EQ(WSAStartup(MAKEWORD(2, 2), &data), 0);
    const SOCKET s = ::socket(AF_INET, SOCK_STREAM, IPPROTO_TCP);
    sockaddr_in sin{};
    sin.sin_family = AF_INET;
    // The port stays 0 from the zeroed struct, so bind picks a free one and getsockname has to
    // read it back before the URL can be built.
    sin.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    int size = sizeof sin;
    ASSERT_EQ(::bind(s, reinterpret_cast<sockaddr*>(&sin), sizeof sin), 0);
    ASSERT_EQ(::getsockname(s, reinterpret_cast<sockaddr*>(&sin), &size), 0);
    LoopbackResolver resolver;
    NetworkLink link(resolver);
    const NetworkUrl u = url(NetworkScheme::RawTcp, "127.0.0.1", ntohs(sin.sin_port));
    const Failure f = failureOf([&] { link.open(u, 9600); });
    ::closesocket(s);
    EXPECT_EQ(f.code, static_cast<DWORD>(WSAECONNREFUSED));
    EXPECT_EQ(f.text, systemText(WSAECONNREFUSED) + "\n\n" + u.text);
    EXPECT_FALSE(link.isOpen());
}

TEST(NetworkLinkWin32, NameThatDoesNotResolveSaysSo) {
    LoopbackResolver resolver;
    NetworkLink link(resolver);
    const Failure f =
        failureOf([&] { link.open(url(NetworkScheme::Rfc2217, "bench-7.lab.invalid", 2217), 9600); });
    EXPECT_EQ(f.code, static_cast<DWORD>(WSAHOST_NOT_FOUND));
    EXPECT_EQ(f.text,
              systemText(WSAHOST_NOT_FOUND) +
                  "\n\nrfc2217://bench-7.lab.invalid:2217: cannot find the host \"bench-7.lab.invalid\": No "
                  "such host is known.");
}

TEST(NetworkLinkWin32, CancelledOpen) {
    LoopbackResolver resolver;
    NetworkLink link(resolver);
    SocketCanceller cancel;
    // Cancelled before the open starts, so the test needs no second thread and no timing; the open
    // must report the cancel, not a result of connecting to port 9.
    cancel.cancel();
    const Failure f =
        failureOf([&] { link.open(url(NetworkScheme::RawTcp, "127.0.0.1", 9), 9600, &cancel); });
    EXPECT_EQ(f.code, static_cast<DWORD>(ERROR_CANCELLED));
    cancel.reset();
    EXPECT_FALSE(cancel.cancelled());
}

class StageServers : public ::testing::TestWithParam<NetworkScheme> {};

TEST_P(StageServers, All256ByteValuesLoopThroughSer2net) {
    const bool rfc = GetParam() == NetworkScheme::Rfc2217;
    const std::uint16_t port = stagePort(rfc ? "VARNOLINK_WINE_NET_RFC2217" : "VARNOLINK_WINE_NET_RAW");
    if (!port)
        GTEST_SKIP() << "the Wine stage's ser2net is not running";
    NetworkLink link;
    const Failure opened = failureOf([&] { link.open(url(GetParam(), "127.0.0.1", port), 115200); });
    ASSERT_EQ(opened.text, "");
    std::string all;
    for (int round = 0; round < 4; ++round)
        for (int v = 0; v < 256; ++v)
            all += static_cast<char>(v);
    // RFC 2217 runs over Telnet, where 255 starts a command and a CR is followed by LF or NUL. The
    // rounds cover 255, and this tail adds CR LF and CR NUL, making 1024 + 4 = 1028 bytes. The NUL
    // is appended as a string of its own because a literal would end at it.
    all += "\r\n\r" + std::string(1, '\0');
    link.write(all.data(), all.size());
    const std::string back = readCount(link, all.size());
    EXPECT_EQ(back, all) << firstDifference(all, back);
    // Raw TCP carries data alone and has no way to set a modem line, so the call must fail rather
    // than be ignored.
    if (!rfc) {
        EXPECT_EQ(failureOf([&] { link.setDtr(true); }).code, static_cast<DWORD>(ERROR_NOT_SUPPORTED));
    }
}

INSTANTIATE_TEST_SUITE_P(Wine, StageServers, ::testing::Values(NetworkScheme::RawTcp, NetworkScheme::Rfc2217),
                         [](const auto& info) {
                             return std::string(info.param == NetworkScheme::Rfc2217 ? "Rfc2217" : "RawTcp");
                         });

TEST(StageLoopServer, DtrLoopsToDsrAndRtsToCts) {
    const std::uint16_t port = stagePort("VARNOLINK_WINE_NET_LOOP");
    if (!port)
        GTEST_SKIP() << "the Wine stage's RFC 2217 test server is not running";
    NetworkLink link;
    const Failure opened =
        failureOf([&] { link.open(url(NetworkScheme::Rfc2217, "127.0.0.1", port), 115200); });
    ASSERT_EQ(opened.text, "");
    // Polls until the masked bits equal want: the mask itself for a line that is on, 0 for off.
    // Without modemStateKnown, a wait for off could pass before the server had reported anything.
    // The bytes read are thrown away.
    auto becomes = [&](unsigned char mask, unsigned char want) {
        const auto deadline = std::chrono::steady_clock::now() + kWait;
        while (std::chrono::steady_clock::now() < deadline) {
            if (link.modemStateKnown() && (link.modemState() & mask) == want)
                return true;
            link.waitForData(50ms);
            char buf[64];
            link.read(buf, sizeof buf);
        }
        return false;
    };
    link.setDtr(true);
    EXPECT_TRUE(becomes(rfc2217::kModemDsr, rfc2217::kModemDsr));
    link.setRts(true);
    EXPECT_TRUE(becomes(rfc2217::kModemCts, rfc2217::kModemCts));
    // Each line is dropped only after it was seen on, so the 0 awaited here is a change and not
    // the state it started in.
    link.setDtr(false);
    EXPECT_TRUE(becomes(rfc2217::kModemDsr, 0));
    link.setRts(false);
    EXPECT_TRUE(becomes(rfc2217::kModemCts, 0));
    // Outstanding answers are awaited first, so that the check for notices does not run ahead of
    // them.
    link.awaitAnswers();
    EXPECT_TRUE(link.takeNotices().empty());
}

} // namespace
