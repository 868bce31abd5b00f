// The send path over a real pty: what Send writes in each notation, the
// purge of unread input, the closed port, the 1,024-byte limit, Transform's
// conversions and the bytes that are not UTF-8.

#include <cstring>
#include <ostream>
#include <random>

#include "Codec.h"
#include "ControlText.h"
#include "TableTest.h"
#include "test_send_receive_support.h"

namespace {

using rows::PrintTo;

// Compared for equality with the message box text, so a changed wording in the dialog must be
// changed here as well.
constexpr const char* kPortNotOpenText = "Serial ComPort is not opening!!";
constexpr const char* kTooLong = "Send data is longer than 1024 bytes!!";
} // namespace

class SendTest : public PortDialogTest {
protected:
    // Types text into the send box and sends it in the given notation.
    void send(int radio, std::string_view textToSend) {
        // The radio goes first: with Transform ticked, a press rewrites the box, so text typed
        // before it would be converted instead of sent as typed.
        press(radio);
        setText(IDC_SEND_TEXT, textToSend);
        click(IDC_SEND);
    }
    // An operator message carries the OK button alone and no icon flag, unlike the hang-up report,
    // which shows the stop icon.
    void expectOperatorBox(const RecordedBox& box, const char* text) {
        EXPECT_EQ(box.text, text);
        EXPECT_EQ(box.buttons(), static_cast<UINT>(MB_OK));
        EXPECT_EQ(box.icon(), 0u);
    }
};

struct SendRow {
    const char* name;
    int radio;
    std::string text;
    std::string bytes;
};

class SendBytesTest : public SendTest, public ::testing::WithParamInterface<SendRow> {};

// Two checks on the line are needed for "exactly": peerReads takes as many bytes as the row
// expects, so a surplus byte would only be noticed by peerGetsNothingMore.
TEST_P(SendBytesTest, PeerReadsExactlyTheBytes) {
    const SendRow& row = GetParam();
    openPort();
    send(row.radio, row.text);
    EXPECT_TRUE(m_boxes.empty());
    EXPECT_EQ(peerReads(row.bytes.size()), row.bytes);
    EXPECT_TRUE(peerGetsNothingMore());
    EXPECT_EQ(g_nSendLen, static_cast<int>(row.bytes.size()));
}

// The text is parsed before it is written. Decimal 300 is 0x12C, of which the low eight bits,
// 0x2C, go out; the thirteen hex digits of "0000000000041" make one token and one byte, 0x41. The
// 1,024 k's are the largest send accepted; TooLongTest takes the other side of the limit with
// 1,025.
INSTANTIATE_TEST_SUITE_P(Notations, SendBytesTest,
                         ::testing::Values(SendRow{"HexThreeBytes", IDC_SEND_HEX, "01 02 03", "\x01\x02\x03"},
                                           SendRow{"DecLowEightBitsOf300", IDC_SEND_DEC, "300", "\x2c"},
                                           SendRow{"AsciiAsTyped", IDC_SEND_ASCII, "AB\r\nC", "AB\r\nC"},
                                           SendRow{"AsciiQuotesStripped", IDC_SEND_ASCII, "\"AB\"", "AB"},
                                           SendRow{"AsciiByteThatIsNotUtf8", IDC_SEND_ASCII, "\xab", "\xab"},
                                           SendRow{"HexTokensLongerThanEightDigits", IDC_SEND_HEX,
                                                   "0000000000041", "\x41"},
                                           SendRow{"ExactlyTheBufferHolds", IDC_SEND_ASCII,
                                                   std::string(1024, 'k'), std::string(1024, 'k')}),
                         RowName());

TEST_F(SendTest, EmptyBoxStillDropsUnreadInputAndWritesNothing) {
    openPort();
    peerSends("unread");
    send(IDC_SEND_HEX, "");
    EXPECT_TRUE(m_boxes.empty());
    EXPECT_EQ(g_nSendLen, 0);
    EXPECT_TRUE(peerGetsNothingMore());
    // Had the purge not happened, this tick would show "unread".
    tick();
    EXPECT_EQ(received(), "");
}

TEST_F(SendTest, InputThatArrivedAfterTheLastTickIsNeverShown) {
    openPort();
    peerSends("shown");
    tick();
    // No tick runs between this and the Send, so the bytes are still unread when the purge comes.
    // "echo" arrives after the purge and is shown.
    peerSends("dropped");
    send(IDC_SEND_ASCII, "ping");
    EXPECT_EQ(peerReads(4), "ping");
    peerSends("echo");
    tick();
    EXPECT_EQ(received(), "shown\r\necho\r\n");
}

TEST_F(SendTest, ClosedPortIsToldAndNothingIsParsedOrWritten) {
    // Marker values that parsing "01 02" would overwrite with a first byte of 0x01 and a length of
    // 2. Finding both unchanged shows that the port check comes before the parsing.
    g_SendBuf[0] = 0x5A;
    g_nSendLen = 1;
    send(IDC_SEND_HEX, "01 02");
    ASSERT_EQ(m_boxes.size(), 1u);
    expectOperatorBox(m_boxes[0], kPortNotOpenText);
    EXPECT_EQ(g_nSendLen, 1);
    EXPECT_EQ(g_SendBuf[0], 0x5A);
    // Opened afterwards, the line has seen nothing.
    m_boxes.clear();
    // Opening the port now would let through anything the refused Send had left queued.
    openPort();
    EXPECT_TRUE(peerGetsNothingMore());
}

TEST_F(SendTest, WithoutTransformTheTextStaysAndIsReadInTheNewNotation) {
    openPort();
    setText(IDC_SEND_TEXT, "AB");
    press(IDC_SEND_HEX);
    EXPECT_EQ(text(IDC_SEND_TEXT), "AB");
    EXPECT_EQ(dlg().m_nSendMode, 2);
    click(IDC_SEND);
    // Read as hexadecimal, "AB" is the single byte 0xAB; in ASCII it would have been the two bytes
    // 0x41 0x42.
    EXPECT_EQ(peerReads(1), "\xab");
    EXPECT_TRUE(peerGetsNothingMore());
}

// Each text yields more than 1,024 bytes in the notation of its radio; both tests below depend on
// that.
struct TooLongRow {
    const char* name;
    int radio;
    std::string text;
};

class TooLongTest : public SendTest, public ::testing::WithParamInterface<TooLongRow> {};

// Refused before the purge: the unread input is still there for the display.
TEST_P(TooLongTest, SendIsRefusedAndTheLineIsLeftAlone) {
    const TooLongRow& row = GetParam();
    openPort();
    peerSends("kept");
    send(row.radio, row.text);
    ASSERT_EQ(m_boxes.size(), 1u);
    expectOperatorBox(m_boxes[0], kTooLong);
    // The length is reset to 0 on this refusal, whereas a closed port leaves the old length in
    // place.
    EXPECT_EQ(g_nSendLen, 0);
    EXPECT_TRUE(peerGetsNothingMore());
    tick();
    EXPECT_EQ(received(), "kept\r\n");
}

// The refusal leaves the notation where it was, on the radios and in
// m_nSendMode, so text and notation stay in step: the next Send (or the next
// exchange) reads the text as it was typed.
TEST_P(TooLongTest, TransformRefusalKeepsTheTextAndTheOldNotation) {
    const TooLongRow& row = GetParam();
    // The notation is chosen before Transform is ticked, so this press converts nothing and only
    // the press on target can be refused.
    press(row.radio);
    press(IDC_TRANSFORM);
    setText(IDC_SEND_TEXT, row.text);
    // Some notation other than the row's own: Dec for a Hex row, Hex for the others.
    const int target = row.radio == IDC_SEND_HEX ? IDC_SEND_DEC : IDC_SEND_HEX;
    press(target);
    ASSERT_EQ(m_boxes.size(), 1u);
    expectOperatorBox(m_boxes[0], kTooLong);
    // The mode is the radio's offset from IDC_SEND_ASCII: 0 for ASCII, 1 for Dec, 2 for Hex. This
    // holds only while the three ids stay consecutive and in that order.
    EXPECT_EQ(dlg().m_nSendMode, row.radio - IDC_SEND_ASCII);
    EXPECT_EQ(text(IDC_SEND_TEXT), row.text);
    for (int id = IDC_SEND_ASCII; id <= IDC_SEND_HEX; ++id)
        EXPECT_EQ(isButtonChecked(dlg().GetDlgItem(id)), id == row.radio) << id;
    // An exchange reads the mode back from the radios. If the refusal had restored only the field,
    // this would bring the clicked notation back.
    dlg().UpdateData(TRUE);
    EXPECT_EQ(dlg().m_nSendMode, row.radio - IDC_SEND_ASCII);
}

// 2,000 A typed in ASCII, Hex clicked with Transform: the refusal must not
// leave the next Send reading the A's as hexadecimal digits (one byte 0xAA).
TEST_F(SendTest, SendAfterARefusedTransformSendsTheTextInItsOwnNotation) {
    openPort();
    press(IDC_TRANSFORM);
    setText(IDC_SEND_TEXT, std::string(2000, 'A'));
    press(IDC_SEND_HEX);
    ASSERT_EQ(m_boxes.size(), 1u);
    m_boxes.clear();
    // A shorter text, within the limit, so that the Send can succeed and show which notation is in
    // force.
    setText(IDC_SEND_TEXT, std::string(1000, 'A'));
    click(IDC_SEND);
    EXPECT_TRUE(m_boxes.empty());
    EXPECT_EQ(peerReads(1000), std::string(1000, 'A'));
    EXPECT_TRUE(peerGetsNothingMore());
}

// The limit applies to the bytes a text yields, not to its characters: the Hex row is 3,074
// characters long but is refused for its 1,025 tokens. The row of 1,100 spaces shows that
// separators without digits count too.
INSTANTIATE_TEST_SUITE_P(
    Limit, TooLongTest,
    ::testing::Values(TooLongRow{"Ascii1025Bytes", IDC_SEND_ASCII, std::string(1025, 'x')},
                      TooLongRow{"Hex1025Tokens", IDC_SEND_HEX,
                                 [] {
                                     std::string t;
                                     for (int i = 0; i < 1025; ++i)
                                         t += "41 ";
                                     t.pop_back();
                                     return t;
                                 }()},
                      TooLongRow{"DecSpacesAlone", IDC_SEND_DEC, std::string(1100, ' ')}),
    RowName());

// Transform: each row types a text in one notation, ticks Transform and
// clicks the radios in turn; the box must show each text in its turn.
struct TransformRow {
    const char* name;
    int from;
    std::string typed;
    // Radio to click and the text then expected. Steps build on each other: each converts what the
    // one before left in the box.
    std::vector<std::pair<int, std::string>> steps;
};

class TransformTest : public SendTest, public ::testing::WithParamInterface<TransformRow> {};

TEST_P(TransformTest, RewritesTheBoxInTheClickedNotation) {
    const TransformRow& row = GetParam();
    press(row.from);
    press(IDC_TRANSFORM);
    EXPECT_EQ(dlg().m_bTransform, 1);
    setText(IDC_SEND_TEXT, row.typed);
    for (const auto& [radio, shown] : row.steps) {
        press(radio);
        EXPECT_EQ(text(IDC_SEND_TEXT), shown) << "after radio " << radio;
        EXPECT_EQ(dlg().m_nSendMode, radio - IDC_SEND_ASCII);
    }
    EXPECT_TRUE(m_boxes.empty());
}

// Some conversions lose data for good. "41 00 42" becomes A, a zero byte and B, but the box shows
// text only up to the zero, so going back to Hex gives "0x41 " alone. "hello" in Dec reads as one
// zero byte, hence "0x00 ". Clicking the notation already selected still converts, which is how
// "41 42" becomes "0x41 0x42 ".
INSTANTIATE_TEST_SUITE_P(
    Conversions, TransformTest,
    ::testing::Values(
        TransformRow{"AsciiToHexToDecToAscii",
                     IDC_SEND_ASCII,
                     "AB",
                     {{IDC_SEND_HEX, "0x41 0x42 "}, {IDC_SEND_DEC, "65 66 "}, {IDC_SEND_ASCII, "AB"}}},
        TransformRow{"HexZeroByteEndsTheAsciiText",
                     IDC_SEND_HEX,
                     "41 00 42",
                     {{IDC_SEND_ASCII, "A"}, {IDC_SEND_HEX, "0x41 "}}},
        TransformRow{"SameNotationRewritesItself", IDC_SEND_HEX, "41 42", {{IDC_SEND_HEX, "0x41 0x42 "}}},
        TransformRow{"QuotedAsciiLosesItsQuotes", IDC_SEND_ASCII, "\"AB\"", {{IDC_SEND_ASCII, "AB"}}},
        TransformRow{"TextThatFitsNoNotationIsNotRefused", IDC_SEND_DEC, "hello", {{IDC_SEND_HEX, "0x00 "}}},
        TransformRow{"ByteThatIsNotUtf8SurvivesTheRoundTrip",
                     IDC_SEND_ASCII,
                     "\xab",
                     {{IDC_SEND_HEX, "0xab "}, {IDC_SEND_ASCII, "\xab"}, {IDC_SEND_DEC, "171 "}}},
        TransformRow{"HighBytesRoundTrip",
                     IDC_SEND_HEX,
                     "0x80 0xc3 0xff 0xe4 0xb8 0xad ",
                     {{IDC_SEND_ASCII, "\x80\xc3\xff\xe4\xb8\xad"},
                      {IDC_SEND_HEX, "0x80 0xc3 0xff 0xe4 0xb8 0xad "}}}),
    RowName());

TEST_F(SendTest, ClearingTransformStopsTheConversions) {
    press(IDC_TRANSFORM);
    // The second press unticks the box.
    press(IDC_TRANSFORM);
    EXPECT_EQ(dlg().m_bTransform, 0);
    setText(IDC_SEND_TEXT, "AB");
    press(IDC_SEND_HEX);
    EXPECT_EQ(text(IDC_SEND_TEXT), "AB");
}

TEST_F(SendTest, ConversionRewritesEveryOtherControlFromItsField) {
    press(IDC_TRANSFORM);
    setText(IDC_SEND_TEXT, "AB");
    setText(IDC_BAUDRATE, "9600"); // typed, not yet read by any exchange
    press(IDC_SEND_HEX);
    EXPECT_EQ(text(IDC_SEND_TEXT), "0x41 0x42 ");
    // The conversion writes the fields to the controls without first reading this one, so the
    // typed 9600 is lost and the field's 115200 returns.
    EXPECT_EQ(text(IDC_BAUDRATE), "115200");
    EXPECT_EQ(dlg().m_dwBaudRate, 115200u);
}

TEST_F(SendTest, ByteThatIsNotUtf8SurvivesTheSendBox) {
    openPort();
    press(IDC_TRANSFORM);
    setText(IDC_SEND_TEXT, "\xab");
    press(IDC_SEND_HEX);
    press(IDC_SEND_ASCII);
    ASSERT_EQ(text(IDC_SEND_TEXT), "\xab");
    click(IDC_SEND);
    EXPECT_EQ(peerReads(1), "\xab");
}

// Any text in any notation: no crash, and nothing refused except a text
// that yields more than 1,024 bytes.
TEST_F(SendTest, RandomTextsAreSentAsTheCodecReadsThem) {
    openPort();
    // A fixed seed gives the same texts on every run with the same library.
    std::mt19937 gen(20240607);
    const std::string alphabet =
        std::string("0123456789abcdefABCDEFxX \"\t\r\n,-zZ") + "\x80\xab\xc3\xe4\xff";
    std::uniform_int_distribution<size_t> pick(0, alphabet.size() - 1);
    // Lengths reach well past 1,024, so ASCII rounds can fall on both sides of the limit.
    std::uniform_int_distribution<int> length(0, 1600);
    const int radios[] = {IDC_SEND_ASCII, IDC_SEND_DEC, IDC_SEND_HEX};
    for (int round = 0; round < 60; ++round) {
        std::string typed(static_cast<size_t>(length(gen)), '\0');
        for (char& c : typed)
            c = alphabet[pick(gen)];
        const int radio = radios[round % 3];
        m_boxes.clear();
        send(radio, typed);
        // The expected bytes come from the text the box holds after the Send, not from typed, so
        // anything the control itself does to the text is accounted for. The cast needs Notation
        // to list its values in the order of the radios.
        const std::string bytes =
            parseText(text(IDC_SEND_TEXT), static_cast<Notation>(radio - IDC_SEND_ASCII));
        if (bytes.size() > 1024) {
            ASSERT_EQ(m_boxes.size(), 1u) << "round " << round;
            EXPECT_EQ(m_boxes[0].text, kTooLong);
            EXPECT_TRUE(peerGetsNothingMore());
            continue;
        }
        EXPECT_TRUE(m_boxes.empty()) << "round " << round;
        // Compared inside EXPECT_TRUE so that a failure does not print up to 1,024 random bytes.
        EXPECT_TRUE(peerReads(bytes.size()) == bytes) << "round " << round;
    }
    // A surplus byte in an earlier round would spoil a later read; this catches one left by the
    // last round.
    EXPECT_TRUE(peerGetsNothingMore());
}
