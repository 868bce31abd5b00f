// The receive display over a real pty: what a tick shows in each notation,
// zero bytes, notation changes, Clear, the operator's own text, bursts
// larger than a batch, random bytes, and a line that fails under the tick.

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <ostream>
#include <random>
#include <thread>

#include "ReceiveText.h"
#include "TableTest.h"
#include "test_send_receive_support.h"

namespace {

using rows::PrintTo;

// The bytes of decimal lines ("65 66 \r\n..."), one string per line.
std::vector<std::string> parseDecLines(std::string_view text) {
    std::vector<std::string> lines;
    size_t at = 0;
    while (at < text.size()) {
        const size_t end = text.find("\r\n", at);
        if (end == std::string_view::npos) {
            ADD_FAILURE() << "a line without its line break at " << at;
            break;
        }
        std::string line;
        size_t i = at;
        while (i < end) {
            const size_t space = text.find(' ', i);
            if (space == std::string_view::npos || space > end || space == i) {
                ADD_FAILURE() << "not a decimal form at " << i;
                return lines;
            }
            const int value = std::stoi(std::string(text.substr(i, space - i)));
            EXPECT_LE(value, 255);
            line += static_cast<char>(value);
            i = space + 1;
        }
        lines.push_back(line);
        at = end + 2;
    }
    return lines;
}

std::string randomBytes(size_t count, unsigned seed) {
    std::mt19937 gen(seed);
    std::uniform_int_distribution<int> byte(0, 255);
    std::string out(count, '\0');
    for (char& c : out)
        c = static_cast<char>(byte(gen));
    return out;
}

// What the box shows after Ascii batches of the given bytes: each batch and
// a line break, cut at its first zero byte.
std::string asciiShown(std::string_view bytes, size_t batch = kReceiveBatch) {
    std::string shown;
    for (size_t at = 0; at < bytes.size(); at += batch) {
        const size_t start = shown.size();
        shown.append(bytes.substr(at, batch));
        shown += "\r\n";
        if (const size_t zero = shown.find('\0', start); zero != std::string::npos)
            shown.resize(zero);
    }
    return shown;
}

bool bytesWaiting() {
    return g_Port.WaitForReceived(1, std::chrono::milliseconds(0));
}

} // namespace

class ReceiveTest : public PortDialogTest {
protected:
    // Ticks until the port has nothing waiting (bounded).
    void tickUntilDrained() {
        for (int i = 0; i < 1000 && bytesWaiting(); ++i)
            tick();
        ASSERT_FALSE(bytesWaiting());
    }
};

TEST_F(ReceiveTest, ClosedPortShowsNothingWhateverTheLineDoes) {
    // COM3 leads to the pty, but nobody opens it.
    ASSERT_TRUE(m_peer->write("bytes on the line"));
    for (int i = 0; i < 3; ++i)
        tick();
    dlg().SetTimer(1, 100);
    pumpFor(std::chrono::milliseconds(350));
    EXPECT_EQ(received(), "");
    EXPECT_TRUE(dlg().m_strReceive.IsEmpty());
    EXPECT_TRUE(m_boxes.empty());
}

TEST_F(ReceiveTest, TickWithoutDataAddsNoLineBreakAndExchangesNothing) {
    openPort();
    // Both directions of an exchange would show here: reading the controls
    // prompts for the baud rate, writing them puts "115200" back.
    setText(IDC_BAUDRATE, "not a number");
    tick();
    tick();
    EXPECT_EQ(received(), "");
    EXPECT_EQ(text(IDC_BAUDRATE), "not a number");
    EXPECT_TRUE(m_boxes.empty());
    EXPECT_EQ(g_nRecvLen, 0);
}

struct BatchRow {
    const char* name;
    int radio;
    std::string bytes;
    std::string shown;
};

class BatchFormatTest : public ReceiveTest, public ::testing::WithParamInterface<BatchRow> {};

TEST_P(BatchFormatTest, OneBatchIsOneLineOfByteForms) {
    const BatchRow& row = GetParam();
    openPort();
    press(row.radio);
    peerSends(row.bytes);
    tick();
    EXPECT_EQ(received(), row.shown);
    EXPECT_EQ(dlg().m_strReceive.view(), row.shown);
    EXPECT_EQ(g_nRecvLen, static_cast<int>(row.bytes.size()));
    EXPECT_TRUE(m_boxes.empty());
}

INSTANTIATE_TEST_SUITE_P(
    Notations, BatchFormatTest,
    ::testing::Values(
        BatchRow{"AsciiAB", IDC_RECV_ASCII, "AB", "AB\r\n"},
        BatchRow{"DecAB", IDC_RECV_DEC, "AB", "65 66 \r\n"},
        BatchRow{"HexAB", IDC_RECV_HEX, "AB", "0x41 0x42 \r\n"},
        BatchRow{"DecZeroLineFeedMax", IDC_RECV_DEC, std::string("\0\n\xff", 3), "0 10 255 \r\n"},
        BatchRow{"HexZeroLineFeedMax", IDC_RECV_HEX, std::string("\0\n\xff", 3), "0x00 0x0a 0xff \r\n"},
        BatchRow{"AsciiLineFeedIsAByteLikeAnyOther", IDC_RECV_ASCII, "a\nb", "a\nb\r\n"},
        BatchRow{"AsciiHighBytesComeBackUnchanged", IDC_RECV_ASCII, allBytes(0x80, 0xFF),
                 allBytes(0x80, 0xFF) + "\r\n"},
        BatchRow{"DecHighBytes", IDC_RECV_DEC, allBytes(0x80, 0xFF), decForms(allBytes(0x80, 0xFF)) + "\r\n"},
        BatchRow{"HexHighBytesInLowerCase", IDC_RECV_HEX, allBytes(0x80, 0xFF),
                 hexForms(allBytes(0x80, 0xFF)) + "\r\n"},
        BatchRow{"HexFullBatch", IDC_RECV_HEX, pattern(1024), hexForms(pattern(1024)) + "\r\n"}),
    RowName());

TEST_F(ReceiveTest, NotationChangeTakesEffectWithTheNextBatch) {
    openPort();
    press(IDC_RECV_HEX);
    peerSends("AB");
    tick();
    press(IDC_RECV_DEC);
    EXPECT_EQ(dlg().m_nRecvMode, 1);
    peerSends("AB");
    tick();
    press(IDC_RECV_ASCII);
    peerSends("AB");
    tick();
    EXPECT_EQ(received(), "0x41 0x42 \r\n65 66 \r\nAB\r\n");
}

TEST_F(ReceiveTest, ZeroByteInAsciiHidesTheRestOfItsBatch) {
    openPort();
    peerSends(std::string_view("AB\0CD", 5));
    tick();
    EXPECT_EQ(received(), "AB");
    EXPECT_EQ(dlg().m_strReceive.view(), std::string("AB\0CD\r\n", 7));
    peerSends("EF");
    tick();
    EXPECT_EQ(received(), "ABEF\r\n");
    EXPECT_EQ(dlg().m_strReceive.view(), "ABEF\r\n");
}

TEST_F(ReceiveTest, ZeroByteInAnEarlierBatchOfTheSameTick) {
    openPort();
    std::string burst(10, 'a');
    burst += '\0';
    burst += std::string(1013, 'b');
    burst += "CD";
    peerSends(burst);
    // One tick reads both batches unless its budget runs out first; either
    // way the box shows the same.
    tick();
    tickUntilDrained();
    EXPECT_EQ(received(), "aaaaaaaaaaCD\r\n");
}

TEST_F(ReceiveTest, ClearEmptiesTheBoxWithThePortClosed) {
    setText(IDC_RECEIVE, "old text\r\nmore");
    click(IDC_CLEAR_RECEIVE);
    EXPECT_EQ(received(), "");
    EXPECT_TRUE(dlg().m_strReceive.IsEmpty());
    EXPECT_TRUE(m_boxes.empty());
}

TEST_F(ReceiveTest, AfterClearTheNextBatchStartsOnTheFirstLine) {
    openPort();
    peerSends("first");
    tick();
    click(IDC_CLEAR_RECEIVE);
    EXPECT_EQ(received(), "");
    peerSends("second");
    tick();
    EXPECT_EQ(received(), "second\r\n");
}

TEST_F(ReceiveTest, OperatorTextIsKeptAndFollowedByTheNextBatch) {
    openPort();
    peerSends("A");
    tick();
    typeAtTheEnd(IDC_RECEIVE, "note");
    EXPECT_EQ(received(), "A\r\nnote");
    peerSends("B");
    tick();
    EXPECT_EQ(received(), "A\r\nnoteB\r\n");
    EXPECT_EQ(dlg().m_strReceive.view(), "A\r\nnoteB\r\n");
}

TEST_F(ReceiveTest, ValidationFailureInATickStillShowsTheBatch) {
    openPort();
    setText(IDC_BAUDRATE, "fast");
    peerSends("AB");
    tick();
    EXPECT_EQ(received(), "AB\r\n");
    ASSERT_EQ(m_boxes.size(), 1u);
    EXPECT_EQ(m_boxes[0].text, "請輸入一正整數.");
    // The exchange back puts the field's previous value in the control.
    EXPECT_EQ(text(IDC_BAUDRATE), "115200");
}

TEST_F(ReceiveTest, BurstLargerThanABatchIsShownWholeOneLinePerBatch) {
    openPort();
    press(IDC_RECV_HEX);
    const std::string burst = pattern(10000);
    peerSends(burst);
    tickUntilDrained();
    const auto lines = parseHexLines(received());
    ASSERT_EQ(lines.size(), 10u);
    std::string all;
    for (size_t i = 0; i < lines.size(); ++i) {
        EXPECT_EQ(lines[i].size(), i < 9 ? 1024u : 10000u - 9 * 1024) << "line " << i;
        all += lines[i];
    }
    EXPECT_EQ(all, burst);
}

TEST_F(ReceiveTest, LongStreamOverManyTicksLosesNothing) {
    openPort();
    press(IDC_RECV_HEX);
    const std::string stream = pattern(300000, 12345);
    // The peer writes while the dialog ticks; the port's queue holds what the
    // display has not yet taken.
    std::thread peer([&] { EXPECT_TRUE(m_peer->write(stream, std::chrono::seconds(20))); });
    // Every byte shown in Hex has one 'x'.
    const bool complete = pumpUntil(
        [&] {
            tick();
            const std::string shown = received();
            return static_cast<size_t>(std::count(shown.begin(), shown.end(), 'x')) >= stream.size();
        },
        std::chrono::seconds(30));
    peer.join();
    ASSERT_TRUE(complete);
    std::string all;
    for (const std::string& line : parseHexLines(received())) {
        EXPECT_LE(line.size(), 1024u);
        all += line;
    }
    EXPECT_EQ(all.size(), stream.size());
    EXPECT_TRUE(all == stream) << "bytes lost, repeated or out of order";
}

TEST_F(ReceiveTest, LineCutAtZeroBytesGrowsWithoutABreak) {
    openPort();
    // Twenty batches that each show 1,000 bytes and lose their line break.
    std::string burst;
    for (int i = 0; i < 20; ++i)
        burst += std::string(1000, 'a') + '\0' + std::string(23, 'z');
    peerSends(burst);
    tickUntilDrained();
    EXPECT_EQ(received(), std::string(20000, 'a'));
}

class RandomBytesTest : public ReceiveTest, public ::testing::WithParamInterface<int> {};

TEST_P(RandomBytesTest, AreShownInEveryNotation) {
    const int radio = GetParam();
    if (radio == IDC_RECV_ASCII && underWine())
        GTEST_SKIP() << "Wine's Uniscribe crashes shaping random text in an EDIT (page fault in "
                        "GPOS_apply_MarkToLigature)";
    openPort();
    press(radio);
    const std::string bytes = randomBytes(40 * 1024 + 77, static_cast<unsigned>(radio));
    peerSends(bytes);
    tickUntilDrained();
    const std::string shown = received();
    if (radio == IDC_RECV_ASCII) {
        EXPECT_TRUE(shown == asciiShown(bytes));
        return;
    }
    const auto lines = radio == IDC_RECV_HEX ? parseHexLines(shown) : parseDecLines(shown);
    std::string all;
    for (const std::string& line : lines)
        all += line;
    EXPECT_TRUE(all == bytes);
}

INSTANTIATE_TEST_SUITE_P(Notations, RandomBytesTest,
                         ::testing::Values(IDC_RECV_ASCII, IDC_RECV_DEC, IDC_RECV_HEX),
                         [](const ::testing::TestParamInfo<int>& info) {
                             return std::string(info.param == IDC_RECV_ASCII ? "Ascii"
                                                : info.param == IDC_RECV_DEC ? "Dec"
                                                                             : "Hex");
                         });

// The device gone (a USB adaptor pulled, here the pty's far end closed):
// what came before is shown, the port is closed as Close closes it, and the
// error is told once, not again at every tick after the box.
TEST_F(ReceiveTest, HangUpClosesThePortAndIsReportedOnce) {
    if (!LinePeer::canHangUp())
        GTEST_SKIP() << "the Wine stage's COM pair cannot hang up: socat holds both ends open";
    openPort();
    peerSends(std::string(1500, 'a'));
    m_peer->hangUp();
    // What came before the hang-up is shown first, batch by batch.
    const std::string before = std::string(1024, 'a') + "\r\n" + std::string(476, 'a') + "\r\n";
    tick();
    EXPECT_EQ(received(), before);
    EXPECT_TRUE(m_boxes.empty());

    m_onBox = [&](const RecordedBox&) {
        // The report stays on screen for several timer periods.
        pumpFor(std::chrono::milliseconds(450));
    };
    dlg().SetTimer(1, 100);
    ASSERT_TRUE(pumpUntil([&] { return !m_boxes.empty(); }));
    pumpFor(std::chrono::milliseconds(450)); // time for a second report, which must not come
    ASSERT_EQ(m_boxes.size(), 1u);
    EXPECT_EQ(m_boxes[0].text, std::strerror(EIO));
    EXPECT_EQ(m_boxes[0].icon(), static_cast<UINT>(MB_ICONSTOP));
    EXPECT_FALSE(g_Port.IsOpen());
    EXPECT_EQ(text(IDC_OPEN), "Open");
    EXPECT_EQ(text(IDC_TOGGLE_DTR), "");
    EXPECT_EQ(text(IDC_DTR_LABEL), "DTR:");
    EXPECT_EQ(text(IDC_RTS_LABEL), "RTS:");
    EXPECT_TRUE(dlg().IsTimerRunning(1));
    EXPECT_EQ(received(), before);
    dlg().KillTimer(1);
    m_onBox = nullptr;
}
