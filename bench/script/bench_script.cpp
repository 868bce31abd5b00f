// Throughput of the script reader, which fetches every byte with its own
// one-byte Read: a typical 10 MiB script, and a 10 MiB header in which the
// search for "Begin:" keeps backing up. Prints figures only.

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <string>

#include <stdlib.h>

#include "ScriptFile.h"

namespace {

constexpr size_t kSize = 10 * 1024 * 1024;

struct CountingSink : ScriptSink {
    void InsertEntry(int, const CString& text) override {
        ++entries;
        bytes += static_cast<size_t>(text.GetLength());
    }
    void SetPositionText(const CString& text) override { label = text.str(); }
    size_t entries = 0;
    size_t bytes = 0;
    std::string label;
};

std::string typicalScript() {
    std::string s = "Bench script\r\nBegin:\r\n";
    for (int step = 0; s.size() < kSize - 8; ++step) {
        s += "// step " + std::to_string(step) + "\r\n";
        s += "\"55 AA 01 02 03 04\"   // request\r\n";
        s += "DTR->1\r\n";
        s += "Check the reply\r\n";
        s += "/* wait for\r\n   the unit */\r\n";
        s += "\"55 AA 02\"\r\n";
        s += "DTR: 0\r\n";
    }
    s.resize(kSize - 6);
    s += "End:\r\n";
    return s;
}

// "Begi" and "Begin" over and over: every candidate fails late, so the
// search re-reads most bytes after seeking back.
std::string backtrackingHeader() {
    std::string s;
    while (s.size() < kSize)
        s += "BegiBegin";
    s.resize(kSize);
    return s;
}

void run(const char* name, const std::filesystem::path& dir, const std::string& bytes) {
    const std::filesystem::path path = dir / "bench.txt";
    {
        std::ofstream out(path, std::ios::binary | std::ios::trunc);
        out.write(bytes.data(), static_cast<std::streamsize>(bytes.size()));
    }
    double best = 1e300;
    CountingSink sink;
    for (int round = 0; round < 3; ++round) {
        sink = CountingSink{};
        CScriptFile reader;
        reader.SetSink(&sink);
        const auto t0 = std::chrono::steady_clock::now();
        reader.Open(path.c_str());
        reader.Parse();
        reader.Close();
        const std::chrono::duration<double> dt = std::chrono::steady_clock::now() - t0;
        best = std::min(best, dt.count());
    }
    std::printf("%s %zu MiB: %.1f MB/s (%.1f ms, %zu entries, label \"%s\")\n", name, bytes.size() >> 20,
                static_cast<double>(bytes.size()) / best / 1e6, best * 1e3, sink.entries, sink.label.c_str());
    std::filesystem::remove(path);
}

} // namespace

int main() {
    const char* base = std::getenv("TMPDIR");
    std::string pattern = std::string(base && *base ? base : "/tmp") + "/vl-bench-script-XXXXXX";
    if (::mkdtemp(pattern.data()) == nullptr) {
        std::perror("mkdtemp");
        return 1;
    }
    const std::filesystem::path dir = pattern;
    run("script parse", dir, typicalScript());
    run("script header search (backtracking)", dir, backtrackingHeader());
    std::filesystem::remove_all(dir);
    return 0;
}
