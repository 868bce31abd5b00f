#pragma once
// The events of a session record: their names and fields, made in one
// place so that the writer's callers and the record's readers agree.
//
//   open          port, device, rate (as the driver read it back)
//   open-failed   port, device, text (the system's)
//   close         port
//   setting       name, value
//   dtr, rts      level (1 or 0)
//   break         ms; break-failed: text
//   lines         cts, dsr, dcd, ri (1 or 0): at an opening and each change
//   no-modem-lines device: the line has no input lines (said once)
//   line-errors   overrun, framing, parity, break: counts since the opening
//   lost          bytes: the driver lost bytes before the program took them
//   device-gone   device, text
//   capture       state (on or off)
//   packet        outcome (logged, answered, dropped, broken), bytes, why
//   dropped       why (purge, close, skip), rx (offset of the first), bytes:
//                 received bytes, recorded above, that nobody read
//   not-recorded  why (overflow, bound), bytes: bytes that crossed the line
//                 and are missing from this record; events (overflow, when
//                 any): events missing too
//   bound-reached bound: from here on this record holds events only
//   end           the record was closed by its program (a record without
//                 it ended with its program killed or its machine down)

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "RecordFormat.h"

struct RecordEvent {
    std::string name;
    std::vector<RecordField> fields;

    bool operator==(const RecordEvent&) const = default;
};

struct InputLineStates {
    bool cts = false;
    bool dsr = false;
    bool dcd = false;
    bool ri = false;
};

struct LineErrorCounts {
    std::uint64_t overrun = 0;
    std::uint64_t framing = 0;
    std::uint64_t parity = 0;
    std::uint64_t breaks = 0;
};

enum class PacketOutcome { Logged, Answered, Dropped, Broken };
enum class DropReason { Purge, Close, Skip };
enum class NotRecordedReason { Overflow, Bound };

namespace recordEvent {
RecordEvent open(int port, std::string_view device, std::uint64_t rate);
RecordEvent openFailed(int port, std::string_view device, std::string_view text);
RecordEvent close(int port);
RecordEvent setting(std::string_view name, std::string_view value);
RecordEvent dtr(bool level);
RecordEvent rts(bool level);
RecordEvent breakSent(std::uint32_t ms);
RecordEvent breakFailed(std::string_view text);
RecordEvent inputLines(const InputLineStates& lines);
RecordEvent noModemLines(std::string_view device);
RecordEvent lineErrors(const LineErrorCounts& counts);
RecordEvent bytesLost(std::uint64_t count);
RecordEvent deviceGone(std::string_view device, std::string_view text);
RecordEvent capture(bool on);
RecordEvent packet(PacketOutcome outcome, std::uint64_t bytes, std::string_view why);
RecordEvent dropped(DropReason why, std::uint64_t rxOffset, std::uint64_t count);
RecordEvent notRecorded(NotRecordedReason why, std::uint64_t count);
RecordEvent boundReached(std::uint64_t bound);
RecordEvent end();
} // namespace recordEvent

// The event of a parsed EV line.
RecordEvent eventOf(const RecordLine& line);
// The value of a field of the event, or nullptr.
const std::string* fieldOf(const RecordEvent& event, std::string_view key);
// Not of a temporary event, whose fields end with it.
const std::string* fieldOf(RecordEvent&& event, std::string_view key) = delete;
