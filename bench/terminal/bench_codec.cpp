// Throughput of the codec's render and parse rules in each notation. Prints one
// line per measurement; the best of several runs is reported, in megabytes
// (10^6 bytes) of input per second: bytes for render, text for parse.

#include <chrono>
#include <cstdint>
#include <cstdio>
#include <random>
#include <string>
#include <string_view>

#include "Codec.h"
#include "CommandLine.h"

namespace {

constexpr std::size_t kInputBytes = 4'000'000;
constexpr int kRuns = 5;

// Keeps the optimiser from dropping results that are never looked at.
volatile std::size_t g_sink = 0;

template <typename Work> double bestMegabytesPerSecond(std::size_t inputBytes, Work&& work) {
    double best = 0.0;
    for (int run = 0; run < kRuns; ++run) {
        const auto start = std::chrono::steady_clock::now();
        g_sink = g_sink + work();
        const std::chrono::duration<double> elapsed = std::chrono::steady_clock::now() - start;
        const double rate = static_cast<double>(inputBytes) / 1e6 / elapsed.count();
        if (rate > best) {
            best = rate;
        }
    }
    return best;
}

const char* notationName(Notation notation) {
    switch (notation) {
    case Ascii:
        return "Ascii";
    case Dec:
        return "Dec";
    case Hex:
        return "Hex";
    }
    return "?";
}

} // namespace

int main() {
    std::mt19937 rng(12345);
    std::uniform_int_distribution<int> byte(0, 255);
    std::string bytes(kInputBytes, '\0');
    for (char& c : bytes) {
        c = static_cast<char>(byte(rng));
    }

    for (const Notation notation : {Ascii, Dec, Hex}) {
        const std::string text = renderBytes(bytes, notation);
        const double render =
            bestMegabytesPerSecond(bytes.size(), [&] { return renderBytes(bytes, notation).size(); });
        const double parse =
            bestMegabytesPerSecond(text.size(), [&] { return parseText(text, notation).size(); });
        std::printf("codec render %s: %.1f MB/s (%zu bytes in, %zu characters out)\n", notationName(notation),
                    render, bytes.size(), text.size());
        std::printf("codec parse %s: %.1f MB/s (%zu characters in)\n", notationName(notation), parse,
                    text.size());
    }

    // The send box's largest text as one unbroken token.
    const std::string token(1'000'000, '9');
    for (const Notation notation : {Dec, Hex}) {
        const double parse =
            bestMegabytesPerSecond(token.size(), [&] { return parseText(token, notation).size(); });
        std::printf("codec parse %s one 1000000-digit token: %.1f MB/s\n", notationName(notation), parse);
    }

    const std::string line = "\"" + renderBytes(bytes.substr(0, 1'000'000), Hex) + "\"";
    std::string lineBytes;
    const double commandLine = bestMegabytesPerSecond(line.size(), [&] {
        parseCommandLineText(line, lineBytes);
        return lineBytes.size();
    });
    std::printf("codec command line: %.1f MB/s (%zu characters in)\n", commandLine, line.size());
    return 0;
}
