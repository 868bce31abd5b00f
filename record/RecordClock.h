#pragma once
// The two clocks of a session record: a monotonic one for the time since the
// record was opened, and the system's wall clock with its local offset.

#include <cstdint>

// One moment as both clocks read it.
struct RecordStamp {
    // Nanoseconds of a monotonic clock (std::chrono::steady_clock for the
    // system's), from an origin of its own.
    std::int64_t monotonicNs = 0;
    // Microseconds since 1970-01-01T00:00:00Z by the wall clock.
    std::int64_t wallUs = 0;
};

// Any thread may call a clock at any time.
class RecordClock {
public:
    virtual ~RecordClock() = default;
    virtual RecordStamp now() const = 0;
    // The local offset from UTC at wallUs, in minutes (as the system's time
    // zone gives it, rounded to a minute).
    virtual std::int32_t utcOffsetMinutesAt(std::int64_t wallUs) const = 0;
};

// The system's clocks (RecordClockPosix.cpp, RecordClockWin32.cpp for the
// local offset).
class SystemRecordClock final : public RecordClock {
public:
    RecordStamp now() const override;
    std::int32_t utcOffsetMinutesAt(std::int64_t wallUs) const override;
};

// The process's system clock, for callers that take stamps themselves.
const RecordClock& systemRecordClock();
