// The multi-line edit box on its own: which bytes survive being shown and
// read back after the operator has edited the box, and the typing limit.

#include <gtest/gtest.h>

#include <QApplication>
#include <QClipboard>
#include <QScrollBar>
#include <QTest>
#include <QTextBlock>
#include <string>
#include <vector>

#include "EditBoxQt.h"

namespace {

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

// Shows bytes, lets the operator type one character at the end (so the box
// must read its document back rather than the bytes it was given) and
// returns what the box then reads back without that character.
std::string showEditAndReadBack(EditBox& box, const std::string& bytes) {
    box.SetText(bytes);
    box.moveCursor(QTextCursor::End);
    QTest::keyClick(&box, Qt::Key_Z);
    std::string back = box.Text();
    if (back.empty() || back.back() != 'z')
        return "<edit lost>";
    back.pop_back();
    return back;
}

} // namespace

// Characters that the text editor would turn into line breaks of its own
// are shown escaped byte by byte and read back as themselves, next to a real
// line break that stays one.
TEST(EditBoxTest, CharactersThatBreakLinesReadBackAsThemselves) {
    EditBox box;
    for (const char32_t cp : {U'\u2028', U'\u2029', U'\uFDD0', U'\uFDD1'}) {
        SCOPED_TRACE(static_cast<unsigned>(cp));
        const std::string bytes = "a" + utf8(cp) + "b\r\nc";
        EXPECT_EQ(showEditAndReadBack(box, bytes), bytes);
        EXPECT_EQ(box.document()->blockCount(), 2);
    }
}

// Every code point of the Basic Multilingual Plane, each on a line of its
// own between two letters, survives set-text and read-back after an edit.
// Zero (which ends a control's text), LF and CR (line ends) are left out.
TEST(EditBoxTest, EveryBmpCodePointReadsBackUnchanged) {
    EditBox box;
    auto line = [](char32_t cp) { return "<" + utf8(cp) + ">\r\n"; };
    std::vector<unsigned> failed;
    for (char32_t first = 0; first < 0x10000; first += 0x400) {
        std::string bytes;
        for (char32_t cp = first; cp < first + 0x400; ++cp)
            if (cp != 0 && cp != '\n' && cp != '\r')
                bytes += line(cp);
        if (showEditAndReadBack(box, bytes) == bytes)
            continue;
        // Find the code points of this run that fail on their own.
        for (char32_t cp = first; cp < first + 0x400; ++cp)
            if (cp != 0 && cp != '\n' && cp != '\r' && showEditAndReadBack(box, line(cp)) != line(cp))
                failed.push_back(static_cast<unsigned>(cp));
    }
    EXPECT_TRUE(failed.empty()) << failed.size() << " code points change, the first U+" << std::hex
                                << (failed.empty() ? 0u : failed.front());
}

// The typing limit counts the text as it reads back, a line break as CR LF:
// typing and pasting stop where the exchange's length check would.
TEST(EditBoxTest, LimitCountsLineBreaksAsTwoCharacters) {
    struct Row {
        const char* name;
        std::string shown;  // the box's text before the operator acts
        QString pasted;     // pasted at the end
        std::string result; // what the box then reads back
    } rows[] = {
        {"BreaksFitExactly", "", "ab\ncd\nef", "ab\r\ncd\r\nef"},       // 10 with CR LF
        {"CutInsideTheLastLine", "", "ab\ncd\nefgh", "ab\r\ncd\r\nef"}, // 12 → 10
        {"BreakThatWouldPassIsDropped", "abcdefghi", "\nx", "abcdefghi"},
        {"ManyShortLines", "", QString("x\n").repeated(10), "x\r\nx\r\nx\r\nx"},
        {"FullBoxTakesNothing", "0123456789", "a", "0123456789"},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.name);
        EditBox box;
        box.SetLimitText(10);
        box.SetText(row.shown);
        box.moveCursor(QTextCursor::End);
        QApplication::clipboard()->setText(row.pasted);
        box.paste();
        EXPECT_EQ(box.Text(), row.result);
        EXPECT_LE(box.Text().size(), 10u);
        // Typing at the limit adds nothing, a line break (Ctrl+Enter) neither.
        if (box.Text().size() >= 9) {
            const std::string before = box.Text();
            QTextCursor cursor = box.textCursor();
            cursor.insertBlock();
            EXPECT_EQ(box.Text(), before);
        }
    }
}

// Appends held in one batch leave the view where the same appends made one
// at a time leave it: at the bottom when it was there, otherwise on the
// lines it showed, also when lines went from the top to keep the bound.
// Inside the batch the box reads back what it holds at every step.
TEST(EditBoxTest, BatchedAppendsEndWhereSingleAppendsEnd) {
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
    const auto lines = [](int from, int count) {
        std::string text;
        for (int i = from; i < from + count; ++i)
            text += "line " + std::to_string(i) + "\r\n";
        return text;
    };
    // The text of the line at the top of the view.
    const auto topLine = [](EditBox& box) { return box.cursorForPosition(QPoint(2, 2)).block().text(); };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.name);
        EditBox single, batched;
        for (EditBox* box : {&single, &batched}) {
            box->resize(200, 120);
            box->SetTextBound(row.bound);
            box->show();
            ASSERT_TRUE(QTest::qWaitForWindowExposed(box));
        }
        CString singleField(lines(0, 30).c_str()), batchedField = singleField;
        single.ExchangeText(singleField, false);
        batched.ExchangeText(batchedField, false);
        if (row.scrollTo >= 0) {
            single.verticalScrollBar()->setValue(row.scrollTo);
            batched.verticalScrollBar()->setValue(row.scrollTo);
        }
        ASSERT_EQ(topLine(single), topLine(batched));
        {
            EditBox::AppendBatch batch(&batched);
            for (int i = 0; i < row.appends; ++i) {
                const std::string tail = lines(30 + 5 * i, 5);
                singleField += tail.c_str();
                batchedField += tail.c_str();
                single.ExchangeText(singleField, false);
                batched.ExchangeText(batchedField, false);
                ASSERT_EQ(batched.Text(), single.Text()) << "append " << i;
            }
        }
        EXPECT_EQ(batched.verticalScrollBar()->maximum(), single.verticalScrollBar()->maximum());
        EXPECT_EQ(batched.verticalScrollBar()->value(), single.verticalScrollBar()->value());
        EXPECT_EQ(topLine(batched), topLine(single));
        if (row.scrollTo < 0) {
            EXPECT_EQ(batched.verticalScrollBar()->value(), batched.verticalScrollBar()->maximum());
        } else {
            EXPECT_EQ(topLine(batched), QString("line %1").arg(row.scrollTo));
        }
        // The operator still types into the box after the batch.
        batched.moveCursor(QTextCursor::End);
        QTest::keyClicks(&batched, "ok");
        EXPECT_EQ(batched.Text(), single.Text() + "ok");
    }
}
