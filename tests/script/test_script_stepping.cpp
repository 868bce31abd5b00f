// Script stepping in the main dialog over a real pty: loading scripts
// through the file dialog, sending the list's field one line per click,
// choosing entries, clearing the list, and files that cannot be loaded.

#include <cerrno>
#include <cstring>
#include <random>

#include "TableTest.h"
#include "test_script_stepping_support.h"

using namespace std::chrono_literals;

namespace {

using rows::PrintTo;

const char* const kPortNotOpenText = "Serial ComPort is not opening!!";

// The system's codes of the refused loads.
#ifdef _WIN32
constexpr int kNoFile = ERROR_FILE_NOT_FOUND;
constexpr int kNoFolder = ERROR_PATH_NOT_FOUND;
constexpr int kHeldByAnother = ERROR_SHARING_VIOLATION;
#else
constexpr int kNoFile = ENOENT;
constexpr int kNoFolder = ENOENT;
constexpr int kHeldByAnother = EBUSY;
#endif
const char* const kFilter = "Quillo Script Files (*.*)|*.*|All Files (*.*)|*.*|";

// The text of the failure that the port raises for a DTR call on this line
// (a pty, under Wine too, has no modem lines).
std::string dtrCallFailureText() {
    try {
        g_Port.ClearDTR();
    } catch (const CException& e) {
        char text[512] = {};
        e.GetErrorMessage(text, sizeof text);
        return text;
    }
    return "(the line call succeeded)";
}

class CurrentDirectory {
public:
    explicit CurrentDirectory(const std::filesystem::path& dir) : m_old(std::filesystem::current_path()) {
        std::filesystem::current_path(dir);
    }
    ~CurrentDirectory() { std::filesystem::current_path(m_old); }

private:
    std::filesystem::path m_old;
};

} // namespace

// ---------------------------------------------------------------------------
// Load and Clear.

using LoadTest = ScriptSteppingTest;

TEST_F(LoadTest, OpenFileDialogForScriptsFillsTheListInFileOrder) {
    const std::string path = writeScript("wake.qsf", kWakeScript);
    load(path);

    ASSERT_EQ(m_fileDialogs.size(), 1u);
    EXPECT_TRUE(m_fileDialogs[0].open);
    EXPECT_EQ(m_fileDialogs[0].defExt, ".*");
    EXPECT_EQ(m_fileDialogs[0].filter, kFilter);
    EXPECT_EQ(m_fileDialogs[0].initialPath, "");

    EXPECT_EQ(entries(), kWakeEntries);
    EXPECT_EQ(g_ScriptFile.m_nCount, 4);
    EXPECT_EQ(label(), "0 / 4");
    EXPECT_EQ(text(IDC_SCRIPT_PATH), path);
    EXPECT_EQ(selected(), CB_ERR);
    EXPECT_EQ(field(), "");
    EXPECT_TRUE(m_boxes.empty());
    // Nothing stays open between loads.
    EXPECT_FALSE(g_ScriptFile.m_bOpen);
    EXPECT_FALSE(g_ProbeFile.IsOpen());
}

// The file is addressed by its full path: a current directory without a
// file of that name does not stop the load, one with a different file of
// that name does not change what is read, and the directory stays.
TEST_F(LoadTest, ChosenFileIsReadByItsFullPathWhateverTheCurrentDirectory) {
    const std::string path = writeScript("wake.qsf", kWakeScript);
    const auto elsewhere = m_dir / "elsewhere";
    std::filesystem::create_directories(elsewhere);
    {
        std::ofstream decoy(elsewhere / "wake.qsf", std::ios::binary);
        decoy << "Begin:\r\n\"DE AD\"\r\nEnd:\r\n";
    }
    const auto empty = m_dir / "empty";
    std::filesystem::create_directories(empty);
    {
        CurrentDirectory cwd(empty);
        load(path);
        EXPECT_EQ(entries(), kWakeEntries);
        EXPECT_EQ(std::filesystem::current_path(), empty);
    }
    click(IDC_CLEAR_LIST);
    {
        CurrentDirectory cwd(elsewhere);
        load(path);
        EXPECT_EQ(entries(), kWakeEntries);
        EXPECT_EQ(std::filesystem::current_path(), elsewhere);
    }
    EXPECT_EQ(text(IDC_SCRIPT_PATH), path);
    EXPECT_TRUE(m_boxes.empty());
}

TEST_F(LoadTest, SecondLoadWithoutClearAppendsAndCountsBoth) {
    const std::string path = writeScript("wake.qsf", kWakeScript);
    load(path);
    load(path);

    std::vector<std::string> twice = kWakeEntries;
    twice.insert(twice.end(), kWakeEntries.begin(), kWakeEntries.end());
    EXPECT_EQ(entries(), twice);
    EXPECT_EQ(g_ScriptFile.m_nCount, 8);
    EXPECT_EQ(label(), "0 / 8");
    EXPECT_TRUE(m_boxes.empty());
}

TEST_F(LoadTest, LoadKeepsTheSelectionAndTheFieldOfTheEntriesBefore) {
    const std::string path = writeScript("wake.qsf", kWakeScript);
    load(path);
    choose(1);
    load(path);

    EXPECT_EQ(selected(), 1);
    EXPECT_EQ(field(), "DTR->1");
    EXPECT_EQ(label(), "0 / 8");
}

TEST_F(LoadTest, ClearEmptiesListFieldLabelAndCountButKeepsThePath) {
    const std::string path = writeScript("wake.qsf", kWakeScript);
    load(path);
    choose(2);
    ASSERT_EQ(label(), "3 / 4");

    click(IDC_CLEAR_LIST);

    EXPECT_TRUE(entries().empty());
    EXPECT_EQ(field(), "");
    EXPECT_EQ(label(), "");
    EXPECT_EQ(selected(), CB_ERR);
    EXPECT_EQ(g_ScriptFile.m_nCount, 0);
    EXPECT_EQ(text(IDC_SCRIPT_PATH), path);

    // Entries start again at index 0.
    load(path);
    EXPECT_EQ(entries(), kWakeEntries);
    EXPECT_EQ(label(), "0 / 4");
    EXPECT_TRUE(m_boxes.empty());
}

// A file error while reading reaches the operator through the handlers'
// exception boundary. What was loaded before stays; the label and the path
// keep their texts.
// Every entry stays whole in the list, so the file's size is bounded: up to
// the bound a script loads, one byte beyond it is refused by name and
// changes nothing.
TEST_F(LoadTest, AScriptBeyondTheSizeBoundIsRefusedByNameAndChangesNothing) {
    const std::string path = writeScript("wake.qsf", kWakeScript);
    load(path);
    const std::string tail = "Begin:\r\n\"41\"\r\nEnd:\r\n";
    std::string big(static_cast<size_t>(kMaxScriptSize) - tail.size(), ' ');
    big += tail;
    const std::string atBound = writeScript("at-bound.qsf", big);
    load(atBound);
    EXPECT_TRUE(m_boxes.empty());
    EXPECT_EQ(g_ScriptFile.m_nCount, 5);

    big.insert(0, " ");
    const std::string beyond = writeScript("beyond.qsf", big);
    load(beyond);
    ASSERT_EQ(m_boxes.size(), 1u);
    EXPECT_EQ(m_boxes[0].text, "The script " + beyond +
                                   " is larger than 1 MiB, the most a script may hold. It was not loaded.");
    EXPECT_EQ(m_boxes[0].buttons(), MB_OK);
    EXPECT_EQ(entries().size(), 5u);
    EXPECT_EQ(g_ScriptFile.m_nCount, 5);
    EXPECT_EQ(label(), "0 / 5");
    EXPECT_EQ(text(IDC_SCRIPT_PATH), atBound);
}

// A script under folders whose names are not ASCII loads by its full path,
// and one that is missing there is named as the operator chose it.
TEST_F(LoadTest, AScriptInAFolderWhoseNameIsNotAsciiLoads) {
    const std::filesystem::path folder = m_dir / pathOf("腳本 Skripte ü") / pathOf("命令");
    std::filesystem::create_directories(folder);
    {
        std::ofstream out(folder / pathOf("喚醒.qsf"), std::ios::binary);
        out << kWakeScript;
    }
    const std::string path = utf8Of(folder / pathOf("喚醒.qsf"));
    load(path);
    EXPECT_TRUE(m_boxes.empty()) << m_boxes.front().text;
    EXPECT_EQ(entries(), kWakeEntries);
    EXPECT_EQ(label(), "0 / 4");
    EXPECT_EQ(text(IDC_SCRIPT_PATH), path);

    const std::string missing = utf8Of(folder / pathOf("缺少.qsf"));
    load(missing);
    ASSERT_EQ(m_boxes.size(), 1u);
    EXPECT_EQ(m_boxes[0].text, cannotOpen(missing, kNoFile).text);
    EXPECT_EQ(entries(), kWakeEntries);
    EXPECT_EQ(text(IDC_SCRIPT_PATH), path);
}

// ---------------------------------------------------------------------------
// Loads that change nothing and tell why.

enum class Refusal { Cancelled, Missing, MissingFolder, Directory, HeldByAnotherFile, VanishedAfterDialog };

struct RefusalRow {
    const char* name;
    Refusal refusal;
};

class LoadRefusedTest : public ScriptSteppingTest, public ::testing::WithParamInterface<RefusalRow> {};

// What the system itself refuses (no permission, a FIFO, a device) is in
// test_script_stepping_files_linux.cpp.
TEST_P(LoadRefusedTest, ChangesNothingAndTellsWhy) {
    const std::string first = loadBeforeRefusal();
    const std::string other = writeScript("other.qsf", "Begin:\r\n\"01\"\r\nEnd:\r\n");
    CFile holder;
    std::optional<RefusalBox> box;
    switch (GetParam().refusal) {
    case Refusal::Cancelled:
        chooseFile(other, {}, true);
        break;
    case Refusal::Missing: {
        const std::string missing = (m_dir / "missing.qsf").string();
        chooseFile(missing);
        box = cannotOpen(missing, kNoFile);
        break;
    }
    case Refusal::MissingFolder: {
        const std::string missing = (m_dir / "gone" / "missing.qsf").string();
        chooseFile(missing);
        box = cannotOpen(missing, kNoFolder);
        break;
    }
    case Refusal::Directory:
        chooseFile(m_dir.string());
        box = notAFile(m_dir.string(), "a folder");
        break;
    case Refusal::HeldByAnotherFile:
        ASSERT_TRUE(holder.Open(other.c_str(), CFile::modeRead));
        chooseFile(other);
        box = cannotOpen(other, kHeldByAnother);
        break;
    case Refusal::VanishedAfterDialog:
        chooseFile(other, [&] { std::filesystem::remove(other); });
        box = cannotOpen(other, kNoFile);
        break;
    }
    click(IDC_LOAD_SCRIPT);
    expectRefusalChangedNothing(first, box);
}

INSTANTIATE_TEST_SUITE_P(Files, LoadRefusedTest,
                         ::testing::Values(RefusalRow{"DialogCancelled", Refusal::Cancelled},
                                           RefusalRow{"FileMissing", Refusal::Missing},
                                           RefusalRow{"FolderMissing", Refusal::MissingFolder},
                                           RefusalRow{"ADirectory", Refusal::Directory},
                                           RefusalRow{"HeldOpenByAnotherCFile", Refusal::HeldByAnotherFile},
                                           RefusalRow{"RemovedBetweenDialogAndOpen",
                                                      Refusal::VanishedAfterDialog}),
                         RowName());

// ---------------------------------------------------------------------------
// Odd files load without a crash or a hang, and the list, the count and the
// label agree; stepping through what they gave keeps them agreeing.

const char* const kWineRandomText =
    "Wine's Uniscribe crashes (GPOS_apply_MarkToLigature) laying out random characters in an EDIT";
const char* const kWineHugeLine =
    "Wine's EDIT takes minutes to lay out a line of 300,000 characters (Uniscribe)";

struct OddFileRow {
    const char* name;
    std::string (*bytes)();
    // Why the row cannot run under Wine; null: it can.
    const char* wineSkip = nullptr;
};

std::string repeated(const std::string& unit, int count) {
    std::string s;
    for (int i = 0; i < count; ++i)
        s += unit;
    return s;
}

std::string randomBytes(size_t count, unsigned seed) {
    std::mt19937 gen(seed);
    std::string out(count, '\0');
    for (char& c : out)
        c = static_cast<char>(gen() & 0xff);
    return out;
}

const OddFileRow kOddFiles[] = {
    {"Empty", [] { return std::string(); }},
    {"RandomBinary", [] { return randomBytes(256 * 1024, 7); }},
    {"RandomBinaryAfterBegin", [] { return "Begin:\r\n" + randomBytes(256 * 1024, 11); }, kWineRandomText},
    // Every other byte a double quote: thousands of short binary entries.
    {"ManyBinaryEntries",
     [] {
         std::string s = "Begin:\r\n";
         const std::string noise = randomBytes(64 * 1024, 3);
         for (char c : noise) {
             s += '"';
             s += c == '"' ? 'x' : c;
             s += "\"\n";
         }
         return s;
     },
     kWineRandomText},
    // Text that no rule matches up to the largest script Load takes, then
    // one entry.
    {"Huge",
     [] {
         const std::string tail = "\r\n\"41\"\r\nEnd:\r\n";
         std::string s = "Begin:\r\n";
         s.append(static_cast<size_t>(kMaxScriptSize) - s.size() - tail.size(), 'z');
         return s + tail;
     }},
    {"UnclosedQuote", [] { return std::string("Begin:\r\n\"41 42\r\n43"); }},
    {"UnclosedComment", [] { return std::string("Begin:\r\n\"01\"\r\n/* \"02\"\r\n"); }},
    {"NoBeginButEntries", [] { return std::string("\"01\"\r\nDTR->1\r\n"); }},
    {"ZeroAndHighBytesInEntries",
     [] { return std::string("Begin:\r\n\"41\0 42\"\r\n\"\xff\xfe 41\"\r\n\"\x80\"\r\nEnd:\r\n", 35); }},
    {"EntryOverLineEnds", [] { return std::string("Begin:\r\n\"41\r\n42\"\r\nEnd:\r\n"); }},
    // 2,000 bytes: more than the send buffer holds.
    {"EntryTooLongToSend", [] { return "Begin:\r\n\"" + repeated("1 ", 2000) + "\"\r\nEnd:\r\n"; }},
    // Longer than the list's field takes.
    {"EntryLongerThanTheField",
     [] { return "Begin:\r\n\"" + std::string(300000, '1') + std::string(3000, ' ') + "\"\r\nEnd:\r\n"; },
     kWineHugeLine},
};

class OddFileTest : public ScriptSteppingTest, public ::testing::WithParamInterface<OddFileRow> {
protected:
    // Takes whatever the port has sent so far, so the pty never fills up.
    static void drain(LinePeer& pty) { pty.readAvailable(); }
};

TEST_P(OddFileTest, LoadsConsistentlyAndStepsWithoutFault) {
    if (GetParam().wineSkip && underWine())
        GTEST_SKIP() << GetParam().wineSkip;
    const std::string path = writeScript("odd.qsf", GetParam().bytes());
    const auto start = std::chrono::steady_clock::now();
    load(path);
    const auto took = std::chrono::steady_clock::now() - start;
    RecordProperty("load_ms",
                   static_cast<int>(std::chrono::duration_cast<std::chrono::milliseconds>(took).count()));

    EXPECT_TRUE(m_boxes.empty());
    EXPECT_EQ(text(IDC_SCRIPT_PATH), path);
    EXPECT_EQ(dlg().m_cmbScript.GetCount(), g_ScriptFile.m_nCount);
    EXPECT_EQ(label(), position(0, g_ScriptFile.m_nCount));
    EXPECT_FALSE(g_ScriptFile.m_bOpen);

    LinePeer pty(*m_links, 2);
    openPort(pty);
    const int steps = std::min(g_ScriptFile.m_nCount + 2, 40);
    for (int i = 0; i < steps; ++i) {
        // A DTR entry raises on a pty and keeps the selection: step past it.
        if (field().starts_with("DTR->"))
            choose(selected() + 1 < g_ScriptFile.m_nCount ? selected() + 1 : 0);
        sendLine();
        expectLabelFollowsSelection();
        drain(pty);
    }
    for (const RecordedBox& box : m_boxes)
        EXPECT_EQ(box.text, kSendTooLong) << "only an overlong line is refused";
}

INSTANTIATE_TEST_SUITE_P(Files, OddFileTest, ::testing::ValuesIn(kOddFiles), RowName());

// ---------------------------------------------------------------------------
// Send: one line typed into the field, with an empty list.

struct LineRow {
    const char* name;
    std::string line;
    std::string bytes; // on the line, in this order
    const char* box;   // the message, or nullptr
    bool purges;       // the receive side is emptied first
};

class SendLineTest : public ScriptSteppingTest, public ::testing::WithParamInterface<LineRow> {};

TEST_P(SendLineTest, SendsTheBytesOfTheField) {
    const LineRow& row = GetParam();
    LinePeer pty(*m_links, 2);
    openPort(pty);
    // Unread input that a purge throws away.
    ASSERT_TRUE(pty.write("zz"));
    ASSERT_TRUE(g_Port.WaitForReceived(2, 5000ms));

    setText(IDC_COMMAND_LIST, row.line);
    ASSERT_EQ(field(), row.line);
    sendLine();

    if (row.box) {
        ASSERT_EQ(m_boxes.size(), 1u);
        EXPECT_EQ(m_boxes[0].text, row.box);
        EXPECT_EQ(m_boxes[0].type, UINT(MB_OK));
        EXPECT_EQ(m_boxes[0].caption, AfxGetAppName());
    } else {
        EXPECT_TRUE(m_boxes.empty()) << m_boxes.front().text;
    }
    char unread[8];
    EXPECT_EQ(g_Port.Read(unread, sizeof unread), row.purges ? 0u : 2u);
    // An empty list: nothing to select, the field emptied.
    EXPECT_EQ(label(), "0 / 0");
    EXPECT_EQ(field(), "");
    EXPECT_TRUE(g_bDTR);
    EXPECT_EQ(text(IDC_TOGGLE_DTR), "Clear");
    expectLineThenNothing(pty, row.bytes);
}

INSTANTIATE_TEST_SUITE_P(
    Lines, SendLineTest,
    ::testing::Values(
        LineRow{"QuotedHexPair", "\"41 42\"", "\x41\x42", nullptr, true},
        LineRow{"UnquotedLosesFirstAndLastCharacter", "41 42", "\x01\x04", nullptr, true},
        LineRow{"TwoQuotesPurgeOnly", "\"\"", "", nullptr, true},
        LineRow{"SingleCharacterSendsNothing", "X", "", nullptr, true},
        LineRow{"EmptyFieldPurgesOnly", "", "", nullptr, true},
        LineRow{"QuotedDtrCommandIsHexDigits", "\"DTR->1\"", "\xD1", nullptr, true},
        LineRow{"TwoBlanksMakeAZeroByte", "\"41  42\"", std::string("\x41\x00\x42", 3), nullptr, true},
        LineRow{"LowerCaseDigits", "\"ab cD\"", "\xab\xcd", nullptr, true},
        LineRow{"TokenOfFourteenDigitsReadInFull", "\"123456789ABCDE\"", "\xde", nullptr, true},
        LineRow{"OnlyTheLowByteOfAToken", "\"1FF\"", "\xff", nullptr, true},
        LineRow{"DtrWithoutValueIsAnError", "DTR->", "", "Error", false},
        LineRow{"DtrFiveIsAnError", "DTR->5", "", "Error", false},
        LineRow{"LongestLineThatFits", "\"" + repeated("7 ", 1023) + "7\"", std::string(1024, '\x07'),
                nullptr, true},
        LineRow{"OneByteTooManyIsRefused", "\"" + repeated("7 ", 1024) + "7\"", "", kSendTooLong, false}),
    RowName());

// ---------------------------------------------------------------------------
// Stepping through a loaded list.

using SteppingTest = ScriptSteppingTest;

TEST_F(SteppingTest, EntriesAreSentInTurnAndTheSelectionMovesOn) {
    load(writeScript("bytes.qsf", "Begin:\r\n\"41 42\"\r\n\"\"\r\n\"DTR->1\"\r\n\"41  42\"\r\nEnd:\r\n"));
    ASSERT_EQ(entries(), (std::vector<std::string>{"\"41 42\"", "\"\"", "\"DTR->1\"", "\"41  42\""}));
    LinePeer pty(*m_links, 2);
    openPort(pty);

    struct Step {
        std::string bytes;
        const char* label;
        const char* fieldAfter;
    } steps[] = {
        {"", "1 / 4", "\"41 42\""}, // the field was empty after Load
        {"\x41\x42", "2 / 4", "\"\""},   {"", "3 / 4", "\"DTR->1\""},
        {"\xD1", "4 / 4", "\"41  42\""}, {std::string("\x41\x00\x42", 3), "0 / 4", ""},
    };
    for (const Step& step : steps) {
        SCOPED_TRACE(step.label);
        sendLine();
        expectLine(pty, step.bytes);
        EXPECT_EQ(label(), step.label);
        EXPECT_EQ(field(), step.fieldAfter);
    }
    EXPECT_TRUE(m_boxes.empty());
    expectLineThenNothing(pty, "");
}

// An entry longer than a line edit holds by default (32,767 characters) is
// shown and sent whole: its last token decides its last byte.
TEST_F(SteppingTest, LongEntryIsShownAndSentWhole) {
    const std::string entry = "\"41" + std::string(40000, 'x') + " 42\"";
    load(writeScript("long.qsf", "Begin:\r\n" + entry + "\r\nEnd:\r\n"));
    ASSERT_EQ(entries(), std::vector<std::string>{entry});
    LinePeer pty(*m_links, 2);
    openPort(pty);
    choose(0);
    EXPECT_EQ(field(), entry);
    sendLine();
    EXPECT_TRUE(m_boxes.empty());
    expectLineThenNothing(pty, "\x41\x42");
}

// Past the last entry the field is empty: that Send sends nothing and
// selects the first entry again.
TEST_F(SteppingTest, SendPastTheLastEntryStartsOverWithoutSending) {
    load(writeScript("two.qsf", "Begin:\r\n\"01\"\r\n\"02\"\r\nEnd:\r\n"));
    LinePeer pty(*m_links, 2);
    openPort(pty);

    sendLine();
    EXPECT_EQ(label(), "1 / 2");
    sendLine();
    expectLine(pty, "\x01");
    sendLine();
    expectLine(pty, "\x02");
    EXPECT_EQ(label(), "0 / 2");
    EXPECT_EQ(selected(), CB_ERR);
    EXPECT_EQ(field(), "");

    sendLine();
    EXPECT_EQ(label(), "1 / 2");
    EXPECT_EQ(field(), "\"01\"");
    sendLine();
    expectLine(pty, "\x01");
    EXPECT_EQ(label(), "2 / 2");
    EXPECT_TRUE(m_boxes.empty());
    expectLineThenNothing(pty, "");
}

TEST_F(SteppingTest, ChoosingEntryShowsItsPositionAndSendsItNext) {
    const std::string path = writeScript("wake.qsf", kWakeScript);
    load(path);
    load(path);
    LinePeer pty(*m_links, 2);
    openPort(pty);

    choose(6);
    EXPECT_EQ(label(), "7 / 8");
    EXPECT_EQ(field(), "\"55 AA 02\"");
    sendLine();
    expectLine(pty, "\x55\xAA\x02");
    EXPECT_EQ(label(), "8 / 8");
    EXPECT_EQ(field(), "DTR->0");

    choose(0);
    EXPECT_EQ(label(), "1 / 8");
    sendLine();
    expectLine(pty, "\x55\xAA\x01");
    EXPECT_EQ(label(), "2 / 8");
    EXPECT_TRUE(m_boxes.empty());
    expectLineThenNothing(pty, "");
}

TEST_F(SteppingTest, TypedTextIsSentAndTheSelectionStillMovesOn) {
    load(writeScript("wake.qsf", kWakeScript));
    LinePeer pty(*m_links, 2);
    openPort(pty);
    choose(0);
    setText(IDC_COMMAND_LIST, "\"99\"");

    sendLine();

    expectLine(pty, "\x99");
    EXPECT_EQ(label(), "2 / 4");
    EXPECT_EQ(field(), "DTR->1");
    expectLineThenNothing(pty, "");
}

// What the operator types into the list's field is sent as typed: the field
// never completes it to an entry that begins the same way.
TEST_F(SteppingTest, TypedBeginningOfAnEntryIsSentAsTyped) {
    load(writeScript("wake.qsf", kWakeScript));
    LinePeer pty(*m_links, 2);
    openPort(pty);
    // Typing reaches the field as the operator's keys do: in the active
    // window, with the focus in the field.
    activateDialog(dlg());
    typeText(dlg(), IDC_COMMAND_LIST, "\"55 AA 0");
    EXPECT_EQ(field(), "\"55 AA 0");

    sendLine();

    expectLine(pty, "\x55\xAA");
    EXPECT_TRUE(m_boxes.empty());
    expectLineThenNothing(pty, "");
}

// A bad DTR value and a line too long to send are answered with a message,
// send nothing, leave the receive side alone, and still move on.
TEST_F(SteppingTest, RefusedLinesStillMoveTheSelection) {
    load(writeScript("wake.qsf", kWakeScript));
    LinePeer pty(*m_links, 2);
    openPort(pty);
    ASSERT_TRUE(pty.write("zz"));
    ASSERT_TRUE(g_Port.WaitForReceived(2, 5000ms));
    choose(0);

    setText(IDC_COMMAND_LIST, "DTR->5");
    sendLine();
    ASSERT_EQ(m_boxes.size(), 1u);
    EXPECT_EQ(m_boxes[0].text, "Error");
    EXPECT_EQ(label(), "2 / 4");
    EXPECT_EQ(field(), "DTR->1");
    EXPECT_TRUE(g_bDTR);

    setText(IDC_COMMAND_LIST, "\"" + repeated("7 ", 1100) + "\"");
    sendLine();
    ASSERT_EQ(m_boxes.size(), 2u);
    EXPECT_EQ(m_boxes[1].text, kSendTooLong);
    EXPECT_EQ(m_boxes[1].type, UINT(MB_OK));
    EXPECT_EQ(g_nSendLen, 0);
    EXPECT_EQ(label(), "3 / 4");
    EXPECT_EQ(field(), "\"55 AA 02\"");

    char unread[8];
    EXPECT_EQ(g_Port.Read(unread, sizeof unread), 2u);
    expectLineThenNothing(pty, "");
}

TEST_F(SteppingTest, PortClosedShowsTheMessageAndKeepsTheSelection) {
    load(writeScript("wake.qsf", kWakeScript));
    choose(1);

    sendLine();

    ASSERT_EQ(m_boxes.size(), 1u);
    EXPECT_EQ(m_boxes[0].text, kPortNotOpenText);
    EXPECT_EQ(m_boxes[0].type, UINT(MB_OK));
    EXPECT_EQ(m_boxes[0].caption, AfxGetAppName());
    EXPECT_EQ(label(), "2 / 4");
    EXPECT_EQ(selected(), 1);
    EXPECT_EQ(field(), "DTR->1");
    EXPECT_FALSE(g_bDTR);
}

// A pty has no modem lines, so the line call raises: the failure is shown
// in a stop box with the system's text, the remembered level has already changed, the texts have
// not, and the selection stays.
TEST_F(SteppingTest, DtrCommandOnALineWithoutModemLinesIsReported) {
    load(writeScript("dtr.qsf", "Begin:\r\nDTR->0\r\nDTR->1\r\nEnd:\r\n"));
    LinePeer pty(*m_links, 2);
    openPort(pty);
    ASSERT_TRUE(g_bDTR);
    choose(0);

    sendLine();

    ASSERT_EQ(m_boxes.size(), 1u);
    EXPECT_EQ(m_boxes[0].icon(), MB_ICONSTOP);
    const std::string failure = dtrCallFailureText();
    EXPECT_FALSE(failure.empty());
    EXPECT_EQ(m_boxes[0].text, failure);
    EXPECT_FALSE(g_bDTR);
    EXPECT_EQ(text(IDC_TOGGLE_DTR), "Clear");
    EXPECT_EQ(text(IDC_DTR_LABEL), "DTR: 1");
    EXPECT_EQ(label(), "1 / 2");
    EXPECT_EQ(selected(), 0);

    choose(1);
    sendLine();
    EXPECT_EQ(m_boxes.size(), 2u);
    EXPECT_TRUE(g_bDTR);
    EXPECT_EQ(label(), "2 / 2");
    EXPECT_EQ(selected(), 1);
    m_boxes.clear();
    expectLineThenNothing(pty, "");
}
