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
#include <sys/wait.h>
#include <unistd.h>
#endif

namespace {

#ifdef _WIN32
constexpr char kSeparator = '\\';
constexpr int kHeldElsewhere = ERROR_SHARING_VIOLATION;
constexpr int kMissing = ERROR_FILE_NOT_FOUND;
int currentProcess() {
    return static_cast<int>(GetCurrentProcessId());
}
#else
constexpr char kSeparator = '/';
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
    // The folder (plain ASCII) as the system gives it, and name as it is.
    std::string path(const char* name) const { return m_dir.string() + kSeparator + name; }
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

// The program holds file names as UTF-8, as the controls and the file dialog
// give them: a name outside ASCII (and outside any ANSI code page: Latin and
// Chinese at once) opens the file of that name, on Windows too.
TEST_F(CFileTest, NameOutsideAsciiIsTheFileOfThatName) {
    const std::u8string name = u8"donn\u00e9es-\u6578\u64da.txt";
    const std::string file = path(reinterpret_cast<const char*>(name.c_str()));
    CFile f;
    ASSERT_TRUE(f.Open(file.c_str(), CFile::modeCreate | CFile::modeWrite));
    f.Write("abc", 3);
    f.Close();
    const std::filesystem::path onDisk = m_dir / std::filesystem::path(name);
    ASSERT_TRUE(std::filesystem::exists(onDisk)) << "the file has the name it was given";
    EXPECT_EQ(std::filesystem::file_size(onDisk), 3u);
    ASSERT_TRUE(f.Open(file.c_str(), CFile::modeRead));
    char back[4] = {};
    EXPECT_EQ(f.Read(back, 3), 3u);
    EXPECT_STREQ(back, "abc");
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

#ifndef _WIN32
// Another process may hold a reference to the open file for a moment after
// Close: a child forked meanwhile, or any process that looks at this one's
// descriptors through /proc (every serial port Open on the machine does, to
// find other holders of its device). The file must be free to open again as
// soon as Close returns all the same; a lock that lived on with the last
// reference made a close and reopen fail now and then with EBUSY.
TEST_F(CFileTest, CloseFreesTheFileWhileAnotherReferenceToItLives) {
    const std::string file = path("shared.txt");
    CFile first;
    ASSERT_TRUE(first.Open(file.c_str(), CFile::modeCreate | CFile::modeWrite));
    int release[2];
    ASSERT_EQ(::pipe(release), 0);
    const pid_t child = ::fork();
    ASSERT_GE(child, 0);
    if (child == 0) {
        // Holds its inherited copy of the descriptor until the pipe closes.
        ::close(release[1]);
        char b;
        while (::read(release[0], &b, 1) < 0 && errno == EINTR) {
        }
        ::_exit(0);
    }
    ::close(release[0]);
    first.Close();

    CFile second;
    CFileException error;
    EXPECT_TRUE(second.Open(file.c_str(), CFile::modeRead, &error)) << "error " << error.m_lOsError;
    ::close(release[1]);
    int status = 0;
    ::waitpid(child, &status, 0);
}
#endif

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
