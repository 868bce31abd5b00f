#pragma once
// What the receive display's benchmarks share on both backends: the clock,
// the statistics of their table, and the log of when the peer wrote what,
// from which each byte's lag is known when it appears in the box.

#include <algorithm>
#include <chrono>
#include <cstdint>
#include <mutex>
#include <vector>

namespace display_bench {

using Clock = std::chrono::steady_clock;
using Ms = std::chrono::duration<double, std::milli>;

inline double median(std::vector<double> v) {
    std::sort(v.begin(), v.end());
    return v.empty() ? 0.0 : v[v.size() / 2];
}

inline double percentile(std::vector<double> v, double p) {
    std::sort(v.begin(), v.end());
    return v.empty() ? 0.0
                     : v[std::min(v.size() - 1, static_cast<size_t>(p * static_cast<double>(v.size())))];
}

// When the peer wrote what: the bytes written so far after each write, and
// the time. Written by the peer thread, read by the dialog thread.
class WriteLog {
public:
    void reset(Clock::time_point start) {
        std::lock_guard lock(m_lock);
        m_total.clear();
        m_time.clear();
        m_start = start;
    }
    void add(std::uint64_t total) {
        const auto now = Clock::now();
        std::lock_guard lock(m_lock);
        m_total.push_back(total);
        m_time.push_back(now);
    }
    // When byte n (from 0) had been written.
    Clock::time_point writtenAt(std::uint64_t n) {
        std::lock_guard lock(m_lock);
        const auto it = std::upper_bound(m_total.begin(), m_total.end(), n);
        if (it == m_total.end())
            return m_time.empty() ? m_start : m_time.back();
        return m_time[static_cast<size_t>(it - m_total.begin())];
    }

private:
    std::mutex m_lock;
    std::vector<std::uint64_t> m_total;
    std::vector<Clock::time_point> m_time;
    Clock::time_point m_start;
};

} // namespace display_bench
