// The edit box's rules without a control: where the bound cuts, where the
// rows of a long line end, the line ends, what a native EDIT's soft breaks
// read as, and the exchange with a field over a box that records what the
// model asks of its control. Each backend's tests check what its control
// makes of them.

#include <gtest/gtest.h>

#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "CString.h"
#include "EditBoxModel.h"

namespace {

constexpr size_t kSegment = EditBoxModel::kSegmentChars;

std::string printable(std::string_view bytes) {
    std::string out;
    for (const char c : bytes)
        out += c == '\r' ? std::string("\\r") : c == '\n' ? std::string("\\n") : std::string(1, c);
    return out;
}

// ----- The bound

struct BoundRow {
    const char* name;
    std::string text;
    size_t bound;
    std::optional<size_t> excess; // nullopt: within the bound, nothing goes
    size_t lineCut;
};

class BoundCutTest : public ::testing::TestWithParam<BoundRow> {};

TEST_P(BoundCutTest, CutsWholeLinesUntilThreeQuartersRemain) {
    const BoundRow& row = GetParam();
    const auto cut = EditBoxModel::CutForBound(row.text, row.bound);
    ASSERT_EQ(cut.has_value(), row.excess.has_value());
    if (!cut)
        return;
    EXPECT_EQ(cut->nExcess, *row.excess);
    EXPECT_EQ(cut->nLineCut, row.lineCut);
    // What stays is at most three quarters of the bound when the cut stands
    // at a line start, and starts a line.
    if (cut->nLineCut < row.text.size()) {
        EXPECT_EQ(row.text[cut->nLineCut - 1], '\n');
        EXPECT_LE(row.text.size() - cut->nLineCut, row.bound - row.bound / 4);
    }
}

INSTANTIATE_TEST_SUITE_P(
    Rows, BoundCutTest,
    ::testing::Values(BoundRow{"NoBound", std::string(100, 'a'), 0, std::nullopt, 0},
                      BoundRow{"UnderTheBound", "abc\r\ndef\r\n", 20, std::nullopt, 0},
                      BoundRow{"ExactlyTheBound", "0123456789abcdef", 16, std::nullopt, 0},
                      // 20 bytes, bound 16: 8 must go (12 remain); the LF at 7 ends the
                      // line that holds byte 8, so the cut stands after it.
                      BoundRow{"CutAfterTheLineThatHoldsTheExcess", "aaaaaa\r\nbbbbbb\r\ncccc", 16, 8, 8},
                      // The excess ends just at an LF: that line goes, and no more.
                      BoundRow{"ExcessEndsAtALineEnd", "aaaaaaa\nbbbbbbbbbbbb", 16, 8, 8},
                      // The LF is the excess's first byte past it: its line goes with it.
                      BoundRow{"LfJustPastTheExcess", "aaaaaaaa\nbbbbbbbbbbb", 16, 8, 9},
                      BoundRow{"ExcessPastTheFirstLine", "ab\ncdefgh\nijklmnopqrs", 16, 9, 10},
                      // No LF after the excess: the whole text goes (unless a row of
                      // the line it ends starts past the excess).
                      BoundRow{"SingleLongerLineGoesWhole", std::string(40, 'x'), 16, 28, 40},
                      BoundRow{"LastLineLongerThanTheRest", "a\n" + std::string(30, 'x'), 16, 20, 32}),
    [](const auto& info) { return std::string(info.param.name); });

// A row of the line the cut ends keeps the rest of that line when it starts
// at or past the excess; rows before the excess, or past the line's cut, do
// not.
TEST(BoundCutTest, ARowPastTheExcessKeepsTheRestOfItsLine) {
    const EditBoxModel::BoundCut cut{10, 40};
    struct Row {
        size_t rowStart;
        std::optional<size_t> at;
    } rows[] = {{0, std::nullopt}, {9, std::nullopt}, {10, 10}, {25, 25}, {39, 39}, {40, std::nullopt}};
    for (const Row& row : rows) {
        SCOPED_TRACE(row.rowStart);
        EXPECT_EQ(cut.AtRow(row.rowStart), row.at);
    }
}

// ----- Rows of a long line

struct RowEndRow {
    const char* name;
    std::string line;
    size_t at;
    size_t room;
    size_t end; // line.size(): the rest fits
};

class RowEndTest : public ::testing::TestWithParam<RowEndRow> {};

bool isUtf8Continuation(char c) {
    return (static_cast<unsigned char>(c) & 0xC0) == 0x80;
}

TEST_P(RowEndTest, EndsARowAtItsRoomAndNeverInsideACharacter) {
    const RowEndRow& row = GetParam();
    EXPECT_EQ(EditBoxModel::RowEnd(std::string_view(row.line), row.at, row.line.size(), row.room,
                                   isUtf8Continuation),
              row.end);
}

INSTANTIATE_TEST_SUITE_P(
    Rows, RowEndTest,
    ::testing::Values(RowEndRow{"RestFits", "abcdef", 0, 10, 6},
                      RowEndRow{"RestFitsExactly", "abcdef", 0, 6, 6},
                      RowEndRow{"OneUnitTooMany", "abcdefg", 0, 6, 6},
                      RowEndRow{"FromInsideTheLine", "abcdefghij", 4, 3, 7},
                      // The row would end before the last two bytes of a
                      // three-byte sequence: it ends before the sequence.
                      RowEndRow{"BacksOffToTheCharactersStart", "abcd\xe4\xb8\xadxyz", 0, 5, 4},
                      RowEndRow{"EndsAfterAWholeSequence", "abcd\xe4\xb8\xadxyz", 0, 7, 7},
                      // A row that holds nothing but the inside of one character
                      // goes on past it.
                      RowEndRow{"OnPastACharacterLongerThanTheRoom", "\xe4\xb8\xad\xe4\xb8\xad", 0, 2, 3},
                      // No room left in the row: the line goes on at once.
                      RowEndRow{"NoRoomLeft", "abc", 0, 0, 0}),
    [](const auto& info) { return std::string(info.param.name); });

// Rows over UTF-16 (a native EDIT's characters): never between the halves
// of a surrogate pair.
TEST(RowEndTest, NeverSplitsASurrogatePair) {
    const std::u16string line = u"ab\xD83D\xDE00"
                                u"cd";
    const auto isLow = [](char16_t c) { return c >= 0xDC00 && c <= 0xDFFF; };
    EXPECT_EQ(EditBoxModel::RowEnd(std::u16string_view(line), 0, line.size(), 3, isLow), 2U);
    EXPECT_EQ(EditBoxModel::RowEnd(std::u16string_view(line), 0, line.size(), 4, isLow), 4U);
}

// A line of the segment's length is one row; one more character makes two.
TEST(RowEndTest, ASegmentIsOneRow) {
    const std::string line(kSegment + 1, 'a');
    EXPECT_EQ(EditBoxModel::RowEnd(std::string_view(line), 0, kSegment, kSegment, isUtf8Continuation),
              kSegment);
    EXPECT_EQ(EditBoxModel::RowEnd(std::string_view(line), 0, line.size(), kSegment, isUtf8Continuation),
              kSegment);
}

// ----- Line ends

struct LineEndRow {
    const char* name;
    std::string text;
    std::vector<size_t> endsWithoutLoneCr; // bytes that end a line on screen
    std::vector<size_t> endsWithLoneCr;
};

class LineEndTest : public ::testing::TestWithParam<LineEndRow> {};

TEST_P(LineEndTest, LfAndWithLoneCrBreaksALoneCrEndALine) {
    const LineEndRow& row = GetParam();
    for (const bool loneCr : {false, true}) {
        SCOPED_TRACE(loneCr ? "lone-CR breaks" : "CR hidden");
        const std::vector<size_t>& want = loneCr ? row.endsWithLoneCr : row.endsWithoutLoneCr;
        std::vector<size_t> ends;
        for (size_t i = 0; i < row.text.size(); ++i)
            if (EditBoxModel::EndsLine(row.text, i, loneCr))
                ends.push_back(i);
        EXPECT_EQ(ends, want);
        // LinesBefore counts the same ends before each cut.
        for (size_t cut = 0; cut <= row.text.size(); ++cut) {
            int before = 0;
            for (const size_t e : want)
                before += e < cut ? 1 : 0;
            // A CR at the end of the part counts as lone: what follows the cut
            // is not the part's.
            if (loneCr && cut > 0 && cut < row.text.size() && row.text[cut - 1] == '\r' &&
                row.text[cut] == '\n')
                ++before;
            EXPECT_EQ(EditBoxModel::LinesBefore(row.text, cut, loneCr), before) << "cut " << cut;
        }
    }
}

INSTANTIATE_TEST_SUITE_P(Rows, LineEndTest,
                         ::testing::Values(LineEndRow{"NoBreak", "abc", {}, {}},
                                           LineEndRow{"CrLfIsOneBreak", "ab\r\ncd", {3}, {3}},
                                           LineEndRow{"LoneLf", "ab\ncd", {2}, {2}},
                                           LineEndRow{"LoneCr", "ab\rcd", {}, {2}},
                                           LineEndRow{"CrAtTheEnd", "ab\r", {}, {2}},
                                           LineEndRow{"CrCrLf", "a\r\r\nb", {3}, {1, 3}},
                                           LineEndRow{"LfCr", "a\n\rb", {1}, {1, 2}}),
                         [](const auto& info) { return std::string(info.param.name); });

// A native EDIT's soft breaks read as nothing; its CR LF breaks stay.
TEST(SoftBreakTest, ReadAsNothing) {
    struct Row {
        const wchar_t* shown;
        const wchar_t* read;
    } rows[] = {
        {L"abc", L"abc"},           {L"ab\r\r\ncd", L"abcd"},
        {L"ab\r\ncd", L"ab\r\ncd"}, {L"a\r\r\nb\r\r\nc\r\nd", L"abc\r\nd"},
        {L"\r\r\n", L""},           {L"a\r\r", L"a\r\r"},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(std::wstring(row.shown).size());
        EXPECT_EQ(EditBoxModel::WithoutSoftBreaks(std::wstring_view(row.shown)), std::wstring(row.read));
    }
}

// The text as it reads has no separator where a line goes on in a further
// row: offsets skip them, and every offset maps back to the position it
// came from; a position on a separator reads as the offset after it.
TEST(ReadOffsetTest, OffsetsSkipTheSeparatorsOfRows) {
    // "abc|def|gh" with separators at 3 and 7 reads "abcdefgh".
    const std::vector<int> separators = {3, 7};
    const int toRead[] = {0, 1, 2, 3, 3, 4, 5, 6, 6, 7, 8};
    for (int position = 0; position <= 10; ++position)
        EXPECT_EQ(EditBoxModel::ToReadOffset(position, separators), toRead[position])
            << "position " << position;
    const int toPosition[] = {0, 1, 2, 3, 5, 6, 7, 9, 10};
    for (int offset = 0; offset <= 8; ++offset) {
        EXPECT_EQ(EditBoxModel::ToPosition(offset, separators), toPosition[offset]) << "offset " << offset;
        EXPECT_EQ(EditBoxModel::ToReadOffset(EditBoxModel::ToPosition(offset, separators), separators),
                  offset);
    }
    // Rows that follow each other at once, and none at all.
    EXPECT_EQ(EditBoxModel::ToPosition(2, {0, 1}), 4);
    EXPECT_EQ(EditBoxModel::ToReadOffset(4, {0, 1}), 2);
    EXPECT_EQ(EditBoxModel::ToPosition(5, {}), 5);
    EXPECT_EQ(EditBoxModel::ToReadOffset(5, {}), 5);
}

// ----- The model over a control that records what it is asked

// A box whose control holds bytes as given and tells every change; its
// bound cuts whole lines, as a control without rows does.
class RecordingBox : public EditBoxModel {
public:
    RecordingBox() : EditBoxModel(true) {}

    struct Op {
        std::string bytes;
        bool bAppend;
        bool operator==(const Op&) const = default;
    };
    std::string control;
    std::vector<Op> ops;
    int readBacks = 0;

    // The operator changes the control's text.
    void Edit(std::string text) {
        control = std::move(text);
        operatorEdited();
    }
    bool HasLoneCrBreaks() const { return m_bLoneCrBreaks; }

private:
    void readBack() override {
        ++readBacks;
        m_text = control;
    }
    void write(std::string_view bytes, bool bAppend) override {
        ops.push_back({std::string(bytes), bAppend});
        if (bAppend) {
            m_text.append(bytes);
            control.append(bytes);
        } else {
            m_text.assign(bytes);
            control.assign(bytes);
        }
        if (const auto cut = cutForBound()) {
            control.erase(0, cut->nLineCut);
            trimmed(cut->nLineCut);
        }
    }
    void reshow(const std::string& text) override { write(text, false); }
};

// An exchange that extends the field costs its tail; anything else shows
// the field whole; the field up to its first zero byte is shown.
TEST(EditBoxModelTest, ExchangeAppendsOnlyWhatTheFieldGained) {
    RecordingBox box;
    CString field("one\r\n");
    box.ExchangeText(field, false);
    field += "two\r\n";
    box.ExchangeText(field, false);
    field += "three";
    box.ExchangeText(field, false);
    box.ExchangeText(field, false); // nothing new: no change
    // The first exchange shows the field whole, which extends the empty box.
    const std::vector<RecordingBox::Op> want = {{"one\r\n", true}, {"two\r\n", true}, {"three", true}};
    EXPECT_EQ(box.ops, want);
    EXPECT_EQ(box.Text(), "one\r\ntwo\r\nthree");
    EXPECT_EQ(box.readBacks, 0) << "the program's own writes need no read-back";

    // A zero byte ends what is shown; the bytes after it are not shown.
    field += '\0';
    field += "hidden";
    box.ExchangeText(field, false);
    EXPECT_EQ(box.ops.size(), want.size());
    EXPECT_EQ(box.control, "one\r\ntwo\r\nthree");
}

// The operator's edit is read back once, and the next exchange goes the
// whole way; saving then hands the field the edited text.
TEST(EditBoxModelTest, OperatorsEditIsReadBackAndTheNextExchangeIsWhole) {
    RecordingBox box;
    CString field("abc\r\n");
    box.ExchangeText(field, false);
    box.Edit("abc\r\nxy");
    CString saved;
    box.ExchangeText(saved, true);
    EXPECT_EQ(printable(saved.view()), printable("abc\r\nxy"));
    EXPECT_EQ(box.readBacks, 1);
    // The saved field goes on growing: only its tail is written.
    saved += "z";
    box.ExchangeText(saved, false);
    EXPECT_EQ(box.ops.back(), (RecordingBox::Op{"z", true}));
    // The old field no longer matches what the box shows: shown whole.
    field += "more";
    box.ExchangeText(field, false);
    EXPECT_EQ(box.ops.back(), (RecordingBox::Op{"abc\r\nmore", false}));
}

// Lines trimmed for the bound leave the field as it was; the exchanges go
// on costing what the field gained, and a save hands back what is shown.
TEST(EditBoxModelTest, TrimKeepsTheExchangeAppending) {
    RecordingBox box;
    box.SetTextBound(16);
    CString field;
    for (const char* line : {"aaaaaa\r\n", "bbbbbb\r\n", "cccccc\r\n", "dddddd\r\n"}) {
        field += line;
        box.ExchangeText(field, false);
        EXPECT_TRUE(box.ops.back().bAppend || box.ops.size() == 1);
        EXPECT_LE(box.Text().size(), 16U);
        EXPECT_EQ(box.Text(), box.control);
    }
    EXPECT_EQ(printable(box.Text()), printable("cccccc\r\ndddddd\r\n"));
    EXPECT_EQ(printable(field.view()), printable("aaaaaa\r\nbbbbbb\r\ncccccc\r\ndddddd\r\n"));
    box.ExchangeText(field, true);
    EXPECT_EQ(printable(field.view()), printable("cccccc\r\ndddddd\r\n"));
    EXPECT_EQ(box.readBacks, 0);
}

// SetText compares: equal text is no change, an extension an append, and
// anything else replaces the text; it never reuses the last exchange.
TEST(EditBoxModelTest, SetTextWritesTheLeastChange) {
    struct Row {
        const char* name;
        std::string before;
        std::string text;
        std::vector<RecordingBox::Op> ops; // after the first SetText
    } rows[] = {
        {"Same", "abc", "abc", {}},
        {"Extends", "abc", "abcdef", {{"def", true}}},
        {"Shorter", "abcdef", "abc", {{"abc", false}}},
        {"Differs", "abc", "abd", {{"abd", false}}},
        {"UpToZero", "abc", std::string("abc\0def", 7), {}},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.name);
        RecordingBox box;
        box.SetText(row.before);
        box.ops.clear();
        box.SetText(row.text);
        EXPECT_EQ(box.ops, row.ops);
    }
}

// Switching lone-CR breaks shows the same bytes again, and the next
// exchange compares the whole field with what is shown.
TEST(EditBoxModelTest, LoneCrBreaksShowTheSameTextAgain) {
    RecordingBox box;
    CString field("a\rb\r\n");
    box.ExchangeText(field, false);
    box.SetLoneCrBreaks(true);
    EXPECT_TRUE(box.HasLoneCrBreaks());
    EXPECT_EQ(box.ops.back(), (RecordingBox::Op{"a\rb\r\n", false}));
    field += "c";
    box.ExchangeText(field, false);
    EXPECT_EQ(box.ops.back(), (RecordingBox::Op{"c", true}));
    EXPECT_EQ(box.Text(), "a\rb\r\nc");
}

// The typing limit's cut of an insertion (here "|" stands for a line break
// that counts two, "<" for the first half of a pair that binds to the next):
// from the end until the count is within the limit, never after a unit
// that binds to the next one cut.
TEST(EditBoxModelTest, LimitCutsTheInsertionFromItsEnd) {
    struct Row {
        const char* name;
        std::string text; // the control's text
        size_t start;     // where the insertion starts; it runs to the end
        long long limit;
        size_t cut;
    } rows[] = {
        {"WithinTheLimit", "abcdef", 3, 6, 6},       {"OverByTwo", "abcdef", 3, 4, 4},
        {"AllOfItGoes", "abcdef", 3, 2, 3},          {"BreakCountsTwo", "ab|cd", 2, 4, 3},
        {"BreakThatWouldPassGoes", "abc|", 3, 4, 3}, {"PairGoesWhole", "abc<>", 3, 4, 3},
        {"PairThatFitsStays", "abc<>x", 3, 5, 5},    {"PairAtTheStartOfTheInsertion", "<>", 0, 1, 0},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.name);
        long long length = 0;
        for (const char c : row.text)
            length += c == '|' ? 2 : 1;
        EXPECT_EQ(EditBoxModel::LimitCut(
                      row.start, row.text.size(), length, row.limit,
                      [&](size_t at) { return row.text[at] == '|' ? 2 : 1; },
                      [&](size_t at) { return row.text[at] == '<'; }),
                  row.cut);
    }
}

} // namespace
