// Figures for CSerialPort over a pty: how much a pty holds on its own, how
// fast the port's reader takes a peer writing flat out, how fast Read
// drains the queue, what a Read with nothing waiting costs, and a round
// trip. Prints; asserts nothing.
#include <fcntl.h>
#include <poll.h>
#include <unistd.h>

#include <atomic>
#include <chrono>
#include <cstdio>
#include <string>
#include <thread>
#include <vector>

#include "PtyPair.h"
#include "SerialPort.h"

namespace {

using Clock = std::chrono::steady_clock;
constexpr int kPort = 3;

double secondsSince(Clock::time_point start) {
    return std::chrono::duration<double>(Clock::now() - start).count();
}

double mib(size_t bytes) {
    return static_cast<double>(bytes) / (1 << 20);
}

// Bytes a pty takes from its master while the slave is open, raw, and read
// by nobody: what a peer may send before it waits, without the port's queue.
size_t ptyCapacity() {
    PortLinks links;
    PtyPair pty;
    links.link(kPort, pty.slavePath());
    // Open and close once so that the slave is raw (the settings stay with
    // the pty), then hold it open with nobody reading.
    CSerialPort port;
    port.Open(kPort, 115200);
    port.Close();
    pty.holdSlave();
    std::vector<char> chunk(1024, 'x');
    size_t total = 0;
    for (;;) {
        const ssize_t n = ::write(pty.master(), chunk.data(), chunk.size());
        if (n <= 0)
            break;
        total += static_cast<size_t>(n);
    }
    return total;
}

void flatOut(size_t bytes, DWORD readSize) {
    PortLinks links;
    PtyPair pty;
    links.link(kPort, pty.slavePath());
    CSerialPort port;
    port.Open(kPort, 3000000);
    const std::string data(bytes, 'z');

    const auto start = Clock::now();
    std::thread writer([&] { pty.write(data.data(), data.size(), std::chrono::seconds(120)); });
    port.WaitForReceived(static_cast<DWORD>(bytes), std::chrono::seconds(120));
    const double fill = secondsSince(start);
    writer.join();

    std::vector<char> buf(readSize);
    size_t got = 0;
    const auto drainStart = Clock::now();
    while (got < bytes)
        got += port.Read(buf.data(), readSize);
    const double drain = secondsSince(drainStart);
    std::printf("flat-out peer, %.0f MiB, nobody reading: taken at %.0f MiB/s; drained by %u-byte Reads at "
                "%.0f MiB/s (%.1f ms)\n",
                mib(bytes), mib(bytes) / fill, readSize, mib(bytes) / drain, drain * 1000);
}

// The receive display's pattern: 1024 bytes every 100 ms, while the peer
// sends flat out. How long the peer is held up shows whether the queue
// takes its bytes as they come.
void slowReader(size_t bytes) {
    PortLinks links;
    PtyPair pty;
    links.link(kPort, pty.slavePath());
    CSerialPort port;
    port.Open(kPort, 3000000);
    const std::string data(bytes, 'c');
    std::atomic<double> writerTook{0};
    const auto start = Clock::now();
    std::thread writer([&] {
        pty.write(data.data(), data.size(), std::chrono::seconds(120));
        writerTook = secondsSince(start);
    });
    char buf[1024];
    size_t got = 0;
    for (int i = 0; i < 10; ++i) {
        got += port.Read(buf, sizeof buf);
        std::this_thread::sleep_for(std::chrono::milliseconds(100));
    }
    writer.join();
    std::printf("peer sending %.0f MiB while a 1024-byte Read runs every 100 ms: peer done after %.1f ms; "
                "%zu bytes read in the first second, the rest queued\n",
                mib(bytes), writerTook.load() * 1000, got);
}

void emptyRead() {
    PortLinks links;
    PtyPair pty;
    links.link(kPort, pty.slavePath());
    CSerialPort port;
    port.Open(kPort, 115200);
    char buf[1024];
    constexpr int kReads = 50;
    const auto start = Clock::now();
    for (int i = 0; i < kReads; ++i)
        port.Read(buf, sizeof buf);
    std::printf("Read with nothing waiting: %.2f ms each (%d reads)\n", secondsSince(start) * 1000 / kReads,
                kReads);
}

void roundTrip() {
    PortLinks links;
    PtyPair pty;
    links.link(kPort, pty.slavePath());
    CSerialPort port;
    port.Open(kPort, 115200);
    constexpr int kTrips = 2000;
    char buf[16];
    const auto start = Clock::now();
    for (int i = 0; i < kTrips; ++i) {
        port.Write("p", 1);
        pty.readExactly(buf, 1);
        pty.write("q", 1);
        while (port.Read(buf, 1) == 0) {
        }
    }
    std::printf("round trip (Write, peer echo, Read): %.1f us each (%d trips)\n",
                secondsSince(start) * 1e6 / kTrips, kTrips);
}

void writeRate(size_t bytes) {
    PortLinks links;
    PtyPair pty;
    links.link(kPort, pty.slavePath());
    CSerialPort port;
    port.Open(kPort, 3000000);
    std::thread peer([&] {
        std::vector<char> sink(bytes);
        pty.readExactly(sink.data(), bytes, std::chrono::seconds(120));
    });
    const std::string block(1024, 'w');
    const auto start = Clock::now();
    for (size_t sent = 0; sent < bytes; sent += block.size())
        port.Write(block.data(), static_cast<DWORD>(block.size()));
    peer.join();
    std::printf("Write of 1024-byte blocks to a reading peer: %.0f MiB/s\n",
                mib(bytes) / secondsSince(start));
}

} // namespace

int main() {
    try {
        std::printf("pty alone holds %zu bytes before its writer waits\n", ptyCapacity());
        flatOut(CSerialPort::kReceiveQueueSize, 1024);
        flatOut(CSerialPort::kReceiveQueueSize, 65536);
        slowReader(8 << 20);
        emptyRead();
        roundTrip();
        writeRate(64 << 20);
    } catch (const CSerialException& e) {
        char text[512];
        e.GetErrorMessage(text, sizeof text);
        std::fprintf(stderr, "serial error %u: %s\n", e.m_dwError, text);
        return 1;
    }
    return 0;
}
