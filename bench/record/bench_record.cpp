// The session recorder under load: what an append costs its producer (the
// port's reader thread) at 1 MB/s and flat out, and how fast the writer
// thread turns bytes into the record's lines on this machine's disk.
// Prints figures; asserts nothing.
#include <algorithm>
#include <chrono>
#include <cstdio>
#include <filesystem>
#include <string>
#include <thread>
#include <vector>

#include "RecordStore.h"
#include "SessionRecorder.h"

namespace {

using Clock = std::chrono::steady_clock;

struct Figures {
    double seconds = 0;          // producing
    double drainSeconds = 0;     // producing and writing out
    std::uint64_t bytes = 0;     // offered
    std::uint64_t missed = 0;    // not recorded (the buffer full)
    std::uint64_t fileBytes = 0; // the record's size
    std::vector<double> costNs;  // per append
};

double percentile(std::vector<double> v, double p) {
    if (v.empty())
        return 0;
    std::sort(v.begin(), v.end());
    return v[static_cast<std::size_t>(p * static_cast<double>(v.size() - 1))];
}

// rate 0: flat out. Batches of batchSize bytes for the given time.
Figures run(const std::filesystem::path& folder, double rate, std::size_t batchSize, double seconds) {
    std::filesystem::remove_all(folder);
    RecorderOptions options;
    options.folder = folder.string();
    // Flat out, the default bound would be reached within seconds.
    options.folderBound = std::uint64_t{64} << 30;
    Figures f;
    std::vector<unsigned char> batch(batchSize);
    for (std::size_t i = 0; i < batchSize; ++i)
        batch[i] = static_cast<unsigned char>(i * 37);
    SessionRecorder recorder(options);
    recorder.start();
    recorder.waitWritten();
    const auto start = Clock::now();
    const auto end = start + std::chrono::duration<double>(seconds);
    auto next = start;
    const auto period = rate > 0 ? std::chrono::duration<double>(static_cast<double>(batchSize) / rate)
                                 : std::chrono::duration<double>(0);
    f.costNs.reserve(1 << 20);
    for (auto now = start; now < end; now = Clock::now()) {
        if (rate > 0) {
            next += std::chrono::duration_cast<Clock::duration>(period);
            std::this_thread::sleep_until(next);
        }
        const auto before = Clock::now();
        recorder.received(batch.data(), batch.size(), recorder.now());
        const auto after = Clock::now();
        if (f.costNs.size() < f.costNs.capacity())
            f.costNs.push_back(std::chrono::duration<double, std::nano>(after - before).count());
        f.bytes += batch.size();
    }
    f.seconds = std::chrono::duration<double>(Clock::now() - start).count();
    recorder.waitWritten();
    f.drainSeconds = std::chrono::duration<double>(Clock::now() - start).count();
    f.missed = recorder.status().notRecordedOverflow + recorder.status().notRecordedBound;
    const std::string path = recorder.status().path;
    recorder.stop();
    std::error_code ec;
    f.fileBytes = std::filesystem::file_size(path, ec);
    std::filesystem::remove_all(folder);
    return f;
}

void print(const char* name, const Figures& f) {
    const double recorded = static_cast<double>(f.bytes - f.missed);
    std::printf("%s\n", name);
    std::printf("  offered        %.2f MB/s (%llu bytes in %.2f s)\n",
                static_cast<double>(f.bytes) / f.seconds / 1e6, static_cast<unsigned long long>(f.bytes),
                f.seconds);
    std::printf("  recorded       %.2f MB/s of bytes, %.2f MB/s of text (written out after %.2f s)\n",
                recorded / f.drainSeconds / 1e6, static_cast<double>(f.fileBytes) / f.drainSeconds / 1e6,
                f.drainSeconds);
    std::printf("  not recorded   %llu bytes (%.1f %%)\n", static_cast<unsigned long long>(f.missed),
                f.bytes ? 100.0 * static_cast<double>(f.missed) / static_cast<double>(f.bytes) : 0.0);
    std::printf("  append cost    median %.0f ns, p99 %.0f ns, p99.9 %.0f ns, max %.0f ns (%zu appends)\n",
                percentile(f.costNs, 0.5), percentile(f.costNs, 0.99), percentile(f.costNs, 0.999),
                percentile(f.costNs, 1.0), f.costNs.size());
}

} // namespace

int main(int argc, char** argv) {
    const double seconds = argc > 1 ? std::atof(argv[1]) : 3.0;
    const auto folder =
        std::filesystem::temp_directory_path() / ("vl-bench-record-" + std::to_string(currentProcessId()));
    std::printf("session recorder, buffer %zu MiB, record in %s\n", kDefaultRecordBufferBound >> 20,
                folder.string().c_str());
    print("1 MB/s in batches of 1 KiB (the reader at 1 MB/s)", run(folder, 1e6, 1024, seconds));
    print("5 MB/s in batches of 4 KiB", run(folder, 5e6, 4096, seconds));
    // Flat out for a second only: the record grows by hundreds of MB/s.
    print("flat out in batches of 4 KiB", run(folder, 0, 4096, 1.0));
    print("flat out in batches of 64 bytes", run(folder, 0, 64, 1.0));
    return 0;
}
