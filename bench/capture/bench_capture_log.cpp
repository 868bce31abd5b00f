// The capture log's cost per record: appendRecord (the check that the log
// is still the file at its path, then one appending write) against a bare
// write of the same bytes to a file of its own, for records of the
// smallest packet (N = 0), a middle one (N = 500) and the largest
// (N = 65535). Prints records per second and MB/s; prints figures only.
//
// Usage: bench_capture_log [scale]   (scale multiplies the record counts; 1)
//
// The log goes to a temporary XDG_STATE_HOME.

#include <fcntl.h>
#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <string>

#include "CaptureLogFile.h"
#include "test_capture_support.h"

namespace {

using Clock = std::chrono::steady_clock;

double secondsSince(Clock::time_point start) {
    return std::chrono::duration<double>(Clock::now() - start).count();
}

} // namespace

int main(int argc, char** argv) {
    const long scale = argc > 1 ? std::max(1L, std::atol(argv[1])) : 1;
    const std::filesystem::path home =
        std::filesystem::temp_directory_path() / ("vl-bench-log-" + std::to_string(::getpid()));
    ::setenv("XDG_STATE_HOME", home.c_str(), 1);
    std::printf("%-8s %10s %14s %10s %14s %10s\n", "N", "records", "log rec/s", "log MB/s", "write rec/s",
                "write MB/s");
    for (const unsigned n : {0u, 500u, 65535u}) {
        const std::string record = expectedRecord(makePacket(n, 3));
        const long count = scale * (n == 65535 ? 2000 : 100000);

        CaptureLog log;
        if (!log.OpenAtStartup()) {
            std::fprintf(stderr, "the log could not be opened under %s\n", home.c_str());
            return 1;
        }
        auto start = Clock::now();
        for (long i = 0; i < count; ++i)
            log.appendRecord(record);
        const double logSeconds = secondsSince(start);
        log.Close();

        const std::string plain = (home / "plain.txt").string();
        const int fd = ::open(plain.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0644);
        start = Clock::now();
        for (long i = 0; i < count; ++i)
            if (::write(fd, record.data(), record.size()) != static_cast<ssize_t>(record.size()))
                return 1;
        const double writeSeconds = secondsSince(start);
        ::close(fd);

        const double megabytes = static_cast<double>(record.size()) * static_cast<double>(count) / 1e6;
        std::printf("%-8u %10ld %14.0f %10.1f %14.0f %10.1f\n", n, count, count / logSeconds,
                    megabytes / logSeconds, count / writeSeconds, megabytes / writeSeconds);
    }
    std::error_code ec;
    std::filesystem::remove_all(home, ec);
    return 0;
}
