// Capture mode in the main dialog, against a peer on the line (a pty on
// Linux, the Wine stage's COM pair on Windows): the switch and
// its states, the log, the counter and the reply, and the worker's ends
// (framing error, failure, switch to Off, the dialog's end, the port closed
// under it).

#include <atomic>
#include <cerrno>
#include <cstring>
#include <fstream>
#include <functional>
#include <iterator>
#include <random>
#include <string>
#include <thread>
#include <vector>

#include "CFile.h"
#include "CaptureLogFile.h"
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
        m_pty = std::make_unique<LinePeer>(*m_links, 3);
        setText(IDC_COMPORT, m_pty->portText());
        click(IDC_OPEN);
        ASSERT_TRUE(g_Port.IsOpen());
        ASSERT_TRUE(m_boxes.empty());
    }

    void TearDown() override {
        DialogTest::TearDown();
        m_pty.reset();
    }

    // The default command as the operator gives it, waiting for what the
    // switch sets going: after a switch to On, until the worker is in step
    // (the line quiet for a read time-out, so that the next byte starts a
    // packet); after a switch to Off, until the worker has ended.
    void enter() {
        click(IDOK);
        if (g_bCapturing.load() == 1) {
            waitInStep();
        } else {
            ASSERT_TRUE(pumpUntil([&] { return !dlg().IsCaptureRunning(); }));
        }
    }
    // After an opening of the port with capture on: until the worker is in
    // step with the new opening.
    void waitInStep() {
        if (dlg().IsCaptureRunning() && g_Port.IsOpen()) {
            ASSERT_TRUE(pumpUntil([&] { return dlg().IsCaptureInStep() || !dlg().IsCaptureRunning(); }));
        }
    }

    bool isOff() { return g_bCapturing.load() == 0 && dlg().IsTimerRunning(1) && !dlg().IsCaptureRunning(); }
    bool isOn() {
        return g_bCapturing.load() == 1 && !dlg().IsTimerRunning(1) && dlg().IsCaptureRunning() &&
               !dlg().IsCaptureStalled();
    }
    bool isStalled() {
        return g_bCapturing.load() == 1 && !dlg().IsTimerRunning(1) && dlg().IsCaptureStalled();
    }

    // Reads count bytes that the port sent, at the peer, while the dialog
    // thread serves the worker's calls.
    std::string peerRead(size_t count, std::chrono::milliseconds timeout = 10s) {
        std::string got;
        pumpUntil(
            [&] {
                char buf[4096];
                while (got.size() < count) {
                    const size_t n = m_pty->readSome(buf, std::min(sizeof buf, count - got.size()));
                    if (n == 0)
                        break;
                    got.append(buf, n);
                }
                return got.size() >= count;
            },
            timeout);
        return got;
    }

    // Whatever the port has sent and the peer not yet read.
    std::string peerDrain() { return m_pty->readAvailable(); }

    static std::string logText() {
        std::ifstream in(captureLogPath().str(), std::ios::binary);
        return std::string(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
    }

    // Whether bytes have arrived since a moment and the worker has taken
    // every one of them from the port's queue.
    static bool workerTookAllSince(std::chrono::steady_clock::time_point since) {
        return g_Port.LastArrival() >= since && !g_Port.WaitForReceived(1, std::chrono::milliseconds(0));
    }
    // Waits, without serving the dialog thread, until done holds (5 s at
    // most).
    static void waitUntil(const std::function<bool()>& done) {
        const auto deadline = std::chrono::steady_clock::now() + 5s;
        while (!done() && std::chrono::steady_clock::now() < deadline)
            std::this_thread::sleep_for(1ms);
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

    std::unique_ptr<LinePeer> m_pty;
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
    EXPECT_TRUE(g_CaptureLog.IsOpen()) << "the log is held from start-up to the end";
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
TEST_F(CaptureTest, SendTextLongerThanTheBufferCarriesItsFirst1024BytesAndSaysSoOncePerPeriod) {
    setText(IDC_SEND_TEXT, std::string(1025, 'A'));
    const std::string reply = "\x03\x0C\xF1\x03\x0C\xF1" + std::string(1021, 'A');
    enter();
    ASSERT_TRUE(m_pty->write(makePacket(0, 1)));
    EXPECT_EQ(hexDump(peerRead(reply.size())), hexDump(reply));
    ASSERT_TRUE(m_pty->write(makePacket(0, 2)));
    EXPECT_EQ(hexDump(peerRead(reply.size())), hexDump(reply));
    EXPECT_EQ(dlg().m_nPacketCount, 2u);
    ASSERT_TRUE(pumpUntil([&] { return !m_boxes.empty(); }));
    ASSERT_EQ(m_boxes.size(), 1u) << "told once per period, not once per packet";
    EXPECT_EQ(m_boxes[0].text, kSendTooLong);
    enter();
    enter();
    ASSERT_TRUE(m_pty->write(makePacket(0, 3)));
    EXPECT_EQ(hexDump(peerRead(reply.size())), hexDump(reply));
    ASSERT_TRUE(pumpUntil([&] { return m_boxes.size() == 2; })) << "a new period tells again";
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
                if (!m_pty->write(std::string_view(stream).substr(at, n)))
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
    waitInStep();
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
    ASSERT_TRUE(pumpUntil([&] { return !m_boxes.empty() && dlg().IsCaptureStalled(); }));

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

// Off returns at once; the packet under way keeps the port while its bytes
// come, and is dropped whole once the line goes quiet without its rest.
TEST_F(CaptureTest, SwitchOffDuringAPacketWhoseRestNeverComesDropsItWhole) {
    const std::string first = makePacket(1, 1);
    enter();
    ASSERT_TRUE(m_pty->write(first));
    ASSERT_EQ(hexDump(peerRead(3)), kReplyHeadDump);

    ASSERT_TRUE(m_pty->write(makePacket(1000, 2).substr(0, 111)));
    // Gives the worker time to take the bytes and wait for the rest of the
    // payload; what follows holds wherever it is.
    pumpFor(150ms);
    click(IDOK);
    EXPECT_EQ(g_bCapturing.load(), 0);
    EXPECT_TRUE(dlg().IsTimerRunning(1));
    ASSERT_TRUE(pumpUntil([&] { return isOff(); }));

    EXPECT_TRUE(g_CaptureLog.IsOpen());
    EXPECT_EQ(logText(), expectedRecord(first));
    EXPECT_EQ(dlg().m_nPacketCount, 1u);
    EXPECT_EQ(hexDump(peerDrain()), "(none)");
    EXPECT_TRUE(m_boxes.empty());
}

struct EndRow {
    const char* name;
    bool offFirst; // the switch to Off before the dialog's end
};

class CaptureEndsWhileAPacketDribbles : public CaptureTest, public ::testing::WithParamInterface<EndRow> {};

// At 300 baud a header that promises 65,535 bytes, and a peer that keeps
// sending: finishing it would take over an hour. The switch to Off returns
// at once, and the dialog's end (Escape) neither waits for the line nor
// leaves the port held.
TEST_P(CaptureEndsWhileAPacketDribbles, NeitherOffNorTheDialogsEndWaitsForTheLine) {
    setText(IDC_BAUDRATE, "300");
    click(IDC_OPEN);
    ASSERT_TRUE(g_Port.IsOpen());
    enter();
    std::string header = makePacket(0).substr(0, 11);
    header[9] = '\xFF';
    header[10] = '\xFF';
    const auto written = std::chrono::steady_clock::now();
    ASSERT_TRUE(m_pty->write(header));
    // The worker has the header and waits in the payload.
    ASSERT_TRUE(pumpUntil([&] { return workerTookAllSince(written); }));
    std::atomic<bool> stop{false};
    std::thread peer([&] {
        // One byte every few milliseconds: the line never goes quiet for a
        // read time-out. The peer's pace, not synchronisation.
        while (!stop) {
            m_pty->write("\x55");
            std::this_thread::sleep_for(3ms);
        }
    });
    if (GetParam().offFirst) {
        click(IDOK);
        EXPECT_EQ(g_bCapturing.load(), 0);
        EXPECT_TRUE(dlg().IsTimerRunning(1));
        pumpFor(300ms);
        EXPECT_TRUE(dlg().IsCaptureRunning()) << "the packet is still under way";
        EXPECT_EQ(text(IDC_RECEIVE), "") << "the receive display leaves the packet's bytes to the worker";
    }
    click(IDCANCEL);
    m_dlg.reset();
    stop = true;
    peer.join();

    EXPECT_FALSE(g_Port.IsOpen());
    CSerialPort other; // the port is free for another opener at once
    EXPECT_NO_THROW(other.Open(3, 300));
    other.Close();
    EXPECT_EQ(logText(), "");
    EXPECT_TRUE(m_boxes.empty());
}

INSTANTIATE_TEST_SUITE_P(Cases, CaptureEndsWhileAPacketDribbles,
                         ::testing::Values(EndRow{"CaptureOn", false}, EndRow{"AfterTheSwitchToOff", true}),
                         RowName());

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

// The worker asks the dialog thread for the send box before it logs a
// packet; the dialog ends instead of answering. Nothing is half done: no
// record without its reply.
TEST_F(CaptureTest, DialogEndingWhileTheWorkerWaitsForTheDialogThreadEndsCleanly) {
    enter();
    const std::string packet = makePacket(0);
    const auto written = std::chrono::steady_clock::now();
    ASSERT_TRUE(m_pty->write(packet));
    // The worker has taken the packet; nothing serves its call until the
    // dialog ends.
    waitUntil([&] { return workerTookAllSince(written); });
    m_dlg.reset();

    const std::string log = logText();
    std::string reply(3, '\0');
    const bool replied = m_pty->readExactly(reply.data(), 3, 200ms);
    EXPECT_TRUE(log.empty() ? !replied : log == expectedRecord(packet) && replied)
        << "a record without its reply, or a reply without its record";
    EXPECT_TRUE(m_boxes.empty());
}

// The reply does not wait for the dialog thread once the send box has been
// read: a Setting while the worker waits for the send box drops the packet
// whole (its opening has ended), and never leaves a record unanswered.
TEST_F(CaptureTest, SettingWhileTheWorkerWaitsForTheSendBoxLeavesNoRecordWithoutItsReply) {
    enter();
    const std::string cut = makePacket(5, 1);
    const auto written = std::chrono::steady_clock::now();
    ASSERT_TRUE(m_pty->write(cut));
    // Without serving the dialog thread: the worker has read the packet
    // whole and waits for the send box (or, on the old order, has logged it
    // and waits for the counter).
    waitUntil([&] { return workerTookAllSince(written); });
    click(IDC_OPEN); // Setting
    ASSERT_TRUE(g_Port.IsOpen());
    waitInStep();
    const std::string whole = makePacket(7, 2);
    ASSERT_TRUE(m_pty->write(whole));
    ASSERT_EQ(hexDump(peerRead(3)), kReplyHeadDump);

    const auto records = parseLog(logText());
    ASSERT_TRUE(records.has_value());
    EXPECT_EQ(records->size(), 1u) << "the cut packet's record has no reply";
    EXPECT_TRUE(logText() == expectedRecord(whole));
    EXPECT_EQ(dlg().m_nPacketCount, 1u);
    EXPECT_EQ(hexDump(peerDrain()), "(none)");
    EXPECT_TRUE(m_boxes.empty());
}

// With capture on, a Send or a script step leaves the packet under way
// whole: the purge before a Send drops only what nobody reads, and the
// worker reads everything.
TEST_F(CaptureTest, SendInTheMiddleOfAPacketLeavesItAndTheNextWhole) {
    setText(IDC_SEND_TEXT, "AA BB");
    clickButton(dlg(), IDC_SEND_HEX);
    enter();
    const std::string first = makePacket(20, 1);
    const std::string next = makePacket(3, 2);
    const auto written = std::chrono::steady_clock::now();
    ASSERT_TRUE(m_pty->write(first.substr(0, 15)));
    ASSERT_TRUE(pumpUntil([&] { return workerTookAllSince(written); }));
    click(IDC_SEND);
    ASSERT_TRUE(m_pty->write(first.substr(15)));
    ASSERT_EQ(hexDump(peerRead(2 + 5)), "AA BB 03 0C F1 03 0C");
    ASSERT_TRUE(m_pty->write(next));
    ASSERT_EQ(hexDump(peerRead(5)), "03 0C F1 03 0C");
    EXPECT_TRUE(logText() == expectedRecord(first) + expectedRecord(next));
    EXPECT_EQ(dlg().m_nPacketCount, 2u);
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
    waitInStep(); // the new opening's first bytes may be the cut packet's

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
    int queued;     // whole packets that arrive just before the loss
    bool midPacket; // and part of one more
};

class CapturePeerVanishes : public CaptureTest, public ::testing::WithParamInterface<VanishRow> {};

// The device goes (the pty's far end closed, as a USB adaptor pulled): it
// is seen at once, what was still queued is dropped (no reply could reach
// it), the port is closed as Close closes it, the box comes once, and
// capture stays on. The log holds whole records of what came, in order.
TEST_P(CapturePeerVanishes, LogsWhatWasTakenKeepsCaptureOnClosesThePortAndTellsOnce) {
    if (!LinePeer::canHangUp())
        GTEST_SKIP() << "a Wine COM pair cannot hang up: socat keeps both of its ends open";
    const VanishRow& row = GetParam();
    const std::string first = makePacket(4, 1);
    enter();
    ASSERT_TRUE(m_pty->write(first));
    ASSERT_EQ(hexDump(peerRead(3)), kReplyHeadDump);
    std::string expected = expectedRecord(first);
    std::string burst;
    for (int i = 0; i < row.queued; ++i) {
        const std::string p = makePacket(30 + i, 10 + i);
        burst += p;
        expected += expectedRecord(p);
    }
    if (row.midPacket)
        burst += makePacket(40, 2).substr(0, 20);
    if (!burst.empty()) {
        const auto written = std::chrono::steady_clock::now();
        ASSERT_TRUE(m_pty->write(burst));
        // The hang-up drops what the kernel still holds: the loss comes once
        // the port has taken the burst.
        waitUntil([&] { return g_Port.LastArrival() >= written; });
    }
    m_pty->hangUp();

    ASSERT_TRUE(pumpUntil([&] { return !m_boxes.empty() && !g_Port.IsOpen(); }));
    pumpFor(300ms); // time for a second report, which must not come
    ASSERT_EQ(m_boxes.size(), 1u);
    EXPECT_EQ(m_boxes[0].icon(), static_cast<UINT>(MB_ICONSTOP));
    EXPECT_EQ(m_boxes[0].text, std::strerror(EIO));
    EXPECT_TRUE(isOn()) << "capture stays on, reading nothing until the port is open again";
    EXPECT_FALSE(g_Port.IsOpen());
    EXPECT_EQ(text(IDC_OPEN), "Open");
    EXPECT_EQ(text(IDC_DTR_LABEL), "DTR:");
    const std::string log = logText();
    const auto packets = parseLog(log);
    ASSERT_TRUE(packets.has_value());
    EXPECT_EQ(expected.rfind(log, 0), 0u) << "whole records of what came, in order";
    EXPECT_GE(packets->size(), 1u);
    EXPECT_EQ(dlg().m_nPacketCount, packets->size());
    CString caption;
    dlg().GetWindowText(caption);
    EXPECT_NE(caption.str().find("the device has gone"), std::string::npos) << caption.str();
}

INSTANTIATE_TEST_SUITE_P(Cases, CapturePeerVanishes,
                         ::testing::Values(VanishRow{"BetweenPackets", 0, false},
                                           VanishRow{"MidPacket", 0, true},
                                           VanishRow{"AfterThreeQueuedPackets", 3, false},
                                           VanishRow{"AfterQueuedPacketsAndPartOfOne", 2, true}),
                         RowName());

// The log is held from start-up to the end: between two periods of capture
// another opener (a second copy of the program) can neither take it nor
// empty it, and the second period appends to the first.
TEST_F(CaptureTest, LogIsHeldBetweenPeriodsSoNoOtherOpenerEmptiesIt) {
    const std::string first = makePacket(3, 1);
    const std::string second = makePacket(4, 2);
    enter();
    ASSERT_TRUE(m_pty->write(first));
    ASSERT_EQ(hexDump(peerRead(3)), kReplyHeadDump);
    enter();
    ASSERT_TRUE(isOff());

    CaptureLog other;
    EXPECT_FALSE(other.OpenAtStartup()) << "a second copy's start-up";
    EXPECT_EQ(logText(), expectedRecord(first));

    enter();
    ASSERT_TRUE(m_pty->write(second));
    ASSERT_EQ(hexDump(peerRead(3)), kReplyHeadDump);
    EXPECT_EQ(logText(), expectedRecord(first) + expectedRecord(second));
}

// While capture is on the caption says so and counts the packets; off, it
// is the dialog's own again.
// The caption is capture's status line: a cut inside a packet makes capture
// wait for a pause and tells what it skipped, and screen readers are told
// of the switch and of each loss, never of each packet.
TEST_F(CaptureTest, CaptionTellsACutsLossAndScreenReadersHearItButNotEachPacket) {
    auto caption = [&] {
        CString text;
        dlg().GetWindowText(text);
        return text.str();
    };
    enter();
    ASSERT_FALSE(m_announced.empty());
    EXPECT_EQ(m_announced.front().rfind("capture on: ", 0), 0u) << m_announced.front();
    ASSERT_TRUE(m_pty->write(makePacket(1, 1)));
    ASSERT_EQ(hexDump(peerRead(3)), kReplyHeadDump);
    const size_t heard = m_announced.size();

    const std::string cut = makePacket(20, 2);
    const auto written = std::chrono::steady_clock::now();
    ASSERT_TRUE(m_pty->write(cut.substr(0, 8)));
    ASSERT_TRUE(pumpUntil([&] { return workerTookAllSince(written); }));
    click(IDC_OPEN); // Setting inside the packet
    ASSERT_TRUE(g_Port.IsOpen());
    ASSERT_TRUE(m_pty->write(cut.substr(8)));
    ASSERT_TRUE(pumpUntil([&] { return caption().find("skipped after a cut") != std::string::npos; }))
        << caption();
    bool toldOfLoss = false;
    for (size_t i = heard; i < m_announced.size(); ++i)
        toldOfLoss = toldOfLoss || m_announced[i].find("skipped after a cut") != std::string::npos;
    EXPECT_TRUE(toldOfLoss);
    for (const std::string& text : m_announced)
        EXPECT_EQ(text.find("packet"), std::string::npos) << "a count announced: " << text;

    // After the pause the next packet is captured; the count is in the
    // caption after the loss.
    waitInStep();
    ASSERT_TRUE(m_pty->write(makePacket(3, 3)));
    ASSERT_EQ(hexDump(peerRead(3)), kReplyHeadDump);
    EXPECT_NE(caption().find("skipped after a cut, 2 packets"), std::string::npos) << caption();
    EXPECT_EQ(logText(), expectedRecord(makePacket(1, 1)) + expectedRecord(makePacket(3, 3)));
    EXPECT_TRUE(m_boxes.empty());
}

TEST_F(CaptureTest, CaptionTellsCaptureAndCountsPackets) {
    auto caption = [&] {
        CString text;
        dlg().GetWindowText(text);
        return text.str();
    };
    const std::string own = "Varnolink (Benchrig)";
    EXPECT_EQ(caption(), own);
    enter();
    EXPECT_EQ(caption(), own + " \u2014 capture on: 0 packets");
    ASSERT_TRUE(m_pty->write(makePacket(1, 1)));
    ASSERT_EQ(hexDump(peerRead(3)), kReplyHeadDump);
    EXPECT_EQ(caption(), own + " \u2014 capture on: 1 packet");
    ASSERT_TRUE(m_pty->write(makePacket(2, 2)));
    ASSERT_EQ(hexDump(peerRead(3)), kReplyHeadDump);
    EXPECT_EQ(caption(), own + " \u2014 capture on: 2 packets");
    enter();
    EXPECT_EQ(caption(), own);
    enter(); // the count goes on over periods
    EXPECT_EQ(caption(), own + " \u2014 capture on: 2 packets");
    enter();
    EXPECT_EQ(caption(), own);
    EXPECT_EQ(windowTitle(dlg()), own) << "the title bar shows the caption";
    EXPECT_FALSE(isControlShown(dlg(), IDC_PACKET_COUNT)) << "the counter stays hidden";
}

struct UnopenableLogRow {
    const char* name;
    int error; // the system's code that the box must show
};

class CaptureUnopenableLog : public CaptureTest, public ::testing::WithParamInterface<UnopenableLogRow> {};

// The log cannot be opened at the switch to On: the operator learns why at
// once, capture stays Off, and the line is left to the receive display.
TEST_P(CaptureUnopenableLog, IsToldAtOnceAndCaptureStaysOff) {
    const std::string logName = captureLogPath().str(); // UTF-8, as CFile takes it
    const std::filesystem::path log(std::u8string(logName.begin(), logName.end()));
    g_CaptureLog.Close();
    CFile other; // a second copy of the program, for the busy row
    if (GetParam().error == EISDIR) {
        std::filesystem::remove(log);
        std::filesystem::create_directory(log);
    } else {
        ASSERT_TRUE(other.Open(logName.c_str(), CFile::modeWrite));
    }
    // The system's text for this failure, as a second opener meets it.
    std::string failure;
    {
        CFile probe;
        CFileException e;
        if (!probe.Open(logName.c_str(), CFile::modeCreate | CFile::modeWrite, &e)) {
            char text[512] = {};
            e.GetErrorMessage(text, sizeof text);
            failure = text;
        }
    }
    ASSERT_FALSE(failure.empty()) << "the log could be opened";
    clickButton(dlg(), IDC_RECV_HEX);
    const std::string packet = makePacket(3);
    ASSERT_TRUE(m_pty->write(packet));
    enter();

    ASSERT_EQ(m_boxes.size(), 1u);
    EXPECT_EQ(m_boxes[0].icon(), static_cast<UINT>(MB_ICONSTOP));
    // What failed and where, then the system's text.
    const std::string what = GetParam().error == EISDIR
                                 ? "The capture log " + logName + " cannot be opened"
                                 : "Another copy of the program holds the capture log " + logName;
    EXPECT_EQ(m_boxes[0].text, what + ": " + failure);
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
    if (underWine())
        GTEST_SKIP() << "Wine's COM port on a pty never times out a write that the line does not take";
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

    ASSERT_TRUE(pumpUntil([&] { return !m_boxes.empty() && dlg().IsCaptureStalled(); }, 20s));
    pumpFor(100ms);
    ASSERT_EQ(m_boxes.size(), 1u);
    EXPECT_EQ(m_boxes[0].icon(), static_cast<UINT>(MB_ICONSTOP));
    EXPECT_EQ(m_boxes[0].text, LinePeer::writeStallText());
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
        waitInStep(); // the cut packet's rest, if it came, has been skipped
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
        click(IDOK); // Off
        click(IDOK); // On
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
    clickButton(dlg(), IDC_SEND_HEX);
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
                const size_t n = m_pty->readSome(buf, sizeof buf);
                if (n > 0) {
                    line.append(buf, n);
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
