// Figures for the network link through ser2net in front of a pty: how fast
// the link takes what a peer writes flat out into the pty, over raw TCP and
// over RFC 2217 (0xFF doubled), against socat reading the same raw path,
// and a one-byte round trip. Servers on 127.0.0.1 only, started and ended
// here. Prints; asserts nothing.
#include <poll.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstdio>
#include <string>
#include <thread>
#include <vector>

#include "NetworkLink.h"
#include "NetworkServers.h"
#include "PtyPair.h"

namespace {

using Clock = std::chrono::steady_clock;
constexpr std::size_t kBytes = std::size_t{32} << 20;

double secondsSince(Clock::time_point start) {
    return std::chrono::duration<double>(Clock::now() - start).count();
}

NetworkUrl url(NetworkScheme scheme, std::uint16_t port) {
    NetworkUrl u;
    u.scheme = scheme;
    u.host = "127.0.0.1";
    u.port = port;
    u.text = (scheme == NetworkScheme::Rfc2217 ? "rfc2217://127.0.0.1:" : "tcp://127.0.0.1:") +
             std::to_string(port);
    return u;
}

// Writes kBytes of a pattern that holds every byte value into the pty
// master, flat out, on a thread of its own, until stop is set.
std::thread flatOut(PtyPair& pty, const std::atomic<bool>& stop) {
    return std::thread([&pty, &stop] {
        std::string chunk(65536, '\0');
        for (std::size_t i = 0; i < chunk.size(); ++i)
            chunk[i] = static_cast<char>(i * 7);
        std::size_t sent = 0;
        while (sent < kBytes && !stop.load()) {
            // A short bound, so that the thread sees stop while the pty is full.
            if (pty.write(chunk, std::chrono::milliseconds(100)))
                sent += chunk.size();
        }
    });
}

void linkRate(NetworkScheme scheme, const char* name) {
    PtyPair pty;
    testnet::Ser2netServer server(pty.slavePath());
    NetworkLink link;
    link.open(url(scheme, scheme == NetworkScheme::Rfc2217 ? server.rfc2217Port() : server.rawPort()),
              115200);
    std::vector<char> buf(1 << 16);
    const auto start = Clock::now();
    std::atomic<bool> stop{false};
    std::thread peer = flatOut(pty, stop);
    std::size_t got = 0;
    while (got < kBytes && secondsSince(start) < 60) {
        link.waitForData(std::chrono::milliseconds(100));
        got += link.read(buf.data(), buf.size());
    }
    const double s = secondsSince(start);
    stop = true;
    peer.join();
    std::printf("%-34s %7.1f MiB/s (%zu MiB in %.2f s)\n", name, static_cast<double>(got) / (1 << 20) / s,
                got >> 20, s);
}

void socatRate() {
    PtyPair pty;
    testnet::Ser2netServer server(pty.slavePath());
    testnet::TempDir dir;
    testnet::ChildProcess socat(
        {"socat", "-u", "TCP:127.0.0.1:" + std::to_string(server.rawPort()), "STDOUT"}, true,
        (dir.path() / "stderr").string());
    // socat connects on its own time, and ser2net drops what the pty held
    // before it opened it: the rate runs from the first byte to the last,
    // the end being a second without bytes.
    std::vector<char> buf(1 << 16);
    std::atomic<bool> stop{false};
    std::thread peer = flatOut(pty, stop);
    std::size_t got = 0;
    Clock::time_point first{}, last{};
    while (got < kBytes) {
        pollfd pfd{socat.stdoutFd(), POLLIN, 0};
        if (::poll(&pfd, 1, got ? 1000 : 10000) <= 0)
            break;
        const ssize_t n = ::read(socat.stdoutFd(), buf.data(), buf.size());
        if (n <= 0)
            break;
        last = Clock::now();
        if (got == 0)
            first = last;
        got += static_cast<std::size_t>(n);
    }
    const double s = std::chrono::duration<double>(last - first).count();
    stop = true;
    peer.join();
    std::printf("%-34s %7.1f MiB/s (%zu MiB in %.2f s)\n", "socat, raw TCP",
                static_cast<double>(got) / (1 << 20) / s, got >> 20, s);
}

void roundTrip() {
    testnet::LoopServer server;
    NetworkLink link;
    link.open(url(NetworkScheme::Rfc2217, server.port()), 115200);
    constexpr int kTrips = 500;
    std::vector<double> micros;
    char c = 'x';
    for (int i = 0; i < kTrips; ++i) {
        const auto start = Clock::now();
        link.write(&c, 1);
        char back;
        while (link.read(&back, 1) == 0)
            link.waitForData(std::chrono::milliseconds(100));
        micros.push_back(secondsSince(start) * 1e6);
    }
    std::sort(micros.begin(), micros.end());
    std::printf("%-34s median %.0f us, 99th %.0f us (python3-serial's server)\n", "round trip of one byte",
                micros[kTrips / 2], micros[kTrips * 99 / 100]);
}

} // namespace

int main() {
    std::printf("network link through ser2net 4 in front of a pty, %zu MiB flat out:\n", kBytes >> 20);
    linkRate(NetworkScheme::RawTcp, "link, raw TCP");
    linkRate(NetworkScheme::Rfc2217, "link, RFC 2217");
    socatRate();
    roundTrip();
}
