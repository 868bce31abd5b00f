// The receive display beyond one tick: a tick that leaves bytes waiting is
// continued by the loop after the events already waiting, slice by slice,
// with the data exchange of a tick in each slice; and a lone CR in the
// receive box starts a new line on screen while the box keeps its bytes.

#include <ostream>

#ifndef _WIN32
#include <QPlainTextEdit>
#include <QTextDocument>

#include "WndQt.h"
#endif

#include "ReceiveText.h"
#include "TableTest.h"
#include "test_send_receive_support.h"

namespace {

// Printable bytes without line breaks or zero bytes, so that every 1,024
// bytes read become exactly one line of the box in Ascii.
std::string printable(size_t count) {
    std::string out(count, '\0');
    for (size_t i = 0; i < count; ++i)
        out[i] = static_cast<char>('!' + (i * 7 + i / 997) % 94);
    return out;
}

std::string asciiLines(std::string_view bytes) {
    std::string out;
    for (size_t at = 0; at < bytes.size(); at += 1024) {
        out.append(bytes.substr(at, 1024));
        out += "\r\n";
    }
    return out;
}

// More than any slice shows (a slice is bounded by tens of milliseconds, and
// this is megabytes of text) and less than the receive box keeps.
constexpr size_t kBurst = size_t{7} << 19;

} // namespace

class SliceTest : public PortDialogTest {
protected:
    void SetUp() override {
        PortDialogTest::SetUp();
        openPort();
        m_burst = printable(kBurst);
        m_expected = asciiLines(m_burst);
    }
    void TearDown() override {
        dlg().KillTimer(1);
        PortDialogTest::TearDown();
    }

    // The timer runs, but its next tick is an hour away: whatever the box
    // shows after tick() comes from continuations.
    void timerRunsWithoutTicking() { dlg().SetTimer(1, 3600 * 1000); }
    size_t shownBytes() { return received().size(); }
    bool allShown(size_t extra = 0) { return shownBytes() >= m_expected.size() + extra; }

    std::string m_burst;
    std::string m_expected;
};

TEST_F(SliceTest, BurstLargerThanATickIsShownWholeWithoutFurtherTicks) {
    timerRunsWithoutTicking();
    peerSends(m_burst);
    tick();
    ASSERT_TRUE(pumpUntil([&] { return allShown(); }, std::chrono::seconds(120)));
    EXPECT_TRUE(received() == m_expected) << "bytes lost, repeated or out of order";
    EXPECT_FALSE(g_Port.WaitForReceived(1, std::chrono::milliseconds(0)));
    EXPECT_TRUE(m_boxes.empty());
}

TEST_F(SliceTest, InputWaitingAfterASliceIsServedBeforeTheNext) {
    timerRunsWithoutTicking();
    peerSends(m_burst);
    tick();
    const size_t afterFirst = shownBytes();
    ASSERT_LT(afterFirst, m_expected.size()) << "a slice is bounded in time";

    size_t shownAtKey = 0;
    dlg().WatchDlgItemText(IDC_SEND_TEXT, [&](const CString& typed) {
        if (typed == "k")
            shownAtKey = shownBytes();
    });
    postChar(dlg(), IDC_SEND_TEXT, 'k');
    ASSERT_TRUE(pumpUntil([&] { return text(IDC_SEND_TEXT) == "k"; }));
    EXPECT_EQ(shownAtKey, afterFirst);

    ASSERT_TRUE(pumpUntil([&] { return allShown(); }, std::chrono::seconds(120)));
    EXPECT_TRUE(received() == m_expected);
    EXPECT_EQ(text(IDC_SEND_TEXT), "k");
}

// Each slice exchanges as a tick does: what the operator typed into the box
// between two slices is read by the next and followed by its batches.
TEST_F(SliceTest, OperatorTextBetweenSlicesIsKeptAndFollowed) {
    timerRunsWithoutTicking();
    peerSends(m_burst);
    tick();
    const std::string first = received();
    ASSERT_LT(first.size(), m_expected.size());
    typeAtTheEnd(IDC_RECEIVE, "note");
    ASSERT_TRUE(pumpUntil([&] { return allShown(4); }, std::chrono::seconds(120)));
    EXPECT_TRUE(received() == first + "note" + m_expected.substr(first.size()));
    EXPECT_TRUE(dlg().m_strReceive.view() == received());
}

// A field that fails validation is reported by the slice that reads it, the
// slice still shows its batches and writes the field's value back; while
// the report is on screen no slice and no tick runs.
TEST_F(SliceTest, ValidationPromptDuringASliceHoldsTheDisplay) {
    timerRunsWithoutTicking();
    peerSends(m_burst);
    tick();
    ASSERT_LT(shownBytes(), m_expected.size());
    setText(IDC_BAUDRATE, "fast");
    dlg().SetTimer(1, 100);
    size_t atPrompt = 0, afterPrompt = 0;
    m_onBox = [&](const RecordedBox&) {
        atPrompt = shownBytes();
        pumpFor(std::chrono::milliseconds(350));
        afterPrompt = shownBytes();
    };
    ASSERT_TRUE(pumpUntil([&] { return allShown(); }, std::chrono::seconds(120)));
    ASSERT_EQ(m_boxes.size(), 1u);
    EXPECT_EQ(m_boxes[0].text, "請輸入一正整數.");
    EXPECT_EQ(afterPrompt, atPrompt);
    EXPECT_EQ(text(IDC_BAUDRATE), "115200");
    EXPECT_TRUE(received() == m_expected);
}

// Capture mode stops the timer before its worker reads the port: a
// continuation that was waiting must not read it any more.
TEST_F(SliceTest, StoppedTimerEndsTheContinuation) {
    timerRunsWithoutTicking();
    peerSends(m_burst);
    tick();
    const size_t afterFirst = shownBytes();
    ASSERT_LT(afterFirst, m_expected.size());
    dlg().KillTimer(1);
    pumpFor(std::chrono::milliseconds(200));
    EXPECT_EQ(shownBytes(), afterFirst);
    EXPECT_TRUE(g_Port.WaitForReceived(1, std::chrono::milliseconds(0)));
}

// A Send purges what has not been shown; a continuation then finds nothing
// and waits for the next tick without reading.
TEST_F(SliceTest, ContinuationAfterASendPurgeShowsNothingMore) {
    timerRunsWithoutTicking();
    peerSends(m_burst);
    tick();
    const size_t afterFirst = shownBytes();
    ASSERT_LT(afterFirst, m_expected.size());
    setText(IDC_SEND_TEXT, "x");
    click(IDC_SEND);
    EXPECT_EQ(peerReads(1), "x");
    pumpFor(std::chrono::milliseconds(200));
    EXPECT_EQ(shownBytes(), afterFirst);
    EXPECT_TRUE(m_boxes.empty());
}

// Zero bytes hide the rest of their batch in every slice as in one tick: the
// next batch follows the text before the zero byte, on the same line however
// long it grows.
TEST_F(SliceTest, ZeroBytesAcrossSlices) {
    std::string burst = printable(kBurst);
    for (size_t at = 100; at < burst.size(); at += 1024)
        burst[at] = '\0';
    std::string expected;
    for (size_t at = 0; at < burst.size(); at += 1024)
        expected.append(burst.substr(at, 100));
    timerRunsWithoutTicking();
    peerSends(burst);
    tick();
    ASSERT_TRUE(pumpUntil([&] { return !g_Port.WaitForReceived(1, std::chrono::milliseconds(0)); },
                          std::chrono::seconds(120)));
    EXPECT_TRUE(received() == expected);
}

// Lone CRs in the receive box.

struct LoneCrRow {
    const char* name;
    std::string bytes;
    std::vector<std::string> lines; // as the box shows them
    friend void PrintTo(const LoneCrRow& row, std::ostream* os) { *os << row.name; }
};

class LoneCrTest : public DialogTest, public ::testing::WithParamInterface<LoneCrRow> {
protected:
    // The lines on screen, as the box lays them out.
    std::vector<std::string> screenLines() { return probe::screenLines(dlg().GetDlgItem(IDC_RECEIVE)); }
};

TEST_P(LoneCrTest, StartsALineOnScreenAndReadsBackAsItself) {
    const LoneCrRow& row = GetParam();
    dlg().m_strReceive = CString(row.bytes);
    dlg().UpdateData(FALSE);
    EXPECT_EQ(screenLines(), row.lines);
    EXPECT_EQ(text(IDC_RECEIVE), row.bytes);
#ifdef _WIN32
    GTEST_SKIP()
        << "the Win32 box reads a lone CR back as CR LF once the operator has edited it (EditBoxWin32.h)";
#endif
    // Read back from the box itself once the operator has typed.
    typeAtTheEndOf(dlg(), IDC_RECEIVE, "z");
    dlg().UpdateData(TRUE);
    EXPECT_EQ(dlg().m_strReceive.view(), row.bytes + "z");
    EXPECT_EQ(screenLines().size(), row.lines.size());
}

INSTANTIATE_TEST_SUITE_P(
    Bytes, LoneCrTest,
    ::testing::Values(LoneCrRow{"CrEndedLines", "line1\rline2\r", {"line1", "line2", ""}},
                      LoneCrRow{"CrLfIsOneBreak", "a\r\nb", {"a", "b"}},
                      LoneCrRow{"CrBeforeCrLf", "a\r\r\nb", {"a", "", "b"}},
                      LoneCrRow{"CrLfThenCr", "a\r\n\rb", {"a", "", "b"}},
                      LoneCrRow{"CrCr", "\r\r", {"", "", ""}},
                      LoneCrRow{"CrNextToInvalidUtf8",
                                "\xe2\r\x80z\xc3\xa9\r",
                                {"\xef\x9f\xa2", "\xef\x9e\x80z\xc3\xa9", ""}}),
    RowName());

// A CR that ends one batch and the LF that starts the next are one break.
TEST_F(LoneCrTest, CrAtTheEndOfOneAppendAndLfAtTheStartOfTheNext) {
    dlg().m_strReceive = CString("ab\r");
    dlg().UpdateData(FALSE);
    EXPECT_EQ(screenLines().size(), 2u);
    dlg().m_strReceive += "\ncd\r";
    dlg().UpdateData(FALSE);
    EXPECT_EQ(screenLines(), (std::vector<std::string>{"ab", "cd", ""}));
    EXPECT_EQ(text(IDC_RECEIVE), "ab\r\ncd\r");
#ifdef _WIN32
    GTEST_SKIP()
        << "the Win32 box reads a lone CR back as CR LF once the operator has edited it (EditBoxWin32.h)";
#endif
    typeAtTheEndOf(dlg(), IDC_RECEIVE, "e");
    EXPECT_EQ(text(IDC_RECEIVE), "ab\r\ncd\re");
}

// Through the port: a device that ends its lines with CR alone.
TEST_F(PortDialogTest, LoneCrFromTheLineStartsNewLinesInAscii) {
    openPort();
    peerSends("line1\rline2\r");
    tick();
    EXPECT_EQ(received(), "line1\rline2\r\r\n");
    EXPECT_EQ(probe::screenLines(dlg().GetDlgItem(IDC_RECEIVE)),
              (std::vector<std::string>{"line1", "line2", "", ""}));
#ifndef _WIN32
    // In the Qt box's document, a lone CR is a line separator inside its block.
    auto* box = dynamic_cast<QPlainTextEdit*>(QtWidget(dlg().GetDlgItem(IDC_RECEIVE)));
    EXPECT_EQ(box->document()->toRawText(), QString("line1\u2028line2\u2028\u2029"));
#endif
}

// The send box is not the receive box: a CR there is not shown.
TEST_F(DialogTest, SendBoxStillHidesCr) {
    setText(IDC_SEND_TEXT, "a\rb");
    EXPECT_EQ(probe::screenLines(dlg().GetDlgItem(IDC_SEND_TEXT)), (std::vector<std::string>{"ab"}));
    EXPECT_EQ(text(IDC_SEND_TEXT), "a\rb");
}
