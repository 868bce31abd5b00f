// The receive display under load on Windows (run under Wine by
// scripts/bench-wine), as the operator sees it: the main dialog over the
// Win32 backend, shown, with its real 100 ms timer, opens one end of a line
// (--port, by default VARNOLINK_WINE_PORT); a peer thread writes a byte
// pattern into the other end (--peer-port, by default VARNOLINK_WINE_PEER)
// through the serial library, at 1 MB/s or flat out. Under Wine the two ends
// are host ptys that a socat process joins; on a Windows PC, a null-modem
// pair of ports. The receive box is read back through the framework's box
// after every message the dialog thread serves and parsed as it grows, so
// that every byte is checked in order and its lag (from the peer's write to
// its appearance in the box) is known.
// One table: shown rate, lag median and max, the catch-up time after the peer
// stops, process CPU per shown MB, the answer time of a message posted to
// the dialog thread every 20 ms (median, 99th percentile, worst) and the
// largest working set.
//
// Usage: bench_display_win32 [--seconds N] (per row, 5 by default)
//                            [--mode hex|ascii] (that notation's rows only)
//                            [--peer RATE] (only the rows of that rate in
//                            bytes a second, 0 for flat out)
//                            [--hidden] (the dialog not shown: what the
//                            box costs without its repaints)
//                            [--port N] [--peer-port M]
//                            [--profile] (after each row, where the dialog
//                            thread's time went: the messages it served,
//                            and the messages the receive box's control
//                            handled, each timed)
// It opens no port unless both numbers are given, by option or environment.

#include <windows.h>

#include <commctrl.h>
#include <psapi.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <map>
#include <memory>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "ControlText.h"
#include "Dialog.h"
#include "DialogWindowWin32.h"
#include "DisplayBench.h"
#include "EditBoxWin32.h"
#include "Globals.h"
#include "SerialPort.h"
#include "TerminalApp.h"
#include "TerminalDlg.h"
#include "WndWin32.h"
#include "resource.h"

namespace {

using display_bench::Clock;
using display_bench::median;
using display_bench::Ms;
using display_bench::percentile;
using display_bench::WriteLog;

// How long a row waits for the display to catch up after the peer stops.
constexpr auto kCatchUpLimit = std::chrono::seconds(30);
// The input probe's message to the dialog thread; wParam indexes its post time.
constexpr UINT kProbeMessage = WM_APP + 0x51;

// The bytes the peer writes: a pseudo-random stream, so that any few bytes
// of it name their place in it (the checker finds where the box's trimmed
// text now begins by its first characters). Hex shows any byte, so its
// pattern runs through all of them; Ascii shows a byte as itself, so its
// pattern keeps to the printable ones.
std::uint64_t mix(std::uint64_t x) {
    x += 0x9e3779b97f4a7c15ULL;
    x = (x ^ (x >> 30)) * 0xbf58476d1ce4e5b9ULL;
    x = (x ^ (x >> 27)) * 0x94d049bb133111ebULL;
    return x ^ (x >> 31);
}

char peerByte(bool ascii, std::uint64_t n) {
    const auto b = static_cast<unsigned>((mix(n >> 3) >> ((n & 7) * 8)) & 0xff);
    return static_cast<char>(ascii ? '!' + b % 94 : b);
}

int hexDigit(char c) {
    if (c >= '0' && c <= '9')
        return c - '0';
    if (c >= 'a' && c <= 'f')
        return c - 'a' + 10;
    return -1;
}

double cpuSeconds() {
    FILETIME created, exited, kernel, user;
    if (!GetProcessTimes(GetCurrentProcess(), &created, &exited, &kernel, &user))
        return 0.0;
    const auto ticks = [](const FILETIME& t) {
        return (static_cast<std::uint64_t>(t.dwHighDateTime) << 32) | t.dwLowDateTime;
    };
    return static_cast<double>(ticks(kernel) + ticks(user)) / 1e7;
}

long workingSetKiB() {
    PROCESS_MEMORY_COUNTERS counters = {};
    counters.cb = sizeof counters;
    if (!GetProcessMemoryInfo(GetCurrentProcess(), &counters, sizeof counters))
        return -1;
    return static_cast<long>(counters.WorkingSetSize / 1024);
}

// Checks the receive box's text as it grows: the byte forms of the peer's
// pattern, in order, from byte 0 on, each batch a line ending in CR LF. It
// keeps a copy of the text it has checked; when the box has trimmed lines
// from its top, the copy's line at which the box's text now begins is found
// by its first characters, and the rest of the copy must match the box.
// Notes, at each change, how long ago the last byte shown was written.
// Dialog thread only.
class DisplayChecker {
public:
    DisplayChecker(EditBox& box, bool ascii, WriteLog& log)
        : m_box(box), m_bAscii(ascii), m_log(log), m_checked(box.Text()) {}

    std::uint64_t bytes() const { return m_nBytes; }
    std::uint64_t errors() const { return m_nErrors; }
    // Lag of the newest byte at each change, in ms; only while recording.
    std::vector<double> lags;
    bool recording = true;

    void poll() {
        const std::string& text = m_box.Text();
        if (text.size() == m_checked.size() && tailMatches(text, 0))
            return;
        const size_t trimmed = findTrimmed(text);
        if (trimmed == std::string::npos) {
            ++m_nErrors;
            m_checked = text;
            return;
        }
        const size_t kept = m_checked.size() - trimmed;
        const std::uint64_t before = m_nBytes;
        parse(text, kept);
        m_checked.erase(0, trimmed);
        m_checked.append(text, kept, std::string::npos);
        if (recording && m_nBytes > before)
            lags.push_back(Ms(Clock::now() - m_log.writtenAt(m_nBytes - 1)).count());
    }

private:
    // Whether the text holds the end of the checked copy where it would stand
    // with trimmed characters gone from the top.
    bool tailMatches(const std::string& text, size_t trimmed) const {
        const size_t kept = m_checked.size() - trimmed;
        if (text.size() < kept)
            return false;
        const size_t n = std::min<size_t>(64, kept);
        return text.compare(kept - n, n, m_checked, m_checked.size() - n, n) == 0;
    }

    // How many characters of the checked copy the box has trimmed from its
    // top: a whole number of lines, the first whose start begins the text.
    size_t findTrimmed(const std::string& text) const {
        for (size_t at = 0;;) {
            const size_t n = std::min<size_t>({64, m_checked.size() - at, text.size()});
            if (text.compare(0, n, m_checked, at, n) == 0 && tailMatches(text, at)) {
                // A trim leaves the rest of the copy as it was.
                if (at == 0 || text.compare(0, m_checked.size() - at, m_checked, at) == 0)
                    return at;
            }
            if (at == m_checked.size())
                return std::string::npos;
            const size_t lf = m_checked.find('\n', at);
            at = lf == std::string::npos ? m_checked.size() : lf + 1;
        }
    }

    void parse(const std::string& text, size_t from) {
        const char* c = text.data();
        const size_t size = text.size();
        for (size_t i = from; i < size;) {
            if (c[i] == '\r') {
                if (i + 1 >= size || c[i + 1] != '\n') {
                    ++m_nErrors;
                    return;
                }
                i += 2;
            } else if (m_bAscii) {
                if (c[i] != peerByte(true, m_nBytes))
                    ++m_nErrors;
                ++m_nBytes;
                ++i;
            } else {
                const int high = i + 5 <= size ? hexDigit(c[i + 2]) : -1;
                const int low = i + 5 <= size ? hexDigit(c[i + 3]) : -1;
                if (high < 0 || low < 0 || c[i] != '0' || c[i + 1] != 'x' || c[i + 4] != ' ') {
                    ++m_nErrors;
                    return;
                }
                if (static_cast<char>(high * 16 + low) != peerByte(false, m_nBytes))
                    ++m_nErrors;
                ++m_nBytes;
                i += 5;
            }
        }
    }

    EditBox& m_box;
    bool m_bAscii;
    WriteLog& m_log;
    std::string m_checked; // the box's text as last checked
    std::uint64_t m_nBytes = 0;
    std::uint64_t m_nErrors = 0;
};

// Where the dialog thread's time goes: each message the loop dispatches,
// timed by kind, and each message the receive box's EDIT control handles
// (a subclass of the bench's own, called before the box's), timed by
// message; nested messages count in their own row and in their caller's.
// Dialog thread only.
class Profile {
public:
    struct Cost {
        int count = 0;
        double ms = 0;
        double worst = 0;
        void add(double took) {
            ++count;
            ms += took;
            worst = std::max(worst, took);
        }
    };

    void watch(HWND box) { SetWindowSubclass(box, boxProc, kSubclassId, reinterpret_cast<DWORD_PTR>(this)); }
    void unwatch(HWND box) { RemoveWindowSubclass(box, boxProc, kSubclassId); }
    void reset() {
        dispatched.clear();
        control.clear();
    }
    void print(double seconds) const {
        std::printf(
            "   dialog thread, by message dispatched (count, total, worst; share of the row's %.1f s):\n",
            seconds);
        printTable(dispatched, seconds);
        std::printf("   receive box's EDIT control, by message handled:\n");
        printTable(control, seconds);
    }

    std::map<UINT, Cost> dispatched;
    std::map<UINT, Cost> control;

private:
    static constexpr UINT_PTR kSubclassId = 0x6265; // the bench's own

    static LRESULT CALLBACK boxProc(HWND hWnd, UINT msg, WPARAM wParam, LPARAM lParam, UINT_PTR,
                                    DWORD_PTR refData) {
        auto* self = reinterpret_cast<Profile*>(refData);
        const auto start = Clock::now();
        const LRESULT result = DefSubclassProc(hWnd, msg, wParam, lParam);
        self->control[msg].add(Ms(Clock::now() - start).count());
        return result;
    }

    static const char* name(UINT msg) {
        switch (msg) {
        case WM_TIMER:
            return "WM_TIMER (ticks)";
        case WM_PAINT:
            return "WM_PAINT";
        case WM_NCPAINT:
            return "WM_NCPAINT";
        case WM_ERASEBKGND:
            return "WM_ERASEBKGND";
        case WM_SETREDRAW:
            return "WM_SETREDRAW";
        case WM_SETTEXT:
            return "WM_SETTEXT";
        case WM_GETTEXT:
            return "WM_GETTEXT";
        case WM_GETTEXTLENGTH:
            return "WM_GETTEXTLENGTH";
        case WM_HSCROLL:
            return "WM_HSCROLL";
        case WM_VSCROLL:
            return "WM_VSCROLL";
        case WM_GETFONT:
            return "WM_GETFONT";
        case EM_REPLACESEL:
            return "EM_REPLACESEL";
        case EM_SETSEL:
            return "EM_SETSEL";
        case EM_GETSEL:
            return "EM_GETSEL";
        case EM_GETLINECOUNT:
            return "EM_GETLINECOUNT";
        case EM_LINEINDEX:
            return "EM_LINEINDEX";
        case EM_LINESCROLL:
            return "EM_LINESCROLL";
        case EM_GETFIRSTVISIBLELINE:
            return "EM_GETFIRSTVISIBLELINE";
        case EM_GETRECT:
            return "EM_GETRECT";
        case EM_SETMODIFY:
            return "EM_SETMODIFY";
        case EM_GETMODIFY:
            return "EM_GETMODIFY";
        case EM_EMPTYUNDOBUFFER:
            return "EM_EMPTYUNDOBUFFER";
        case EM_SETLIMITTEXT:
            return "EM_SETLIMITTEXT";
        default:
            return nullptr;
        }
    }

    static void printTable(const std::map<UINT, Cost>& costs, double seconds) {
        std::vector<std::pair<double, UINT>> rows;
        for (const auto& [msg, cost] : costs)
            rows.push_back({cost.ms, msg});
        std::sort(rows.rbegin(), rows.rend());
        for (size_t i = 0; i < rows.size() && i < 10; ++i) {
            const Cost& cost = costs.at(rows[i].second);
            char other[16];
            std::snprintf(other, sizeof other, "0x%04x", rows[i].second);
            const char* label = name(rows[i].second);
            std::printf("     %-24s %8d %10.1f ms %8.1f ms %5.1f%%\n", label ? label : other, cost.count,
                        cost.ms, cost.worst, 100.0 * cost.ms / 1000.0 / seconds);
        }
    }
};

class Bench {
public:
    Bench(int port, int peerPort) : m_nPort(port) {
        AfxSetMessageBoxHook([](const MessageBoxCall& call) {
            std::printf("  message box: %s\n", call.text.c_str());
            return IDOK;
        });
        try {
            m_peer.Open(peerPort, 115200);
            m_peer.SetWriteStallTimeout(kCatchUpLimit);
        } catch (const CSerialException& e) {
            std::fprintf(stderr, "bench_display_win32: the peer's COM%d did not open (error %lu)\n", peerPort,
                         static_cast<unsigned long>(e.m_dwError));
            return;
        }
        m_dlg = std::make_unique<CTerminalDlg>();
        m_dlg->Create();
        m_box = EditBox::Of(Win32Handle(m_dlg->GetDlgItem(IDC_RECEIVE)));
        m_dlg->KillTimer(1);
        setControlText(m_dlg->GetDlgItem(IDC_COMPORT), std::to_string(port));
        m_dlg->SendCommand(IDC_OPEN);
        serveWaiting();
    }
    ~Bench() {
        if (m_dlg)
            m_dlg->DestroyWindow();
        m_dlg.reset();
        g_Port.Close();
        g_CaptureLog.Close();
        m_peer.Close();
        AfxSetMessageBoxHook(nullptr);
    }

    bool ready() const { return m_peer.IsOpen() && g_Port.IsOpen() && m_box; }
    void profile(bool on) { m_bProfile = on; }
    void hide() {
        ShowWindow(Win32Window(*m_dlg), SW_HIDE);
        serveWaiting();
    }
    int port() const { return m_nPort; }

    struct Row {
        const char* name;
        double rate; // bytes per second; 0: flat out
    };

    static void printHeader() {
        std::printf("%-6s %-10s %9s %9s %9s %8s %8s %22s %9s %s\n", "mode", "peer", "shown", "lag med",
                    "lag max", "catch-up", "CPU/MB", "input p50/p99/max", "work set", "check");
    }

    // One row: the peer writes for the given time at the row's rate; then
    // the display catches up. Returns false when bytes were lost.
    bool run(bool ascii, const Row& row, int seconds) {
        m_dlg->KillTimer(1);
        const int notation = ascii ? IDC_RECV_ASCII : IDC_RECV_HEX;
        m_dlg->CheckRadioButton(IDC_RECV_ASCII, IDC_RECV_HEX, notation);
        m_dlg->SendCommand(notation);
        m_dlg->SendCommand(IDC_CLEAR_RECEIVE);
        g_Port.PurgeReceive();
        serveWaiting();

        WriteLog log;
        DisplayChecker checker(*m_box, ascii, log);
        std::atomic<bool> stop{false};
        std::atomic<std::uint64_t> written{0};
        const auto start = Clock::now();
        log.reset(start);

        // Input probe: a message posted to the dialog thread every 20 ms,
        // timed until the loop serves it.
        {
            std::lock_guard lock(m_probeLock);
            m_posted.clear();
        }
        m_latencies.clear();
        std::atomic<bool> probing{true};
        const DWORD dialogThread = GetCurrentThreadId();
        std::thread prober([&] {
            while (probing.load()) {
                WPARAM index;
                {
                    std::lock_guard lock(m_probeLock);
                    index = m_posted.size();
                    m_posted.push_back(Clock::now());
                }
                PostThreadMessageW(dialogThread, kProbeMessage, index, 0);
                std::this_thread::sleep_for(std::chrono::milliseconds(20));
            }
        });

        m_profile.reset();
        if (m_bProfile)
            m_profile.watch(m_box->Handle());
        const double cpuStart = cpuSeconds();
        long workMax = workingSetKiB();
        auto nextSample = start;
        const auto sample = [&] {
            if (Clock::now() >= nextSample) {
                workMax = std::max(workMax, workingSetKiB());
                nextSample = Clock::now() + std::chrono::milliseconds(250);
            }
        };
        m_dlg->SetTimer(1, 100);
        std::atomic<bool> peerDone{false};
        std::thread peer([&] {
            writePeer(ascii, row.rate, stop, written, log);
            peerDone.store(true);
            PostThreadMessageW(dialogThread, WM_NULL, 0, 0);
        });
        serveUntil(start + std::chrono::seconds(seconds), [&] {
            checker.poll();
            sample();
            return false;
        });
        const double elapsed = std::chrono::duration<double>(Clock::now() - start).count();
        const std::uint64_t shownInPeriod = checker.bytes();
        stop.store(true);
        // The peer's last write may wait for room that only the display
        // makes, by reading the port: the dialog thread serves on until the
        // peer has ended.
        checker.recording = false;
        serveUntil(Clock::now() + kCatchUpLimit, [&] {
            checker.poll();
            return peerDone.load();
        });
        peer.join();

        // What the peer wrote may still be on its way (socat, the port's
        // queue): time how long the display takes to show it all.
        const auto drainStart = Clock::now();
        serveUntil(drainStart + kCatchUpLimit, [&] {
            checker.poll();
            sample();
            return checker.bytes() >= written.load() || checker.errors() > 0;
        });
        const double catchUp = std::chrono::duration<double>(Clock::now() - drainStart).count();
        const double cpu = cpuSeconds() - cpuStart;
        probing.store(false);
        prober.join();
        serveWaiting();
        m_dlg->KillTimer(1);
        workMax = std::max(workMax, workingSetKiB());
        const double rowSeconds = std::chrono::duration<double>(Clock::now() - start).count();
        if (m_bProfile)
            m_profile.unwatch(m_box->Handle());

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
            checker.bytes() ? cpu / (static_cast<double>(checker.bytes()) / 1e6) : 0.0, median(m_latencies),
            percentile(m_latencies, 0.99),
            m_latencies.empty() ? 0.0 : *std::max_element(m_latencies.begin(), m_latencies.end()),
            static_cast<double>(workMax) / 1024,
            complete ? "complete"
            : behind ? "behind"
                     : "MISMATCH");
        if (!complete)
            std::printf("   peer wrote %llu bytes; shown %llu in order (%llu errors) when the wait ended\n",
                        static_cast<unsigned long long>(written.load()),
                        static_cast<unsigned long long>(checker.bytes()),
                        static_cast<unsigned long long>(checker.errors()));
        if (m_bProfile)
            m_profile.print(rowSeconds);
        std::fflush(stdout);
        return complete;
    }

private:
    // Serves one message as the dialog's own loop would (keys through the
    // dialog manager first), the probe's own here; false when none waited.
    bool serveOne() {
        MSG msg;
        if (!PeekMessageW(&msg, nullptr, 0, 0, PM_REMOVE))
            return false;
        if (msg.hwnd == nullptr && msg.message == kProbeMessage) {
            std::lock_guard lock(m_probeLock);
            if (msg.wParam < m_posted.size())
                m_latencies.push_back(Ms(Clock::now() - m_posted[msg.wParam]).count());
            return true;
        }
        const auto start = Clock::now();
        if (!translateDialogMessage(&msg)) {
            TranslateMessage(&msg);
            DispatchMessageW(&msg);
        }
        if (m_bProfile)
            m_profile.dispatched[msg.message].add(Ms(Clock::now() - start).count());
        return true;
    }

    void serveWaiting() {
        while (serveOne()) {
        }
    }

    // Serves messages until done() holds, looked at after each one and
    // whenever the thread has waited 10 ms for one, or until end.
    template <typename Done> void serveUntil(Clock::time_point end, Done done) {
        for (;;) {
            const bool served = serveOne();
            if (done())
                return;
            const auto now = Clock::now();
            if (now >= end)
                return;
            if (!served) {
                const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(end - now).count();
                MsgWaitForMultipleObjectsEx(0, nullptr, static_cast<DWORD>(std::min<long long>(10, left + 1)),
                                            QS_ALLINPUT, MWMO_INPUTAVAILABLE);
            }
        }
    }

    // Writes the pattern at rate bytes a second (0: as fast as the line
    // takes it), in writes every 5 ms or so: at a fixed rate it waits until
    // 5 ms of bytes are due, so that it does not spin on writes of a few
    // bytes, which would take a core from the display it measures.
    void writePeer(bool ascii, double rate, const std::atomic<bool>& stop,
                   std::atomic<std::uint64_t>& written, WriteLog& log) {
        std::vector<char> chunk(64 * 1024);
        std::uint64_t n = 0;
        const auto start = Clock::now();
        const double step = std::max(1.0, rate * 0.005);
        while (!stop.load()) {
            size_t want = chunk.size();
            if (rate > 0) {
                const double due = rate * std::chrono::duration<double>(Clock::now() - start).count() -
                                   static_cast<double>(written.load());
                if (due < step) {
                    std::this_thread::sleep_for(std::chrono::milliseconds(5));
                    continue;
                }
                want = std::min(chunk.size(), static_cast<size_t>(due) + 1);
            }
            for (size_t i = 0; i < want; ++i)
                chunk[i] = peerByte(ascii, n++);
            try {
                const DWORD sent = m_peer.Write(chunk.data(), static_cast<DWORD>(want));
                log.add(written.fetch_add(sent) + sent);
            } catch (const CSerialException& e) {
                std::fprintf(stderr, "bench_display_win32: the peer's write failed (error %lu)\n",
                             static_cast<unsigned long>(e.m_dwError));
                return;
            }
        }
    }

    int m_nPort;
    CSerialPort m_peer;
    std::unique_ptr<CTerminalDlg> m_dlg;
    EditBox* m_box = nullptr;
    std::mutex m_probeLock; // guards m_posted
    std::vector<Clock::time_point> m_posted;
    std::vector<double> m_latencies; // dialog thread
    bool m_bProfile = false;
    Profile m_profile;
};

int portFromEnv(const char* name) {
    const char* value = std::getenv(name);
    return value && *value ? std::atoi(value) : 0;
}

} // namespace

int main(int argc, char** argv) {
    int seconds = 5;
    bool hexRows = true, asciiRows = true;
    double peerRate = -1.0;
    bool profile = false;
    bool hidden = false;
    int port = portFromEnv("VARNOLINK_WINE_PORT");
    int peerPort = portFromEnv("VARNOLINK_WINE_PEER");
    for (int i = 1; i < argc; ++i) {
        if (std::strcmp(argv[i], "--seconds") == 0 && i + 1 < argc)
            seconds = std::max(1, std::atoi(argv[++i]));
        else if (std::strcmp(argv[i], "--mode") == 0 && i + 1 < argc) {
            ++i;
            hexRows = std::strcmp(argv[i], "hex") == 0;
            asciiRows = std::strcmp(argv[i], "ascii") == 0;
        } else if (std::strcmp(argv[i], "--peer") == 0 && i + 1 < argc)
            peerRate = std::atof(argv[++i]);
        else if (std::strcmp(argv[i], "--profile") == 0)
            profile = true;
        else if (std::strcmp(argv[i], "--hidden") == 0)
            hidden = true;
        else if (std::strcmp(argv[i], "--port") == 0 && i + 1 < argc)
            port = std::atoi(argv[++i]);
        else if (std::strcmp(argv[i], "--peer-port") == 0 && i + 1 < argc)
            peerPort = std::atoi(argv[++i]);
    }
    if (port <= 0 || peerPort <= 0 || port == peerPort) {
        std::fprintf(stderr, "bench_display_win32: name the two ends of one line: --port N --peer-port M "
                             "(scripts/bench-wine does so under Wine)\n");
        return 2;
    }
    applyProcessPolicy(); // as the program's main
    AfxInitDialogLayer();
    int status = 0;
    {
        Bench bench(port, peerPort);
        if (!bench.ready()) {
            std::fprintf(stderr, "bench_display_win32: could not open COM%d and its peer COM%d\n", port,
                         peerPort);
            return 1;
        }
        bench.profile(profile);
        if (hidden)
            bench.hide();
        const Bench::Row rows[] = {{"1 MB/s", 1e6}, {"flat out", 0}};
        std::printf(
            "Receive display over Win32%s, COM%d fed from COM%d, %d s per row, real 100 ms timer; lag: "
            "from the peer's write to the byte in the box\n",
            hidden ? " (dialog hidden)" : "", port, peerPort, seconds);
        Bench::printHeader();
        for (const bool ascii : {false, true})
            for (const Bench::Row& row : rows)
                if ((ascii ? asciiRows : hexRows) && (peerRate < 0 || row.rate == peerRate) &&
                    (!ascii || peerRate >= 0 || row.rate == 0) && !bench.run(ascii, row, seconds))
                    status = 1;
    }
    return status;
}
