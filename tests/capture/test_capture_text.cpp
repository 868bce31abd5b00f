// The log record's text and the reply's second part.

#include <gtest/gtest.h>

#include <cstdio>
#include <string>
#include <vector>

#include "CaptureText.h"
#include "TableTest.h"
#include "test_capture_support.h"

namespace {

// Checks the capture formatters against exact bytes: a packet becomes log text, the send box
// becomes a reply, and a packet count becomes a caption. No port, dialog or thread takes part. The
// reply is built up in two steps, first the head written over the send bytes in place, then the
// whole reply with a further head in front.
std::string textOf(const std::string& bytes) {
    std::string out;
    appendPacketText(out, std::span(reinterpret_cast<const std::uint8_t*>(bytes.data()), bytes.size()));
    return out;
}

TEST(PacketText, EveryByteValueIsZeroXTwoLowerCaseDigitsAndABlank) {
    for (int v = 0; v < 256; ++v) {
        char expected[8];
        std::snprintf(expected, sizeof expected, "0x%02x ", v);
        // The count form of std::string makes byte 0 a string of one NUL rather than an empty one.
        // From 0x80 up a signed char is negative, so the bytes must be read as unsigned to give
        // two digits.
        EXPECT_EQ(textOf(std::string(1, static_cast<char>(v))), expected) << "byte " << v;
    }
    EXPECT_EQ(textOf("\xAB"), "0xab ");
}

TEST(PacketText, AppendsInOrderAfterWhatIsThere) {
    std::string out = "kept";
    const std::uint8_t bytes[] = {0x00, 0x0F, 0xFF};
    appendPacketText(out, bytes);
    EXPECT_EQ(out, "kept0x00 0x0f 0xff ");
}

TEST(PacketText, AnEmptyPacketOfFifteenBytesGivesSeventyFiveCharacters) {
    const std::string packet = makePacket(0);
    // Five characters a byte: 11 header and 4 trailer bytes give 15 * 5 = 75. The text carries no
    // record end, so the next check adds it.
    const std::string text = textOf(packet);
    EXPECT_EQ(text.size(), 75u);
    EXPECT_EQ(text + std::string(kRecordEnd), expectedRecord(packet));
    EXPECT_EQ(kRecordEnd, "\r\n\r\n\r\n");
}

struct ReplyRow {
    const char* name;
    std::vector<std::uint8_t> send;
    std::vector<std::uint8_t> body;
};

class ReplyBody : public ::testing::TestWithParam<ReplyRow> {};

TEST_P(ReplyBody, FirstThreeBytesBecomeTheReplyHead) {
    std::vector<std::uint8_t> bytes = GetParam().send;
    // Works in place on a copy, since the parameter is const. It overwrites at most three bytes
    // and never lengthens the vector: one byte 0x41 becomes 0x03, and a fourth byte stays as it
    // was.
    putReplyHead(bytes);
    EXPECT_EQ(bytes, GetParam().body);
}

INSTANTIATE_TEST_SUITE_P(
    SendBoxes, ReplyBody,
    ::testing::Values(ReplyRow{"Empty", {}, {}}, ReplyRow{"OneByte", {0x41}, {0x03}},
                      ReplyRow{"TwoBytes", {0x41, 0x42}, {0x03, 0x0C}},
                      ReplyRow{"Three", {0x41, 0x42, 0x43}, {0x03, 0x0C, 0xF1}},
                      ReplyRow{"AaBbCcDd", {0xAA, 0xBB, 0xCC, 0xDD}, {0x03, 0x0C, 0xF1, 0xDD}}),
    RowName());

struct WholeReplyRow {
    const char* name;
    std::vector<std::uint8_t> send;
    std::vector<std::uint8_t> reply;
};

class WholeReply : public ::testing::TestWithParam<WholeReplyRow> {};

// The reply is always three bytes longer than the send box, so an empty box still answers with the
// bare head.
TEST_P(WholeReply, IsTheHeadThenTheSendBytesWithTheHeadPutIn) {
    EXPECT_EQ(makeReply(GetParam().send), GetParam().reply);
}

INSTANTIATE_TEST_SUITE_P(
    SendBoxes, WholeReply,
    ::testing::Values(WholeReplyRow{"Empty", {}, {0x03, 0x0C, 0xF1}},
                      WholeReplyRow{"OneByte", {0x41}, {0x03, 0x0C, 0xF1, 0x03}},
                      WholeReplyRow{"Three", {0x41, 0x42, 0x43}, {0x03, 0x0C, 0xF1, 0x03, 0x0C, 0xF1}},
                      WholeReplyRow{
                          "AaBbCcDd", {0xAA, 0xBB, 0xCC, 0xDD}, {0x03, 0x0C, 0xF1, 0x03, 0x0C, 0xF1, 0xDD}}),
    RowName());

TEST(PacketRecord, IsThePacketTextThenTheRecordEndReplacingWhatWasThere) {
    const std::string packet = makePacket(3, 4);
    std::string out = "left over";
    makePacketRecord(out, std::span(reinterpret_cast<const std::uint8_t*>(packet.data()), packet.size()));
    EXPECT_EQ(out, expectedRecord(packet));
}

struct CaptionRow {
    const char* name;
    unsigned packets;
    const char* caption;
};

class CaptureCaption : public ::testing::TestWithParam<CaptionRow> {};

TEST_P(CaptureCaption, SaysCaptureIsOnAndCountsThePackets) {
    EXPECT_EQ(captureCaption("Varnolink (Benchrig)", GetParam().packets), GetParam().caption);
}

// Only 1 takes the singular. The largest 32-bit count would show as -1 if it were formatted as
// signed.
INSTANTIATE_TEST_SUITE_P(
    Counts, CaptureCaption,
    ::testing::Values(CaptionRow{"None", 0, "Varnolink (Benchrig) \u2014 capture on: 0 packets"},
                      CaptionRow{"One", 1, "Varnolink (Benchrig) \u2014 capture on: 1 packet"},
                      CaptionRow{"Twelve", 12, "Varnolink (Benchrig) \u2014 capture on: 12 packets"},
                      CaptionRow{"Largest", 4294967295u,
                                 "Varnolink (Benchrig) \u2014 capture on: 4294967295 packets"}),
    RowName());

// The rows above spell the head out as literals, so this ties the constant to the same three
// bytes.
TEST(ReplyHead, IsZeroThreeZeroCFOne) {
    EXPECT_EQ(kReplyHead, (std::array<std::uint8_t, 3>{0x03, 0x0C, 0xF1}));
}

} // namespace
