// Capture throughput: a pty peer writes back-to-back packets flat out while
// capture mode in the main dialog (offscreen) reads, logs, counts and
// answers them; a second peer thread drains the replies. Prints packets and
// bytes per second for each payload length, and whether every packet was
// logged and answered. Prints figures only.
//
// Usage: bench_capture [scale]   (scale multiplies the packet counts; 1)
//
// Ports are ptys linked under a temporary XDG_CONFIG_HOME; the log goes to a
// temporary XDG_STATE_HOME.

#include <poll.h>
#include <unistd.h>

#include <QApplication>
#include <QEventLoop>
#include <QTimer>
#include <atomic>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <string>
#include <thread>
#include <vector>

#include "CaptureLogFile.h"
#include "ControlText.h"
#include "Dialog.h"
#include "Globals.h"
#include "PtyPair.h"
#include "SerialPort.h"
#include "TerminalDlg.h"
#include "resource.h"
#include "test_capture_support.h"

namespace {

using Clock = std::chrono::steady_clock;
using namespace std::chrono_literals;

std::string recordOf(const std::string& packet) {
    static const char* digits = "0123456789abcdef";
    std::string text;
    text.reserve(packet.size() * 5 + 6);
    for (const char c : packet) {
        const auto b = static_cast<unsigned char>(c);
        text += '0';
        text += 'x';
        text += digits[b >> 4];
        text += digits[b & 15];
        text += ' ';
    }
    return text + "\r\n\r\n\r\n";
}

// Processes the dialog thread's events, sleeping in the event loop while
// there are none, until done() holds or the time-out passes.
bool runUntil(const std::function<bool()>& done, std::chrono::seconds timeout) {
    const auto deadline = Clock::now() + timeout;
    QEventLoop loop;
    QTimer check;
    QObject::connect(&check, &QTimer::timeout, [&] {
        if (done() || Clock::now() > deadline)
            loop.quit();
    });
    check.start(2);
    if (!done())
        loop.exec();
    return done();
}

struct Figures {
    unsigned payload = 0;
    size_t packets = 0;
    double seconds = 0;
    size_t counted = 0;
    bool repliesComplete = false;
    bool logComplete = false;
    size_t boxes = 0;
};

Figures run(PortLinks& links, unsigned payload, size_t count, std::vector<std::string>& boxes) {
    Figures f;
    f.payload = payload;
    f.packets = count;
    PtyPair pty;
    links.link(3, pty.slavePath());

    CTerminalDlg dlg;
    dlg.Create();
    setControlText(dlg.GetDlgItem(IDC_COMPORT), "3");
    dlg.SendCommand(IDC_OPEN);
    if (!g_Port.IsOpen()) {
        std::fprintf(stderr, "bench_capture: the pty did not open\n");
        return f;
    }

    // A few distinct packets, cycled, so that the log's content is checked
    // against what was sent, not just its length.
    std::vector<std::string> packets;
    for (unsigned i = 0; i < 7; ++i)
        packets.push_back(makePacket(payload, i + 1));
    std::string stream;
    stream.reserve(count * packets[0].size());
    for (size_t i = 0; i < count; ++i)
        stream += packets[i % packets.size()];

    const size_t boxesBefore = boxes.size();
    dlg.SendCommand(IDOK); // capture on

    std::atomic<bool> writeOk{false};
    std::atomic<bool> repliesOk{false};
    const auto start = Clock::now();
    std::thread writer([&] { writeOk = pty.write(stream, std::chrono::milliseconds(600000)); });
    std::thread reader([&] {
        std::string replies(3 * count, '\0');
        size_t got = 0;
        pty.readExactly(replies.data(), replies.size(), std::chrono::milliseconds(600000), &got);
        bool ok = got == replies.size();
        for (size_t i = 0; ok && i < got; i += 3)
            ok = replies.compare(i, 3, "\x03\x0C\xF1") == 0;
        repliesOk = ok;
    });
    runUntil([&] { return dlg.m_nPacketCount >= count || boxes.size() > boxesBefore; }, 600s);
    const auto end = Clock::now();
    writer.join();
    // The last reply follows the last count; serve the worker until it is out.
    runUntil([&] { return repliesOk.load(); }, 5s);
    reader.join();
    dlg.SendCommand(IDOK); // capture off: the log is closed

    f.seconds = std::chrono::duration<double>(end - start).count();
    f.counted = dlg.m_nPacketCount;
    f.repliesComplete = writeOk && repliesOk;
    f.boxes = boxes.size() - boxesBefore;

    std::ifstream log(captureLogPath().str(), std::ios::binary);
    bool same = true;
    std::string chunk;
    for (size_t i = 0; same && i < count; ++i) {
        const std::string expected = recordOf(packets[i % packets.size()]);
        chunk.resize(expected.size());
        same = static_cast<bool>(log.read(chunk.data(), static_cast<std::streamsize>(chunk.size()))) &&
               chunk == expected;
    }
    same = same && log.peek() == std::char_traits<char>::eof();
    f.logComplete = same;

    g_Port.Close();
    return f;
}

// The cost of one call from a worker to the dialog thread, which the worker
// makes once per packet (the counter and the send box): microseconds each.
double roundTripMicros(size_t calls) {
    CTerminalDlg dlg;
    dlg.Create();
    std::atomic<bool> done{false};
    Clock::time_point start, end;
    std::thread worker([&] {
        start = Clock::now();
        for (size_t i = 0; i < calls; ++i)
            dlg.ThreadCalls().Call([] {});
        end = Clock::now();
        done = true;
    });
    runUntil([&] { return done.load(); }, 600s);
    worker.join();
    return std::chrono::duration<double, std::micro>(end - start).count() / static_cast<double>(calls);
}

} // namespace

int main(int argc, char** argv) {
    if (!std::getenv("QT_QPA_PLATFORM"))
        ::setenv("QT_QPA_PLATFORM", "offscreen", 1);
    const double scale = argc > 1 ? std::atof(argv[1]) : 1.0;

    PortLinks links; // a temporary XDG_CONFIG_HOME, COM1 -> /dev/null
    std::string stateDir = (std::filesystem::temp_directory_path() / "vl-bench-capture-XXXXXX").string();
    if (!::mkdtemp(stateDir.data())) {
        std::perror("mkdtemp");
        return 1;
    }
    ::setenv("XDG_STATE_HOME", stateDir.c_str(), 1);

    QApplication app(argc, argv);
    QApplication::setApplicationName("varnolink");
    AfxInitDialogLayer();
    std::vector<std::string> boxes;
    AfxSetMessageBoxHook([&](const MessageBoxCall& call) {
        boxes.push_back(call.text);
        std::fprintf(stderr, "box: %s\n", call.text.c_str());
        return IDOK;
    });

    struct Row {
        unsigned payload;
        size_t count;
    };
    const Row rows[] = {{0, 20000}, {64, 20000}, {1024, 10000}, {65535, 200}};
    std::printf("%8s %9s %9s %12s %14s %8s %8s %8s\n", "N", "packets", "seconds", "packets/s", "bytes/s",
                "logged", "answered", "boxes");
    for (const Row& row : rows) {
        const size_t count = std::max<size_t>(1, static_cast<size_t>(static_cast<double>(row.count) * scale));
        const Figures f = run(links, row.payload, count, boxes);
        const double packetBytes = static_cast<double>(count) * (15.0 + row.payload);
        std::printf("%8u %9zu %9.3f %12.0f %14.0f %8s %8s %8zu\n", f.payload, f.counted, f.seconds,
                    static_cast<double>(f.counted) / f.seconds, packetBytes / f.seconds,
                    f.logComplete ? "all" : "NO", f.repliesComplete ? "all" : "NO", f.boxes);
        std::fflush(stdout);
    }
    std::printf("dialog-thread round trip per packet: %.1f us\n", roundTripMicros(20000));
    AfxSetMessageBoxHook(nullptr);
    std::error_code ignored;
    std::filesystem::remove_all(stateDir, ignored);
    return 0;
}
