// Script loads that the system refuses in ways only Linux shows: a file
// without read permission, a FIFO without a writer, an endless device, and a
// regular file whose reads fail (/proc/self/mem). Built for Linux alone:
// Windows has no FIFOs, devices or fsuid of these kinds in its file system.

#include <fcntl.h>
#include <sys/fsuid.h>
#include <sys/stat.h>
#include <unistd.h>

#include <atomic>
#include <condition_variable>
#include <mutex>
#include <thread>

#include "TableTest.h"
#include "test_script_stepping_support.h"

using namespace std::chrono_literals;

namespace {

using rows::PrintTo;

std::string systemText(int error) {
    char text[256];
    formatSystemError(error, text, sizeof text);
    return text;
}

// Gives readers blocked in opening a FIFO a writer, after a bounded wait
// and from then on until finish, so that a load that blocks there fails the
// test instead of hanging it.
class FifoWatchdog {
public:
    explicit FifoWatchdog(std::string path)
        : m_path(std::move(path)), m_thread([this] {
              std::unique_lock lock(m_lock);
              if (m_cv.wait_for(lock, 5s, [this] { return m_done; }))
                  return;
              m_fired = true;
              // Each open of the FIFO for reading blocks anew.
              do {
                  const int fd = ::open(m_path.c_str(), O_WRONLY | O_NONBLOCK | O_CLOEXEC);
                  if (fd >= 0)
                      ::close(fd);
              } while (!m_cv.wait_for(lock, 20ms, [this] { return m_done; }));
          }) {}
    ~FifoWatchdog() {
        finish();
        m_thread.join();
    }
    void finish() {
        std::lock_guard lock(m_lock);
        m_done = true;
        m_cv.notify_all();
    }
    bool fired() const { return m_fired; }

private:
    std::string m_path;
    std::mutex m_lock;
    std::condition_variable m_cv;
    bool m_done = false;
    std::atomic<bool> m_fired{false};
    std::thread m_thread;
};

// Makes the calling thread's file accesses those of an unprivileged user,
// so that a file without read permission is unreadable even to root.
class UnprivilegedFiles {
public:
    UnprivilegedFiles() {
        if (::geteuid() == 0)
            m_old = ::setfsuid(65534);
    }
    ~UnprivilegedFiles() {
        if (m_old >= 0)
            ::setfsuid(static_cast<uid_t>(m_old));
    }

private:
    int m_old = -1;
};

} // namespace

using LoadTest = ScriptSteppingTest;

TEST_F(LoadTest, ReadErrorIsReportedAndKeepsWhatWasThere) {
    const std::string path = writeScript("wake.qsf", kWakeScript);
    load(path);
    // A regular file of length 0 whose first read fails with EIO.
    const std::string failing = "/proc/self/mem";
    {
        const int fd = ::open(failing.c_str(), O_RDONLY | O_CLOEXEC);
        char b;
        const bool fails = fd >= 0 && ::pread(fd, &b, 1, 0) < 0 && errno == EIO;
        if (fd >= 0)
            ::close(fd);
        if (!fails)
            GTEST_SKIP() << failing << " does not fail its reads here";
    }

    load(failing);

    ASSERT_EQ(m_boxes.size(), 1u);
    EXPECT_EQ(m_boxes[0].icon(), MB_ICONSTOP);
    EXPECT_EQ(m_boxes[0].text,
              "The script " + failing + " could not be read to its end: " + systemText(EIO) + ".");
    EXPECT_EQ(entries(), kWakeEntries);
    EXPECT_EQ(g_ScriptFile.m_nCount, 4);
    EXPECT_EQ(label(), "0 / 4");
    EXPECT_EQ(text(IDC_SCRIPT_PATH), path);
    EXPECT_TRUE(g_ScriptFile.m_bOpen);

    // The reader left open does not lock the operator out of the same file:
    // the load is tried again and fails again, visibly.
    load(failing);
    EXPECT_EQ(m_boxes.size(), 2u);

    load(path);
    EXPECT_EQ(m_boxes.size(), 2u);
    EXPECT_EQ(g_ScriptFile.m_nCount, 8);
    EXPECT_EQ(label(), "0 / 8");
    EXPECT_FALSE(g_ScriptFile.m_bOpen);
}

enum class SystemRefusal { NoPermission, NoSearchInItsFolder, Fifo, Device };

struct SystemRefusalRow {
    const char* name;
    SystemRefusal refusal;
};

class LoadRefusedBySystemTest : public ScriptSteppingTest,
                                public ::testing::WithParamInterface<SystemRefusalRow> {};

TEST_P(LoadRefusedBySystemTest, ChangesNothingAndTellsWhy) {
    const std::string first = loadBeforeRefusal();
    const std::string other = writeScript("other.qsf", "Begin:\r\n\"01\"\r\nEnd:\r\n");
    std::unique_ptr<FifoWatchdog> watchdog;
    std::unique_ptr<UnprivilegedFiles> unprivileged;
    RefusalBox box;
    switch (GetParam().refusal) {
    case SystemRefusal::NoPermission:
        std::filesystem::permissions(other, std::filesystem::perms::none);
        unprivileged = std::make_unique<UnprivilegedFiles>();
        chooseFile(other);
        box = cannotOpen(other, EACCES);
        break;
    case SystemRefusal::NoSearchInItsFolder: {
        const auto shut = m_dir / "shut";
        std::filesystem::create_directories(shut);
        const std::string inside = (shut / "inside.qsf").string();
        std::ofstream(inside) << "Begin:\r\n\"01\"\r\nEnd:\r\n";
        std::filesystem::permissions(shut, std::filesystem::perms::none);
        unprivileged = std::make_unique<UnprivilegedFiles>();
        chooseFile(inside);
        box = cannotOpen(inside, EACCES);
        break;
    }
    case SystemRefusal::Fifo: {
        const std::string fifo = (m_dir / "pipe.qsf").string();
        ASSERT_EQ(::mkfifo(fifo.c_str(), 0600), 0);
        watchdog = std::make_unique<FifoWatchdog>(fifo);
        chooseFile(fifo);
        box = notAFile(fifo, "a named pipe (FIFO)");
        break;
    }
    case SystemRefusal::Device:
        // Never ends: a load that read it would never return.
        chooseFile("/dev/zero");
        box = notAFile("/dev/zero", "a device");
        break;
    }

    click(IDC_LOAD_SCRIPT);
    unprivileged.reset();

    if (watchdog) {
        watchdog->finish();
        EXPECT_FALSE(watchdog->fired()) << "the load blocked opening a FIFO";
    }
    expectRefusalChangedNothing(first, box);
    // So that the fixture can remove the folder with what is in it.
    std::error_code ignored;
    std::filesystem::permissions(m_dir / "shut", std::filesystem::perms::all, ignored);
}

INSTANTIATE_TEST_SUITE_P(Files, LoadRefusedBySystemTest,
                         ::testing::Values(SystemRefusalRow{"NoReadPermission", SystemRefusal::NoPermission},
                                           SystemRefusalRow{"NoSearchPermissionInItsFolder",
                                                            SystemRefusal::NoSearchInItsFolder},
                                           SystemRefusalRow{"NamedPipeWithoutWriter", SystemRefusal::Fifo},
                                           SystemRefusalRow{"EndlessDevice", SystemRefusal::Device}),
                         RowName());
