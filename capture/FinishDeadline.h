#pragma once
// How long a packet that the switch to Off finds under way may take to
// finish. Its rest is on its way and must not reach a later period, or the
// receive display, as bytes of their own; it gets twice the time its missing
// bytes take at the line's rate, and twice the port's read time-out besides.
// When the header comes in meanwhile, the payload's time is added. Its bytes
// must keep coming: a read that brings nothing (the line quiet for a read
// time-out) ends the window at once, so that a length that promises more
// than the peer sends never holds the port. A packet that does not finish
// within the window is dropped whole.

#include <chrono>
#include <cstddef>
#include <cstdint>

// The time that count bytes take on the line at rate bits per second: ten
// bits a byte (start, eight data, stop). Nothing at rate 0.
constexpr std::chrono::microseconds lineTime(std::size_t count, std::uint32_t rate) {
    if (rate == 0)
        return {};
    return std::chrono::microseconds(static_cast<long long>(count) * 10 * 1'000'000 / rate);
}

class FinishDeadline {
public:
    using Clock = std::chrono::steady_clock;

    FinishDeadline(std::uint32_t rate, std::chrono::milliseconds readTimeout)
        : m_rate(rate), m_readTimeout(readTimeout) {}

    // Asked at each step of a packet after the switch to Off, with the bytes
    // the packet still lacks as far as they are known and whether the last
    // read brought nothing: whether it may go on. The first call starts the
    // window.
    bool mayGoOn(Clock::time_point now, std::size_t missing, bool lastReadEmpty) {
        if (!m_started) {
            m_started = true;
            m_finishBy = now + 2 * lineTime(missing, m_rate) + 2 * m_readTimeout;
        } else if (missing > m_missingAtLastLook) {
            m_finishBy += 2 * lineTime(missing - m_missingAtLastLook, m_rate);
        }
        m_missingAtLastLook = missing;
        return !lastReadEmpty && now < m_finishBy;
    }

private:
    std::uint32_t m_rate;
    std::chrono::milliseconds m_readTimeout;
    bool m_started = false;
    Clock::time_point m_finishBy{};
    std::size_t m_missingAtLastLook = 0;
};
