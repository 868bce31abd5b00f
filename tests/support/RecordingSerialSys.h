#pragma once
// RecordingSerialSys: a SerialSys for tests. It forwards every call to the
// kernel, and besides:
// - answers the modem-line calls (TIOCMBIS, TIOCMBIC) with success and
//   records them, so that line control can be shown on a pty, which has no
//   modem lines;
// - refuses to open /dev/ttyS* (ENOENT) and records the attempt, so that a
//   test never touches a real serial port (ttyS0 may be the console);
// - keeps the set of descriptors opened and not yet closed through it, and
//   counts every use of a descriptor outside that set (a transfer on a
//   closed or reused descriptor); with distinctFds, every open hands out a
//   number never handed out before, so a stale number cannot pass for a new
//   one;
// - records the line settings read and applied, and can fail either call
//   with a given errno, or report another output rate than the device's
//   (a driver that clamps or replaces a rate it cannot make);
// - can hold the port's reader thread (its polls are the ones over three
//   descriptors) after its poll returns, as a busy machine may hold it.
// Every member may be used from any thread.

#include <fcntl.h>
#include <sys/ioctl.h>
#include <unistd.h>

#include <cerrno>
#include <condition_variable>
#include <cstdint>
#include <map>
#include <mutex>
#include <optional>
#include <set>
#include <string>
#include <string_view>
#include <thread>
#include <type_traits>
#include <vector>

#include "SerialSysLinux.h"

class RecordingSerialSys : public SerialSys {
public:
    struct ModemCall {
        int fd = -1;
        bool raise = false; // TIOCMBIS when true, TIOCMBIC when false
        int bits = 0;       // TIOCM_DTR, TIOCM_RTS
        friend bool operator==(const ModemCall&, const ModemCall&) = default;
    };

    explicit RecordingSerialSys(bool distinctFds = false) : m_distinctFds(distinctFds) {}

    int open(const char* path, int flags) override {
        {
            std::lock_guard lock(m_lock);
            m_openedPaths.emplace_back(path);
            m_appliedSinceOpen = false;
        }
        if (std::string_view(path).starts_with("/dev/ttyS")) {
            errno = ENOENT;
            return -1;
        }
        int fd = real().open(path, flags);
        if (fd < 0)
            return -1;
        std::lock_guard lock(m_lock);
        if (m_distinctFds) {
            const int moved = ::fcntl(fd, F_DUPFD_CLOEXEC, m_nextFd);
            if (moved >= 0) {
                ::close(fd);
                fd = moved;
                m_nextFd = moved + 1;
            }
        }
        m_open.insert(fd);
        return fd;
    }

    int close(int fd) override {
        {
            std::lock_guard lock(m_lock);
            if (m_open.erase(fd) == 0)
                ++m_strayUses;
        }
        return real().close(fd);
    }

    ssize_t read(int fd, void* buf, size_t count) override {
        countTransfer();
        return checked(fd, [&] { return real().read(fd, buf, count); });
    }

    ssize_t write(int fd, const void* buf, size_t count) override {
        countTransfer();
        const ssize_t result = checked(fd, [&] { return real().write(fd, buf, count); });
        if (result < 0 && errno == EAGAIN) {
            std::lock_guard lock(m_lock);
            ++m_blockedWrites;
        }
        return result;
    }

    int poll(pollfd* fds, nfds_t nfds, int timeoutMs) override {
        {
            std::lock_guard lock(m_lock);
            ++m_polls;
        }
        const int result = real().poll(fds, nfds, timeoutMs);
        const int error = errno;
        if (nfds == 3) {
            std::unique_lock lock(m_lock);
            if (m_holdReader) {
                ++m_heldPolls;
                m_holdChanged.notify_all();
                m_holdChanged.wait(lock, [&] { return !m_holdReader; });
            }
        }
        errno = error;
        return result;
    }

    // Holds the reader thread at the end of its next polls until
    // releaseReader; heldPolls counts the polls that were held.
    void holdReader() {
        std::lock_guard lock(m_lock);
        m_holdReader = true;
    }
    void releaseReader() {
        std::lock_guard lock(m_lock);
        m_holdReader = false;
        m_holdChanged.notify_all();
    }
    // Waits until a poll of the reader is held; false after timeout.
    template <typename Duration> bool waitForHeldReader(Duration timeout) {
        std::unique_lock lock(m_lock);
        return m_holdChanged.wait_for(lock, timeout, [&] { return m_heldPolls > 0; });
    }

    int flock(int fd, int operation) override {
        return checked(fd, [&] { return real().flock(fd, operation); });
    }

    int setExclusive(int fd) override {
        return checked(fd, [&] { return real().setExclusive(fd); });
    }

    int clearExclusive(int fd) override {
        return checked(fd, [&] { return real().clearExclusive(fd); });
    }

    int getLineSettings(int fd, LineSettings& settings) override {
        return checked(fd, [&] {
            std::lock_guard lock(m_lock);
            if (m_failGet != 0) {
                errno = m_failGet;
                return -1;
            }
            const int result = real().getLineSettings(fd, settings);
            if (result == 0 && m_appliedSinceOpen && m_reportRate)
                settings.c_ospeed = *m_reportRate;
            else if (result == 0 && !m_appliedSinceOpen)
                m_reported = settings;
            return result;
        });
    }

    int setLineSettings(int fd, const LineSettings& settings) override {
        return checked(fd, [&] {
            std::lock_guard lock(m_lock);
            m_applied = settings;
            m_appliedSinceOpen = true;
            if (m_failSet != 0) {
                errno = m_failSet;
                return -1;
            }
            return real().setLineSettings(fd, settings);
        });
    }

    int setModemLines(int fd, int bits) override { return recordModem(fd, true, bits); }
    int clearModemLines(int fd, int bits) override { return recordModem(fd, false, bits); }

    int flushInput(int fd) override {
        return checked(fd, [&] {
            {
                std::lock_guard lock(m_lock);
                ++m_flushes;
            }
            return real().flushInput(fd);
        });
    }

    // Makes every later getLineSettings or setLineSettings fail with error
    // (0: forward again).
    void failGetLineSettings(int error) {
        std::lock_guard lock(m_lock);
        m_failGet = error;
    }
    void failSetLineSettings(int error) {
        std::lock_guard lock(m_lock);
        m_failSet = error;
    }
    // Once settings have been applied, getLineSettings reports rate as the
    // output rate, whatever the device holds.
    void reportRate(std::uint32_t rate) {
        std::lock_guard lock(m_lock);
        m_reportRate = rate;
    }

    std::vector<ModemCall> modemCalls() const {
        std::lock_guard lock(m_lock);
        return m_modemCalls;
    }
    std::vector<std::string> openedPaths() const {
        std::lock_guard lock(m_lock);
        return m_openedPaths;
    }
    std::set<int> openFds() const {
        std::lock_guard lock(m_lock);
        return m_open;
    }
    // Uses of a descriptor that was not open through this double.
    long strayUses() const {
        std::lock_guard lock(m_lock);
        return m_strayUses;
    }
    // read and write calls made.
    long transfers() const {
        std::lock_guard lock(m_lock);
        return m_transfers;
    }
    // read and write calls made by the calling thread: the port's reader
    // thread reads the device whenever it likes, so a test that asks what
    // its own calls did counts only these.
    long transfersOnThisThread() const {
        std::lock_guard lock(m_lock);
        const auto it = m_transfersBy.find(std::this_thread::get_id());
        return it == m_transfersBy.end() ? 0 : it->second;
    }
    // write calls that found the device's output buffer full (EAGAIN).
    long blockedWrites() const {
        std::lock_guard lock(m_lock);
        return m_blockedWrites;
    }
    long polls() const {
        std::lock_guard lock(m_lock);
        return m_polls;
    }
    long flushes() const {
        std::lock_guard lock(m_lock);
        return m_flushes;
    }
    // The settings that the last opening's first getLineSettings reported,
    // and those the last setLineSettings was asked to apply.
    std::optional<LineSettings> reported() const {
        std::lock_guard lock(m_lock);
        return m_reported;
    }
    std::optional<LineSettings> applied() const {
        std::lock_guard lock(m_lock);
        return m_applied;
    }

private:
    static SerialSys& real() { return SerialSys::Real(); }

    // Runs call, counting a use of fd when it is not open through this
    // double before or after the call; keeps the call's errno.
    template <typename Call> std::invoke_result_t<Call&> checked(int fd, Call call) {
        noteUse(fd);
        auto result = call();
        const int error = errno;
        noteUse(fd);
        errno = error;
        return result;
    }

    void countTransfer() {
        std::lock_guard lock(m_lock);
        ++m_transfers;
        ++m_transfersBy[std::this_thread::get_id()];
    }

    void noteUse(int fd) {
        std::lock_guard lock(m_lock);
        if (m_open.count(fd) == 0)
            ++m_strayUses;
    }

    int recordModem(int fd, bool raise, int bits) {
        noteUse(fd);
        std::lock_guard lock(m_lock);
        m_modemCalls.push_back({fd, raise, bits});
        return 0;
    }

    const bool m_distinctFds;
    mutable std::mutex m_lock;
    int m_nextFd = 300;
    std::set<int> m_open;
    std::vector<std::string> m_openedPaths;
    std::vector<ModemCall> m_modemCalls;
    std::optional<LineSettings> m_reported;
    std::optional<LineSettings> m_applied;
    std::optional<std::uint32_t> m_reportRate;
    bool m_appliedSinceOpen = false;
    bool m_holdReader = false;
    long m_heldPolls = 0;
    std::condition_variable m_holdChanged;
    int m_failGet = 0;
    int m_failSet = 0;
    long m_strayUses = 0;
    long m_transfers = 0;
    std::map<std::thread::id, long> m_transfersBy;
    long m_blockedWrites = 0;
    long m_polls = 0;
    long m_flushes = 0;
};
