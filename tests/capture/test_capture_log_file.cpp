// Where the capture log goes and how start-up opens it, on Linux and on
// Windows.
#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <string>

#include "CaptureLogFile.h"

#ifndef _WIN32
#include <unistd.h>
#endif

namespace {

#ifdef _WIN32
constexpr const char* kBaseVariable = "LOCALAPPDATA";
constexpr const char* kTail = "\\varnolink\\save.txt";
void setVariable(const char* name, const std::string& value) {
    SetEnvironmentVariableA(name, value.c_str());
}
std::string getVariable(const char* name) {
    char buffer[4096];
    const DWORD n = GetEnvironmentVariableA(name, buffer, sizeof buffer);
    // On success n excludes the terminator; when the value doesn't fit, n is the size needed,
    // terminator included, so n >= 4096 means the buffer holds no usable value. Unset, empty and
    // oversized values all come back as "".
    return n > 0 && n < sizeof buffer ? std::string(buffer, n) : std::string();
}
int currentProcess() {
    return static_cast<int>(GetCurrentProcessId());
}
#else
constexpr const char* kBaseVariable = "XDG_STATE_HOME";
constexpr const char* kTail = "/varnolink/save.txt";
void setVariable(const char* name, const std::string& value) {
    ::setenv(name, value.c_str(), 1);
}
std::string getVariable(const char* name) {
    const char* v = std::getenv(name);
    // getenv returns null for an unset name, and a std::string must not be built from null.
    return v ? v : "";
}
int currentProcess() {
    return static_cast<int>(::getpid());
}
#endif

class CaptureLogFileTest : public ::testing::Test {
protected:
    void SetUp() override {
        m_saved = getVariable(kBaseVariable);
        // The process id keeps test processes running at the same time apart: process 4242 works
        // in vl-state-4242.
        m_base = std::filesystem::temp_directory_path() / ("vl-state-" + std::to_string(currentProcess()));
        // Ids get reused, so a folder left by an earlier run could otherwise supply an old log.
        std::filesystem::remove_all(m_base);
        // The folder itself is missing: openCaptureLog makes it.
        setVariable(kBaseVariable, (m_base / "local").string());
    }
    void TearDown() override {
        setVariable(kBaseVariable, m_saved);
        std::error_code ec;
        // The error_code overload reports a failed delete through ec instead of throwing out of
        // the teardown.
        std::filesystem::remove_all(m_base, ec);
    }

    std::string m_saved;
    std::filesystem::path m_base;
};

TEST_F(CaptureLogFileTest, PathIsTheVarnolinkFolderOfTheUsersState) {
    EXPECT_EQ(captureLogPath().str(), (m_base / "local").string() + kTail);
}

TEST_F(CaptureLogFileTest, OpenCreatesTheFolderAndEmptiesAnOldLog) {
    CFile log;
    ASSERT_TRUE(openCaptureLog(log));
    log.Write("first run", 9);
    // Closed before the size is read and before the second open, which must not meet a handle
    // still held here.
    log.Close();
    const std::string path = captureLogPath().str();
    EXPECT_EQ(std::filesystem::file_size(path), 9u);

    CFile again;
    ASSERT_TRUE(openCaptureLog(again));
    // Still 9 if the second open had kept or appended to the old text.
    EXPECT_EQ(again.GetLength(), 0u);
    // Held by the program: nobody else opens it meanwhile.
    CFile other;
    // Depends on again still being open at this point.
    EXPECT_FALSE(other.Open(path.c_str(), CFile::modeRead));
}

} // namespace
