#pragma once
// The receive display's cost model: plain C++, the caller measures.

#include <algorithm>
#include <array>
#include <chrono>
#include <cstddef>

// What showing text in the receive box costs, learnt from the ticks before:
// a part that every tick pays (the exchange, laying out the lines in view)
// and a part in proportion to the text, each the median of recent ticks.
// Keeping the parts apart, and taking medians, matters: the fixed part
// charged per byte, or the document's occasional buffer copy taken as a
// rate, would make the next tick smaller, its cost per byte look higher
// still, and the display would starve. Dialog thread only.
class ShowCost {
public:
    using Duration = std::chrono::steady_clock::duration;

    Duration forBytes(size_t nBytes) const {
        return std::chrono::duration_cast<Duration>(std::chrono::duration<double, std::nano>(
            m_fixedNs.median() + m_nsPerByte.median() * static_cast<double>(nBytes)));
    }
    void learn(size_t nBytes, Duration took) {
        const double ns = std::chrono::duration<double, std::nano>(took).count();
        if (nBytes < kMinSample)
            m_fixedNs.add(ns);
        else
            m_nsPerByte.add(std::max(ns - m_fixedNs.median(), 0.0) / static_cast<double>(nBytes));
    }

private:
    // The last few samples of one quantity.
    class Recent {
    public:
        explicit Recent(double initial) { m_samples.fill(initial); }
        void add(double sample) { m_samples[m_nNext++ % m_samples.size()] = sample; }
        double median() const {
            auto sorted = m_samples;
            std::nth_element(sorted.begin(), sorted.begin() + sorted.size() / 2, sorted.end());
            return sorted[sorted.size() / 2];
        }

    private:
        std::array<double, 9> m_samples{};
        size_t m_nNext = 0;
    };

    static constexpr size_t kMinSample = 16 * 1024;
    Recent m_fixedNs{3e6};
    Recent m_nsPerByte{50.0}; // cautious until measured
};
