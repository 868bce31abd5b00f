// The multi-line edit box in a dialog of the tests' own, through the
// framework's API and the probes, so that the same source runs over every
// backend: which bytes survive being shown and read back after the operator
// has edited the box, the typing limit, the bound, lone-CR breaks, the
// exchange with a field, and where appends leave the view and the
// selection.

#include <gtest/gtest.h>

#include <algorithm>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "ControlText.h"
#include "Dialog.h"
#include "DialogLayerTest.h"
#include "Edit.h"
#include "FrameworkProbe.h"

namespace {

constexpr int kBox = 6101;
constexpr int kOtherBox = 6102;

// As the receive box: scrolls both ways, never wraps.
constexpr DWORD kBoxStyle = WS_VISIBLE | WS_TABSTOP | WS_BORDER | WS_VSCROLL | WS_HSCROLL | ES_MULTILINE |
                            ES_AUTOVSCROLL | ES_AUTOHSCROLL;
constexpr ControlTemplate kControls[] = {
    {IDOK, ControlKind::DefPushButton, "OK", 260, 7, 50, 14, WS_VISIBLE | WS_TABSTOP | WS_GROUP},
    {kBox, ControlKind::Edit, "", 7, 7, 120, 70, kBoxStyle},
    {kOtherBox, ControlKind::Edit, "", 132, 7, 120, 70, kBoxStyle},
};
constexpr DialogTemplate kTemplate{
    1, "Boxes",  "新細明體", 9, 320, 90, WS_POPUP | WS_CAPTION | WS_SYSMENU | DS_MODALFRAME | DS_SETFONT,
    0, kControls};

class BoxDlg : public CDialog {
public:
    BoxDlg() : CDialog(&kTemplate) {}
    // The boxes' Enter would otherwise end the test's dialog.
    void OnOK() override {}
};

// UTF-8 of a code point below 0x10000; surrogates come out as the three
// bytes they would have, which are not valid UTF-8.
std::string utf8(char32_t cp) {
    std::string out;
    if (cp < 0x80) {
        out += static_cast<char>(cp);
    } else if (cp < 0x800) {
        out += static_cast<char>(0xC0 | (cp >> 6));
        out += static_cast<char>(0x80 | (cp & 0x3F));
    } else {
        out += static_cast<char>(0xE0 | (cp >> 12));
        out += static_cast<char>(0x80 | ((cp >> 6) & 0x3F));
        out += static_cast<char>(0x80 | (cp & 0x3F));
    }
    return out;
}

std::string lines(int from, int count) {
    std::string text;
    for (int i = from; i < from + count; ++i)
        text += "line " + std::to_string(i) + "\r\n";
    return text;
}

} // namespace

class EditBoxTest : public DialogLayerTest {
protected:
    void SetUp() override {
        DialogLayerTest::SetUp();
        ASSERT_TRUE(m_dlg.Create());
        ASSERT_TRUE(PumpUntil([&] { return probeWindowShown(m_dlg); }));
    }
    void TearDown() override {
        m_dlg.DestroyWindow();
        DialogLayerTest::TearDown();
    }
    CWnd* box(int id = kBox) { return m_dlg.GetDlgItem(id); }
    std::string text(int id = kBox) { return controlText(box(id)); }
    // The box as a fresh one is, for the next row of a table.
    void reset(int id = kBox) {
        CEdit edit(box(id));
        edit.SetTextBound(0);
        edit.SetLoneCrBreaks(false);
        limitControlText(box(id), 0);
        setControlText(box(id), "");
        probeScrollTo(box(id), 0);
    }
    // Shows bytes, lets the operator type one character at the end (so the
    // box must read its control back rather than the bytes it was given) and
    // returns what the box then reads back without that character.
    std::string showEditAndReadBack(const std::string& bytes) {
        setControlText(box(), bytes);
        probeCaretToEnd(box());
        probeType(box(), "z");
        std::string back = text();
        if (back.empty() || back.back() != 'z')
            return "<edit lost>";
        back.pop_back();
        return back;
    }

    BoxDlg m_dlg;
};

// Characters that a text control could take for line breaks of its own are
// shown as they are and read back as themselves, next to a real line break
// that stays one.
TEST_F(EditBoxTest, CharactersThatBreakLinesReadBackAsThemselves) {
    for (const char32_t cp : {U'\u2028', U'\u2029', U'\uFDD0', U'\uFDD1', U'\u0085', U'\u000B', U'\u000C'}) {
        SCOPED_TRACE(static_cast<unsigned>(cp));
        const std::string bytes = "a" + utf8(cp) + "b\r\nc";
        EXPECT_EQ(showEditAndReadBack(bytes), bytes);
        EXPECT_EQ(probeLineCount(box()), 2);
    }
}

// Every code point of the Basic Multilingual Plane, each on a line of its
// own between two letters, survives set-text and read-back after an edit.
// Zero (which ends a control's text), LF and CR (line ends) are left out.
TEST_F(EditBoxTest, EveryBmpCodePointReadsBackUnchanged) {
    // Wine's EDIT control crashes laying out Lao (a plain EDIT given "<\u0EB8>"
    // too): under Wine that block is left out.
    const bool skipLao = probeUnderWine();
    const auto tested = [&](char32_t cp) {
        return cp != 0 && cp != '\n' && cp != '\r' && !(skipLao && cp >= 0x0E80 && cp <= 0x0EFF);
    };
    auto line = [](char32_t cp) { return "<" + utf8(cp) + ">\r\n"; };
    std::vector<unsigned> failed;
    for (char32_t first = 0; first < 0x10000; first += 0x400) {
        std::string bytes;
        for (char32_t cp = first; cp < first + 0x400; ++cp)
            if (tested(cp))
                bytes += line(cp);
        if (showEditAndReadBack(bytes) == bytes)
            continue;
        // Find the code points of this run that fail on their own.
        for (char32_t cp = first; cp < first + 0x400; ++cp)
            if (tested(cp) && showEditAndReadBack(line(cp)) != line(cp))
                failed.push_back(static_cast<unsigned>(cp));
    }
    EXPECT_TRUE(failed.empty()) << failed.size() << " code points change, the first U+" << std::hex
                                << (failed.empty() ? 0u : failed.front());
}

// Every byte but zero, alone and all at once, reads back as itself; zero
// ends the text.
TEST_F(EditBoxTest, EveryByteReadsBackAsItself) {
    std::vector<int> failed;
    std::string all;
    for (int b = 1; b < 256; ++b) {
        const std::string one = std::string("<") + static_cast<char>(b) + ">";
        setControlText(box(), one);
        if (text() != one)
            failed.push_back(b);
        all += static_cast<char>(b);
    }
    EXPECT_TRUE(failed.empty()) << failed.size() << " bytes change, the first 0x" << std::hex
                                << (failed.empty() ? 0 : failed.front());
    setControlText(box(), all);
    EXPECT_EQ(text(), all);
    setControlText(box(), std::string("ab\0cd", 5));
    EXPECT_EQ(text(), "ab");
}

// The typing limit counts the text as it reads back, a line break as CR LF:
// typing and pasting stop where the exchange's length check would. The
// program's own writes are never cut by it.
TEST_F(EditBoxTest, LimitCountsLineBreaksAsTwoCharacters) {
    struct Row {
        const char* name;
        std::string shown;  // the box's text before the operator acts
        std::string pasted; // pasted at the end, line breaks as LF
        std::string result; // what the box then reads back
    } rows[] = {
        {"BreaksFitExactly", "", "ab\ncd\nef", "ab\r\ncd\r\nef"},       // 10 with CR LF
        {"CutInsideTheLastLine", "", "ab\ncd\nefgh", "ab\r\ncd\r\nef"}, // 12 → 10
        {"ManyShortLines", "", "x\nx\nx\nx\nx\nx\nx\nx\nx\nx\n", "x\r\nx\r\nx\r\nx"},
        {"FullBoxTakesNothing", "0123456789", "a", "0123456789"},
        {"ProgramWritesPassTheLimit", "0123456789abc", "a", "0123456789abc"},
        {"BreakThatWouldPassIsDropped", "abcdefghi", "\nx", "abcdefghi"},
        // A character of two UTF-16 halves goes whole or not at all.
        {"PairThatWouldPassIsDropped", "abcdefghi", "\xF0\x9F\x98\x80", "abcdefghi"},
        {"PairThatFitsIsKept", "abcdefgh", "\xF0\x9F\x98\x80x", "abcdefgh\xF0\x9F\x98\x80"},
    };
    // Below the limit, the keys type.
    limitControlText(box(), 10);
    setControlText(box(), "ab");
    probeCaretToEnd(box());
    probeType(box(), "x");
    probeCtrlEnter(box());
    probeType(box(), "y");
    EXPECT_EQ(text(), "abx\r\ny");
    for (const Row& row : rows) {
        SCOPED_TRACE(row.name);
        reset();
        limitControlText(box(), 10);
        setControlText(box(), row.shown);
        EXPECT_EQ(text(), row.shown);
        probeCaretToEnd(box());
        probePaste(box(), row.pasted);
        EXPECT_EQ(text(), row.result);
        // Typing at the limit adds nothing, a line break (Ctrl+Enter) neither
        // once it would pass it.
        probeCaretToEnd(box());
        if (text().size() >= 9) {
            probeCtrlEnter(box());
            EXPECT_EQ(text(), row.result);
        }
        if (text().size() >= 10) {
            probeType(box(), "x");
            EXPECT_EQ(text(), row.result);
        }
    }
}

// A CR not followed by LF breaks the line on screen when lone-CR breaks are
// on, and is not shown otherwise; either way it reads back as itself while
// the operator has not edited the box. Switching shows the same bytes anew.
TEST_F(EditBoxTest, LoneCrBreaks) {
    struct Row {
        const char* name;
        bool breaks;
        std::vector<std::string> shown; // in turn, each extending the last
        std::vector<std::string> lines; // as the box shows them
    } rows[] = {
        {"CrLfIsOneBreak", false, {"a\r\nb"}, {"a", "b"}},
        {"LfIsABreak", false, {"a\nb"}, {"a", "b"}},
        {"LoneCrIsHidden", false, {"a\rb\r\nc"}, {"ab", "c"}},
        {"LoneCrBreaksALine", true, {"a\rb\r\nc"}, {"a", "b", "c"}},
        {"CrCrLfIsTwoBreaks", true, {"a\r\r\nb"}, {"a", "", "b"}},
        {"CrThenLfInTheNextAppendIsOneBreak", true, {"a\r", "a\r\nb"}, {"a", "b"}},
        {"LoneCrAtTheEndStaysABreak", true, {"a\r", "a\rb"}, {"a", "b"}},
        {"BreaksAcrossAppends", false, {"a\n", "a\nb\r", "a\nb\r\nc"}, {"a", "b", "c"}},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.name);
        reset();
        CEdit edit(box());
        edit.SetLoneCrBreaks(row.breaks);
        CString field;
        for (const std::string& shown : row.shown) {
            field = CString(shown);
            edit.ExchangeText(field, false);
            EXPECT_EQ(text(), shown);
        }
        std::vector<std::string> seen;
        for (int i = 0; i < probeLineCount(box()); ++i)
            seen.push_back(probeLineText(box(), i));
        EXPECT_EQ(seen, row.lines);
    }
    reset();
    setControlText(box(), "a\rb\r\nc");
    EXPECT_EQ(probeLineCount(box()), 2);
    CEdit(box()).SetLoneCrBreaks(true);
    EXPECT_EQ(probeLineCount(box()), 3);
    EXPECT_EQ(probeLineText(box(), 1), "b");
    EXPECT_EQ(text(), "a\rb\r\nc");
    CEdit(box()).SetLoneCrBreaks(false);
    EXPECT_EQ(probeLineCount(box()), 2);
    EXPECT_EQ(probeLineText(box(), 0), "ab");
}

// An exchange that extends the field appends only its tail and hands the
// same field back; an edit by the operator is read back, and the program's
// own writes never count as one (a hidden CR is still there).
TEST_F(EditBoxTest, ExchangeAppendsAndNoticesTheOperatorsEdits) {
    CEdit edit(box());
    CString field("one\r");
    edit.ExchangeText(field, false);
    field += "two\r\n";
    edit.ExchangeText(field, false);
    EXPECT_EQ(probeLineText(box(), 0), "onetwo");
    CString saved = field;
    edit.ExchangeText(saved, true);
    EXPECT_EQ(std::string(saved.GetString()), "one\rtwo\r\n");
    // A zero byte ends what is shown.
    field += std::string_view("three\0four", 10);
    edit.ExchangeText(field, false);
    EXPECT_EQ(text(), "one\rtwo\r\nthree");
    EXPECT_EQ(probeLineText(box(), 1), "three");

    probeCaretToEnd(box());
    probeType(box(), "!");
    edit.ExchangeText(field, true);
    EXPECT_EQ(std::string(field.GetString()), "onetwo\r\nthree!");
    // Shown again after the edit, the field replaces what the operator typed.
    field = CString("fresh");
    edit.ExchangeText(field, false);
    EXPECT_EQ(probeLineCount(box()), 1);
    EXPECT_EQ(probeLineText(box(), 0), "fresh");
    EXPECT_EQ(text(), "fresh");
}

// Past the bound, whole lines go from the top until at most three quarters
// of it remain; what stays is the end of what was shown, from a line start.
// Below the bound nothing goes.
TEST_F(EditBoxTest, BoundTrimsWholeLinesFromTheTop) {
    struct Row {
        const char* name;
        size_t bound;
        bool loneCrBreaks;
        std::vector<std::string> lines; // appended in turn, again and again
        int appends;
    } rows[] = {
        {"ShortLines", 100, false, {"line 0123\r\n"}, 40},
        {"LinesOfManyLengths",
         200,
         false,
         {"a\r\n", "bbbbbbbbbbbbbbbbbbb\r\n", "cc\r\n", "dddddddddd\r\n"},
         80},
        {"LoneCrBreaks", 100, true, {"ab\rcd\r\n"}, 60},
        {"LinesEndedByLf", 120, false, {"0123456789\n", "xyz\n"}, 50},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.name);
        reset();
        CEdit edit(box());
        edit.SetTextBound(row.bound);
        edit.SetLoneCrBreaks(row.loneCrBreaks);
        CString field;
        std::string all;
        size_t before = 0, longest = 0;
        for (const std::string& line : row.lines)
            longest = std::max(longest, line.size());
        int trims = 0;
        for (int i = 0; i < row.appends; ++i) {
            const std::string& line = row.lines[static_cast<size_t>(i) % row.lines.size()];
            all += line;
            field += line.c_str();
            edit.ExchangeText(field, false);
            const std::string kept = text();
            ASSERT_LE(kept.size(), row.bound) << "append " << i;
            ASSERT_EQ(all.substr(all.size() - kept.size()), kept) << "append " << i;
            ASSERT_TRUE(kept.size() == all.size() || all[all.size() - kept.size() - 1] == '\n')
                << "append " << i;
            if (all.size() <= row.bound) {
                ASSERT_EQ(kept, all) << "append " << i;
            }
            if (kept.size() < before + line.size()) {
                ++trims;
                ASSERT_LE(kept.size(), row.bound * 3 / 4) << "append " << i;
                ASSERT_GT(kept.size() + longest, row.bound * 3 / 4) << "append " << i << ": too much went";
            }
            before = kept.size();
        }
        EXPECT_GT(trims, 1);
        // The box shows the lines it keeps, and still takes typing.
        const std::string kept = text();
        int breaks = 0;
        for (size_t i = 0; i < kept.size(); ++i)
            breaks += kept[i] == '\n' || (row.loneCrBreaks && kept[i] == '\r' && kept[i + 1] != '\n') ? 1 : 0;
        EXPECT_EQ(probeLineCount(box()), breaks + 1);
        probeCaretToEnd(box());
        probeType(box(), "z");
        EXPECT_EQ(text().back(), 'z');
    }
}

// Appends held in one batch leave the view where the same appends made one
// at a time leave it: at the bottom when it was there, otherwise on the
// lines it showed, also when lines went from the top to keep the bound.
// Inside the batch the box reads back what it holds at every step.
TEST_F(EditBoxTest, BatchedAppendsEndWhereSingleAppendsEnd) {
    struct Row {
        const char* name;
        size_t bound; // 0: none
        int scrollTo; // -1: the view stays at the bottom
        int appends;  // appends in the batch, five lines each
    } rows[] = {
        {"AtBottom", 0, -1, 4},   {"AtBottomWhileLinesGoFromTheTop", 600, -1, 10},
        {"ScrolledUp", 0, 3, 4},  {"ScrolledUpWhileLinesGoFromTheTop", 600, 20, 8},
        {"EmptyBatch", 0, -1, 0},
    };
    CWnd* single = box(kBox);
    CWnd* batched = box(kOtherBox);
    for (const Row& row : rows) {
        SCOPED_TRACE(row.name);
        reset(kBox);
        reset(kOtherBox);
        CEdit(single).SetTextBound(row.bound);
        CEdit(batched).SetTextBound(row.bound);
        CString singleField(lines(0, 30).c_str()), batchedField = singleField;
        CEdit(single).ExchangeText(singleField, false);
        CEdit(batched).ExchangeText(batchedField, false);
        ASSERT_GT(probeFirstVisibleLine(single), 0) << "30 lines fit the box";
        if (row.scrollTo >= 0) {
            probeScrollTo(single, row.scrollTo);
            probeScrollTo(batched, row.scrollTo);
            ASSERT_EQ(probeFirstVisibleLine(single), row.scrollTo);
        }
        ASSERT_EQ(probeFirstVisibleLine(single), probeFirstVisibleLine(batched));
        {
            CEdit::AppendBatch batch(batched);
            for (int i = 0; i < row.appends; ++i) {
                const std::string tail = lines(30 + 5 * i, 5);
                singleField += tail.c_str();
                batchedField += tail.c_str();
                CEdit(single).ExchangeText(singleField, false);
                CEdit(batched).ExchangeText(batchedField, false);
                ASSERT_EQ(controlText(batched), controlText(single)) << "append " << i;
            }
        }
        EXPECT_EQ(probeFirstVisibleLine(batched), probeFirstVisibleLine(single));
        EXPECT_EQ(probeLineText(batched, probeFirstVisibleLine(batched)),
                  probeLineText(single, probeFirstVisibleLine(single)));
        for (CWnd* w : {single, batched}) {
            if (row.scrollTo < 0) {
                EXPECT_TRUE(probeLastLineInSight(w)) << (w == single ? "single" : "batched");
            } else {
                EXPECT_EQ(probeLineText(w, probeFirstVisibleLine(w)), "line " + std::to_string(row.scrollTo))
                    << (w == single ? "single" : "batched");
                EXPECT_FALSE(probeLastLineInSight(w)) << (w == single ? "single" : "batched");
            }
        }
        // The operator still types into the box after the batch.
        probeCaretToEnd(batched);
        probeType(batched, "ok");
        EXPECT_EQ(controlText(batched), controlText(single) + "ok");
    }
}

// Appending keeps the operator's selection on the characters it held (only
// the tail of the text is touched), and a caret at the end stays at the end.
TEST_F(EditBoxTest, AppendKeepsTheSelection) {
    CEdit edit(box());
    CString field("first line\r\nsecond\r\n");
    edit.ExchangeText(field, false);
    probeSelect(box(), 2, 15);
    field += (std::string(400, 'x') + "\r\n" + std::string(400, 'y')).c_str();
    edit.ExchangeText(field, false);
    EXPECT_EQ(probeSelection(box()), std::make_pair(2, 15));
    field += "\r\nmore";
    edit.ExchangeText(field, false);
    EXPECT_EQ(probeSelection(box()), std::make_pair(2, 15));

    probeCaretToEnd(box());
    field += "z\r\nlast";
    edit.ExchangeText(field, false);
    const int end = static_cast<int>(text().size());
    EXPECT_EQ(probeSelection(box()), std::make_pair(end, end));
}
