// The sessions folder and its files: names that sort as the runs began, a
// folder and files that are the user's alone, a record never emptied, and a
// record that its run still writes never removed.
#include <gtest/gtest.h>

#include <cstdlib>
#include <fstream>

#include "RecordStore.h"
#include "RecordTestSupport.h"
#include "TableTest.h"

#ifdef _WIN32
#include <windows.h>
#else
#include <sys/stat.h>
#endif

namespace {

using rows::PrintTo;

constexpr std::int64_t kWall = 1'799'024'523'456'789; // 2027-01-04T01:02:03.456789Z

// The stamp has a fixed width and stands before the process id, so comparing names as plain
// strings orders them by start: 456789Z against 456790Z is settled before 99999 and 1 are reached.
TEST(SessionFileName, IsTheStartInUtcAndTheProcess) {
    EXPECT_EQ(sessionFileName(kWall, 1234), "session-20270104T010203.456789Z-1234.txt");
    EXPECT_TRUE(isSessionFileName(sessionFileName(kWall, 1234)));
    // Later starts sort later whatever the process ids.
    EXPECT_LT(sessionFileName(kWall, 99999), sessionFileName(kWall + 1, 1));
    // 1,000 seconds later is 01:18:43, so here the minutes decide the order.
    EXPECT_LT(sessionFileName(kWall, 1), sessionFileName(kWall + 1'000'000'000, 1));
}

struct NameRow {
    const char* name;
    const char* file;
};

class NotASessionFile : public ::testing::TestWithParam<NameRow> {};

TEST_P(NotASessionFile, IsNeverTakenForARecord) {
    EXPECT_FALSE(isSessionFileName(GetParam().file)) << GetParam().file;
}

// Apart from save.txt, each row is a valid name with one part spoiled: no process id, three digits
// of fraction instead of six, another extension, or a letter among digits. The .bak row needs the
// match to run to the very end of the name.
INSTANTIATE_TEST_SUITE_P(Names, NotASessionFile,
                         ::testing::Values(NameRow{"CaptureLog", "save.txt"},
                                           NameRow{"NoProcess", "session-20270104T010203.456789Z-.txt"},
                                           NameRow{"Milliseconds", "session-20270104T010203.456Z-1.txt"},
                                           NameRow{"OtherExtension", "session-20270104T010203.456789Z-1.log"},
                                           NameRow{"Appended", "session-20270104T010203.456789Z-1.txt.bak"},
                                           NameRow{"LetterInStamp", "session-2027010XT010203.456789Z-1.txt"},
                                           NameRow{"LocalTime", "session-20270104T010203.456789+-1.txt"},
                                           NameRow{"LetterInProcess",
                                                   "session-20270104T010203.456789Z-1a.txt"}),
                         RowName());

#ifdef _WIN32
constexpr const char* kBase = "LOCALAPPDATA";
constexpr const char* kTail = "\\varnolink\\sessions";
// This changes the environment that Windows keeps for the process, not the C runtime's own copy,
// so code that calls getenv would not see the new value.
void setVariable(const char* name, const std::string& value) {
    SetEnvironmentVariableA(name, value.c_str());
}
#else
constexpr const char* kBase = "XDG_STATE_HOME";
constexpr const char* kTail = "/varnolink/sessions";
// The final 1 lets setenv replace a value that is already there. The change is not undone, so it
// lasts for the rest of the process.
void setVariable(const char* name, const std::string& value) {
    ::setenv(name, value.c_str(), 1);
}
#endif

TEST(SessionsFolder, LiesBesideTheCaptureLog) {
    TempFolder temp("path");
    // The state folder is not made here: only the text of the path is compared.
    const std::string base = (temp.path() / "state").string();
    setVariable(kBase, base);
    EXPECT_EQ(sessionsFolderPath(), base + kTail);
}

TEST(SessionsFolder, IsMadeWithTheFoldersAboveIt) {
    TempFolder temp("make");
    const auto folder = temp.path() / "a" / "b" / "sessions";
    // 0 means success; neither "a" nor "b" was made by the test, so the call has to make all three
    // levels.
    EXPECT_EQ(prepareSessionsFolder(folder.string()), 0);
    EXPECT_TRUE(std::filesystem::is_directory(folder));
    // Made again, it is still fine.
    EXPECT_EQ(prepareSessionsFolder(folder.string()), 0);
}

TEST(SessionsFolder, ThatIsAFileIsRefused) {
    TempFolder temp("file");
    const auto folder = temp.path() / "sessions";
    // The unnamed stream closes at the end of this statement, so the text is in the file before
    // the folder is prepared.
    std::ofstream(folder) << "not a folder";
    EXPECT_NE(prepareSessionsFolder(folder.string()), 0);
    EXPECT_EQ(readWholeFile(folder), "not a folder");
    // Here a parent is the file, not the last part of the path, and that must fail too.
    const auto below = folder / "more";
    EXPECT_NE(prepareSessionsFolder(below.string()), 0);
}

#ifndef _WIN32
// The mask drops the file type but keeps the setuid, setgid and sticky bits, so an expected 0700
// also shows that none of those is set.
mode_t modeOf(const std::filesystem::path& path) {
    struct stat st {};
    EXPECT_EQ(::stat(path.c_str(), &st), 0) << path;
    return st.st_mode & 07777;
}

// With no umask at all the folder and files are still the user's alone, and
// a folder made looser before is narrowed.
TEST(SessionsFolder, AndItsFilesAreTheUsersAlone) {
    TempFolder temp("modes");
    // The umask belongs to the whole process and is put back on the last line. The checks between
    // are EXPECT, since a failing ASSERT would return before that.
    const mode_t old = ::umask(0);
    const auto folder = temp.path() / "sessions";
    EXPECT_EQ(prepareSessionsFolder(folder.string()), 0);
    EXPECT_EQ(modeOf(folder), 0700u);
    SessionFile file;
    EXPECT_EQ(file.create((folder / sessionFileName(kWall, 1)).string()), 0);
    EXPECT_EQ(modeOf(folder / sessionFileName(kWall, 1)), 0600u);
    ::chmod(folder.c_str(), 0755);
    // The folder exists now with mode 0755, so its mode must be corrected on an existing folder,
    // not just chosen when one is made.
    EXPECT_EQ(prepareSessionsFolder(folder.string()), 0);
    EXPECT_EQ(modeOf(folder), 0700u);
    ::umask(old);
}
#endif

TEST(SessionFile, NeverEmptiesAnExistingFile) {
    TempFolder temp("exists");
    const auto path = temp.path() / sessionFileName(kWall, 7);
    std::ofstream(path, std::ios::binary) << "an earlier run";
    SessionFile file;
    // A name already taken is an error and leaves the object closed, so no later write can reach
    // the earlier run's bytes.
    EXPECT_NE(file.create(path.string()), 0);
    EXPECT_FALSE(file.isOpen());
    EXPECT_EQ(readWholeFile(path), "an earlier run");
}

TEST(SessionFile, WritesEveryByteInOrder) {
    TempFolder temp("write");
    const auto path = temp.path() / sessionFileName(kWall, 8);
    // Steps of 7 pass through all 256 byte values before repeating, "\n" and 0 among them, so any
    // text translation or stop at a zero byte would show.
    std::string bytes;
    for (int i = 0; i < 300000; ++i)
        bytes += static_cast<char>(i * 7);
    {
        // The inner scope destroys the file object before the bytes are read back.
        SessionFile file;
        ASSERT_EQ(file.create(path.string()), 0);
        // 100 bytes and then the other 299,900: the second write must continue where the first
        // ended.
        EXPECT_EQ(file.write(bytes.data(), 100), 0);
        EXPECT_EQ(file.write(bytes.data() + 100, bytes.size() - 100), 0);
    }
    EXPECT_EQ(readWholeFile(path), bytes);
}

TEST(SessionFiles, AreListedAndTheHeldOneIsNotRemoved) {
    TempFolder temp("remove");
    const std::string folder = temp.path().string();
    const std::string idle = sessionFileName(kWall, 1);
    const std::string held = sessionFileName(kWall + 1, 2);
    std::ofstream(temp.path() / idle, std::ios::binary) << "12345";
    std::ofstream(temp.path() / "save.txt") << "not a record";
    SessionFile writing;
    ASSERT_EQ(writing.create(sessionFilePath(folder, held)), 0);
    ASSERT_EQ(writing.write("abc", 3), 0);

    std::vector<SessionFileInfo> files;
    ASSERT_EQ(listSessionFiles(folder, files), 0);
    // Sorted here so that the checks do not depend on the listing's order; idle began 1 us before
    // held and so comes first.
    std::sort(files.begin(), files.end(),
              [](const SessionFileInfo& a, const SessionFileInfo& b) { return a.name < b.name; });
    // Two, not three: save.txt lies in the folder but does not have a session file's name.
    ASSERT_EQ(files.size(), 2u);
    EXPECT_EQ(files[0].name, idle);
    EXPECT_EQ(files[0].size, 5u);
    EXPECT_EQ(files[1].name, held);
    // The three bytes count in the listing while their writer is still open.
    EXPECT_EQ(files[1].size, 3u);

    int error = 0;
    // An open SessionFile marks its record as in use, even against a removal from the same
    // process; once closed below, the same call removes it.
    EXPECT_EQ(removeIdleSessionFile(sessionFilePath(folder, held), error), RemoveOutcome::InUse);
    EXPECT_TRUE(std::filesystem::exists(temp.path() / held));
    EXPECT_EQ(removeIdleSessionFile(sessionFilePath(folder, idle), error), RemoveOutcome::Removed);
    EXPECT_FALSE(std::filesystem::exists(temp.path() / idle));
    writing.close();
    EXPECT_EQ(removeIdleSessionFile(sessionFilePath(folder, held), error), RemoveOutcome::Removed);
    EXPECT_EQ(filesIn(temp.path()), std::vector<std::string>{"save.txt"});
}

} // namespace
