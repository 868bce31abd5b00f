// The receive display under load, over a pty on the offscreen platform.
//
// 1. The cost of one tick that shows 1 KiB in Hex while the receive box
//    already holds nothing, 1 MiB, and text up to its bound: median and
//    worst of 50 ticks each, and the repaint that follows.
// 2. End to end: a peer thread writes a byte pattern flat out while the
//    dialog shows it in Hex with its real 100 ms timer. Prints the bytes
//    shown per second, whether every byte arrived in order (the text added
//    to the box is parsed as it appears), how long the dialog took at worst
//    to answer an event posted every 50 ms, and resident memory over time.
//
// Usage: bench_display [--seconds N] (the flat-out period, 20 by default).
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
#include "EditBox.h"
#include "Globals.h"
#include "PtyPair.h"
#include "SerialPort.h"
#include "TerminalApp.h"
#include "TerminalDlg.h"
#include "resource.h"

namespace {

using Clock = std::chrono::steady_clock;
using Ms = std::chrono::duration<double, std::milli>;

constexpr int kPort = 3;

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

double median(std::vector<double> v) {
    std::sort(v.begin(), v.end());
    return v.empty() ? 0.0 : v[v.size() / 2];
}

double percentile(std::vector<double> v, double p) {
    std::sort(v.begin(), v.end());
    return v.empty() ? 0.0
                     : v[std::min(v.size() - 1, static_cast<size_t>(p * static_cast<double>(v.size())))];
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

// Checks the text added to the receive box as it appears: Hex forms of the
// pattern, in order, from byte 0 on.
int hexDigit(QChar c) {
    const char16_t u = c.unicode();
    if (u >= u'0' && u <= u'9')
        return u - u'0';
    if (u >= u'a' && u <= u'f')
        return u - u'a' + 10;
    return -1;
}

class DisplayChecker {
public:
    explicit DisplayChecker(QTextDocument* doc) : m_doc(doc) {
        m_nParsed = doc->characterCount() - 1;
        QObject::connect(
            doc, &QTextDocument::contentsChange, doc,
            [this](int position, int removed, int added) { onChange(position, removed, added); });
    }

    std::uint64_t bytes() const { return m_nBytes; }
    std::uint64_t errors() const { return m_nErrors; }

private:
    void onChange(int position, int removed, int added) {
        // Lines removed from the top move what was parsed up.
        if (position < m_nParsed && removed > added)
            m_nParsed -= std::min(removed - added, m_nParsed - position);
        const int end = m_doc->characterCount() - 1;
        QTextBlock block = m_doc->findBlock(m_nParsed);
        int offset = m_nParsed - block.position();
        while (block.isValid() && block.position() + offset < end) {
            const QString text = block.text();
            const QChar* c = text.constData();
            const int size = static_cast<int>(text.size());
            for (int i = offset; i < size; i += 5) {
                const int high = i + 5 <= size ? hexDigit(c[i + 2]) : -1;
                const int low = i + 5 <= size ? hexDigit(c[i + 3]) : -1;
                if (high < 0 || low < 0 || c[i] != u'0' || c[i + 1] != u'x' || c[i + 4] != u' ') {
                    ++m_nErrors;
                    break;
                }
                if (static_cast<char>(high * 16 + low) != patternByte(m_nBytes))
                    ++m_nErrors;
                ++m_nBytes;
            }
            block = block.next();
            offset = 0;
        }
        m_nParsed = end;
    }

    QTextDocument* m_doc;
    int m_nParsed = 0;
    std::uint64_t m_nBytes = 0;
    std::uint64_t m_nErrors = 0;
};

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
        m_box = dynamic_cast<EditBox*>(m_dlg->GetDlgItem(IDC_RECEIVE));
        m_dlg->KillTimer(1);
        SetControlText(m_dlg->GetDlgItem(IDC_COMPORT), std::to_string(kPort));
        m_dlg->SendCommand(IDC_OPEN);
        qobject_cast<QAbstractButton*>(m_dlg->GetDlgItem(IDC_RECV_HEX))->click();
    }
    ~Bench() {
        m_dlg.reset();
        g_Port.Close();
        g_CaptureLog.Close();
        AfxSetMessageBoxHook(nullptr);
        std::error_code ec;
        std::filesystem::remove_all(m_stateHome, ec);
    }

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
                const auto t0 = Clock::now();
                m_dlg->SendNotify(MsgKind::Timer, 1);
                const auto t1 = Clock::now();
                QApplication::processEvents();
                const auto t2 = Clock::now();
                ticks.push_back(Ms(t1 - t0).count());
                paints.push_back(Ms(t2 - t1).count());
            }
            std::printf("   %-26s %9.3f ms %9.3f ms %9.3f ms %8.2f MiB\n", level.name, median(ticks),
                        *std::max_element(ticks.begin(), ticks.end()), median(paints),
                        static_cast<double>(m_box->Text().size()) / (1 << 20));
        }
        std::printf("   bound: %.1f MiB of text, trimmed to three quarters when passed\n\n",
                    static_cast<double>(bound) / (1 << 20));
    }

    void endToEnd(int seconds) {
        m_dlg->SendCommand(IDC_CLEAR_RECEIVE);
        g_Port.PurgeReceive();
        QApplication::processEvents();
        std::printf("2. Flat out for %d s in Hex with the real 100 ms timer\n", seconds);
        std::printf("   %6s %14s %14s %12s %12s\n", "time", "shown/s", "written", "box text", "resident");

        DisplayChecker checker(m_box->document());
        std::atomic<bool> stop{false};
        std::atomic<std::uint64_t> written{0};
        std::thread peer([&] { writeFlatOut(stop, written); });

        // Latency probe: an event posted every 50 ms, timed until it runs.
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
                std::this_thread::sleep_for(std::chrono::milliseconds(50));
            }
        });

        auto* timed = static_cast<TimedApplication*>(qApp);
        timed->record(true);
        const long rssStart = residentKiB();
        m_dlg->SetTimer(1, 100);
        const auto start = Clock::now();
        std::uint64_t lastBytes = 0;
        auto last = start;
        QTimer sampler;
        QObject::connect(&sampler, &QTimer::timeout, [&] {
            const auto now = Clock::now();
            const double rate = static_cast<double>(checker.bytes() - lastBytes) /
                                std::chrono::duration<double>(now - last).count();
            std::printf("   %5.0fs %12.0f B %12.1f MB %8.2f MiB %8.1f MiB\n",
                        std::chrono::duration<double>(now - start).count(), rate,
                        static_cast<double>(written.load()) / 1e6,
                        static_cast<double>(m_box->Text().size()) / (1 << 20),
                        static_cast<double>(residentKiB()) / 1024);
            std::fflush(stdout);
            lastBytes = checker.bytes();
            last = now;
        });
        sampler.start(2000);
        QEventLoop loop;
        QTimer::singleShot(seconds * 1000, &loop, &QEventLoop::quit);
        loop.exec();
        sampler.stop();
        const double elapsed = std::chrono::duration<double>(Clock::now() - start).count();
        const std::uint64_t shownInPeriod = checker.bytes();
        timed->record(false);
        stop.store(true);
        peer.join();
        std::vector<double> flatOutLatencies;
        {
            std::lock_guard lock(latencyLock);
            flatOutLatencies = latencies;
        }

        // What the peer wrote is still on its way (the port's queue, the
        // kernel): let the display catch up, then check the count.
        const auto drainStart = Clock::now();
        QEventLoop drain;
        QTimer poll;
        QObject::connect(&poll, &QTimer::timeout, [&] {
            if (checker.bytes() >= written.load() || Clock::now() - drainStart > std::chrono::seconds(90))
                drain.quit();
        });
        poll.start(50);
        drain.exec();
        const double drainSeconds = std::chrono::duration<double>(Clock::now() - drainStart).count();
        probing.store(false);
        prober.join();
        QApplication::processEvents();
        m_dlg->KillTimer(1);

        std::printf("\n   shown while the peer wrote: %.0f bytes/s (%.2f MB in %.1f s)\n",
                    static_cast<double>(shownInPeriod) / elapsed, static_cast<double>(shownInPeriod) / 1e6,
                    elapsed);
        std::printf("   peer wrote %llu bytes; shown in all %llu, in order with %llu errors (%s); caught up "
                    "%.1f s after the peer stopped\n",
                    static_cast<unsigned long long>(written.load()),
                    static_cast<unsigned long long>(checker.bytes()),
                    static_cast<unsigned long long>(checker.errors()),
                    checker.bytes() == written.load() && checker.errors() == 0 ? "nothing lost" : "MISMATCH",
                    drainSeconds);
        std::printf("   answer to a posted event while flat out: median %.1f ms, 99%% %.1f ms, worst %.1f ms "
                    "(%zu probes)\n",
                    median(flatOutLatencies), percentile(flatOutLatencies, 0.99),
                    flatOutLatencies.empty()
                        ? 0.0
                        : *std::max_element(flatOutLatencies.begin(), flatOutLatencies.end()),
                    flatOutLatencies.size());
        timed->print();
        std::printf("   resident: %.1f MiB at the start, %.1f MiB at the end; box text %.2f MiB\n",
                    static_cast<double>(rssStart) / 1024, static_cast<double>(residentKiB()) / 1024,
                    static_cast<double>(m_box->Text().size()) / (1 << 20));
    }

private:
    void writeFlatOut(const std::atomic<bool>& stop, std::atomic<std::uint64_t>& written) {
        std::vector<char> chunk(64 * 1024);
        std::uint64_t n = 0;
        size_t filled = 0;
        size_t sent = 0;
        while (!stop.load()) {
            if (sent == filled) {
                for (char& c : chunk)
                    c = patternByte(n++);
                filled = chunk.size();
                sent = 0;
            }
            const ssize_t got = ::write(m_pty.master(), chunk.data() + sent, filled - sent);
            if (got > 0) {
                sent += static_cast<size_t>(got);
                written.fetch_add(static_cast<std::uint64_t>(got));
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
};

} // namespace

int main(int argc, char** argv) {
    if (!std::getenv("QT_QPA_PLATFORM"))
        ::setenv("QT_QPA_PLATFORM", "offscreen", 1);
    int seconds = 20;
    for (int i = 1; i < argc; ++i)
        if (std::strcmp(argv[i], "--seconds") == 0 && i + 1 < argc)
            seconds = std::max(1, std::atoi(argv[++i]));
    applyProcessPolicy(); // as the program's main
    TimedApplication app(argc, argv);
    QApplication::setApplicationName("varnolink");
    AfxInitDialogLayer();
    int status = 0;
    {
        Bench bench;
        if (!bench.ready()) {
            std::fprintf(stderr, "bench_display: could not open the pty as COM%d\n", kPort);
            status = 1;
        } else {
            bench.tickCost();
            bench.endToEnd(seconds);
        }
    }
    return status;
}
