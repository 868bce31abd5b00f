// CFile on the platform's own files: the POSIX form on Linux, the Win32 form
// (share mode 0) on Windows. The same cases hold for both.
#include <gtest/gtest.h>

#include <cerrno>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>

#include "CFile.h"

#ifndef _WIN32
#include <unistd.h>
#endif

namespace {

#ifdef _WIN32
constexpr int kHeldElsewhere = ERROR_SHARING_VIOLATION;
constexpr int kMissing = ERROR_FILE_NOT_FOUND;
int currentProcess() {
    return static_cast<int>(GetCurrentProcessId());
}
#else
constexpr int kHeldElsewhere = EBUSY;
constexpr int kMissing = ENOENT;
int currentProcess() {
    return static_cast<int>(::getpid());
}
#endif

class CFileTest : public ::testing::Test {
protected:
    void SetUp() override {
        m_dir = std::filesystem::temp_directory_path() /
                ("vl-cfile-" + std::to_string(currentProcess()) + "-" +
                 ::testing::UnitTest::GetInstance()->current_test_info()->name());
        std::filesystem::remove_all(m_dir);
        ASSERT_TRUE(std::filesystem::create_directories(m_dir));
    }
    void TearDown() override {
        std::error_code ec;
        std::filesystem::remove_all(m_dir, ec);
    }
    std::string path(const char* name) const { return (m_dir / name).string(); }
    static std::string contents(const std::string& file) {
        std::ifstream in(file, std::ios::binary);
        return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
    }

    std::filesystem::path m_dir;
};

std::string allByteValues() {
    std::string bytes(256, '\0');
    for (int i = 0; i < 256; ++i)
        bytes[static_cast<size_t>(i)] = static_cast<char>(i);
    return bytes;
}

TEST_F(CFileTest, BytesGoInAndComeOutUnchanged) {
    const std::string file = path("bytes.bin");
    const std::string bytes = allByteValues() + "\r\n\n\r" + allByteValues();
    CFile f;
    ASSERT_TRUE(f.Open(file.c_str(), CFile::modeCreate | CFile::modeReadWrite));
    f.Write(bytes.data(), static_cast<UINT>(bytes.size()));
    EXPECT_EQ(f.GetLength(), bytes.size());
    EXPECT_EQ(f.Seek(0, CFile::begin), 0u);
    std::string back(bytes.size() + 10, '\0');
    EXPECT_EQ(f.Read(back.data(), static_cast<UINT>(back.size())), bytes.size());
    back.resize(bytes.size());
    EXPECT_EQ(back, bytes);
    char more = 0;
    EXPECT_EQ(f.Read(&more, 1), 0u) << "at the end a Read delivers nothing";
    EXPECT_EQ(f.Seek(-3, CFile::end), bytes.size() - 3);
    f.Close();
    EXPECT_EQ(contents(file), bytes);
}

TEST_F(CFileTest, AnOpenFileRefusesEveryOtherOpenerAndIsLeftUntouched) {
    const std::string file = path("held.txt");
    CFile holder;
    ASSERT_TRUE(holder.Open(file.c_str(), CFile::modeCreate | CFile::modeWrite));
    holder.Write("kept", 4);

    CFile other;
    CFileException error;
    EXPECT_FALSE(other.Open(file.c_str(), CFile::modeRead, &error));
    EXPECT_EQ(error.m_lOsError, kHeldElsewhere);
    char text[512];
    EXPECT_TRUE(error.GetErrorMessage(text, sizeof text));
    EXPECT_STRNE(text, "");
    EXPECT_FALSE(other.IsOpen());
    // Creating over a held file neither succeeds nor empties it.
    EXPECT_FALSE(other.Open(file.c_str(), CFile::modeCreate | CFile::modeWrite));

    holder.Close();
    EXPECT_EQ(contents(file), "kept");
    EXPECT_TRUE(other.Open(file.c_str(), CFile::modeRead));
}

TEST_F(CFileTest, MissingFileFailsWithTheSystemsCode) {
    CFile f;
    CFileException error;
    EXPECT_FALSE(f.Open(path("missing.txt").c_str(), CFile::modeRead, &error));
    EXPECT_EQ(error.m_lOsError, kMissing);
    EXPECT_FALSE(f.IsOpen());
}

TEST_F(CFileTest, CreateEmptiesAndNoTruncateKeeps) {
    const std::string file = path("log.txt");
    {
        std::ofstream out(file, std::ios::binary);
        out << "old";
    }
    {
        CFile f;
        ASSERT_TRUE(f.Open(file.c_str(), CFile::modeCreate | CFile::modeWrite | CFile::modeNoTruncate));
        f.Seek(0, CFile::end);
        f.Write("+new", 4);
    }
    EXPECT_EQ(contents(file), "old+new");
    {
        CFile f;
        ASSERT_TRUE(f.Open(file.c_str(), CFile::modeCreate | CFile::modeWrite));
    }
    EXPECT_EQ(contents(file), "");
}

TEST_F(CFileTest, OperationsOnAClosedFileRaise) {
    CFile f;
    char c;
    EXPECT_THROW(f.Read(&c, 1), CFileException);
    EXPECT_THROW(f.Write("x", 1), CFileException);
    EXPECT_THROW(f.GetLength(), CFileException);
    f.Close();
}

} // namespace
