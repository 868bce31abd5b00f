// The capture log on real files, on Linux and on Windows: where it goes,
// start-up's opening, whole records at the file's end whatever another
// program did to the file, a second holder, and failures that say what
// failed, where, and why.
#include <gtest/gtest.h>

#include <cerrno>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <functional>
#include <iterator>
#include <string>

#include "CFile.h"
#include "CaptureLogFile.h"
#include "test_capture_support.h"

#ifdef _WIN32
#include <windows.h>
#else
#include <grp.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <csignal>
#endif

namespace {

using rows::PrintTo;
namespace fs = std::filesystem;

#ifdef _WIN32
constexpr const char* kBaseVariable = "LOCALAPPDATA";
constexpr const char* kTail = "\\varnolink\\save.txt";
constexpr int kHeldError = ERROR_SHARING_VIOLATION;
void setVariable(const char* name, const std::string& value) {
    SetEnvironmentVariableA(name, value.c_str());
}
std::string getVariable(const char* name) {
    char buffer[4096];
    const DWORD n = GetEnvironmentVariableA(name, buffer, sizeof buffer);
    return n > 0 && n < sizeof buffer ? std::string(buffer, n) : std::string();
}
int currentProcess() {
    return static_cast<int>(GetCurrentProcessId());
}
#else
constexpr const char* kBaseVariable = "XDG_STATE_HOME";
constexpr const char* kTail = "/varnolink/save.txt";
constexpr int kHeldError = EBUSY;
void setVariable(const char* name, const std::string& value) {
    ::setenv(name, value.c_str(), 1);
}
std::string getVariable(const char* name) {
    const char* v = std::getenv(name);
    return v ? v : "";
}
int currentProcess() {
    return static_cast<int>(::getpid());
}
#endif

std::string systemText(int code) {
    char text[512] = {};
    formatSystemError(code, text, sizeof text);
    return text;
}

std::string messageOf(const CException& e) {
    char text[1024] = {};
    e.GetErrorMessage(text, sizeof text);
    return text;
}

std::string fileText(const fs::path& path) {
    std::ifstream in(path, std::ios::binary);
    return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
}

class CaptureLogFileTest : public ::testing::Test {
protected:
    void SetUp() override {
        m_saved = getVariable(kBaseVariable);
        m_base = fs::temp_directory_path() / ("vl-state-" + std::to_string(currentProcess()));
        fs::remove_all(m_base);
        fs::create_directories(m_base);
        // The folder itself is missing: the log makes it.
        setStateHome(m_base / "local");
    }
    void TearDown() override {
        setVariable(kBaseVariable, m_saved);
        std::error_code ec;
        fs::permissions(m_base / "locked", fs::perms::owner_all, fs::perm_options::add, ec);
        fs::remove_all(m_base, ec);
    }

    void setStateHome(const fs::path& home) {
        m_home = home;
        setVariable(kBaseVariable, home.string());
    }
    fs::path logPath() const { return fs::path(captureLogPath().str()); }

    std::string m_saved;
    fs::path m_base;
    fs::path m_home;
};

TEST_F(CaptureLogFileTest, PathIsTheVarnolinkFolderOfTheUsersState) {
    EXPECT_EQ(captureLogPath().str(), (m_base / "local").string() + kTail);
}

TEST_F(CaptureLogFileTest, StartupCreatesTheFolderEmptiesAnOldLogAndHoldsIt) {
    CaptureLog log;
    ASSERT_TRUE(log.OpenAtStartup());
    EXPECT_TRUE(log.IsOpen());
    EXPECT_EQ(log.GetFilePath(), logPath().string());
    EXPECT_EQ(log.appendRecord("first run"), "");
    log.Close();
    EXPECT_FALSE(log.IsOpen());
    EXPECT_EQ(fileText(logPath()), "first run");

    CaptureLog again;
    ASSERT_TRUE(again.OpenAtStartup());
    EXPECT_EQ(fs::file_size(logPath()), 0u);
    // Held by the program: no CFile of a second copy opens it meanwhile...
    CFile other;
    EXPECT_FALSE(other.Open(logPath().string().c_str(), CFile::modeRead));
    // ...while a viewer still reads it as it grows.
    EXPECT_EQ(again.appendRecord("second run"), "");
    EXPECT_EQ(fileText(logPath()), "second run");
}

// Records follow each other whole, in order, in the format the operator
// reads back.
TEST_F(CaptureLogFileTest, RecordsFollowEachOtherWhole) {
    CaptureLog log;
    ASSERT_TRUE(log.OpenAtStartup());
    std::string expected;
    for (unsigned n : {0u, 1u, 500u, 4097u}) {
        const std::string record = expectedRecord(makePacket(n, n + 1));
        EXPECT_EQ(log.appendRecord(record), "");
        expected += record;
    }
    EXPECT_EQ(fileText(logPath()), expected);
}

// A closed log (start-up could not take it) is opened by the first record
// for appending: what it holds stays.
TEST_F(CaptureLogFileTest, ClosedLogIsOpenedForAppendingByARecord) {
    fs::create_directories(logPath().parent_path());
    std::ofstream(logPath(), std::ios::binary) << "earlier ";
    CaptureLog log;
    EXPECT_FALSE(log.IsOpen());
    EXPECT_EQ(log.appendRecord("record"), "");
    EXPECT_TRUE(log.IsOpen());
    log.Close();
    log.EnsureOpenForAppend();
    EXPECT_EQ(log.appendRecord(" more"), "");
    EXPECT_EQ(fileText(logPath()), "earlier record more");
}

// What another program does to the held log. On Linux it can (flock binds
// only those that ask for it): the next record still lands at the file's
// end as it is then, or in the file now at the log's path, told once. On
// Windows the held file's share mode refuses it, and the log goes on.
struct OtherProgramRow {
    const char* name;
    // Does it to the log; false when the system refused.
    std::function<bool(const fs::path& log)> act;
    // What the log holds after it and the next record "B" (on Linux).
    const char* after;
    // Which notice the next record gives: "" none, else a word it holds.
    const char* noticeWord;
};

class CaptureLogOtherProgram : public CaptureLogFileTest,
                               public ::testing::WithParamInterface<OtherProgramRow> {};

TEST_P(CaptureLogOtherProgram, NextRecordsStillReadAsRecords) {
    const OtherProgramRow& row = GetParam();
    CaptureLog log;
    ASSERT_TRUE(log.OpenAtStartup());
    ASSERT_EQ(log.appendRecord("A-record\n"), "");

    const bool done = row.act(logPath());
    const std::string notice = log.appendRecord("B\n");
#ifdef _WIN32
    EXPECT_FALSE(done) << "the held log's share mode refuses another program";
    EXPECT_EQ(notice, "");
    EXPECT_EQ(fileText(logPath()), "A-record\nB\n");
#else
    ASSERT_TRUE(done);
    if (*row.noticeWord) {
        EXPECT_NE(notice.find(row.noticeWord), std::string::npos) << notice;
        EXPECT_NE(notice.find(logPath().string()), std::string::npos) << notice;
    } else {
        EXPECT_EQ(notice, "");
    }
    EXPECT_EQ(fileText(logPath()), row.after) << "no gap, no NUL bytes, no record lost";
    // Told once: the next record goes on in the same file.
    EXPECT_EQ(log.appendRecord("C\n"), "");
    EXPECT_EQ(fileText(logPath()), std::string(row.after) + "C\n");
    // Held again: a second copy cannot take the new file either.
    CFile other;
    EXPECT_FALSE(other.Open(logPath().string().c_str(), CFile::modeWrite));
#endif
}

bool tryEmpty(const fs::path& log) {
    std::error_code ec;
    fs::resize_file(log, 0, ec);
    return !ec;
}
bool tryDelete(const fs::path& log) {
    std::error_code ec;
    return fs::remove(log, ec) && !ec;
}
bool tryDeleteFolder(const fs::path& log) {
    std::error_code ec;
    fs::remove_all(log.parent_path(), ec);
    return !ec && !fs::exists(log.parent_path());
}
bool tryMoveAway(const fs::path& log) {
    std::error_code ec;
    fs::rename(log, log.parent_path() / "kept.txt", ec);
    return !ec;
}
bool tryReplace(const fs::path& log) {
    const fs::path theirs = log.parent_path() / "theirs.txt";
    std::ofstream(theirs, std::ios::binary) << "theirs\n";
    std::error_code ec;
    fs::rename(theirs, log, ec);
    return !ec;
}
bool tryTruncateToLonger(const fs::path& log) {
    // Emptied, then written by that program: the record goes after its bytes.
    if (!tryEmpty(log))
        return false;
    std::ofstream out(log, std::ios::binary | std::ios::app);
    out << "xyz\n";
    return static_cast<bool>(out);
}

INSTANTIATE_TEST_SUITE_P(
    Rows, CaptureLogOtherProgram,
    ::testing::Values(OtherProgramRow{"Emptied", tryEmpty, "B\n", ""},
                      OtherProgramRow{"EmptiedAndWritten", tryTruncateToLonger, "xyz\nB\n", ""},
                      OtherProgramRow{"Deleted", tryDelete, "B\n", "deleted"},
                      OtherProgramRow{"FolderDeleted", tryDeleteFolder, "B\n", "deleted"},
                      OtherProgramRow{"MovedAway", tryMoveAway, "B\n", "moved away"},
                      OtherProgramRow{"Replaced", tryReplace, "theirs\nB\n", "replaced"}),
    RowName());

// A second copy of the program: its start-up leaves the log alone, and its
// switch to On says who holds the log, and where.
TEST_F(CaptureLogFileTest, SecondHolderIsToldThatAnotherCopyHoldsTheLog) {
    CaptureLog first;
    ASSERT_TRUE(first.OpenAtStartup());
    ASSERT_EQ(first.appendRecord("first's record"), "");

    CaptureLog second;
    EXPECT_FALSE(second.OpenAtStartup());
    EXPECT_FALSE(second.IsOpen());
    EXPECT_EQ(fileText(logPath()), "first's record") << "not emptied by the second copy";
    const std::string expected = "Another copy of the program holds the capture log " + logPath().string() +
                                 ": " + systemText(kHeldError);
    try {
        second.EnsureOpenForAppend();
        ADD_FAILURE() << "a second holder opened the log";
    } catch (const CFileException& e) {
        EXPECT_EQ(e.m_lOsError, kHeldError);
        EXPECT_EQ(messageOf(e), expected);
    }
    EXPECT_FALSE(second.IsOpen());
    EXPECT_THROW(second.appendRecord("second's record"), CFileException);
    EXPECT_EQ(fileText(logPath()), "first's record");

    // Once the first lets it go, the second appends after its records.
    first.Close();
    second.EnsureOpenForAppend();
    EXPECT_EQ(second.appendRecord(" second's record"), "");
    EXPECT_EQ(fileText(logPath()), "first's record second's record");
}

// The switch to On where the log cannot be had: the text names the folder
// or the file, and the real reason.
struct UnopenableRow {
    const char* name;
    // Prepares the case under base; sets the state home through the
    // fixture's setStateHome (via the argument).
    std::function<void(const fs::path& base, const std::function<void(const fs::path&)>& setHome)> prepare;
    // The expected text, from the log's path.
    std::function<std::string(const fs::path& base, const fs::path& log)> expected;
    bool unprivileged; // needs a user to whom permissions apply
};

class CaptureLogUnopenable : public CaptureLogFileTest,
                             public ::testing::WithParamInterface<UnopenableRow> {};

#ifndef _WIN32
// Runs f in a child that has given up root (as nobody), when this process
// is root; returns what it wrote to its pipe. Otherwise runs f here.
std::string asUnprivileged(const std::function<std::string()>& f) {
    if (::geteuid() != 0)
        return f();
    int fds[2];
    if (::pipe(fds) != 0)
        return "pipe failed";
    const pid_t child = ::fork();
    if (child == 0) {
        ::close(fds[0]);
        std::string text = "could not drop privileges";
        if (::setgroups(0, nullptr) == 0 && ::setgid(65534) == 0 && ::setuid(65534) == 0)
            text = f();
        const ssize_t n = ::write(fds[1], text.data(), text.size());
        ::_exit(n == static_cast<ssize_t>(text.size()) ? 0 : 1);
    }
    ::close(fds[1]);
    std::string text;
    char buffer[512];
    for (ssize_t n; (n = ::read(fds[0], buffer, sizeof buffer)) > 0;)
        text.append(buffer, static_cast<size_t>(n));
    ::close(fds[0]);
    int status = 0;
    ::waitpid(child, &status, 0);
    return text;
}
#endif

TEST_P(CaptureLogUnopenable, SwitchOnTellsTheFolderOrFileAndTheRealReason) {
    const UnopenableRow& row = GetParam();
#ifdef _WIN32
    if (row.unprivileged)
        GTEST_SKIP() << "Wine does not enforce folder permissions";
#endif
    row.prepare(m_base, [this](const fs::path& home) { setStateHome(home); });
    const fs::path log = logPath();
    const std::string expected = row.expected(m_base, log);
    auto attempt = [] {
        CaptureLog captureLog;
        if (captureLog.OpenAtStartup())
            return std::string("start-up opened the log");
        try {
            captureLog.EnsureOpenForAppend();
            return std::string("the switch to On opened the log");
        } catch (const CFileException& e) {
            return captureLog.IsOpen() ? std::string("left open") : messageOf(e);
        }
    };
#ifdef _WIN32
    EXPECT_EQ(attempt(), expected);
#else
    EXPECT_EQ(row.unprivileged ? asUnprivileged(attempt) : attempt(), expected);
#endif
}

std::string folderText(const fs::path& folder, const fs::path& log, int code) {
    return "The folder " + folder.string() + " for the capture log " + log.string() +
           " cannot be made: " + systemText(code);
}

#ifdef _WIN32
constexpr int kNotAFolder = ERROR_DIRECTORY;
constexpr int kIsAFolder = ERROR_ACCESS_DENIED;
#else
constexpr int kNotAFolder = ENOTDIR;
constexpr int kIsAFolder = EISDIR;
#endif

INSTANTIATE_TEST_SUITE_P(
    Rows, CaptureLogUnopenable,
    ::testing::Values(UnopenableRow{"StateHomeUnderARegularFile",
                                    [](const fs::path& base, const auto& setHome) {
                                        std::ofstream(base / "file") << "x";
                                        setHome(base / "file" / "state");
                                    },
                                    [](const fs::path& base, const fs::path& log) {
                                        return folderText(base / "file", log, kNotAFolder);
                                    },
                                    false},
                      UnopenableRow{"StateHomeInAFolderThatMayNotBeWritten",
                                    [](const fs::path& base, const auto& setHome) {
                                        // Root's folder, or this user's made read-only:
                                        // nobody (or this user) may make a folder in it.
                                        fs::create_directory(base / "locked");
                                        fs::permissions(base / "locked",
                                                        fs::perms::owner_read | fs::perms::owner_exec |
                                                            fs::perms::group_read | fs::perms::group_exec |
                                                            fs::perms::others_read | fs::perms::others_exec);
                                        setHome(base / "locked" / "state");
                                    },
                                    [](const fs::path& base, const fs::path& log) {
                                        return folderText(base / "locked" / "state", log, EACCES);
                                    },
                                    true},
                      UnopenableRow{"LogIsAFolder",
                                    [](const fs::path& base, const auto& setHome) {
                                        setHome(base / "home");
                                        fs::create_directories(fs::path(captureLogPath().str()));
                                    },
                                    [](const fs::path&, const fs::path& log) {
                                        return "The capture log " + log.string() +
                                               " cannot be opened: " + systemText(kIsAFolder);
                                    },
                                    false}),
    RowName());

#ifndef _WIN32
// A full disk as the kernel gives it, seen through a file size limit: the
// first write takes what fits, the next is refused with EFBIG (SIGXFSZ
// ignored). Restores both at the end of the scope.
class FileSizeLimit {
public:
    explicit FileSizeLimit(rlim_t bytes) {
        ::getrlimit(RLIMIT_FSIZE, &m_saved);
        m_handler = std::signal(SIGXFSZ, SIG_IGN);
        rlimit limit = m_saved;
        limit.rlim_cur = bytes;
        m_ok = ::setrlimit(RLIMIT_FSIZE, &limit) == 0;
    }
    FileSizeLimit(const FileSizeLimit&) = delete;
    FileSizeLimit& operator=(const FileSizeLimit&) = delete;
    ~FileSizeLimit() {
        ::setrlimit(RLIMIT_FSIZE, &m_saved);
        std::signal(SIGXFSZ, m_handler);
    }
    bool ok() const { return m_ok; }

private:
    rlimit m_saved{};
    void (*m_handler)(int) = nullptr;
    bool m_ok = false;
};
#endif

struct ShortWriteRow {
    const char* name;
    unsigned recordsBefore; // whole records in the log before
    size_t room;            // bytes of the failing record that fit
};

class CaptureLogShortWrite : public CaptureLogFileTest,
                             public ::testing::WithParamInterface<ShortWriteRow> {};

// A record that the disk takes in part: the file is cut back to the last
// whole record, the failure says what and why, and the next record follows
// the last whole one.
TEST_P(CaptureLogShortWrite, CutsTheFileBackToTheLastWholeRecord) {
#ifdef _WIN32
    GTEST_SKIP() << "no file size limit under Windows to make a short write";
#else
    const ShortWriteRow& row = GetParam();
    CaptureLog log;
    ASSERT_TRUE(log.OpenAtStartup());
    std::string before;
    for (unsigned i = 0; i < row.recordsBefore; ++i) {
        const std::string record = expectedRecord(makePacket(3, i + 1));
        ASSERT_EQ(log.appendRecord(record), "");
        before += record;
    }
    const std::string big = expectedRecord(makePacket(500, 77));
    ASSERT_EQ(big.size(), 2581u);
    {
        FileSizeLimit limit(before.size() + row.room);
        ASSERT_TRUE(limit.ok());
        try {
            log.appendRecord(big);
            ADD_FAILURE() << "a record longer than the room was written";
        } catch (const CFileException& e) {
            EXPECT_EQ(e.m_lOsError, EFBIG);
            EXPECT_EQ(messageOf(e),
                      "The capture log " + logPath().string() +
                          " could not take the packet's record whole and was cut back to the last "
                          "whole record: " +
                          systemText(EFBIG));
        }
    }
    EXPECT_EQ(fileText(logPath()), before) << "no part of the record stays";
    EXPECT_TRUE(log.IsOpen());
    const std::string next = expectedRecord(makePacket(0, 9));
    EXPECT_EQ(log.appendRecord(next), "");
    const std::string text = fileText(logPath());
    EXPECT_EQ(text, before + next);
    EXPECT_EQ(parseLog(text).value_or(std::vector<std::string>{}).size(), row.recordsBefore + 1u);
#endif
}

INSTANTIATE_TEST_SUITE_P(Rows, CaptureLogShortWrite,
                         ::testing::Values(ShortWriteRow{"FirstRecordInPart", 0, 1011},
                                           ShortWriteRow{"AfterRecordsInPart", 2, 1011},
                                           ShortWriteRow{"AfterRecordsOneByteShort", 2, 2580},
                                           ShortWriteRow{"AfterRecordsNoRoomAtAll", 2, 0}),
                         RowName());

} // namespace
