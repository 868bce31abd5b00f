// The script reader over real files: the worked script, the format's edge
// cases, repeated loads, failed opens, the search and skip primitives and
// file failures during a load.

#include <gtest/gtest.h>

#ifndef _WIN32
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>
#endif

#include <cerrno>
#include <climits>
#include <cstdio>
#include <filesystem>
#include <functional>
#include <ostream>
#include <string>
#include <vector>

#include "ScriptFile.h"
#include "TableTest.h"
#include "test_script_file_support.h"

using scripttest::RecordingSink;
using scripttest::TempDir;
using scripttest::visible;

namespace {

using rows::PrintTo;

// A header, a line comment, a block comment over two lines, quoted bytes, plain words and two DTR
// spellings share one script. The quoted line behind "End:" would turn up as a fifth entry if the
// reader ran on.
const std::vector<std::string> kWorkedLines = {
    "Unit 7 wake-up sequence",
    "Begin:",
    "// wake the unit",
    "\"55 AA 01\"",
    "DTR->1",
    "Check the reply",
    "/* status request",
    "   follows */",
    "\"55 AA 02\"   // read status",
    "DTR: 0",
    "End:",
    "\"FF\"",
};

// The line end goes behind the last line too, so the unread counts below include it: the CR LF
// after "End:", then "FF" with its quotes and its own CR LF make 2 + 4 + 2 = 8 bytes. With bare LF
// it is 1 + 4 + 1 = 6.
std::string joinLines(const std::vector<std::string>& lines, const std::string& eol) {
    std::string out;
    for (const auto& line : lines)
        out += line + eol;
    return out;
}

// Quoted entries keep their quotes, and a DTR line is rewritten to one spelling: "DTR: 0" in the
// script arrives as "DTR->0".
const std::vector<std::string> kWorkedEntries = {"\"55 AA 01\"", "DTR->1", "\"55 AA 02\"", "DTR->0"};

// Holds what a single load added, not what the sink has gathered over the whole test.
struct LoadResult {
    bool parsed = false;
    // Texts without their indices; tests that care about the index look into m_sink.entries.
    std::vector<std::string> entries;
    std::vector<std::string> positions;
    // Bytes of the file that the reader had not read when Parse returned.
    long long unread = -1;
};

// Ties a reader to a recording sink and a temporary directory. Tests either go through load() or
// drive Open, Parse and Close themselves when they must act between the steps.
class ScriptFileTest : public ::testing::Test {
protected:
    // The sink has to be set before the first Parse, which treats a missing one as a caller's bug.
    void SetUp() override { m_reader.SetSink(&m_sink); }

    // Open, Parse and Close, as the Load button drives the reader.
    LoadResult load(const std::string& bytes, const std::string& name = "script.txt") {
        const std::string path = m_dir.write(name, bytes);
        LoadResult r;
        // The sink keeps growing over repeated loads, so the sizes before the load mark where this
        // load's share begins. A second load of the worked script starts at entry 4 and label 1.
        const size_t entriesBefore = m_sink.entries.size();
        const size_t positionsBefore = m_sink.positions.size();
        EXPECT_TRUE(m_reader.Open(path.c_str()));
        r.parsed = m_reader.Parse();
        // The position has to be taken before Close, while the file is still open. It counts the
        // bytes handed to the reader, not what the read buffer has fetched ahead.
        r.unread =
            static_cast<long long>(bytes.size()) - static_cast<long long>(m_reader.m_File.GetPosition());
        EXPECT_TRUE(m_reader.Close());
        for (size_t i = entriesBefore; i < m_sink.entries.size(); ++i)
            r.entries.push_back(m_sink.entries[i].second);
        r.positions.assign(m_sink.positions.begin() + static_cast<long>(positionsBefore),
                           m_sink.positions.end());
        return r;
    }

    // Members are destroyed in reverse order: the reader goes first and releases a file left open
    // while the directory and the sink still exist.
    TempDir m_dir;
    RecordingSink m_sink;
    CScriptFile m_reader;
};

// --- The worked script ---------------------------------------------------

struct LineEnd {
    const char* name;
    const char* eol;
    // "End:" line end plus the unread twelfth line.
    long long unread;
};

// Runs the same script once for each line end, as the entries must not depend on it.
class WorkedScriptTest : public ScriptFileTest, public ::testing::WithParamInterface<LineEnd> {};

TEST_P(WorkedScriptTest, YieldsFourEntriesInFileOrderAndStopsAtEnd) {
    const LineEnd& le = GetParam();
    const LoadResult r = load(joinLines(kWorkedLines, le.eol));
    EXPECT_TRUE(r.parsed);
    ASSERT_EQ(m_sink.entries.size(), 4u);
    for (int i = 0; i < 4; ++i) {
        // Indices come from the reader's running count, so a fresh reader numbers its entries 0 to
        // 3.
        EXPECT_EQ(m_sink.entries[static_cast<size_t>(i)].first, i);
        EXPECT_EQ(m_sink.entries[static_cast<size_t>(i)].second, kWorkedEntries[static_cast<size_t>(i)])
            << "entry " << i;
    }
    // One label for the whole load, not one per entry: position 0, as nothing has been sent yet,
    // of 4 entries.
    EXPECT_EQ(r.positions, std::vector<std::string>{"0 / 4"});
    EXPECT_EQ(m_reader.m_nCount, 4);
    // The twelfth line is never read.
    EXPECT_EQ(r.unread, le.unread);
    // The length is that of the whole file, including the part behind "End:" that is not read.
    EXPECT_EQ(m_reader.m_nLength, joinLines(kWorkedLines, le.eol).size());
}

// With bare LF the LF after "Begin:" ends its line, as the CR LF does.
INSTANTIATE_TEST_SUITE_P(LineEnds, WorkedScriptTest,
                         ::testing::Values(LineEnd{"CrLf", "\r\n", 8}, LineEnd{"BareLf", "\n", 6}),
                         RowName());

// Neither Open, Parse nor Close resets m_nCount. The second load therefore gets the indices 4 to
// 7, and its label gives the total of both loads, "0 / 8", rather than its own four.
TEST_F(ScriptFileTest, SecondLoadWithoutClearAppendsBehindFirst) {
    const std::string script = joinLines(kWorkedLines, "\r\n");
    load(script, "a.txt");
    const LoadResult second = load(script, "b.txt");
    ASSERT_EQ(m_sink.entries.size(), 8u);
    for (int i = 0; i < 8; ++i) {
        EXPECT_EQ(m_sink.entries[static_cast<size_t>(i)].first, i);
        // The second round repeats the first: entry 5 is compared with kWorkedEntries[1],
        // "DTR->1".
        EXPECT_EQ(m_sink.entries[static_cast<size_t>(i)].second, kWorkedEntries[static_cast<size_t>(i % 4)]);
    }
    EXPECT_EQ(second.positions, std::vector<std::string>{"0 / 8"});
    EXPECT_EQ(m_reader.m_nCount, 8);
}

TEST_F(ScriptFileTest, ClearedCountStartsAgainAtIndexZero) {
    const std::string script = joinLines(kWorkedLines, "\r\n");
    load(script);
    // The reader's count and the sink's list are separate states that have to be cleared together;
    // with the count left at 4 the new entries would start at index 4 again.
    m_reader.m_nCount = 0; // what the list's Clear does
    m_sink.entries.clear();
    const LoadResult r = load(script);
    ASSERT_EQ(m_sink.entries.size(), 4u);
    EXPECT_EQ(m_sink.entries.front().first, 0);
    EXPECT_EQ(r.positions, std::vector<std::string>{"0 / 4"});
}

// --- Edge cases of the format -------------------------------------------

struct EdgeCase {
    const char* name;
    std::string script;
    std::vector<std::string> entries;
    // Bytes left unread when the reader stops: what follows "End:", or 0
    // when the file ran out first.
    long long unread;
};

// Each case gets a fixture of its own, so its count starts at 0 and its indices equal the
// positions in the sink.
class ScriptEdgeCaseTest : public ScriptFileTest, public ::testing::WithParamInterface<EdgeCase> {};

TEST_P(ScriptEdgeCaseTest, GivesEntriesAndLabel) {
    const EdgeCase& c = GetParam();
    const LoadResult r = load(c.script);
    EXPECT_TRUE(r.parsed);
    // Both sides go through visible() because the scripts hold line ends and bytes above 0x7F,
    // which would garble a failure message.
    EXPECT_EQ(visible(r.entries), visible(c.entries)) << "script: " << visible(c.script);
    for (size_t i = 0; i < m_sink.entries.size(); ++i)
        EXPECT_EQ(m_sink.entries[i].first, static_cast<int>(i));
    // The label is written even when the script gives no entry; it then reads "0 / 0".
    EXPECT_EQ(r.positions, std::vector<std::string>{"0 / " + std::to_string(c.entries.size())});
    EXPECT_EQ(m_reader.m_nCount, static_cast<int>(c.entries.size()));
    EXPECT_EQ(r.unread, c.unread) << "script: " << visible(c.script);
}

// Frame for the cases below. A script that ends in kE leaves 2 bytes unread, the CR LF, because
// the reader stops right behind the colon.
const std::string kB = "Begin:\r\n";
const std::string kE = "End:\r\n";

// Several results follow from bytes being consumed. In D"41" x the byte after the D is the opening
// quote, so the closing quote opens an entry that runs to the quote before 42; the rest of that
// line is then skipped. The end of a comment likewise swallows the byte behind it. In the 15-byte
// script of NoBeginTailAfterLfIsRead the search stops at 15 - 6 = 9, the line skip takes the 9 and
// the LF, and "41" is read from offset 11.
INSTANTIATE_TEST_SUITE_P(
    Format, ScriptEdgeCaseTest,
    ::testing::Values(
        EdgeCase{"TwoQuotesMakeOneEntry", kB + "\"\"\r\n" + kE, {"\"\""}, 2},
        EdgeCase{"QuotedEntryKeepsLineEndInside", kB + "\"41\r\n42\"\r\n" + kE, {"\"41\r\n42\""}, 2},
        EdgeCase{"DtrArrow", kB + "DTR->1\r\n" + kE, {"DTR->1"}, 2},
        EdgeCase{"DtrColonBlank", kB + "DTR: 1\r\n" + kE, {"DTR->1"}, 2},
        EdgeCase{"DtrFatArrow", kB + "DTR=>1\r\n" + kE, {"DTR->1"}, 2},
        EdgeCase{"DtrZero", kB + "DTR->0\r\n" + kE, {"DTR->0"}, 2},
        EdgeCase{"DtrAnyTwoBytesEvenALineEnd", kB + "DTR\r\n1\r\n" + kE, {"DTR->1"}, 2},
        EdgeCase{"DtrEntrySkipsRestOfLine", kB + "DTR->1 \"41\"\r\n" + kE, {"DTR->1"}, 2},
        EdgeCase{"DtrTwoSkipsLineQuoteIncluded", kB + "DTR->2 \"41\"\r\n\"42\"\r\n" + kE, {"\"42\""}, 2},
        EdgeCase{"DtxThenQuoteSkipsLine", kB + "DTX \"41\"\r\n\"42\"\r\n" + kE, {"\"42\""}, 2},
        EdgeCase{
            "DEatsOpeningQuoteClosingQuoteOpens", kB + "D\"41\" x\r\n\"42\"\r\n" + kE, {"\" x\r\n\""}, 2},
        EdgeCase{"LowercaseEndDoesNotEnd", kB + "end:\r\n\"41\"\r\n" + kE, {"\"41\""}, 2},
        EdgeCase{"UppercaseEndDoesNotEnd", kB + "END:\r\n\"41\"\r\n" + kE, {"\"41\""}, 2},
        EdgeCase{"EndWithoutColonDoesNotEnd", kB + "End\r\n\"41\"\r\n" + kE, {"\"41\""}, 2},
        EdgeCase{"CommentCloseEatsQuoteClosingQuoteOpens",
                 kB + "/* c */\"41\" x\r\n\"42\"\r\n" + kE,
                 {"\" x\r\n\""},
                 2},
        EdgeCase{
            "CommentCloseBlankThenQuote", kB + "/* c */ \"41\"\r\n\"42\"\r\n" + kE, {"\"41\"", "\"42\""}, 2},
        EdgeCase{"StarOfOpenerCannotClose", kB + "/*/ \"41\"\r\n*/\r\n\"42\"\r\n" + kE, {"\"42\""}, 2},
        EdgeCase{"LineCommentSkipsQuote", kB + "// \"41\"\r\n\"42\"\r\n" + kE, {"\"42\""}, 2},
        EdgeCase{"SlashThenOtherByteIsConsumed", kB + "/x\"41\"\r\n" + kE, {"\"41\""}, 2},
        EdgeCase{"QuotedDtrIsQuotedEntry", kB + "\"DTR->1\"\r\n" + kE, {"\"DTR->1\""}, 2},
        EdgeCase{"QuotedEndIsPartOfEntry", kB + "\"End:\"\r\n\"41\"\r\n" + kE, {"\"End:\"", "\"41\""}, 2},
        EdgeCase{"NothingAfterEndIsRead", kB + "\"41\"\r\nEnd:\"42\"\r\nDTR->1\r\n", {"\"41\""}, 14},
        EdgeCase{"HighBytesAreOrdinary",
                 kB + "\xA2\xAF\xAF\xC4TR->1\xC5nd:\r\n\"\x80\xFF\"\r\n" + kE,
                 {"\"\x80\xFF\""},
                 2},
        EdgeCase{"HeaderQuotesIgnored", "\"99\"\r\nDTR->1\r\n" + kB + "\"41\"\r\n" + kE, {"\"41\""}, 2},
        EdgeCase{"RestOfBeginLineSkipped", "Begin: \"41\"\r\n\"42\"\r\n" + kE, {"\"42\""}, 2},
        // A bare LF right after "Begin:" ends that line: the next line is the
        // first command, as with CR LF.
        EdgeCase{"BeginBareLfKeepsNextLine", "Begin:\n\"41\"\n\"42\"\nEnd:\n", {"\"41\"", "\"42\""}, 1},
        EdgeCase{"BeginCrLfKeepsNextLine", "Begin:\r\n\"41\"\r\n\"42\"\r\nEnd:\r\n", {"\"41\"", "\"42\""}, 2},
        EdgeCase{"BeginBlankLfSkipsOnlyItsLine", "Begin: \n\"41\"\nEnd:\n", {"\"41\""}, 1},
        EdgeCase{"BeginLfThenBlankLineThenCommand", "Begin:\n\n\"41\"\nEnd:\n", {"\"41\""}, 1},
        EdgeCase{"BeginBareLfFiveLineScript",
                 "Header\nBegin:\n\"41\"\nDTR->1\n\"42\"\nEnd:\n",
                 {"\"41\"", "DTR->1", "\"42\""},
                 1},
        // Without "Begin:" the search stops six bytes before the end; the
        // rest-of-line skip and the commands go on from there.
        EdgeCase{"NoBeginLastLineSkipped", "\"41\"\r\n\"42\"\r\nDTR->1\r\n", {}, 0},
        EdgeCase{"NoBeginTailAfterLfIsRead", "0123456789\n\"41\"", {"\"41\""}, 0},
        EdgeCase{"NoBeginShortFileSkipsFirstLine", "\"41\"\r\n", {}, 0},
        EdgeCase{"UnclosedCommentRunsToEnd", kB + "/* open \"41\"\r\n", {}, 0},
        EdgeCase{"UnclosedCommentLastTwoBytesAreRead", kB + "/* open \"\"", {"\"\""}, 0},
        EdgeCase{"UnclosedQuoteIsDropped", kB + "\"40\"\r\n\"41\r\n", {"\"40\""}, 0},
        EdgeCase{"NoEndKeepsEntries", kB + "\"41\"\r\nDTR->0\r\n", {"\"41\"", "DTR->0"}, 0},
        EdgeCase{"DtrCutByEndOfFile", kB + "\"41\"\r\nDTR->", {"\"41\""}, 0},
        EdgeCase{"EndCutByEndOfFile", kB + "\"41\"\r\nEnd", {"\"41\""}, 0}, EdgeCase{"EmptyFile", "", {}, 0},
        EdgeCase{"OnlyBeginWithoutLineEnd", "Begin:", {}, 0}, EdgeCase{"OnlyBeginLine", kB, {}, 0}),
    RowName());

// A partial match that straddles the edge of CFile's 64 KiB read buffer makes
// FindText back up into bytes that are no longer buffered.
TEST_F(ScriptFileTest, HeaderSearchBacksUpAcrossReadBufferEdge) {
    // Has to match the size of CFile's read buffer; with another size the partial matches would no
    // longer fall on its edge and the test would pass without testing anything.
    constexpr int kChunk = 64 * 1024;
    // At shift -5 the first "Begin" fills the offsets 65531 to 65535 and the byte that breaks the
    // match lies at 65536. The other shifts move the edge through the neighbouring bytes.
    for (int shift = -7; shift <= 7; ++shift) {
        // All rounds share one fixture. Assigning to m_sink empties it in place, so the pointer
        // the reader holds stays valid.
        m_sink = RecordingSink{};
        m_reader.m_nCount = 0;
        const std::string script = std::string(static_cast<size_t>(kChunk + shift), 'a') +
                                   "BeginBegi/*BeginBegin:\r\n\"41\"\r\n/* x **/ DTR->1\r\nEnd:\r\n";
        const LoadResult r = load(script);
        EXPECT_EQ(r.entries, (std::vector<std::string>{"\"41\"", "DTR->1"})) << "shift " << shift;
        EXPECT_EQ(r.unread, 2) << "shift " << shift;
    }
}

// --- Opening and closing -------------------------------------------------

enum class OpenFailure { MissingFile, Directory, NoPermission, HeldByAnotherFile };

// Serves both as the printed parameter and as the test name suffix, so the strings may hold
// letters, digits and underscores only, as GoogleTest requires. The switch has no default, which
// lets the compiler warn about an enumerator that was added without a name.
std::string openFailureName(OpenFailure f) {
    switch (f) {
    case OpenFailure::MissingFile:
        return "MissingFile";
    case OpenFailure::Directory:
        return "Directory";
    case OpenFailure::NoPermission:
        return "NoPermission";
    case OpenFailure::HeldByAnotherFile:
        return "HeldByAnotherFile";
    }
    return "Unknown";
}

// GoogleTest finds this overload by argument lookup; without it a failure would show the parameter
// as a bare number or raw bytes.
void PrintTo(OpenFailure f, std::ostream* os) {
    *os << openFailureName(f);
}

class OpenFailureTest : public ScriptFileTest, public ::testing::WithParamInterface<OpenFailure> {};

// Whatever the cause, a failed Open has the same outcome: a false return instead of an exception,
// and a reader on which Parse and Close may still be called.
TEST_P(OpenFailureTest, OpenFailsAndParseAndCloseDoNothing) {
    std::string path;
    // Declared outside the switch so that it keeps its hold on the file until the checks are done.
    CFile holder;
    switch (GetParam()) {
    case OpenFailure::MissingFile:
        path = (m_dir.path() / "missing.txt").string();
        break;
    case OpenFailure::Directory:
        // On POSIX a plain read-only open() of a directory succeeds, so this case does not fail by
        // itself the way a missing file does.
        path = m_dir.path().string();
        break;
    case OpenFailure::NoPermission:
#ifdef _WIN32
        GTEST_SKIP() << "Windows files have no permission bits";
#else
        if (::geteuid() == 0)
            GTEST_SKIP() << "root opens files regardless of their permission bits";
        path = m_dir.write("locked.txt", joinLines(kWorkedLines, "\r\n"));
        // Mode 0 takes the read permission from the owner as well, which is the user running the
        // test.
        ASSERT_EQ(::chmod(path.c_str(), 0), 0);
#endif
        break;
    case OpenFailure::HeldByAnotherFile:
        path = m_dir.write("held.txt", joinLines(kWorkedLines, "\r\n"));
        // The holder lives in the same process, so the exclusion has to work between two CFile
        // objects and not just between processes.
        ASSERT_TRUE(holder.Open(path.c_str(), CFile::modeRead));
        break;
    }
    // A count other than 0 shows that the failed calls leave it alone; a reset would go unnoticed
    // if it started at 0.
    m_reader.m_nCount = 5;
    EXPECT_FALSE(m_reader.Open(path.c_str()));
    EXPECT_FALSE(m_reader.m_bOpen);
    // The path is stored even though the open failed.
    EXPECT_EQ(m_reader.m_strPath, path.c_str());
    EXPECT_FALSE(m_reader.Parse());
    EXPECT_FALSE(m_reader.Close());
    EXPECT_TRUE(m_sink.entries.empty());
    EXPECT_TRUE(m_sink.positions.empty());
    EXPECT_EQ(m_reader.m_nCount, 5);
}

INSTANTIATE_TEST_SUITE_P(Causes, OpenFailureTest,
                         ::testing::Values(OpenFailure::MissingFile, OpenFailure::Directory,
                                           OpenFailure::NoPermission, OpenFailure::HeldByAnotherFile),
                         [](const auto& info) { return openFailureName(info.param); });

// The reader holds its file exclusively; another CFile can open it only once
// the reader has let go.
bool canOpenExclusively(const std::string& path) {
    // A local object, so a successful probe gives the file up again on return and does not disturb
    // later opens.
    CFile other;
    return other.Open(path.c_str(), CFile::modeRead) != FALSE;
}

TEST_F(ScriptFileTest, NeverOpenedReaderParsesAndClosesNothing) {
    EXPECT_FALSE(m_reader.m_bOpen);
    EXPECT_FALSE(m_reader.Parse());
    EXPECT_FALSE(m_reader.Close());
    // 0 means no match. It cannot be mistaken for a real result, since the offset past a match is
    // at least the length of the text.
    EXPECT_EQ(m_reader.FindText("Begin:"), 0u);
    EXPECT_FALSE(m_reader.SkipLine());
    EXPECT_TRUE(m_sink.entries.empty());
    EXPECT_TRUE(m_sink.positions.empty());
}

TEST_F(ScriptFileTest, CloseReleasesFileOnce) {
    const std::string path = m_dir.write("a.txt", kB + kE);
    ASSERT_TRUE(m_reader.Open(path.c_str()));
    EXPECT_TRUE(m_reader.m_bOpen);
    // Checked while the reader is open, so that the success after Close proves a release and not
    // merely that the file was never held.
    EXPECT_FALSE(canOpenExclusively(path));
    EXPECT_TRUE(m_reader.Close());
    EXPECT_FALSE(m_reader.m_bOpen);
    EXPECT_TRUE(canOpenExclusively(path));
    // A second Close reports false, as there is nothing left to close.
    EXPECT_FALSE(m_reader.Close());
}

TEST_F(ScriptFileTest, OpenClosesThePreviousFileEvenWhenItFails) {
    const std::string a = m_dir.write("a.txt", kB + kE);
    const std::string b = m_dir.write("b.txt", kB + kE);
    ASSERT_TRUE(m_reader.Open(a.c_str()));
    ASSERT_TRUE(m_reader.Open(b.c_str()));
    // Opening b has released a although nobody called Close.
    EXPECT_TRUE(canOpenExclusively(a));
    EXPECT_FALSE(canOpenExclusively(b));
    // The old file is closed before the new one is tried, so a failed Open leaves the reader with
    // no file at all; it does not fall back to b.
    EXPECT_FALSE(m_reader.Open((m_dir.path() / "missing.txt").string().c_str()));
    EXPECT_FALSE(m_reader.m_bOpen);
    EXPECT_TRUE(canOpenExclusively(b));
}

TEST_F(ScriptFileTest, DestructorReleasesFileLeftOpen) {
    const std::string path = m_dir.write("a.txt", kB + kE);
    {
        // The inner block ends the reader's life without a Close. It needs no sink because Parse
        // is not called.
        CScriptFile reader;
        ASSERT_TRUE(reader.Open(path.c_str()));
    }
    EXPECT_TRUE(canOpenExclusively(path));
}

#if !defined(NDEBUG) && !defined(_WIN32)
// Depends on an assertion, which NDEBUG removes, hence the condition around it. The statement runs
// in a child process, so the abort does not end the test program, and "sink" has to appear in what
// the child writes to stderr.
TEST_F(ScriptFileTest, ParseWithoutSinkIsCallerBug) {
    const std::string path = m_dir.write("a.txt", joinLines(kWorkedLines, "\r\n"));
    EXPECT_DEATH(
        {
            CScriptFile reader;
            reader.Open(path.c_str());
            reader.Parse();
        },
        "sink");
}
#endif

// --- FindText and SkipLine -----------------------------------------------

// Opens content and puts the reader where Parse would have left it: length
// taken (or forced to a stale value) and the position at start.
class PrimitiveTest : public ScriptFileTest {
protected:
    // Stands in for the start of Parse, which is what takes m_nLength; Open alone does not provide
    // it. Any negative length selects the real size of the content.
    void prepare(const std::string& content, long long start, long long length) {
        const std::string path = m_dir.write("p.txt", content);
        // A failed ASSERT leaves just this helper, so the calling test would still run its own
        // checks.
        ASSERT_TRUE(m_reader.Open(path.c_str()));
        m_reader.m_nLength = static_cast<DWORD>(length < 0 ? static_cast<long long>(content.size()) : length);
        m_reader.m_File.Seek(start, CFile::begin);
    }
};

struct FindCase {
    const char* name;
    std::string content;
    // File offset at which the search begins; the result is still counted from the start of the
    // file.
    long long start;
    std::string text;
    // m_nLength as Parse took it; -1 for the file's length.
    long long length;
    // Offset just past the match, or 0 for none.
    DWORD result;
    unsigned long long position;
};

class FindTextTest : public PrimitiveTest, public ::testing::WithParamInterface<FindCase> {};

TEST_P(FindTextTest, ReturnsOffsetPastMatchAndLeavesPosition) {
    const FindCase& c = GetParam();
    prepare(c.content, c.start, c.length);
    EXPECT_EQ(m_reader.FindText(c.text.c_str()), c.result);
    EXPECT_EQ(m_reader.m_File.GetPosition(), c.position);
}

INSTANTIATE_TEST_SUITE_P(
    Cases, FindTextTest,
    ::testing::Values(FindCase{"MatchAtStartConsumesNextByte", "Begin:\r\n", 0, "Begin:", -1, 6, 7},
                      FindCase{"MatchAfterHeader", "ab\r\nBegin:\r\n", 0, "Begin:", -1, 10, 11},
                      FindCase{"BacktrackOnRepeatedFirstByte", "BBegin:x", 0, "Begin:", -1, 7, 8},
                      FindCase{"BacktrackAfterLongPartialMatch", "Begi Begin:x", 0, "Begin:", -1, 11, 12},
                      FindCase{"OverlapStarStarSlash", "**/x", 0, "*/", -1, 3, 4},
                      FindCase{"SearchBeginsAtPosition", "*/x*/y", 2, "*/", -1, 5, 6},
                      FindCase{"MatchAtVeryEndDoesNotCount", "abBegin:", 0, "Begin:", -1, 0, 2},
                      FindCase{"NoMatchLeavesLengthMinusN", "abcdefghij", 0, "*/", -1, 0, 8},
                      FindCase{"NoMatchFromMiddle", "abcdefghij", 3, "*/", -1, 0, 8},
                      FindCase{"ExactlyNBytesLeftReadsNothing", "ab*/", 2, "*/", -1, 0, 2},
                      FindCase{"FewerThanNBytesLeftReadsNothing", "abcde", 0, "Begin:", -1, 0, 0},
                      FindCase{"EmptyFileReadsNothing", "", 0, "*/", -1, 0, 0},
                      FindCase{"LengthBoundsSearch", "ab*/xyz", 0, "*/", 4, 0, 2},
                      FindCase{"FileShorterThanLengthStops", "ab*", 0, "*/", 100, 0, 3}),
    RowName());

struct SkipCase {
    const char* name;
    std::string content;
    long long start;
    long long length;
    // True when a LF was consumed, false when the length or the end of the file came first.
    bool result;
    unsigned long long position;
};

class SkipLineTest : public PrimitiveTest, public ::testing::WithParamInterface<SkipCase> {};

// Two limits end the skip besides the LF: m_nLength and the real end of the file. With a length of
// 3, "abcdef" and its LF stop at 3 with false, though a LF follows at offset 6.
TEST_P(SkipLineTest, ReadsThroughNextLf) {
    const SkipCase& c = GetParam();
    prepare(c.content, c.start, c.length);
    EXPECT_EQ(m_reader.SkipLine(), c.result);
    EXPECT_EQ(m_reader.m_File.GetPosition(), c.position);
}

INSTANTIATE_TEST_SUITE_P(Cases, SkipLineTest,
                         ::testing::Values(SkipCase{"ThroughLf", "abc\ndef", 0, -1, true, 4},
                                           SkipCase{"CrLfTakesBoth", "ab\r\ncd", 0, -1, true, 4},
                                           SkipCase{"LfFirst", "\nabc", 0, -1, true, 1},
                                           SkipCase{"FromMiddle", "a\nb\nc", 2, -1, true, 4},
                                           SkipCase{"NoLfRunsToEnd", "abc", 0, -1, false, 3},
                                           SkipCase{"AtEnd", "abc", 3, -1, false, 3},
                                           SkipCase{"StopsAtLength", "abcdef\n", 0, 3, false, 3},
                                           SkipCase{"FileShorterThanLengthStops", "abc", 0, 100, false, 3}),
                         RowName());

// --- File changes and failures during a load ------------------------------

constexpr size_t kPast64KiB = 100 * 1024;

// Files cut short or swapped under an open reader: POSIX only, as Windows
// lets nobody else at a file that the reader holds with share mode 0.
#ifndef _WIN32
TEST_F(ScriptFileTest, FileTruncatedBetweenOpenAndParseReadsWhatIsLeft) {
    const std::string script = joinLines(kWorkedLines, "\r\n");
    const std::string path = m_dir.write("t.txt", script);
    ASSERT_TRUE(m_reader.Open(path.c_str()));
    // Cut inside the second quoted entry.
    const size_t cut = script.find("\"55 AA 02") + 7;
    ASSERT_EQ(::truncate(path.c_str(), static_cast<off_t>(cut)), 0);
    EXPECT_TRUE(m_reader.Parse());
    // Parse takes the length afresh, so a change made after Open but before Parse is seen.
    EXPECT_EQ(m_reader.m_nLength, cut);
    EXPECT_EQ(m_sink.texts(), (std::vector<std::string>{"\"55 AA 01\"", "DTR->1"}));
    EXPECT_EQ(m_sink.positions, std::vector<std::string>{"0 / 2"});
    EXPECT_TRUE(m_reader.Close());
}

// A sink that runs an action on the first entry, while Parse is still reading.
struct ActingSink : RecordingSink {
    void InsertEntry(int index, const CString& text) override {
        // Recording comes first, so that the size is 1 exactly when the first entry has arrived.
        // The entries are not cleared between loads, so a later load with the same sink does not
        // run the action again.
        RecordingSink::InsertEntry(index, text);
        if (entries.size() == 1 && onFirst)
            onFirst();
    }
    // Runs inside Parse. May be empty, in which case the sink just records.
    std::function<void()> onFirst;
};

struct ShrinkCase {
    const char* name;
    std::string script;
};

class ShrinkDuringParseTest : public ScriptFileTest, public ::testing::WithParamInterface<ShrinkCase> {};

// The length that Parse took is stale once the file shrinks under it; the
// reader must still stop at the real end instead of waiting for bytes.
TEST_P(ShrinkDuringParseTest, StopsAtRealEnd) {
    const std::string path = m_dir.write("s.txt", GetParam().script);
    ActingSink sink;
    // 20 bytes keep "Begin:" with its CR LF (8), the entry (4) and 8 bytes of what follows. The
    // reader goes on through the bytes it has already buffered, and its next refill starts at 64
    // KiB, far behind the new end.
    sink.onFirst = [&] { ASSERT_EQ(::truncate(path.c_str(), 20), 0); };
    // Replaces the fixture's sink, so m_sink stays empty in this test and the checks look at the
    // local one.
    m_reader.SetSink(&sink);
    ASSERT_TRUE(m_reader.Open(path.c_str()));
    EXPECT_TRUE(m_reader.Parse());
    EXPECT_EQ(sink.texts(), std::vector<std::string>{"\"41\""});
    // Running out of file is an ordinary end, not an error: the label is still written and Parse
    // returns true.
    EXPECT_EQ(sink.positions, std::vector<std::string>{"0 / 1"});
    EXPECT_TRUE(m_reader.Close());
}

// The 100 KiB of filler exceed the read buffer, so both the line skip and the comment search must
// refill after the cut. The "42" behind it must not appear.
INSTANTIATE_TEST_SUITE_P(
    Cases, ShrinkDuringParseTest,
    ::testing::Values(ShrinkCase{"InRestOfLineSkip",
                                 kB + "\"41\" " + std::string(kPast64KiB, 'x') + "\r\n\"42\"\r\n" + kE},
                      ShrinkCase{"InCommentSearch", kB + "\"41\"\r\n/*" + std::string(kPast64KiB, 'x') +
                                                        "*/\r\n\"42\"\r\n" + kE}),
    RowName());

// Finds the descriptor that this process holds on path, through /proc.
int descriptorOf(const std::string& path) {
    // The links under /proc name resolved paths, so the path needs resolving too; a symbolic link
    // in the temporary directory's path would otherwise prevent a match.
    const auto target = std::filesystem::canonical(path);
    for (const auto& link : std::filesystem::directory_iterator("/proc/self/fd")) {
        std::error_code ec;
        // With an error code, a descriptor that has gone since it was listed is passed over
        // instead of raising an exception.
        const auto resolved = std::filesystem::read_symlink(link.path(), ec);
        if (!ec && resolved == target)
            return std::stoi(link.path().filename().string());
    }
    // Not open in this process; the caller checks for it before using the number with dup2.
    return -1;
}

TEST_F(ScriptFileTest, ReadFailureMidParseRaisesAndKeepsEntries) {
    const std::string script = kB + "\"41\" " + std::string(kPast64KiB, 'x') + "\r\n\"42\"\r\n" + kE;
    const std::string path = m_dir.write("f.txt", script);
    ActingSink sink;
    // Once the first entry is in, the reader's descriptor is swapped for one
    // on a directory: its next refill of the read buffer (past 64 KiB) fails
    // with EISDIR.
    sink.onFirst = [&] {
        const int fd = descriptorOf(path);
        ASSERT_GE(fd, 0);
        const int dir = ::open(m_dir.path().c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
        ASSERT_GE(dir, 0);
        // dup2 closes the script under the reader's descriptor number and puts the directory
        // there, so the reader keeps its number and notices nothing until it reads. The file on
        // disk is untouched, which is why the later load can succeed.
        ASSERT_EQ(::dup2(dir, fd), fd);
        ::close(dir);
    };
    m_reader.SetSink(&sink);
    // Starting at 3 shows that the entry delivered before the failure was counted: it gets index 3
    // and the count stands at 4.
    m_reader.m_nCount = 3;
    ASSERT_TRUE(m_reader.Open(path.c_str()));
    try {
        m_reader.Parse();
        FAIL() << "Parse returned despite the read failure";
    } catch (const CFileException& e) {
        EXPECT_EQ(e.m_lOsError, EISDIR);
    }
    EXPECT_EQ(sink.entries, (std::vector<std::pair<int, std::string>>{{3, "\"41\""}}));
    EXPECT_EQ(m_reader.m_nCount, 4);
    // The exception leaves Parse before the label is written, so the label does not reflect the
    // entry already added.
    EXPECT_TRUE(sink.positions.empty());
    // Parse does not close the file when it raises; that is left to Close, to the next Open or to
    // the destructor.
    EXPECT_TRUE(m_reader.m_bOpen);

    // The next load closes the broken file first and goes on counting.
    sink.onFirst = nullptr;
    ASSERT_TRUE(m_reader.Open(path.c_str()));
    EXPECT_TRUE(m_reader.Parse());
    EXPECT_TRUE(m_reader.Close());
    EXPECT_EQ(sink.entries,
              (std::vector<std::pair<int, std::string>>{{3, "\"41\""}, {4, "\"41\""}, {5, "\"42\""}}));
    // The interrupted load's entry still counts: 3 to begin with, 1 from the failed load and 2
    // from this one.
    EXPECT_EQ(sink.positions, std::vector<std::string>{"0 / 6"});
}

// /proc/self/mem reports a length of 0 and fails a read at offset 0 (an
// address that is never mapped) with EIO: a device error without a device.
TEST_F(ScriptFileTest, ReadErrorAtFirstByteRaises) {
    // Some systems and containers refuse access to this file, which says nothing about the reader,
    // so the test is skipped there.
    if (!m_reader.Open("/proc/self/mem"))
        GTEST_SKIP() << "/proc/self/mem cannot be opened here";
    try {
        m_reader.Parse();
        FAIL() << "Parse returned despite the read failure";
    } catch (const CFileException& e) {
        // The system's own error code has to reach the caller unchanged, as the text shown to the
        // user is made from it.
        EXPECT_EQ(e.m_lOsError, EIO);
    }
    EXPECT_TRUE(m_sink.entries.empty());
    EXPECT_TRUE(m_sink.positions.empty());
    EXPECT_TRUE(m_reader.m_bOpen);
    // A read failure does not spoil Close: the file is still released and reported as closed.
    EXPECT_TRUE(m_reader.Close());
}

#endif // _WIN32

} // namespace

namespace {

struct ReadFailureRow {
    const char* name;
    int added;
    std::string expectedTail;
};

class ReadFailureText : public ::testing::TestWithParam<ReadFailureRow> {};

// What a load broken off by a read error tells: the path, the system's
// text as one sentence, and how many of the script's entries are in the
// list. The system's text is "Input/output error" on Linux; on Windows it
// is a sentence of its own with a line end ("Access denied.\r\n"), which
// the message carries without its line end and with one full stop.
TEST_P(ReadFailureText, NamesTheFileTheSystemTextAndWhatWasAdded) {
    const ReadFailureRow& row = GetParam();
    char text[256];
    ASSERT_TRUE(formatSystemError(EIO, text, sizeof text));
    std::string sentence = text;
    while (!sentence.empty() && (sentence.back() == '\n' || sentence.back() == '\r'))
        sentence.pop_back();
    ASSERT_FALSE(sentence.empty());
    if (sentence.back() != '.')
        sentence += '.';
    EXPECT_EQ(scriptReadFailure("/tmp/s.qsf", EIO, row.added).str(),
              "The script /tmp/s.qsf could not be read to its end: " + sentence + row.expectedTail);
}

INSTANTIATE_TEST_SUITE_P(
    Counts, ReadFailureText,
    ::testing::Values(
        ReadFailureRow{"NothingAdded", 0, ""},
        ReadFailureRow{"OneEntryAdded", 1, " The 1 entry read before the failure is in the list."},
        ReadFailureRow{"SomeEntriesAdded", 3, " The 3 entries read before the failure are in the list."}),
    RowName());

} // namespace
