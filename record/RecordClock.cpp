/*
 * Stamps a moment by reading the steady clock and then the wall clock, one just after the other.
 */
#include "RecordClock.h"

#include <chrono>

RecordStamp SystemRecordClock::now() const {
    using namespace std::chrono;
    const auto mono = steady_clock::now().time_since_epoch();
    const auto wall = system_clock::now().time_since_epoch();
    return {duration_cast<nanoseconds>(mono).count(), duration_cast<microseconds>(wall).count()};
}

const RecordClock& systemRecordClock() {
    // Built once, on the first call, even when several threads arrive together.
    static const SystemRecordClock clock;
    return clock;
}
