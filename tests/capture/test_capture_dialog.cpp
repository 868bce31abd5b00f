// Capture mode in the main dialog, against a peer on a pty: the switch and
// its states, the log, the counter and the reply, and the worker's ends
// (framing error, failure, switch to Off, the dialog's end, the port closed
// under it).

#include <poll.h>
#include <unistd.h>

#include <atomic>
#include <cerrno>
#include <cstring>
#include <fstream>
#include <iterator>
#include <random>
#include <string>
#include <thread>
#include <vector>

#include "DialogTest.h"
#include "TableTest.h"
#include "resource.h"
#include "test_capture_support.h"

namespace {

using namespace std::chrono_literals;

constexpr const char* kReplyHeadDump = "03 0C F1";

std::string repeatedDump(const std::string& dump, size_t times) {
    std::string all;
    for (size_t i = 0; i < times; ++i)
        all += (i ? " " : "") + dump;
    return times ? all : "(none)";
}

class CaptureTest : public DialogTest {
protected:
    void SetUp() override {
        DialogTest::SetUp();
        m_pty = std::make_unique<PtyPair>();
        m_links->link(3, m_pty->slavePath());
        setText(IDC_COMPORT, "3");
        click(IDC_OPEN);
        ASSERT_TRUE(g_Port.IsOpen());
        ASSERT_TRUE(m_boxes.empty());
    }

    void TearDown() override {
        DialogTest::TearDown();
        m_pty.reset();
    }

    void enter() { click(IDOK); }

    bool isOff() { return g_bCapturing.load() == 0 && dlg().IsTimerRunning(1) && !dlg().IsCaptureRunning(); }
    bool isOn() { return g_bCapturing.load() == 1 && !dlg().IsTimerRunning(1) && dlg().IsCaptureRunning(); }
    bool isStalled() {
        return g_bCapturing.load() == 1 && !dlg().IsTimerRunning(1) && !dlg().IsCaptureRunning();
    }

    // Reads count bytes that the port sent, at the peer, while the dialog
    // thread serves the worker's calls.
    std::string peerRead(size_t count, std::chrono::milliseconds timeout = 10s) {
        std::string got;
        pumpUntil(
            [&] {
                char buf[4096];
                while (got.size() < count) {
                    const ssize_t n = ::read(m_pty->master(), buf, std::min(sizeof buf, count - got.size()));
                    if (n <= 0)
                        break;
                    got.append(buf, static_cast<size_t>(n));
                }
                return got.size() >= count;
            },
            timeout);
        return got;
    }

    // Whatever the port has sent and the peer not yet read.
    std::string peerDrain() {
        std::string got;
        char buf[4096];
        ssize_t n;
        while ((n = ::read(m_pty->master(), buf, sizeof buf)) > 0)
            got.append(buf, static_cast<size_t>(n));
        return got;
    }

    static std::string logText() {
        std::ifstream in(captureLogPath().str(), std::ios::binary);
        return std::string(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
    }

    // Waits, without serving the dialog thread, until the log holds size bytes.
    static bool logReaches(size_t size) {
        const auto deadline = std::chrono::steady_clock::now() + 5s;
        while (logText().size() < size) {
            if (std::chrono::steady_clock::now() > deadline)
                return false;
            std::this_thread::sleep_for(1ms);
        }
        return true;
    }

    std::unique_ptr<PtyPair> m_pty;
};

// ---------------------------------------------------------------------------
// One packet: log, counter, reply.

TEST_F(CaptureTest, EnterSwitchesOnAndOff) {
    ASSERT_TRUE(isOff());
    enter();
    EXPECT_TRUE(isOn());
    EXPECT_TRUE(g_CaptureLog.IsOpen());
    enter();
    EXPECT_TRUE(isOff());
    EXPECT_FALSE(g_CaptureLog.IsOpen());
    EXPECT_TRUE(dlg().IsWindow()) << "the default command never ends the dialog";
    EXPECT_TRUE(m_boxes.empty());
}

TEST_F(CaptureTest, PacketWithoutPayloadIsLoggedCountedAndAnswered) {
    enter();
    ASSERT_TRUE(isOn());
    std::string packet = makePacket(0);
    packet[3] = '\xAB';
    ASSERT_TRUE(m_pty->write(packet));

    EXPECT_EQ(hexDump(peerRead(3)), kReplyHeadDump);
    EXPECT_EQ(dlg().m_nPacketCount, 1u);
    EXPECT_EQ(text(IDC_PACKET_COUNT), "1");
    // Written through at once: the record is there while capture is still on.
    const std::string log = logText();
    EXPECT_EQ(log, expectedRecord(packet));
    EXPECT_EQ(log.size(), 75u + 6u);
    EXPECT_EQ(log.substr(15, 5), "0xab ");
    EXPECT_EQ(log.substr(75), "\r\n\r\n\r\n");
    EXPECT_TRUE(isOn());
    EXPECT_TRUE(m_boxes.empty());
}

struct ReplyRow {
    const char* name;
    const char* sendText;
    int sendMode;          // a Notation
    std::string replyDump; // the whole reply to one packet
};

class CaptureReply : public CaptureTest, public ::testing::WithParamInterface<ReplyRow> {};

// Two packets, and the peer gets exactly two replies: nothing more follows
// the first one.
TEST_P(CaptureReply, IsTheHeadThenTheSendBoxWithItsFirstBytesReplaced) {
    const ReplyRow& row = GetParam();
    setText(IDC_SEND_TEXT, row.sendText);
    dlg().m_nSendMode = row.sendMode;
    enter();
    const size_t replySize = (row.replyDump.size() + 1) / 3;

    ASSERT_TRUE(m_pty->write(makePacket(2, 1)));
    EXPECT_EQ(hexDump(peerRead(replySize)), row.replyDump);
    ASSERT_TRUE(m_pty->write(makePacket(9, 2)));
    EXPECT_EQ(hexDump(peerRead(replySize)), row.replyDump);
    EXPECT_EQ(dlg().m_nPacketCount, 2u);
    EXPECT_TRUE(m_boxes.empty());
}

INSTANTIATE_TEST_SUITE_P(SendBoxes, CaptureReply,
                         ::testing::Values(ReplyRow{"EmptyAscii", "", 0, "03 0C F1"},
                                           ReplyRow{"HexAaBbCcDd", "AA BB CC DD", 2, "03 0C F1 03 0C F1 DD"},
                                           ReplyRow{"AsciiOneByte", "A", 0, "03 0C F1 03"},
                                           ReplyRow{"DecFiveBytes", "1 2 3 4 5", 1,
                                                    "03 0C F1 03 0C F1 04 05"}),
                         RowName());

// 1,025 bytes do not fit the send buffer: the reply is its head alone, and
// the operator is not interrupted.
TEST_F(CaptureTest, SendTextLongerThanTheBufferGivesTheHeadAlone) {
    setText(IDC_SEND_TEXT, std::string(1025, 'A'));
    enter();
    ASSERT_TRUE(m_pty->write(makePacket(0, 1)));
    EXPECT_EQ(hexDump(peerRead(3)), kReplyHeadDump);
    ASSERT_TRUE(m_pty->write(makePacket(0, 2)));
    EXPECT_EQ(hexDump(peerRead(3)), kReplyHeadDump);
    EXPECT_EQ(dlg().m_nPacketCount, 2u);
    EXPECT_TRUE(m_boxes.empty());
}

TEST_F(CaptureTest, LargestPacketIsLoggedAndAnswered) {
    enter();
    const std::string packet = makePacket(65535);
    ASSERT_EQ(packet.size(), 65550u);
    ASSERT_TRUE(m_pty->write(packet));
    EXPECT_EQ(hexDump(peerRead(3)), kReplyHeadDump);
    const std::string log = logText();
    EXPECT_EQ(log.size(), 5u * 65550u + 6u);
    EXPECT_TRUE(log == expectedRecord(packet));
    EXPECT_EQ(dlg().m_nPacketCount, 1u);
}

// ---------------------------------------------------------------------------
// Several packets.

TEST_F(CaptureTest, BackToBackPacketsInOneBurstAreAllLoggedInOrderAndAnswered) {
    const std::vector<unsigned> lengths = {0, 1, 5, 300, 4112, 5000, 0, 17, 4113};
    enter();
    std::string burst, expected;
    for (size_t i = 0; i < lengths.size(); ++i) {
        const std::string p = makePacket(lengths[i], static_cast<unsigned>(i + 1));
        burst += p;
        expected += expectedRecord(p);
    }
    ASSERT_TRUE(m_pty->write(burst));

    EXPECT_EQ(hexDump(peerRead(3 * lengths.size())), repeatedDump(kReplyHeadDump, lengths.size()));
    EXPECT_EQ(dlg().m_nPacketCount, lengths.size());
    EXPECT_EQ(text(IDC_PACKET_COUNT), std::to_string(lengths.size()));
    const std::string log = logText();
    EXPECT_EQ(log.size(), expected.size());
    EXPECT_TRUE(log == expected);
    EXPECT_TRUE(m_boxes.empty());
    EXPECT_TRUE(isOn());
}

TEST_F(CaptureTest, PacketsDribblingInAtThePaceOf2400BaudAreFramed) {
    const std::vector<unsigned> lengths = {0, 1, 40, 200, 0, 13};
    std::string stream, expected;
    for (size_t i = 0; i < lengths.size(); ++i) {
        const std::string p = makePacket(lengths[i], static_cast<unsigned>(i + 7));
        stream += p;
        expected += expectedRecord(p);
    }
    // The peer's pace, not synchronisation: one to three bytes at a time,
    // about 4 ms per byte, as 2400 baud delivers them. A pause of the read
    // time-out (30 ms) inside a header or trailer is a framing error by
    // design, so an attempt in which the peer itself was held up that long
    // (a busy machine) shows nothing and is made again. The port's own
    // threads being held up is no excuse: a Read finds what the kernel holds.
    for (int attempt = 1;; ++attempt) {
        const size_t logBefore = logText().size();
        const UINT countBefore = dlg().m_nPacketCount;
        const size_t boxesBefore = m_boxes.size();
        enter();
        ASSERT_TRUE(isOn());
        std::atomic<bool> written{true};
        std::chrono::steady_clock::duration longestPause{};
        std::thread peer([&] {
            unsigned k = 0;
            auto last = std::chrono::steady_clock::now();
            for (size_t at = 0; at < stream.size();) {
                const size_t n = std::min<size_t>(1 + k++ % 3, stream.size() - at);
                if (!m_pty->write(stream.data() + at, n))
                    written = false;
                const auto now = std::chrono::steady_clock::now();
                longestPause = std::max(longestPause, now - last);
                last = now;
                at += n;
                std::this_thread::sleep_for(std::chrono::milliseconds(4 * n));
            }
        });
        std::string replies;
        pumpUntil(
            [&] {
                replies += peerDrain();
                return replies.size() >= 3 * lengths.size() || m_boxes.size() > boxesBefore;
            },
            30s);
        peer.join();
        const bool keptPace = longestPause < 25ms;
        if (m_boxes.size() > boxesBefore && !keptPace && attempt < 20) {
            enter();
            g_Port.PurgeReceive();
            peerDrain();
            continue;
        }
        ASSERT_TRUE(written);
        EXPECT_EQ(hexDump(replies), repeatedDump(kReplyHeadDump, lengths.size()));
        EXPECT_TRUE(logText().substr(logBefore) == expected);
        EXPECT_EQ(dlg().m_nPacketCount - countBefore, lengths.size());
        EXPECT_EQ(m_boxes.size(), boxesBefore);
        break;
    }
}

TEST_F(CaptureTest, TwoPeriodsOfCaptureBothReachTheLog) {
    const std::string first = makePacket(3, 1);
    const std::string second = makePacket(20, 2);
    enter();
    ASSERT_TRUE(m_pty->write(first));
    EXPECT_EQ(hexDump(peerRead(3)), kReplyHeadDump);
    enter();
    ASSERT_TRUE(isOff());
    EXPECT_EQ(logText(), expectedRecord(first));

    enter();
    ASSERT_TRUE(isOn());
    ASSERT_TRUE(m_pty->write(second));
    EXPECT_EQ(hexDump(peerRead(3)), kReplyHeadDump);
    enter();
    EXPECT_TRUE(isOff());
    EXPECT_EQ(logText(), expectedRecord(first) + expectedRecord(second));
    EXPECT_EQ(dlg().m_nPacketCount, 2u);
    EXPECT_EQ(text(IDC_PACKET_COUNT), "2");
}

TEST_F(CaptureTest, CaptureSwitchedOnWithThePortClosedReadsOnceItOpens) {
    click(IDC_CLOSE_PORT);
    ASSERT_FALSE(g_Port.IsOpen());
    enter();
    EXPECT_TRUE(isOn());
    click(IDC_OPEN);
    ASSERT_TRUE(g_Port.IsOpen());
    const std::string packet = makePacket(6);
    ASSERT_TRUE(m_pty->write(packet));
    EXPECT_EQ(hexDump(peerRead(3)), kReplyHeadDump);
    EXPECT_EQ(logText(), expectedRecord(packet));
    EXPECT_TRUE(m_boxes.empty());
}

// ---------------------------------------------------------------------------
// Framing errors: Stalled.

struct TruncatedRow {
    const char* name;
    size_t keep; // bytes of a packet with N = 4 (19 bytes) that arrive
};

class CaptureTruncated : public CaptureTest, public ::testing::WithParamInterface<TruncatedRow> {};

TEST_P(CaptureTruncated, ShowsErrorStallsAndLogsNothingUntilTheNextEnter) {
    enter();
    ASSERT_TRUE(m_pty->write(makePacket(4, 1).substr(0, GetParam().keep)));
    ASSERT_TRUE(pumpUntil([&] { return !m_boxes.empty() && !dlg().IsCaptureRunning(); }));

    ASSERT_EQ(m_boxes.size(), 1u);
    EXPECT_EQ(m_boxes[0].text, "error");
    EXPECT_EQ(m_boxes[0].caption, AfxGetAppName());
    EXPECT_EQ(m_boxes[0].icon(), 0u);
    EXPECT_EQ(m_boxes[0].buttons(), static_cast<UINT>(MB_OK));
    EXPECT_TRUE(isStalled());
    EXPECT_EQ(logText(), "");
    EXPECT_EQ(dlg().m_nPacketCount, 0u);
    EXPECT_EQ(g_nPacketBytes, 0u);
    EXPECT_TRUE(g_strCaptureText.IsEmpty());

    enter();
    EXPECT_TRUE(isOff());
    EXPECT_EQ(m_boxes.size(), 1u);
    // The receive display runs again.
    ASSERT_TRUE(m_pty->write("hi"));
    EXPECT_TRUE(pumpUntil([&] { return text(IDC_RECEIVE).find("hi") != std::string::npos; }));

    // A new period starts clean: the failed packet got no reply, the next
    // good one is logged alone.
    enter();
    const std::string good = makePacket(2, 2);
    ASSERT_TRUE(m_pty->write(good));
    EXPECT_EQ(hexDump(peerRead(3)), kReplyHeadDump);
    EXPECT_EQ(logText(), expectedRecord(good));
    EXPECT_EQ(hexDump(peerDrain()), "(none)");
}

INSTANTIATE_TEST_SUITE_P(Cases, CaptureTruncated,
                         ::testing::Values(TruncatedRow{"TrailerMissingTwoBytes", 17},
                                           TruncatedRow{"HeaderOfSevenBytes", 7}),
                         RowName());

// ---------------------------------------------------------------------------
// Ends of the worker while a packet is in progress.

TEST_F(CaptureTest, SwitchOffDuringAPacketDropsItAndWaitsForTheWorker) {
    const std::string first = makePacket(1, 1);
    enter();
    ASSERT_TRUE(m_pty->write(first));
    ASSERT_EQ(hexDump(peerRead(3)), kReplyHeadDump);

    ASSERT_TRUE(m_pty->write(makePacket(1000, 2).substr(0, 111)));
    // Gives the worker time to take the bytes and wait for the rest of the
    // payload; what follows holds wherever it is.
    pumpFor(150ms);
    enter();

    EXPECT_TRUE(isOff());
    EXPECT_FALSE(g_CaptureLog.IsOpen());
    EXPECT_EQ(logText(), expectedRecord(first));
    EXPECT_EQ(dlg().m_nPacketCount, 1u);
    EXPECT_EQ(hexDump(peerDrain()), "(none)");
    EXPECT_TRUE(m_boxes.empty());
}

TEST_F(CaptureTest, EscapeWhileTheWorkerWaitsInAReadEndsCleanlyWithTheDialog) {
    enter();
    ASSERT_TRUE(m_pty->write(makePacket(500).substr(0, 21)));
    pumpFor(100ms);
    click(IDCANCEL);
    // Escape ends the dialog and nothing else.
    EXPECT_EQ(g_bCapturing.load(), 1);
    EXPECT_TRUE(dlg().IsCaptureRunning());

    m_dlg.reset(); // stops the worker and waits for it before the dialog goes
    EXPECT_TRUE(m_boxes.empty());
    EXPECT_EQ(logText(), "");
    EXPECT_EQ(hexDump(peerDrain()), "(none)");
}

TEST_F(CaptureTest, DialogEndingWhileTheWorkerWaitsForTheDialogThreadEndsCleanly) {
    enter();
    const std::string packet = makePacket(0);
    ASSERT_TRUE(m_pty->write(packet));
    // The record is written before the worker asks the dialog thread for the
    // send box; nothing serves it until the dialog ends.
    ASSERT_TRUE(logReaches(expectedRecord(packet).size()));
    m_dlg.reset();

    EXPECT_EQ(logText(), expectedRecord(packet)) << "logged once";
    std::string reply(3, '\0');
    EXPECT_TRUE(m_pty->readExactly(reply.data(), 3, 2s));
    EXPECT_EQ(hexDump(reply), kReplyHeadDump);
    EXPECT_TRUE(m_boxes.empty());
}

struct ReopenRow {
    const char* name;
    bool midPacket; // a packet is half in when the port closes
    bool bySetting; // Open on the open port ("Setting"), which closes and reopens at once
};

class CaptureReopen : public CaptureTest, public ::testing::WithParamInterface<ReopenRow> {};

TEST_P(CaptureReopen, PortClosedAndOpenedWhileCapturingIsNoErrorAndCaptureGoesOn) {
    const ReopenRow& row = GetParam();
    const std::string first = makePacket(4, 1);
    const std::string last = makePacket(30, 3);
    enter();
    ASSERT_TRUE(m_pty->write(first));
    ASSERT_EQ(hexDump(peerRead(3)), kReplyHeadDump);
    if (row.midPacket) {
        ASSERT_TRUE(m_pty->write(makePacket(50, 2).substr(0, 14)));
        pumpFor(100ms);
    }
    if (row.bySetting) {
        click(IDC_OPEN);
    } else {
        click(IDC_CLOSE_PORT);
        EXPECT_FALSE(g_Port.IsOpen());
        // The operator's pause between Close and Open; the worker finds the
        // port closed meanwhile.
        pumpFor(100ms);
        EXPECT_TRUE(isOn());
        click(IDC_OPEN);
    }
    ASSERT_TRUE(g_Port.IsOpen());
    EXPECT_TRUE(isOn());

    ASSERT_TRUE(m_pty->write(last));
    EXPECT_EQ(hexDump(peerRead(3)), kReplyHeadDump);
    EXPECT_EQ(logText(), expectedRecord(first) + expectedRecord(last));
    EXPECT_EQ(dlg().m_nPacketCount, 2u);
    EXPECT_TRUE(m_boxes.empty());
    enter();
    EXPECT_TRUE(isOff());
}

INSTANTIATE_TEST_SUITE_P(Cases, CaptureReopen,
                         ::testing::Values(ReopenRow{"CloseThenOpenBetweenPackets", false, false},
                                           ReopenRow{"CloseThenOpenMidPacket", true, false},
                                           ReopenRow{"SettingBetweenPackets", false, true}),
                         RowName());

struct VanishRow {
    const char* name;
    bool midPacket;
};

class CapturePeerVanishes : public CaptureTest, public ::testing::WithParamInterface<VanishRow> {};

TEST_P(CapturePeerVanishes, ShowsOneStopBoxAndStalls) {
    const std::string first = makePacket(4, 1);
    enter();
    ASSERT_TRUE(m_pty->write(first));
    ASSERT_EQ(hexDump(peerRead(3)), kReplyHeadDump);
    if (GetParam().midPacket) {
        ASSERT_TRUE(m_pty->write(makePacket(40, 2).substr(0, 20)));
    }
    m_pty->closeMaster();

    ASSERT_TRUE(pumpUntil([&] { return !m_boxes.empty() && !dlg().IsCaptureRunning(); }));
    pumpFor(200ms); // time for a second report, which must not come
    ASSERT_EQ(m_boxes.size(), 1u);
    EXPECT_EQ(m_boxes[0].icon(), static_cast<UINT>(MB_ICONSTOP));
    EXPECT_EQ(m_boxes[0].text, std::strerror(EIO));
    EXPECT_TRUE(isStalled());
    EXPECT_EQ(logText(), expectedRecord(first));
    EXPECT_EQ(dlg().m_nPacketCount, 1u);

    enter();
    EXPECT_TRUE(isOff());
}

INSTANTIATE_TEST_SUITE_P(Cases, CapturePeerVanishes,
                         ::testing::Values(VanishRow{"BetweenPackets", false}, VanishRow{"MidPacket", true}),
                         RowName());

struct UnopenableLogRow {
    const char* name;
    int error; // the system's code that the box must show
};

class CaptureUnopenableLog : public CaptureTest, public ::testing::WithParamInterface<UnopenableLogRow> {};

// The log cannot be opened at the switch to On: the operator learns why at
// once, capture stays Off, and the line is left to the receive display.
TEST_P(CaptureUnopenableLog, IsToldAtOnceAndCaptureStaysOff) {
    const std::filesystem::path log = captureLogPath().str();
    g_CaptureLog.Close();
    CFile other; // a second copy of the program, for the busy row
    if (GetParam().error == EISDIR) {
        std::filesystem::remove(log);
        std::filesystem::create_directory(log);
    } else {
        ASSERT_TRUE(other.Open(log.c_str(), CFile::modeWrite));
    }
    qobject_cast<QAbstractButton*>(item(IDC_RECV_HEX))->click();
    const std::string packet = makePacket(3);
    ASSERT_TRUE(m_pty->write(packet));
    enter();

    ASSERT_EQ(m_boxes.size(), 1u);
    EXPECT_EQ(m_boxes[0].icon(), static_cast<UINT>(MB_ICONSTOP));
    EXPECT_EQ(m_boxes[0].text, std::strerror(GetParam().error));
    EXPECT_TRUE(isOff());
    EXPECT_FALSE(g_CaptureLog.IsOpen());
    // No packet consumed: the receive display shows all of its bytes.
    auto shown = [&] {
        const std::string t = text(IDC_RECEIVE);
        size_t forms = 0;
        for (size_t at = t.find("0x"); at != std::string::npos; at = t.find("0x", at + 2))
            ++forms;
        return forms;
    };
    EXPECT_TRUE(pumpUntil([&] { return shown() >= packet.size(); })) << text(IDC_RECEIVE);
    EXPECT_EQ(dlg().m_nPacketCount, 0u);
    EXPECT_EQ(hexDump(peerDrain()), "(none)");
}

INSTANTIATE_TEST_SUITE_P(Causes, CaptureUnopenableLog,
                         ::testing::Values(UnopenableLogRow{"FolderInItsPlace", EISDIR},
                                           UnopenableLogRow{"HeldByAnotherCopy", EBUSY}),
                         RowName());

TEST_F(CaptureTest, ReplyThatThePeerNeverTakesShowsOneStopBoxAndStalls) {
    struct RestoreStall {
        ~RestoreStall() { g_Port.SetWriteStallTimeout(CSerialPort::kWriteStallTimeout); }
    } restore;
    g_Port.SetWriteStallTimeout(50ms);
    // 1,024 bytes a reply; the peer reads none of them, so the line's
    // buffers fill and a reply write stalls.
    std::string send;
    for (int i = 0; i < 1024; ++i)
        send += "5A ";
    setText(IDC_SEND_TEXT, send);
    dlg().m_nSendMode = 2;
    enter();
    std::string burst;
    for (unsigned i = 0; i < 400; ++i)
        burst += makePacket(0, i);
    ASSERT_TRUE(m_pty->write(burst));

    ASSERT_TRUE(pumpUntil([&] { return !m_boxes.empty() && !dlg().IsCaptureRunning(); }, 20s));
    pumpFor(100ms);
    ASSERT_EQ(m_boxes.size(), 1u);
    EXPECT_EQ(m_boxes[0].icon(), static_cast<UINT>(MB_ICONSTOP));
    EXPECT_EQ(m_boxes[0].text, std::strerror(ETIMEDOUT));
    EXPECT_TRUE(isStalled());
    // Every packet counted was logged whole, the last one too.
    const auto packets = parseLog(logText());
    ASSERT_TRUE(packets.has_value());
    EXPECT_EQ(packets->size(), dlg().m_nPacketCount);
    EXPECT_GT(dlg().m_nPacketCount, 0u);
    EXPECT_LT(dlg().m_nPacketCount, 400u);
    enter();
    EXPECT_TRUE(isOff());
}

// ---------------------------------------------------------------------------
// Any bytes from the peer.

TEST_F(CaptureTest, AnyBytesFromThePeerGiveWholePacketsOrErrorsNeverPartRecords) {
    std::mt19937 rng(20240607);
    for (int round = 0; round < 8; ++round) {
        enter();
        ASSERT_TRUE(isOn()) << "round " << round;
        std::string burst;
        for (int part = 0; part < 6; ++part) {
            switch (rng() % 4) {
            case 0:
                for (unsigned k = rng() % 30; k > 0; --k)
                    burst.push_back(static_cast<char>(rng()));
                break;
            case 1:
                burst += makePacket(rng() % 200, rng()).substr(0, rng() % 25);
                break;
            case 2: {
                std::string p = makePacket(rng() % 50, rng());
                p[9] = static_cast<char>(rng()); // an absurd length, up to 65535
                p[10] = static_cast<char>(rng());
                burst += p;
                break;
            }
            default:
                burst += makePacket(rng() % 2000, rng());
                break;
            }
        }
        ASSERT_TRUE(m_pty->write(burst));
        // Let the worker take what it can: it stalls on a framing error or
        // waits in a payload that never completes. Either way Enter ends it.
        pumpUntil([&] { return !dlg().IsCaptureRunning(); }, 300ms);
        peerDrain();
        enter();
        ASSERT_TRUE(isOff()) << "round " << round;
        g_Port.PurgeReceive(); // this round's leftovers do not start the next
    }
    const auto packets = parseLog(logText());
    ASSERT_TRUE(packets.has_value()) << "the log holds a part of a record";
    EXPECT_EQ(packets->size(), dlg().m_nPacketCount);
    for (const RecordedBox& box : m_boxes)
        EXPECT_EQ(box.text, "error");
}

} // namespace

// ---------------------------------------------------------------------------
// The operator at work while packets come.

namespace {

// The operator clicks Setting (Close, exchange, Open) while the worker may
// be in the middle of a packet: the cut packet is dropped, the whole one
// that follows is logged and answered, and no record mixes the two.
TEST_F(CaptureTest, SettingInTheMiddleOfAPacketNeverMakesUpARecord) {
    constexpr int kRounds = 200;
    std::mt19937 rng(15);
    enter();
    std::string expected;
    for (int round = 0; round < kRounds; ++round) {
        SCOPED_TRACE("round " + std::to_string(round));
        const std::string cut = makePacket(50, 2 * round + 1).substr(0, 14);
        const std::string whole = makePacket(30, 2 * round + 2);
        ASSERT_TRUE(m_pty->write(cut));
        // Where the Setting lands: before, while or after the worker takes
        // the cut packet's bytes.
        std::this_thread::sleep_for(std::chrono::microseconds(rng() % 3000));
        click(IDC_OPEN);
        ASSERT_TRUE(g_Port.IsOpen());
        ASSERT_TRUE(m_pty->write(whole));
        ASSERT_EQ(hexDump(peerRead(3)), kReplyHeadDump);
        expected += expectedRecord(whole);
        ASSERT_TRUE(m_boxes.empty());
    }
    const auto packets = parseLog(logText());
    ASSERT_TRUE(packets.has_value()) << "a record that is no whole packet";
    EXPECT_EQ(packets->size(), static_cast<size_t>(kRounds)) << "made-up or lost records";
    EXPECT_TRUE(logText() == expected);
    EXPECT_EQ(dlg().m_nPacketCount, static_cast<UINT>(kRounds));
    EXPECT_EQ(hexDump(peerDrain()), "(none)");
    EXPECT_TRUE(isOn());
}

// Off and On again while a packet is on its way: Off lets the packet finish
// (its rest comes within the bound that the line's rate gives), so its rest
// never reaches the next period as a packet of its own.
TEST_F(CaptureTest, OffAndOnAgainWhileAPacketIsOnItsWayNeverMakesUpARecord) {
    // A slow line gives the rest of the packet a generous bound (about 0.6 s
    // for 35 bytes at 1200 baud): the peer's pace on a busy machine stays
    // well inside it.
    setText(IDC_BAUDRATE, "1200");
    click(IDC_OPEN);
    ASSERT_TRUE(g_Port.IsOpen());
    constexpr int kRounds = 20;
    std::string expected;
    for (int round = 0; round < kRounds; ++round) {
        SCOPED_TRACE("round " + std::to_string(round));
        const std::string packet = makePacket(40, round + 1);
        enter();
        ASSERT_TRUE(isOn());
        std::atomic<bool> headSent{false};
        std::thread peer([&] {
            m_pty->write(packet.substr(0, 20));
            headSent = true;
            std::this_thread::sleep_for(std::chrono::milliseconds(round % 4)); // the peer's pace
            m_pty->write(packet.substr(20));
        });
        while (!headSent)
            std::this_thread::yield();
        enter(); // Off
        enter(); // On
        ASSERT_TRUE(isOn());
        peer.join();
        // The packet is logged once, by whichever period took its head.
        expected += expectedRecord(packet);
        ASSERT_EQ(hexDump(peerRead(3)), kReplyHeadDump);
        ASSERT_TRUE(logText() == expected) << logText();
        enter();
        ASSERT_TRUE(isOff());
        ASSERT_TRUE(m_boxes.empty());
    }
    EXPECT_EQ(dlg().m_nPacketCount, static_cast<UINT>(kRounds));
    EXPECT_EQ(hexDump(peerDrain()), "(none)");
}

// The peer, reading slowly, sees each reply and each of the operator's Sends
// whole: two writers never interleave on the line.
TEST_F(CaptureTest, RepliesAndTheOperatorsSendsEachArriveWhole) {
    constexpr int kRuns = 50;
    constexpr int kPacketsPerRun = 16;
    constexpr int kSendsPerRun = 2;
    // 1,024 bytes in the send box; the reply replaces the first three.
    std::string sendBytes, sendText;
    for (int i = 0; i < 1024; ++i) {
        const unsigned char b = i < 3 ? static_cast<unsigned char>(0xAA + 0x11 * i)
                                      : static_cast<unsigned char>((i * 7 + 1) & 0xFF);
        sendBytes.push_back(static_cast<char>(b));
        char form[4];
        std::snprintf(form, sizeof form, "%02X ", b);
        sendText += form;
    }
    std::string reply = "\x03\x0C\xF1" + sendBytes;
    reply.replace(3, 3, "\x03\x0C\xF1");
    setText(IDC_SEND_TEXT, sendText);
    qobject_cast<QAbstractButton*>(item(IDC_SEND_HEX))->click();
    enter();
    ASSERT_TRUE(isOn());

    for (int run = 0; run < kRuns; ++run) {
        SCOPED_TRACE("run " + std::to_string(run));
        const UINT countBefore = dlg().m_nPacketCount;
        std::string line;
        std::atomic<size_t> target{SIZE_MAX};
        std::thread slowPeer([&] {
            char buf[509];
            auto lastProgress = std::chrono::steady_clock::now();
            while (line.size() < target) {
                const ssize_t n = ::read(m_pty->master(), buf, sizeof buf);
                if (n > 0) {
                    line.append(buf, static_cast<size_t>(n));
                    lastProgress = std::chrono::steady_clock::now();
                } else if (std::chrono::steady_clock::now() - lastProgress > 20s) {
                    break; // nothing more is coming: the count below tells
                }
                std::this_thread::sleep_for(std::chrono::microseconds(200)); // the peer's pace
            }
        });
        std::string burst;
        for (int i = 0; i < kPacketsPerRun; ++i)
            burst += makePacket(0, static_cast<unsigned>(run * kPacketsPerRun + i));
        ASSERT_TRUE(m_pty->write(burst));
        // The Sends come while the replies go out. (OnSend purges what the
        // worker has not read yet, so some packets go unanswered.)
        for (int i = 0; i < kSendsPerRun; ++i) {
            pumpFor(std::chrono::milliseconds(1 + run % 5));
            click(IDC_SEND);
        }
        // A last packet after the Sends: once it is counted, every earlier
        // reply has been written, and the line's length is known.
        const std::string marker = expectedRecord(makePacket(1, 100000 + run));
        ASSERT_TRUE(m_pty->write(makePacket(1, 100000 + run)));
        ASSERT_TRUE(pumpUntil(
            [&] {
                const std::string log = logText();
                const auto records = parseLog(log);
                return log.ends_with(marker) && records && dlg().m_nPacketCount == records->size();
            },
            20s));
        target = (dlg().m_nPacketCount - countBefore) * reply.size() + kSendsPerRun * sendBytes.size();
        slowPeer.join();
        // Parse the line into whole replies and whole Sends.
        size_t replies = 0, sends = 0;
        for (size_t at = 0; at < line.size();) {
            if (line.compare(at, reply.size(), reply) == 0) {
                ++replies;
                at += reply.size();
            } else if (line.compare(at, sendBytes.size(), sendBytes) == 0) {
                ++sends;
                at += sendBytes.size();
            } else {
                FAIL() << "bytes " << at
                       << " on are neither a whole reply nor a whole Send: " << hexDump(line.substr(at, 16));
            }
        }
        EXPECT_EQ(sends, static_cast<size_t>(kSendsPerRun));
        ASSERT_TRUE(m_boxes.empty());
    }
}

} // namespace
