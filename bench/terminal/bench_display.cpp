// The receive display under load, over a pty on the offscreen platform, as
// the operator sees it. A peer thread writes a byte pattern at a fixed rate
// (115200 baud's 11.5 KB/s, 300 KB/s, 1 MB/s, 5 MB/s) or flat out while the
// dialog shows it with its real 100 ms timer, in Hex and in Ascii. The text
// added to the box is parsed as it appears, so that every byte is checked in
// order and its lag (from the peer's write to its appearance in the box) is
// known. One table: shown rate, lag median and max, the catch-up time after
// the peer stops, process CPU per shown MB, the answer time of an event
// posted to the dialog thread every 20 ms (median, 99th percentile, worst)
// and the largest resident memory.
//
// Usage: bench_display [--seconds N] (per row, 5 by default)
//                      [--long N] (also N seconds at 1 MB/s in Hex, printing
//                      resident memory every 10 s)
//                      [--tick-cost] (also the cost of single ticks)
//                      [--mode hex|ascii] (that notation's rows only)
//                      [--peer RATE] (only the rows of that rate in bytes a
//                      second, 0 for flat out; e.g. for a profiler)
//                      [--events] (after each row, the longest events by kind)
// Never opens a real serial device: COM3 is linked to a pty under a
// temporary XDG_CONFIG_HOME, and the capture log goes to a temporary
// XDG_STATE_HOME.

#include <cerrno>
#include <poll.h>
#include <unistd.h>

#include <QAbstractButton>
#include <QApplication>
#include <QEventLoop>
#include <QPlainTextEdit>
#include <QTextBlock>
#include <QTextDocument>
#include <QTimer>
#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <map>
#include <memory>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "ControlText.h"
#include "Dialog.h"
#include "DialogWindowQt.h"
#include "DisplayBench.h"
#include "EditBoxQt.h"
#include "Globals.h"
#include "PtyPair.h"
#include "SerialPort.h"
#include "TerminalApp.h"
#include "TerminalDlg.h"
#include "WndQt.h"
#include "resource.h"

namespace {

using display_bench::Clock;
using display_bench::median;
using display_bench::Ms;
using display_bench::percentile;
using display_bench::WriteLog;

constexpr int kPort = 3;
// How long a row waits for the display to catch up after the peer stops.
constexpr auto kCatchUpLimit = std::chrono::seconds(30);

char patternByte(std::uint64_t n) {
    return static_cast<char>(n + (n >> 8) + (n >> 16));
}

long residentKiB() {
    std::ifstream status("/proc/self/status");
    std::string line;
    while (std::getline(status, line))
        if (line.rfind("VmRSS:", 0) == 0)
            return std::atol(line.c_str() + 6);
    return -1;
}

std::string hexLines(size_t textBytes) {
    std::string text;
    text.reserve(textBytes + 6000);
    static const char digits[] = "0123456789abcdef";
    std::uint64_t n = 0;
    while (text.size() < textBytes) {
        for (int i = 0; i < 1024; ++i, ++n) {
            const auto b = static_cast<unsigned char>(patternByte(n));
            text += '0';
            text += 'x';
            text += digits[b >> 4];
            text += digits[b & 15];
            text += ' ';
        }
        text += "\r\n";
    }
    return text;
}

// The bytes the peer writes. Hex shows any byte, so its pattern runs through
// all of them; Ascii shows a byte as itself, so its pattern keeps to the
// printable ones (a zero byte would hide the rest of its batch).
char peerByte(bool ascii, std::uint64_t n) {
    return ascii ? static_cast<char>('!' + (n + (n >> 8) + (n >> 16)) % 94) : patternByte(n);
}

int hexDigit(QChar c) {
    const char16_t u = c.unicode();
    if (u >= u'0' && u <= u'9')
        return u - u'0';
    if (u >= u'a' && u <= u'f')
        return u - u'a' + 10;
    return -1;
}

// Checks the text added to the receive box as it appears: the byte forms of
// the peer's pattern, in order, from byte 0 on, one batch per line; and
// notes, at each change, how long ago the last byte shown was written.
class DisplayChecker {
public:
    DisplayChecker(QTextDocument* doc, bool ascii, WriteLog& log) : m_doc(doc), m_bAscii(ascii), m_log(log) {
        m_nParsed = doc->characterCount() - 1;
        m_connection = QObject::connect(
            doc, &QTextDocument::contentsChange, doc,
            [this](int position, int removed, int added) { onChange(position, removed, added); });
    }
    ~DisplayChecker() { QObject::disconnect(m_connection); }

    std::uint64_t bytes() const { return m_nBytes; }
    std::uint64_t errors() const { return m_nErrors; }
    // Lag of the newest byte at each change, in ms; only while recording.
    std::vector<double> lags;
    bool recording = true;

private:
    void onChange(int position, int removed, int added) {
        // Lines removed from the top move what was parsed up.
        if (position < m_nParsed && removed > added)
            m_nParsed -= std::min(removed - added, m_nParsed - position);
        const int end = m_doc->characterCount() - 1;
        const std::uint64_t before = m_nBytes;
        QTextBlock block = m_doc->findBlock(m_nParsed);
        int offset = m_nParsed - block.position();
        while (block.isValid() && block.position() + offset < end) {
            const QString text = block.text();
            const QChar* c = text.constData();
            const int size = static_cast<int>(text.size());
            if (m_bAscii) {
                for (int i = offset; i < size; ++i, ++m_nBytes)
                    if (c[i].unicode() != static_cast<unsigned char>(peerByte(true, m_nBytes)))
                        ++m_nErrors;
            } else {
                for (int i = offset; i < size; i += 5) {
                    const int high = i + 5 <= size ? hexDigit(c[i + 2]) : -1;
                    const int low = i + 5 <= size ? hexDigit(c[i + 3]) : -1;
                    if (high < 0 || low < 0 || c[i] != u'0' || c[i + 1] != u'x' || c[i + 4] != u' ') {
                        ++m_nErrors;
                        break;
                    }
                    if (static_cast<char>(high * 16 + low) != peerByte(false, m_nBytes))
                        ++m_nErrors;
                    ++m_nBytes;
                }
            }
            block = block.next();
            offset = 0;
        }
        m_nParsed = end;
        if (recording && m_nBytes > before)
            lags.push_back(Ms(Clock::now() - m_log.writtenAt(m_nBytes - 1)).count());
    }

    QTextDocument* m_doc;
    bool m_bAscii;
    WriteLog& m_log;
    QMetaObject::Connection m_connection;
    int m_nParsed = 0;
    std::uint64_t m_nBytes = 0;
    std::uint64_t m_nErrors = 0;
};

double cpuSeconds() {
    timespec ts{};
    ::clock_gettime(CLOCK_PROCESS_CPUTIME_ID, &ts);
    return static_cast<double>(ts.tv_sec) + static_cast<double>(ts.tv_nsec) / 1e9;
}

// Times every event the dialog thread delivers, so that the report can say
// which kind held the thread longest.
class TimedApplication : public QApplication {
public:
    using QApplication::QApplication;
    bool notify(QObject* receiver, QEvent* event) override {
        if (m_nDepth++ > 0) {
            const bool result = QApplication::notify(receiver, event);
            --m_nDepth;
            return result;
        }
        const int type = event->type();
        const auto start = Clock::now();
        const bool result = QApplication::notify(receiver, event);
        const double took = Ms(Clock::now() - start).count();
        --m_nDepth;
        if (m_bRecording) {
            double& worst = m_worst[type];
            worst = std::max(worst, took);
            if (took > 50.0)
                ++m_over50[type];
        }
        return result;
    }
    void record(bool on) {
        m_bRecording = on;
        if (on) {
            m_worst.clear();
            m_over50.clear();
        }
    }
    void print() const {
        std::printf("   longest single event by kind (QEvent type: worst, count over 50 ms):");
        std::vector<std::pair<double, int>> rows;
        for (const auto& [type, worst] : m_worst)
            rows.push_back({worst, type});
        std::sort(rows.rbegin(), rows.rend());
        for (size_t i = 0; i < rows.size() && i < 4; ++i) {
            const auto over = m_over50.find(rows[i].second);
            std::printf(" %s %.1f ms, %d;", eventName(rows[i].second), rows[i].first,
                        over == m_over50.end() ? 0 : over->second);
        }
        std::printf("\n");
    }

private:
    static const char* eventName(int type) {
        switch (type) {
        case QEvent::Timer:
            return "timer (ticks)";
        case QEvent::Paint:
            return "paint";
        case QEvent::UpdateRequest:
            return "update request (paint)";
        case QEvent::MetaCall:
            return "queued call";
        case DialogWindow::kContinueTimerEvent:
            return "tick continuation";
        default:
            return "other";
        }
    }

    int m_nDepth = 0;
    bool m_bRecording = false;
    std::map<int, double> m_worst;
    std::map<int, int> m_over50;
};

class Bench {
public:
    Bench() {
        m_stateHome = std::filesystem::temp_directory_path() / ("vl-bench-" + std::to_string(::getpid()));
        std::filesystem::create_directories(m_stateHome);
        ::setenv("XDG_STATE_HOME", m_stateHome.c_str(), 1);
        m_links = std::make_unique<PortLinks>();
        m_links->link(kPort, m_pty.slavePath());
        AfxSetMessageBoxHook([](const MessageBoxCall& call) {
            std::printf("  message box: %s\n", call.text.c_str());
            return IDOK;
        });
        m_dlg = std::make_unique<CTerminalDlg>();
        m_dlg->Create();
        m_box = dynamic_cast<EditBox*>(QtWidget(m_dlg->GetDlgItem(IDC_RECEIVE)));
        m_dlg->KillTimer(1);
        setControlText(m_dlg->GetDlgItem(IDC_COMPORT), std::to_string(kPort));
        m_dlg->SendCommand(IDC_OPEN);
        qobject_cast<QAbstractButton*>(QtWidget(m_dlg->GetDlgItem(IDC_RECV_HEX)))->click();
    }
    ~Bench() {
        m_dlg.reset();
        g_Port.Close();
        g_CaptureLog.Close();
        AfxSetMessageBoxHook(nullptr);
        std::error_code ec;
        std::filesystem::remove_all(m_stateHome, ec);
    }

    void printEvents(bool on) { m_bPrintEvents = on; }
    bool ready() const { return g_Port.IsOpen() && m_box; }

    void tickCost() {
        std::printf("1. One tick showing 1 KiB in Hex (5,122 characters), 50 ticks each\n");
        std::printf("   %-26s %12s %12s %12s %12s\n", "box holds before", "tick median", "tick worst",
                    "paint median", "text after");
        const size_t bound = m_box->TextBound();
        struct Level {
            const char* name;
            size_t bytes;
        } levels[] = {
            {"nothing", 0}, {"1 MiB", size_t{1} << 20}, {"the bound (less 100 KiB)", bound - 100 * 1024}};
        std::uint64_t n = 0;
        for (const Level& level : levels) {
            m_dlg->m_strReceive = CString(hexLines(level.bytes));
            m_dlg->UpdateData(FALSE);
            QApplication::processEvents();
            std::vector<double> ticks, paints;
            for (int i = 0; i < 50; ++i) {
                std::string bytes(1024, '\0');
                for (char& c : bytes)
                    c = patternByte(n++);
                m_pty.write(bytes);
                g_Port.WaitForReceived(1024, std::chrono::seconds(2));
                timeTickAndPaint(ticks, paints);
            }
            std::printf("   %-26s %9.3f ms %9.3f ms %9.3f ms %8.2f MiB\n", level.name, median(ticks),
                        *std::max_element(ticks.begin(), ticks.end()), median(paints),
                        static_cast<double>(m_box->Text().size()) / (1 << 20));
        }
        std::printf("   bound: %.1f MiB of text, trimmed to three quarters when passed\n\n",
                    static_cast<double>(bound) / (1 << 20));
        longLineCost();
    }

    // One tick of timer 1, then the paint it leads to, each timed.
    void timeTickAndPaint(std::vector<double>& ticks, std::vector<double>& paints) {
        const auto t0 = Clock::now();
        m_dlg->SendNotify(MsgKind::Timer, 1);
        const auto t1 = Clock::now();
        QApplication::processEvents();
        const auto t2 = Clock::now();
        ticks.push_back(Ms(t1 - t0).count());
        paints.push_back(Ms(t2 - t1).count());
    }

    // A line that never ends: in Ascii, a zero byte in every batch hides the
    // batch's line break, so the batches before the zero bytes run together
    // on one line of the box, which grows by each tick's bytes.
    void longLineCost() {
        std::printf("2. One tick in Ascii adding 1,000 bytes (a batch cut at a zero byte) to the box's "
                    "last line, 20 ticks each\n");
        std::printf("   %-26s %12s %12s %12s %12s\n", "last line before", "tick median", "tick worst",
                    "paint median", "longest line");
        qobject_cast<QAbstractButton*>(QtWidget(m_dlg->GetDlgItem(IDC_RECV_ASCII)))->click();
        struct Level {
            const char* name;
            size_t bytes;
        } levels[] = {{"1,000 bytes", 1000},
                      {"64 KiB", size_t{64} << 10},
                      {"1 MiB", size_t{1} << 20},
                      {"3 MiB", size_t{3} << 20}};
        for (const Level& level : levels) {
            m_dlg->m_strReceive = CString(hexLines(64 << 10) + std::string(level.bytes, 'a'));
            m_dlg->UpdateData(FALSE);
            QApplication::processEvents();
            std::vector<double> ticks, paints;
            for (int i = 0; i < 20; ++i) {
                std::string bytes(1000, static_cast<char>('b' + i % 20));
                bytes += '\0';
                bytes += "hidden";
                m_pty.write(bytes);
                g_Port.WaitForReceived(static_cast<DWORD>(bytes.size()), std::chrono::seconds(2));
                timeTickAndPaint(ticks, paints);
            }
            size_t longest = 0;
            const std::string& text = m_box->Text();
            for (size_t at = 0; at < text.size();) {
                size_t lf = text.find('\n', at);
                if (lf == std::string::npos)
                    lf = text.size();
                longest = std::max(longest, lf - at);
                at = lf + 1;
            }
            std::printf("   %-26s %9.3f ms %9.3f ms %9.3f ms %8.2f MiB\n", level.name, median(ticks),
                        *std::max_element(ticks.begin(), ticks.end()), median(paints),
                        static_cast<double>(longest) / (1 << 20));
        }
        qobject_cast<QAbstractButton*>(QtWidget(m_dlg->GetDlgItem(IDC_RECV_HEX)))->click();
        m_dlg->m_strReceive = CString();
        m_dlg->UpdateData(FALSE);
        std::printf("\n");
    }

    struct Row {
        const char* name;
        double rate; // bytes per second; 0: flat out
    };

    static void printHeader() {
        std::printf("%-6s %-10s %9s %9s %9s %8s %8s %22s %9s %s\n", "mode", "peer", "shown", "lag med",
                    "lag max", "catch-up", "CPU/MB", "input p50/p99/max", "resident", "check");
    }

    // One row: the peer writes for the given time at the row's rate; then
    // the display catches up. Returns false when bytes were lost.
    bool run(bool ascii, const Row& row, int seconds, bool printMemory = false) {
        m_dlg->KillTimer(1);
        qobject_cast<QAbstractButton*>(QtWidget(m_dlg->GetDlgItem(ascii ? IDC_RECV_ASCII : IDC_RECV_HEX)))
            ->click();
        m_dlg->SendCommand(IDC_CLEAR_RECEIVE);
        g_Port.PurgeReceive();
        QApplication::processEvents();

        WriteLog log;
        DisplayChecker checker(m_box->document(), ascii, log);
        std::atomic<bool> stop{false};
        std::atomic<std::uint64_t> written{0};
        const auto start = Clock::now();
        log.reset(start);

        // Input probe: an event posted to the dialog thread every 20 ms,
        // timed until it runs.
        std::mutex latencyLock;
        std::vector<double> latencies;
        std::atomic<bool> probing{true};
        std::thread prober([&] {
            while (probing.load()) {
                const auto posted = Clock::now();
                QMetaObject::invokeMethod(
                    qApp,
                    [&, posted] {
                        std::lock_guard lock(latencyLock);
                        latencies.push_back(Ms(Clock::now() - posted).count());
                    },
                    Qt::QueuedConnection);
                std::this_thread::sleep_for(std::chrono::milliseconds(20));
            }
        });

        auto* app = static_cast<TimedApplication*>(qApp);
        app->record(true);
        const double cpuStart = cpuSeconds();
        long rssMax = residentKiB();
        m_dlg->SetTimer(1, 100);
        std::thread peer([&] { writePeer(ascii, row.rate, stop, written, log); });
        QTimer sampler;
        QObject::connect(&sampler, &QTimer::timeout, [&] {
            rssMax = std::max(rssMax, residentKiB());
            if (printMemory && (Clock::now() - start) / std::chrono::seconds(1) % 10 == 0)
                std::printf("   %5.0f s: resident %.1f MiB, box text %.2f MiB, shown %.1f MB\n",
                            std::chrono::duration<double>(Clock::now() - start).count(),
                            static_cast<double>(residentKiB()) / 1024,
                            static_cast<double>(m_box->Text().size()) / (1 << 20),
                            static_cast<double>(checker.bytes()) / 1e6);
        });
        sampler.start(printMemory ? 1000 : 250);
        QEventLoop loop;
        QTimer::singleShot(seconds * 1000, &loop, &QEventLoop::quit);
        loop.exec();
        const double elapsed = std::chrono::duration<double>(Clock::now() - start).count();
        const std::uint64_t shownInPeriod = checker.bytes();
        stop.store(true);
        peer.join();
        checker.recording = false;

        // What the peer wrote may still be on its way (the port's queue, the
        // kernel): time how long the display takes to show it all.
        const auto drainStart = Clock::now();
        QEventLoop drain;
        QTimer poll;
        QObject::connect(&poll, &QTimer::timeout, [&] {
            if (checker.bytes() >= written.load() || Clock::now() - drainStart > kCatchUpLimit)
                drain.quit();
        });
        poll.start(5);
        drain.exec();
        const double catchUp = std::chrono::duration<double>(Clock::now() - drainStart).count();
        const double cpu = cpuSeconds() - cpuStart;
        probing.store(false);
        prober.join();
        sampler.stop();
        QApplication::processEvents();
        m_dlg->KillTimer(1);
        rssMax = std::max(rssMax, residentKiB());

        std::vector<double> input;
        {
            std::lock_guard lock(latencyLock);
            input = latencies;
        }
        char peerText[32];
        if (row.rate > 0)
            std::snprintf(peerText, sizeof peerText, "%s", row.name);
        else
            std::snprintf(peerText, sizeof peerText, "flat %.1fM",
                          static_cast<double>(written.load()) / 1e6 / elapsed);
        const bool complete = checker.bytes() == written.load() && checker.errors() == 0;
        const bool behind = checker.errors() == 0 && checker.bytes() < written.load();
        std::printf(
            "%-6s %-10s %6.2f MB/s %6.0f ms %6.0f ms %6.2f s %5.3f s %6.1f/%5.1f/%6.1f ms %5.0f MiB %s\n",
            ascii ? "ASCII" : "Hex", peerText, static_cast<double>(shownInPeriod) / 1e6 / elapsed,
            median(checker.lags),
            checker.lags.empty() ? 0.0 : *std::max_element(checker.lags.begin(), checker.lags.end()), catchUp,
            checker.bytes() ? cpu / (static_cast<double>(checker.bytes()) / 1e6) : 0.0, median(input),
            percentile(input, 0.99), input.empty() ? 0.0 : *std::max_element(input.begin(), input.end()),
            static_cast<double>(rssMax) / 1024,
            complete ? "complete"
            : behind ? "behind"
                     : "MISMATCH");
        if (!complete)
            std::printf("   peer wrote %llu bytes; shown %llu in order (%llu errors) when the wait ended\n",
                        static_cast<unsigned long long>(written.load()),
                        static_cast<unsigned long long>(checker.bytes()),
                        static_cast<unsigned long long>(checker.errors()));
        app->record(false);
        if (m_bPrintEvents)
            app->print();
        std::fflush(stdout);
        return complete;
    }

private:
    // Writes the pattern at rate bytes a second (0: as fast as the pty takes
    // it), in writes every 5 ms or so: at a fixed rate it waits until 5 ms
    // of bytes are due, so that it does not spin on writes of a few bytes,
    // which would take a core from the display it measures.
    void writePeer(bool ascii, double rate, const std::atomic<bool>& stop,
                   std::atomic<std::uint64_t>& written, WriteLog& log) {
        std::vector<char> chunk(64 * 1024);
        std::uint64_t n = 0;
        size_t filled = 0;
        size_t sent = 0;
        const auto start = Clock::now();
        const double step = std::max(1.0, rate * 0.005);
        while (!stop.load()) {
            size_t want = chunk.size();
            if (rate > 0) {
                const double due = rate * std::chrono::duration<double>(Clock::now() - start).count();
                if (sent == filled && due - static_cast<double>(written.load()) < step) {
                    std::this_thread::sleep_for(std::chrono::milliseconds(5));
                    continue;
                }
                want = std::min(chunk.size(),
                                static_cast<size_t>(due - static_cast<double>(written.load())) + 1);
            }
            if (sent == filled) {
                for (size_t i = 0; i < want; ++i)
                    chunk[i] = peerByte(ascii, n++);
                filled = want;
                sent = 0;
            }
            const ssize_t got = ::write(m_pty.master(), chunk.data() + sent, filled - sent);
            if (got > 0) {
                sent += static_cast<size_t>(got);
                log.add(written.fetch_add(static_cast<std::uint64_t>(got)) + static_cast<std::uint64_t>(got));
                continue;
            }
            if (got < 0 && errno != EAGAIN && errno != EINTR)
                return;
            pollfd pfd{m_pty.master(), POLLOUT, 0};
            ::poll(&pfd, 1, 50);
        }
    }

    std::filesystem::path m_stateHome;
    PtyPair m_pty;
    std::unique_ptr<PortLinks> m_links;
    std::unique_ptr<CTerminalDlg> m_dlg;
    EditBox* m_box = nullptr;
    bool m_bPrintEvents = false;
};

} // namespace

int main(int argc, char** argv) {
    if (!std::getenv("QT_QPA_PLATFORM"))
        ::setenv("QT_QPA_PLATFORM", "offscreen", 1);
    int seconds = 5;
    int longSeconds = 0;
    bool tickCost = false;
    bool hexRows = true, asciiRows = true, printEvents = false;
    double peerRate = -1.0;
    for (int i = 1; i < argc; ++i) {
        if (std::strcmp(argv[i], "--seconds") == 0 && i + 1 < argc)
            seconds = std::max(1, std::atoi(argv[++i]));
        else if (std::strcmp(argv[i], "--long") == 0 && i + 1 < argc)
            longSeconds = std::max(1, std::atoi(argv[++i]));
        else if (std::strcmp(argv[i], "--tick-cost") == 0)
            tickCost = true;
        else if (std::strcmp(argv[i], "--mode") == 0 && i + 1 < argc) {
            ++i;
            hexRows = std::strcmp(argv[i], "hex") == 0;
            asciiRows = std::strcmp(argv[i], "ascii") == 0;
        } else if (std::strcmp(argv[i], "--peer") == 0 && i + 1 < argc) {
            peerRate = std::atof(argv[++i]);
        } else if (std::strcmp(argv[i], "--events") == 0) {
            printEvents = true;
        }
    }
    applyProcessPolicy(); // as the program's main
    TimedApplication app(argc, argv);
    QApplication::setApplicationName("varnolink");
    AfxInitDialogLayer();
    int status = 0;
    {
        Bench bench;
        if (!bench.ready()) {
            std::fprintf(stderr, "bench_display: could not open the pty as COM%d\n", kPort);
            return 1;
        }
        bench.printEvents(printEvents);
        if (tickCost)
            bench.tickCost();
        const Bench::Row rows[] = {
            {"11.5 KB/s", 11520}, {"300 KB/s", 300e3}, {"1 MB/s", 1e6}, {"5 MB/s", 5e6}, {"flat out", 0}};
        std::printf("Receive display, %d s per row, real 100 ms timer; lag: from the peer's write to the "
                    "byte in the box\n",
                    seconds);
        Bench::printHeader();
        for (const bool ascii : {false, true})
            for (const Bench::Row& row : rows)
                if ((ascii ? asciiRows : hexRows) && (peerRate < 0 || row.rate == peerRate) &&
                    !bench.run(ascii, row, seconds))
                    status = 1;
        if (longSeconds > 0) {
            std::printf("\n%d s at 1 MB/s in Hex: resident memory\n", longSeconds);
            Bench::printHeader();
            if (!bench.run(false, rows[2], longSeconds, true))
                status = 1;
        }
    }
    return status;
}
