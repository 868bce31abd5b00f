#pragma once
// The text of a session record, one line at a time, written and read back.
//
// A record is a text file: a first line "# ..." that names the format and
// the run, then one line per event and per at most kRecordBytesPerLine bytes
// of a run that crossed the line. Every line stands alone (no state across
// lines but the header), so that a reader may seek to any line start:
//
//   +12.345678 2027-01-04T01:02:03.456789+01:00 RX @1024 41 42 0D 0A |AB\r\n|
//   +12.400001 2027-01-04T01:02:03.512112+01:00 TX @0 68 69 |hi|
//   +12.500000 2027-01-04T01:02:03.612111+01:00 EV dtr level=1
//   +13.000000 2027-01-04T01:02:04.112111+01:00 EV open-failed port=COM3 text="No such file"
//
// Fields, separated by one blank:
// - the time since the record was opened, from a monotonic clock, in
//   seconds with six decimals: it never goes back within a record;
// - the wall clock as the system gave it, ISO 8601 with microseconds and the
//   local offset from UTC at that moment;
// - the direction: RX (received), TX (handed to the driver and accepted) or
//   EV (an event);
// - for RX and TX: "@" and the offset of the line's first byte among the
//   bytes of that direction since the record was opened (bytes counted as
//   not recorded advance it too, so a gap is visible), then each byte as two
//   upper-case hex digits, then the same bytes as text between bars, every
//   byte that is not printable ASCII escaped (\r, \n, \\, \xNN) so that no
//   line ever breaks inside a run; the hex alone is read back;
// - for EV: the event's name, then its fields as key=value, a value that is
//   not a plain token quoted ("...", with \" \\ \r \n \xNN; valid UTF-8 is
//   kept as it is so that the system's texts stay readable).
// Lines end with "\n" alone.

#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

inline constexpr std::size_t kRecordBytesPerLine = 64;
inline constexpr int kRecordFormatVersion = 1;

enum class RecordDirection { Received, Sent, Event };

struct RecordTime {
    // Microseconds since the record was opened, from a monotonic clock; >= 0.
    std::int64_t sinceStartUs = 0;
    // Microseconds since 1970-01-01T00:00:00Z by the system's clock.
    std::int64_t wallUs = 0;
    // The local offset from UTC at wallUs, in minutes (-1439 to 1439).
    std::int32_t utcOffsetMinutes = 0;

    bool operator==(const RecordTime&) const = default;
};

struct RecordField {
    std::string key; // [a-z0-9-]+, not empty
    std::string value;

    bool operator==(const RecordField&) const = default;
};

struct RecordLine {
    RecordTime time;
    RecordDirection direction = RecordDirection::Event;
    // RX and TX: the offset of bytes[0] in its direction's stream, and 1 to
    // kRecordBytesPerLine bytes.
    std::uint64_t offset = 0;
    std::vector<unsigned char> bytes;
    // EV: its name ([a-z0-9-]+) and its fields in order.
    std::string event;
    std::vector<RecordField> fields;

    bool operator==(const RecordLine&) const = default;
};

// Appends the line and its "\n". The line must be valid as described above
// (a caller's bug otherwise: asserted).
void appendRecordLine(std::string& out, const RecordLine& line);
std::string formatRecordLine(const RecordLine& line);
// The same for an RX or TX line straight from the bytes (1 to
// kRecordBytesPerLine of them).
void appendRecordBytesLine(std::string& out, const RecordTime& time, RecordDirection direction,
                           std::uint64_t offset, const unsigned char* bytes, std::size_t count);

// The line read back from its text, without its "\n" (a "\r" before it is
// not accepted); nullopt when the text is not a record line, a header
// line included.
std::optional<RecordLine> parseRecordLine(std::string_view text);

// Whether the text is a header or comment line ("#" first).
bool isRecordComment(std::string_view text);

// The header, the first line of every record, with its "\n".
std::string recordHeader(const RecordTime& start, std::uint64_t processId);

// "2027-01-04T01:02:03.456789+01:00" for the wall time and its offset.
std::string formatWallTime(std::int64_t wallUs, std::int32_t utcOffsetMinutes);
void appendWallTime(std::string& out, std::int64_t wallUs, std::int32_t utcOffsetMinutes);
// The wall time and offset back from that text; nullopt when it is not one.
std::optional<RecordTime> parseWallTime(std::string_view text);

// The bytes as the line's text: printable ASCII as it is, but "\\" for a
// backslash, "\r", "\n" and "\xNN" (upper-case hex) for every other byte.
void appendEscapedBytes(std::string& out, const unsigned char* bytes, std::size_t count);

// The value of an event field as it stands in the line: a plain token as it
// is, anything else quoted.
void appendFieldValue(std::string& out, std::string_view value);
