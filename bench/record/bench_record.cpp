// The session recorder under load: what an append costs its producer (the
// port's reader thread) at 1 MB/s and flat out, and how fast the writer
// thread turns bytes into the record's lines on this machine's disk.
// Prints figures; asserts nothing.
#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <string>
#include <thread>
#include <vector>

#include "RecordReader.h"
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

// A record of about `megabytes` MB opened as the session window will open
// one: its end, the line at the middle of its time, and a screenful of lines
// from there, through the reader's window alone.
void openLarge(const std::filesystem::path& folder, std::uint64_t megabytes) {
    std::filesystem::remove_all(folder);
    RecorderOptions options;
    options.folder = folder.string();
    options.folderBound = std::uint64_t{64} << 30;
    SessionRecorder recorder(options);
    recorder.start();
    std::vector<unsigned char> batch(4096);
    for (std::size_t i = 0; i < batch.size(); ++i)
        batch[i] = static_cast<unsigned char>(0x20 + i % 95);
    // About 4.4 bytes of text a byte of printable text.
    const std::uint64_t batches = (megabytes << 20) / 4096 * 10 / 44;
    RecordStamp stamp = recorder.now();
    for (std::uint64_t i = 0; i < batches; ++i) {
        stamp.monotonicNs += 1000;
        stamp.wallUs += 1;
        recorder.received(batch.data(), batch.size(), stamp);
        if (i % 512 == 0)
            recorder.waitWritten();
    }
    recorder.waitWritten();
    const std::string path = recorder.status().path;
    recorder.stop();
    const auto start = Clock::now();
    RecordFileSource source;
    if (source.open(path) != 0) {
        std::printf("cannot open %s\n", path.c_str());
        return;
    }
    RecordReader reader(source);
    const std::uint64_t end = reader.completeEnd();
    // The last line is the end line, at the time of stop(): the middle of the
    // bytes' times is taken from the line before it.
    const auto endLine = reader.lineBefore(end);
    const auto last = endLine ? reader.lineBefore(endLine->begin) : endLine;
    const std::int64_t middle = last && last->line ? last->line->time.sinceStartUs / 2 : 0;
    std::uint64_t at = reader.firstLineAtOrAfter(middle);
    int shown = 0;
    for (; shown < 60; ++shown) {
        const auto line = reader.lineAt(at);
        if (!line)
            break;
        at = line->end;
    }
    const double ms = std::chrono::duration<double, std::milli>(Clock::now() - start).count();
    std::printf("opening a record of %.0f MB: its end, the line at the middle of its time and %d lines from "
                "there in %.2f ms, reads of at most %zu KiB\n",
                static_cast<double>(end) / 1e6, shown, ms, kRecordReadWindow / 1024);
    std::filesystem::remove_all(folder);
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
    openLarge(folder, argc > 2 ? std::strtoull(argv[2], nullptr, 10) : 1024);
    return 0;
}
