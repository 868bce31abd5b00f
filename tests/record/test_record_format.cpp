// The record's lines: exactly as written, read back to the same bytes and
// events, and every malformed line refused.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "RecordEvents.h"
#include "RecordFormat.h"
#include "TableTest.h"

namespace {

using rows::PrintTo;

// 2027-01-04T01:02:03.456789Z
constexpr std::int64_t kWall = 1'799'024'523'456'789;

// Builds a line that carries bytes, leaving event and fields at their defaults, since equality
// after parsing covers the whole struct. The three numbers in time are the microseconds printed
// after the plus sign (12'345'678 gives +12.345678), the wall clock in UTC microseconds, and the
// local offset in minutes, which shifts only the printed time.
RecordLine bytesLine(RecordDirection direction, std::uint64_t offset, std::vector<unsigned char> bytes,
                     RecordTime time = {12'345'678, kWall, 0}) {
    RecordLine line;
    line.time = time;
    line.direction = direction;
    line.offset = offset;
    line.bytes = std::move(bytes);
    return line;
}

// Copies the name and fields of an event into a line; bytes and offset keep their defaults, as an
// EV line prints neither.
RecordLine eventLine(const RecordEvent& e, RecordTime time = {12'345'678, kWall, 0}) {
    RecordLine line;
    line.time = time;
    line.direction = RecordDirection::Event;
    line.event = e.name;
    line.fields = e.fields;
    return line;
}

// The text is held without its newline: the writer ends a line with one, while the parser is
// handed the line without it.
struct FormatRow {
    const char* name;
    RecordLine line;
    std::string text;
};

class RecordLineFormat : public ::testing::TestWithParam<FormatRow> {};

// Checks both directions against one fixed text, so a mistake made alike in the writer and the
// parser still fails here. Parsing must succeed before the result is dereferenced, hence the
// ASSERT.
TEST_P(RecordLineFormat, WritesTheLineAndReadsItBack) {
    const FormatRow& row = GetParam();
    EXPECT_EQ(formatRecordLine(row.line), row.text + "\n");
    const auto back = parseRecordLine(row.text);
    ASSERT_TRUE(back.has_value()) << row.text;
    EXPECT_EQ(*back, row.line);
}

// Pins the exact spelling. In the text between bars, CR and LF have short escapes, a tab becomes
// \x09, a backslash is doubled and a bar stays bare, so the first bar after the opening one need
// not be the closing one. In event values a blank forces quotes, an empty value is written as two
// quotes, and whole UTF-8 sequences stay while a lone 0xC3 is escaped. An offset of -210 minutes
// takes 01:02 back to 21:32 of the day before. Seconds are not folded into hours:
// 3'600'000'000'000 microseconds print as +3600000.000000.
INSTANTIATE_TEST_SUITE_P(
    Lines, RecordLineFormat,
    ::testing::Values(
        FormatRow{"ReceivedText", bytesLine(RecordDirection::Received, 1024, {0x41, 0x42, 0x0D, 0x0A}),
                  "+12.345678 2027-01-04T01:02:03.456789+00:00 RX @1024 41 42 0D 0A |AB\\r\\n|"},
        FormatRow{"SentAtTheStart", bytesLine(RecordDirection::Sent, 0, {0x68, 0x69}, {0, kWall, 60}),
                  "+0.000000 2027-01-04T02:02:03.456789+01:00 TX @0 68 69 |hi|"},
        FormatRow{
            "EscapesBackslashBarAndHighBytes",
            bytesLine(RecordDirection::Received, 7, {0x5C, 0x7C, 0x00, 0x7F, 0x80, 0xFF, 0x20}),
            "+12.345678 2027-01-04T01:02:03.456789+00:00 RX @7 5C 7C 00 7F 80 FF 20 |\\\\|\\x00\\x7F\\x80"
            "\\xFF |"},
        FormatRow{"NegativeOffsetCrossesMidnight",
                  bytesLine(RecordDirection::Sent, 3, {0x09}, {1, kWall, -(3 * 60 + 30)}),
                  "+0.000001 2027-01-03T21:32:03.456789-03:30 TX @3 09 |\\x09|"},
        FormatRow{
            "EventPlainFields", eventLine(recordEvent::open(5, "/dev/pts/3", 115200)),
            "+12.345678 2027-01-04T01:02:03.456789+00:00 EV open port=COM5 device=/dev/pts/3 rate=115200"},
        FormatRow{"EventQuotedText",
                  eventLine(recordEvent::openFailed(3, "/dev/ttyS2", "No such file or directory \"x\"\\")),
                  "+12.345678 2027-01-04T01:02:03.456789+00:00 EV open-failed port=COM3 device=/dev/ttyS2 "
                  "text=\"No such file or directory \\\"x\\\"\\\\\""},
        FormatRow{"EventKeepsUtf8EscapesTheRest",
                  eventLine(recordEvent::deviceGone("", "\xE5\x85\xA7\xE9\x83\xA8\r\n\x01\xC3")),
                  "+12.345678 2027-01-04T01:02:03.456789+00:00 EV device-gone device=\"\" "
                  "text=\"\xE5\x85\xA7\xE9\x83\xA8\\r\\n\\x01\\xC3\""},
        FormatRow{"EventWithoutFields", eventLine(recordEvent::end(), {3'600'000'000'000, kWall, 0}),
                  "+3600000.000000 2027-01-04T01:02:03.456789+00:00 EV end"}),
    RowName());

// Every byte value, alone and in full lines, comes back as itself, and the
// text of the line holds only printable ASCII: no run breaks a line.
TEST(RecordBytes, EveryByteValueComesBackAsItself) {
    std::vector<unsigned char> all(256);
    for (int b = 0; b < 256; ++b)
        all[b] = static_cast<unsigned char>(b);
    for (int b = 0; b < 256; ++b) {
        // The byte's value doubles as the offset, so the 256 lines also carry 256 different
        // offsets.
        const RecordLine line = bytesLine(RecordDirection::Received, b, {all[b]});
        const std::string text = formatRecordLine(line);
        // The first newline has to be the last character; a raw 0x0A let through from the data
        // would be found earlier and split the record's line in two.
        ASSERT_EQ(text.find('\n'), text.size() - 1) << b;
        // Stops one short of the end to leave out the closing newline, which is not printable.
        for (std::size_t i = 0; i + 1 < text.size(); ++i)
            ASSERT_TRUE(text[i] >= 0x20 && text[i] < 0x7F) << "byte " << b << " gives " << text;
        const auto back = parseRecordLine(std::string_view(text).substr(0, text.size() - 1));
        ASSERT_TRUE(back) << text;
        EXPECT_EQ(back->bytes, line.bytes) << b;
    }
    // Four slices, starting at 0, 64, 128 and 192, cover the 256 values. The slice length is a
    // literal 64, so it has to stay equal to kRecordBytesPerLine: a different step would leave
    // bytes out or take some twice, and could run past the end of the array.
    for (std::size_t at = 0; at < all.size(); at += kRecordBytesPerLine) {
        const RecordLine line = bytesLine(
            RecordDirection::Sent, at, std::vector<unsigned char>(all.begin() + at, all.begin() + at + 64));
        const std::string text = formatRecordLine(line);
        const auto back = parseRecordLine(std::string_view(text).substr(0, text.size() - 1));
        ASSERT_TRUE(back) << text;
        EXPECT_EQ(*back, line);
    }
}

TEST(RecordBytes, EveryByteInAFieldValueComesBackAsItself) {
    for (int b = 0; b < 256; ++b) {
        // Between two ASCII letters a byte of 0x80 or more can never be part of a valid UTF-8
        // sequence, so this reaches the escape for stray bytes. The count-and-character
        // constructor keeps the zero byte, which a C string would end at.
        const std::string value = "a" + std::string(1, static_cast<char>(b)) + "z";
        const RecordLine line = eventLine(recordEvent::breakFailed(value));
        const std::string text = formatRecordLine(line);
        ASSERT_EQ(text.find('\n'), text.size() - 1) << b;
        const auto back = parseRecordLine(std::string_view(text).substr(0, text.size() - 1));
        ASSERT_TRUE(back) << text;
        EXPECT_EQ(back->fields, line.fields) << b;
    }
}

// The wall time is always UTC; offset, in minutes, says which local time the text shows.
struct WallRow {
    const char* name;
    std::int64_t wallUs;
    std::int32_t offset;
    const char* text;
};

class RecordWallTime : public ::testing::TestWithParam<WallRow> {};

// Parsing has to take the offset off again: the text shows local time, but wallUs must come back
// as the same UTC value.
TEST_P(RecordWallTime, FormatsAndParsesBack) {
    const WallRow& row = GetParam();
    EXPECT_EQ(formatWallTime(row.wallUs, row.offset), row.text);
    const auto back = parseWallTime(row.text);
    ASSERT_TRUE(back);
    EXPECT_EQ(back->wallUs, row.wallUs);
    EXPECT_EQ(back->utcOffsetMinutes, row.offset);
}

// Each row sits on an edge of the calendar arithmetic. At -1 microsecond the division into seconds
// must round down, giving 23:59:59.999999 of the previous day, not a negative fraction. The year
// 2100 is no leap year, so its 1 March follows 28 February. With +05:45 the last microsecond of
// 2027 in UTC already reads 05:44:59.999999 on 1 January 2028.
INSTANTIATE_TEST_SUITE_P(
    Times, RecordWallTime,
    ::testing::Values(WallRow{"Epoch", 0, 0, "1970-01-01T00:00:00.000000+00:00"},
                      WallRow{"BeforeTheEpoch", -1, 0, "1969-12-31T23:59:59.999999+00:00"},
                      WallRow{"LeapDay", 1'835'481'599'000'001, 0, "2028-02-29T23:59:59.000001+00:00"},
                      WallRow{"OffsetIntoNextYear", 1'830'297'599'999'999, 5 * 60 + 45,
                              "2028-01-01T05:44:59.999999+05:45"},
                      WallRow{"WestOfUtc", kWall, -8 * 60, "2027-01-03T17:02:03.456789-08:00"},
                      WallRow{"Century", 4'107'542'400'000'000, 0, "2100-03-01T00:00:00.000000+00:00"}),
    RowName());

struct RejectRow {
    const char* name;
    std::string text;
};

class RecordLineRejects : public ::testing::TestWithParam<RejectRow> {};

// Refusal is an empty optional.
TEST_P(RecordLineRejects, RefusesWhatTheWriterNeverGives) {
    EXPECT_FALSE(parseRecordLine(GetParam().text).has_value()) << GetParam().text;
}

// A valid start for a line, blank included, so that rows built on it are refused for what follows
// the times.
const std::string kTimes = "+1.000000 2027-01-04T01:02:03.456789+00:00 ";

// Many rows are readable but not spelled as the writer spells them: lower-case hex, leading zeros,
// -00:00, quotes round a plain token, an escape for a printable letter. Refusing them leaves one
// spelling for each value. In EscapedPrintable the blank makes the quotes necessary, so the
// escaped 0x41 is the only thing wrong. EmptyBareValue is the counterpart of the accepted
// device="" above.
INSTANTIATE_TEST_SUITE_P(
    Malformed, RecordLineRejects,
    ::testing::Values(
        RejectRow{"Empty", ""}, RejectRow{"Header", "# varnolink session record, format 1"},
        RejectRow{"CarriageReturnAtTheEnd", kTimes + "RX @0 41 |A|\r"},
        RejectRow{"TrailingBlank", kTimes + "EV end "}, RejectRow{"NoBytes", kTimes + "RX @0 ||"},
        RejectRow{"TextUnclosed", kTimes + "RX @0 41 |A"}, RejectRow{"NoText", kTimes + "RX @0 41"},
        RejectRow{"LowerCaseHex", kTimes + "RX @0 4a |J|"}, RejectRow{"OneDigit", kTimes + "RX @0 4 |J|"},
        RejectRow{"NoOffset", kTimes + "RX 41 |A|"}, RejectRow{"OffsetLeadingZero", kTimes + "RX @01 41 |A|"},
        RejectRow{"SixtyFiveBytes", kTimes + "RX @0" +
                                        [] {
                                            // Builds 65 bytes with 65 matching letters, so hex and
                                            // text agree and only the count is wrong; lines of 64
                                            // pass in the round trip above.
                                            std::string s;
                                            for (int i = 0; i < 65; ++i)
                                                s += " 41";
                                            return s + " |" + std::string(65, 'A') + "|";
                                        }()},
        RejectRow{"UnknownDirection", kTimes + "XX @0 41 |A|"},
        RejectRow{"SinceWithoutPlus", "1.000000 2027-01-04T01:02:03.456789+00:00 EV end"},
        RejectRow{"SinceFiveDecimals", "+1.00000 2027-01-04T01:02:03.456789+00:00 EV end"},
        RejectRow{"SinceLeadingZero", "+01.000000 2027-01-04T01:02:03.456789+00:00 EV end"},
        RejectRow{"MonthThirteen", "+1.000000 2027-13-04T01:02:03.456789+00:00 EV end"},
        RejectRow{"FebruaryThirtieth", "+1.000000 2027-02-30T01:02:03.456789+00:00 EV end"},
        RejectRow{"NotALeapYear", "+1.000000 2027-02-29T01:02:03.456789+00:00 EV end"},
        RejectRow{"MinusZeroOffset", "+1.000000 2027-01-04T01:02:03.456789-00:00 EV end"},
        RejectRow{"WallWithoutOffset", "+1.000000 2027-01-04T01:02:03.456789 EV end"},
        RejectRow{"Milliseconds", "+1.000000 2027-01-04T01:02:03.456+00:00 EV end"},
        RejectRow{"EventNameUpperCase", kTimes + "EV Open"},
        RejectRow{"FieldWithoutValueSign", kTimes + "EV open port"},
        RejectRow{"FieldKeyUpperCase", kTimes + "EV open Port=COM1"},
        RejectRow{"QuotedPlainToken", kTimes + "EV open port=\"COM1\""},
        RejectRow{"UnterminatedQuote", kTimes + "EV open-failed text=\"abc"},
        RejectRow{"EscapedPrintable", kTimes + "EV open-failed text=\"\\x41 b\""},
        RejectRow{"RawControlInQuotes", kTimes + "EV open-failed text=\"a\tb\""},
        RejectRow{"BadUtf8InQuotes", kTimes + "EV open-failed text=\"a\xC3 b\""},
        RejectRow{"UnquotedBlankValue", kTimes + "EV open-failed text=a b"},
        RejectRow{"EmptyBareValue", kTimes + "EV device-gone device="}),
    RowName());

// The 60 minutes of offset turn 01:02:03 UTC into 02:02:03+01:00. The first number of the time
// does not appear in the header.
TEST(RecordHeader, NamesTheFormatTheStartAndTheProcess) {
    const std::string header = recordHeader({0, kWall, 60}, 4321);
    EXPECT_EQ(
        header,
        "# varnolink session record, format 1, started 2027-01-04T02:02:03.456789+01:00, process 4321\n");
    EXPECT_TRUE(isRecordComment(header));
    // The newline is cut off first, so the refusal is due to the header itself and not to its line
    // end.
    EXPECT_FALSE(parseRecordLine(header.substr(0, header.size() - 1)));
}

// The events a reader looks for, by name and field, as the session window
// will read them.
TEST(RecordEvents, ReadBackByNameAndField) {
    // Covers numbers, switches, paths, free text with a blank, and enum values, each of which
    // becomes a string field.
    const std::vector<RecordEvent> events = {
        recordEvent::open(12, "/home/u/.config/varnolink/ports/COM12", 9600),
        recordEvent::close(12),
        recordEvent::setting("rate", "19200"),
        recordEvent::dtr(true),
        recordEvent::rts(false),
        recordEvent::breakSent(250),
        recordEvent::inputLines({true, false, true, false}),
        recordEvent::noModemLines("/dev/pts/4"),
        recordEvent::lineErrors({1, 2, 3, 4}),
        recordEvent::bytesLost(17),
        recordEvent::capture(true),
        recordEvent::packet(PacketOutcome::Broken, 5, "length 0"),
        recordEvent::dropped(DropReason::Purge, 1000, 24),
        recordEvent::notRecorded(NotRecordedReason::Overflow, 4096),
        recordEvent::boundReached(1 << 30),
    };
    // Goes through the text and back to an event, so a name or value that the writer and parser
    // treat differently shows up as an unequal event.
    for (const RecordEvent& e : events) {
        const std::string text = formatRecordLine(eventLine(e));
        const auto back = parseRecordLine(std::string_view(text).substr(0, text.size() - 1));
        ASSERT_TRUE(back) << text;
        EXPECT_EQ(eventOf(*back), e) << text;
    }
    const RecordEvent lines = recordEvent::inputLines({true, false, true, false});
    // Stops the test if the field is missing, as the next line dereferences the pointer.
    ASSERT_TRUE(fieldOf(lines, "dcd"));
    EXPECT_EQ(*fieldOf(lines, "dcd"), "1");
    // An empty reason leaves the why field out altogether, so the lookup gives null; this differs
    // from the empty device above, which is written as an empty quoted value.
    const RecordEvent answered = recordEvent::packet(PacketOutcome::Answered, 9, "");
    EXPECT_EQ(*fieldOf(answered, "outcome"), "answered");
    EXPECT_EQ(fieldOf(answered, "why"), nullptr);
    // The same key, why, here holds the drop reason as a lower-case word.
    const RecordEvent skipped = recordEvent::dropped(DropReason::Skip, 3, 4);
    EXPECT_EQ(*fieldOf(skipped, "why"), "skip");
}

} // namespace
