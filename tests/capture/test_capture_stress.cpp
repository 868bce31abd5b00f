// Capture mode under an operator who keeps working: a peer on the line (a
// pty on Linux, the Wine stage's COM pair on Windows) writes
// valid packets of varied length, one at a time and often in two pieces,
// and reads the replies, while the dialog thread sends, toggles DTR and
// RTS, steps a script, closes and reopens the port, switches capture off and
// on, ends the dialog (Escape, and the program starts again) and unplugs the
// device (on Linux: the peer closes the pty and comes back on a new one; a
// Wine COM pair cannot be unplugged, and a switch comes instead), at random,
// in the middle of packets. At the end every record of the log is a whole
// packet that the peer wrote, each at most once and in order; every packet
// that nothing disturbed (the port open, capture on and in step, no Close,
// Setting, switch, Escape or unplug between its first byte and its reply)
// was logged and answered, a Send or script step in its middle included;
// and no more replies went out than packets were logged.
//
// Every reply names its packet (the send box carries the number of the
// packet that the peer writes), so that a late reply is never credited to
// the next packet.
//
// It runs for 30 s; VARNOLINK_CAPTURE_STRESS_SECONDS sets another length for
// a run by hand.

#include <atomic>
#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <map>
#include <memory>
#include <mutex>
#include <random>
#include <string>
#include <thread>
#include <vector>

#include "CaptureLogFile.h"
#include "DialogTest.h"
#include "ModemLines.h"
#include "ScriptFile.h"
#include "resource.h"
#include "test_capture_support.h"

namespace {

using namespace std::chrono_literals;
using Clock = std::chrono::steady_clock;

// What the peer sees on the line, one token at a time. The send box holds
// "AA BB CC" and then the number of the packet that the peer writes next,
// four bytes, so that every reply names the packet it answers and a late
// reply is never taken for the next packet's.
const std::string kReply = "\x03\x0C\xF1\x03\x0C\xF1"; // the head, then the send box with its head put in
const std::string kSend = "\xAA\xBB\xCC";              // the operator's Send
const std::string kScriptByte = "\x55";                // one script step
constexpr size_t kNumberSize = 4;

std::string sendBoxText(std::uint32_t number) {
    char text[32];
    std::snprintf(text, sizeof text, "AA BB CC %02X %02X %02X %02X", number >> 24, (number >> 16) & 0xFF,
                  (number >> 8) & 0xFF, number & 0xFF);
    return text;
}

std::uint32_t numberAt(const std::string& bytes, size_t at) {
    std::uint32_t n = 0;
    for (size_t i = 0; i < kNumberSize; ++i)
        n = n << 8 | static_cast<unsigned char>(bytes[at + i]);
    return n;
}

class CaptureStress : public DialogTest {
protected:
    void SetUp() override {
        DialogTest::SetUp();
        // DTR and RTS succeed on the line through the double.
        g_Port.SetSys(modemLinesThatSucceed());
        m_pty = std::make_unique<LinePeer>(*m_links, 3);
        m_script = m_stateHome / "stress.txt";
        std::ofstream(m_script) << "Begin:\r\n\"55\"\r\nDTR->1\r\n\"55\"\r\nDTR->0\r\nEnd:\r\n";
        CFileDialog::SetHook([this](const CFileDialog&, CString& out) {
            out = CString(m_script.string());
            return IDOK;
        });
        prepareDialog();
    }

    // The operator's start: the port open, the send box, the script loaded.
    void prepareDialog() {
        // What the receive display shows between periods of capture is not
        // this test's concern; Wine's Uniscribe crashes
        // (GPOS_apply_MarkToLigature) laying out random characters in an
        // EDIT, so under Wine it shows them in Hex from before the port
        // opens (a click serves the dialog's queue, and with it a tick).
        if (underWine())
            clickButton(dlg(), IDC_RECV_HEX);
        setText(IDC_COMPORT, m_pty->portText());
        click(IDC_OPEN);
        ASSERT_TRUE(g_Port.IsOpen());
        setText(IDC_SEND_TEXT, "AA BB CC");
        clickButton(dlg(), IDC_SEND_HEX);
        click(IDC_LOAD_SCRIPT);
        ASSERT_EQ(dlg().m_cmbScript.GetCount(), 4);
        ASSERT_TRUE(m_boxes.empty()) << m_boxes.front().text;
    }

    // Escape, and the program started again: what the process's end does
    // to the port and the log, then a new dialog. Adds what the ended run
    // logged and counted to log and count: the log is read once the worker
    // has ended (a record may follow its count), before the new start
    // empties it.
    void restartProgram(std::string& log, UINT& count) {
        click(IDCANCEL);
        // The count once the worker has ended, as the end itself stops it
        // (serving its calls): a packet counted while the end waits for the
        // worker is in the log too.
        dlg().StopCapture();
        count += dlg().m_nPacketCount;
        m_dlg.reset();
        log += logText();
        ResetProcessState();
        m_dlg = std::make_unique<CTerminalDlg>();
        m_dlg->Create();
        std::vector<RecordedBox> before = std::move(m_boxes);
        m_boxes.clear(); // prepareDialog expects none of its own
        prepareDialog();
        before.insert(before.end(), m_boxes.begin(), m_boxes.end());
        m_boxes = std::move(before);
    }

    void TearDown() override {
        DialogTest::TearDown();
        g_Port.SetSys(SerialSys::Real());
        m_pty.reset();
    }

    static std::string logText() {
        std::ifstream in(captureLogPath().str(), std::ios::binary);
        return std::string(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
    }

    std::unique_ptr<LinePeer> m_pty;
    std::filesystem::path m_script;
};

// Published by the dialog thread around every action that may cut a packet:
// odd while one runs. live says whether the port is open and capture on.
struct OperatorState {
    std::atomic<std::uint64_t> seq{0};
    std::atomic<bool> live{false};
    // The packet number that the peer wants in the send box, and the one
    // that the dialog thread put there last (-1: none yet).
    std::atomic<std::int64_t> wanted{0};
    std::atomic<std::int64_t> applied{-1};
};

struct PeerPacket {
    std::string bytes;
    bool undisturbed = false;
    bool answered = false;
};

std::chrono::seconds stressDuration() {
    if (const char* seconds = std::getenv("VARNOLINK_CAPTURE_STRESS_SECONDS"))
        if (const long n = std::strtol(seconds, nullptr, 10); n > 0)
            return std::chrono::seconds(n);
    return 30s;
}

TEST_F(CaptureStress, EveryUndisturbedPacketIsLoggedAndAnsweredOnceAndNoRecordIsMadeUp) {
    const auto duration = stressDuration();
    OperatorState state;
    // Dialog thread: the send box follows the peer's packet number.
    auto syncSendBox = [&] {
        const std::int64_t wanted = state.wanted;
        if (state.applied != wanted) {
            setText(IDC_SEND_TEXT, sendBoxText(static_cast<std::uint32_t>(wanted)));
            state.applied = wanted;
        }
    };
    auto pumpSyncing = [&](std::chrono::milliseconds duration) {
        const auto until = Clock::now() + duration;
        pumpUntil(
            [&] {
                syncSendBox();
                return Clock::now() >= until;
            },
            duration + 1s);
    };
    // Live: the port open, capture on and its worker in step, so that the
    // next packet's first byte is taken for its start. After an action that
    // cuts, the operator waits for that before the packets count again.
    auto publishLive = [&] {
        if (g_Port.IsOpen() && g_bCapturing.load() == 1)
            pumpUntil(
                [&] {
                    syncSendBox();
                    return dlg().IsCaptureInStep() || !dlg().IsCaptureRunning();
                },
                5s);
        state.live = g_Port.IsOpen() && g_bCapturing.load() == 1 && dlg().IsCaptureRunning() &&
                     dlg().IsCaptureInStep();
    };
    click(IDOK);
    publishLive();

    // The unplug: the operator asks, the peer closes its pty and comes back
    // on a new one, to which COM3 is linked from then on.
    std::atomic<bool> unplugAsked{false};
    std::atomic<bool> unplugDone{false};

    std::atomic<bool> stop{false};
    std::vector<PeerPacket> packets;
    std::string badLine; // set when the line carries bytes that are no token
    std::thread peer([&] {
        std::mt19937 rng(1515);
        std::string pending;
        // Reads the line into tokens; true when the reply to packet `number`
        // came. A reply that names another packet is a late one, and
        // answers nothing here.
        auto takeLine = [&](Clock::duration wait, std::uint32_t number) {
            const auto deadline = Clock::now() + wait;
            bool replied = false;
            while (!replied && Clock::now() < deadline) {
                char buf[512];
                const size_t n = m_pty->readSome(buf, sizeof buf);
                if (n > 0) {
                    pending.append(buf, n);
                } else {
                    // EAGAIN: nothing yet; EIO: the port is between Close
                    // and Open. Neither has an event to wait for here.
                    std::this_thread::sleep_for(200us);
                }
                for (;;) {
                    if (pending.starts_with(kReply)) {
                        if (pending.size() < kReply.size() + kNumberSize)
                            break;
                        replied = numberAt(pending, kReply.size()) == number;
                        pending.erase(0, kReply.size() + kNumberSize);
                    } else if (pending.starts_with(kSend)) {
                        if (pending.size() < kSend.size() + kNumberSize)
                            break;
                        pending.erase(0, kSend.size() + kNumberSize);
                    } else if (pending.starts_with(kScriptByte)) {
                        pending.erase(0, 1);
                    } else if (!pending.empty() && !kReply.starts_with(pending) &&
                               !kSend.starts_with(pending)) {
                        if (badLine.empty())
                            badLine = hexDump(pending.substr(0, 16));
                        pending.clear();
                    } else {
                        break;
                    }
                    if (replied)
                        break;
                }
            }
            return replied;
        };
        for (unsigned i = 0; !stop; ++i) {
            if (unplugAsked.exchange(false)) {
                // The old one closes: unplugged. The operator waits for
                // unplugDone meanwhile, so the link changes under no Open.
                m_pty = std::make_unique<LinePeer>(*m_links, 3);
                pending.clear();
                unplugDone = true;
            }
            PeerPacket p;
            p.bytes = makePacket(rng() % 300, 100 + i);
            // The send box names this packet before it goes out; a packet
            // whose name the dialog did not put in within the wait counts as
            // disturbed.
            state.wanted = i;
            const auto named = Clock::now() + 1s;
            while (state.applied != static_cast<std::int64_t>(i) && Clock::now() < named && !stop)
                std::this_thread::sleep_for(200us);
            const std::uint64_t before = state.seq;
            const bool live = state.live && state.applied == static_cast<std::int64_t>(i);
            const bool steady = before % 2 == 0 && before == state.seq;
            // Often in two pieces, split in the payload (where the worker
            // waits through a quiet line) so that the operator's actions land
            // in the middle of packets; the pause is the peer's pace.
            const size_t n = p.bytes.size() - 15;
            if (n > 0 && rng() % 2 == 0) {
                const size_t split = 11 + rng() % n;
                m_pty->write(std::string_view(p.bytes).substr(0, split));
                std::this_thread::sleep_for(std::chrono::microseconds(rng() % 3000));
                m_pty->write(std::string_view(p.bytes).substr(split));
            } else {
                m_pty->write(p.bytes);
            }
            // A reply comes within moments unless something cut the packet;
            // a busy machine (ThreadSanitizer) gets a wide margin.
            // The stop only ends the peer's loop: a packet that nothing
            // disturbed still has its reply waited for, or it would count as
            // unanswered. The dialog thread serves the worker until the peer
            // is done; the limit only keeps a lost reply from hanging the test.
            const auto limit = Clock::now() + 30s;
            p.answered = takeLine(10ms, i);
            while (!p.answered && state.seq == before && live && steady && Clock::now() < limit)
                p.answered = takeLine(10ms, i);
            if (!p.answered)
                takeLine(100ms, i); // a late reply, read here, names its own packet
            p.undisturbed = live && steady && state.seq == before;
            packets.push_back(std::move(p));
        }
    });

    // What earlier runs of the program (before an Escape) logged and counted.
    std::string earlierLogs;
    UINT earlierCount = 0;

    // The operator.
    std::mt19937 rng(51);
    int closes = 0, sends = 0, steps = 0, escapes = 0, unplugs = 0, switches = 0;
    const auto end = Clock::now() + duration;
    while (Clock::now() < end) {
        pumpSyncing(std::chrono::milliseconds(rng() % 40));
        const unsigned action = rng() % 10;
        // DTR, RTS, Send and script steps: nothing is cut. The purge before
        // a Send leaves a capture worker's bytes alone.
        switch (action) {
        case 0:
            click(IDC_TOGGLE_DTR);
            continue;
        case 1:
            click(IDC_TOGGLE_RTS);
            continue;
        case 2:
        case 3:
            sends += g_Port.IsOpen() ? 1 : 0;
            click(IDC_SEND);
            continue;
        case 4:
            steps += g_Port.IsOpen() ? 1 : 0;
            click(IDC_SEND_LINE);
            continue;
        default:
            break;
        }
        ++state.seq;
        switch (action) {
        case 5:
            if (g_Port.IsOpen()) {
                click(IDC_CLOSE_PORT);
                ++closes;
            }
            break;
        case 6:
        case 7:
            closes += g_Port.IsOpen() ? 1 : 0;
            click(IDC_OPEN); // Open, or Setting on an open port
            break;
        case 8:
            ++switches;
            click(IDOK); // capture off or on
            break;
        default:
            if (const unsigned rare = rng() % 4; rare >= 2) {
                ++switches;
                click(IDOK);
            } else if (rare == 0) {
                ++escapes;
                closes += g_Port.IsOpen() ? 1 : 0;
                restartProgram(earlierLogs, earlierCount);
                state.applied = -1; // the new dialog's send box names no packet
                syncSendBox();
                click(IDOK);
            } else if (!LinePeer::canHangUp()) {
                ++switches; // a Wine COM pair cannot be unplugged
                click(IDOK);
            } else {
                ++unplugs;
                const bool wasOpen = g_Port.IsOpen();
                closes += wasOpen ? 1 : 0;
                unplugAsked = true;
                ASSERT_TRUE(pumpUntil([&] { return unplugDone.load(); }, 30s));
                unplugDone = false;
                // The loss is seen by whoever reads the port: the capture
                // worker, or the receive display's tick.
                if (wasOpen && (g_bCapturing.load() == 0 || dlg().IsCaptureRunning())) {
                    EXPECT_TRUE(pumpUntil([&] { return !g_Port.IsOpen(); }, 30s))
                        << "the loss closes the port";
                }
            }
            break;
        }
        publishLive();
        ++state.seq;
    }
    // Capture on and the port open for the peer's last packets.
    ++state.seq;
    if (!g_Port.IsOpen())
        click(IDC_OPEN);
    if (g_bCapturing.load() == 0)
        click(IDOK);
    publishLive();
    ++state.seq;
    pumpSyncing(200ms);
    stop = true;
    // The peer may wait for its last reply, which the worker cannot send
    // without the dialog thread: serve it until the peer is done.
    std::atomic<bool> peerDone{false};
    std::thread joiner([&] {
        peer.join();
        peerDone = true;
    });
    pumpUntil(
        [&] {
            syncSendBox();
            return peerDone.load();
        },
        60s);
    joiner.join();
    click(IDOK); // capture off
    ASSERT_EQ(g_bCapturing.load(), 0);
    ASSERT_TRUE(pumpUntil([&] { return !dlg().IsCaptureRunning(); }));

    EXPECT_EQ(badLine, "") << "bytes on the line that are no whole reply, Send or script byte";
    for (const RecordedBox& box : m_boxes)
        EXPECT_TRUE(box.text == kPortNotOpen || box.text == std::strerror(EIO))
            << "only the closed port and the unplugged device may be told: " << box.text;

    std::map<std::string, size_t> sentAt;
    for (size_t i = 0; i < packets.size(); ++i)
        sentAt.emplace(packets[i].bytes, i);
    const auto records = parseLog(earlierLogs + logText());
    ASSERT_TRUE(records.has_value()) << "the log holds a record that is no whole packet";
    std::vector<bool> logged(packets.size(), false);
    size_t last = 0;
    for (const std::string& record : *records) {
        const auto found = sentAt.find(record);
        ASSERT_NE(found, sentAt.end()) << "a made-up record: " << hexDump(record.substr(0, 16));
        EXPECT_FALSE(logged[found->second]) << "packet " << found->second << " logged twice";
        EXPECT_GE(found->second, last) << "records out of order";
        logged[found->second] = true;
        last = found->second;
    }
    size_t undisturbed = 0, answered = 0;
    for (size_t i = 0; i < packets.size(); ++i) {
        answered += packets[i].answered;
        if (!packets[i].undisturbed)
            continue;
        ++undisturbed;
        EXPECT_TRUE(logged[i]) << "undisturbed packet " << i << " was lost";
        EXPECT_TRUE(packets[i].answered) << "undisturbed packet " << i << " got no reply";
    }
    EXPECT_EQ(earlierCount + dlg().m_nPacketCount, records->size());
    EXPECT_LE(answered, records->size()) << "more replies than logged packets";
    EXPECT_LE(records->size() - answered, static_cast<size_t>(closes))
        << "logged packets without a reply beyond those whose reply a Close, Escape or unplug cut off";
    EXPECT_GT(undisturbed, 0u);
    std::printf("%lld s: %zu packets written, %zu undisturbed, %zu logged, %zu answered; %d sends, %d script "
                "steps, %d switches, %d closes (with %d Escapes and %d unplugs)\n",
                static_cast<long long>(duration.count()), packets.size(), undisturbed, records->size(),
                answered, sends, steps, switches, closes, escapes, unplugs);
}

} // namespace
