#include "RecordEvents.h"

namespace recordEvent {
namespace {

std::string number(std::uint64_t n) {
    return std::to_string(n);
}

std::string flag(bool b) {
    return b ? "1" : "0";
}

std::string portName(int port) {
    return "COM" + std::to_string(port);
}

} // namespace

RecordEvent open(int port, std::string_view device, std::uint64_t rate) {
    return {"open", {{"port", portName(port)}, {"device", std::string(device)}, {"rate", number(rate)}}};
}

RecordEvent openFailed(int port, std::string_view device, std::string_view text) {
    return {"open-failed",
            {{"port", portName(port)}, {"device", std::string(device)}, {"text", std::string(text)}}};
}

RecordEvent close(int port) {
    return {"close", {{"port", portName(port)}}};
}

RecordEvent setting(std::string_view name, std::string_view value) {
    return {"setting", {{"name", std::string(name)}, {"value", std::string(value)}}};
}

RecordEvent dtr(bool level) {
    return {"dtr", {{"level", flag(level)}}};
}

RecordEvent rts(bool level) {
    return {"rts", {{"level", flag(level)}}};
}

RecordEvent breakSent(std::uint32_t ms) {
    return {"break", {{"ms", number(ms)}}};
}

RecordEvent breakFailed(std::string_view text) {
    return {"break-failed", {{"text", std::string(text)}}};
}

RecordEvent inputLines(const InputLineStates& lines) {
    return {"lines",
            {{"cts", flag(lines.cts)},
             {"dsr", flag(lines.dsr)},
             {"dcd", flag(lines.dcd)},
             {"ri", flag(lines.ri)}}};
}

RecordEvent noModemLines(std::string_view device) {
    return {"no-modem-lines", {{"device", std::string(device)}}};
}

RecordEvent lineErrors(const LineErrorCounts& counts) {
    return {"line-errors",
            {{"overrun", number(counts.overrun)},
             {"framing", number(counts.framing)},
             {"parity", number(counts.parity)},
             {"break", number(counts.breaks)}}};
}

RecordEvent bytesLost(std::uint64_t count) {
    return {"lost", {{"bytes", number(count)}}};
}

RecordEvent deviceGone(std::string_view device, std::string_view text) {
    return {"device-gone", {{"device", std::string(device)}, {"text", std::string(text)}}};
}

RecordEvent capture(bool on) {
    return {"capture", {{"state", on ? "on" : "off"}}};
}

RecordEvent packet(PacketOutcome outcome, std::uint64_t bytes, std::string_view why) {
    const char* name = "logged";
    switch (outcome) {
    case PacketOutcome::Logged:
        break;
    case PacketOutcome::Answered:
        name = "answered";
        break;
    case PacketOutcome::Dropped:
        name = "dropped";
        break;
    case PacketOutcome::Broken:
        name = "broken";
        break;
    }
    RecordEvent e{"packet", {{"outcome", name}, {"bytes", number(bytes)}}};
    if (!why.empty())
        e.fields.push_back({"why", std::string(why)});
    return e;
}

RecordEvent dropped(DropReason why, std::uint64_t rxOffset, std::uint64_t count) {
    const char* name = "purge";
    switch (why) {
    case DropReason::Purge:
        break;
    case DropReason::Close:
        name = "close";
        break;
    case DropReason::Skip:
        name = "skip";
        break;
    }
    return {"dropped", {{"why", name}, {"rx", number(rxOffset)}, {"bytes", number(count)}}};
}

RecordEvent notRecorded(NotRecordedReason why, std::uint64_t count) {
    return {"not-recorded",
            {{"why", why == NotRecordedReason::Overflow ? "overflow" : "bound"}, {"bytes", number(count)}}};
}

RecordEvent boundReached(std::uint64_t bound) {
    return {"bound-reached", {{"bound", number(bound)}}};
}

RecordEvent end() {
    return {"end", {}};
}

} // namespace recordEvent

RecordEvent eventOf(const RecordLine& line) {
    return {line.event, line.fields};
}

const std::string* fieldOf(const RecordEvent& event, std::string_view key) {
    for (const RecordField& f : event.fields)
        if (f.key == key)
            return &f.value;
    return nullptr;
}
