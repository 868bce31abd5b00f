// The Qt edit box's own way with lines longer than a segment: continuation
// blocks in the document, which nothing that reads the box may see. The
// Win32 box breaks such lines its own way (test_controls_win32). Built over
// the Qt backend only.

#include <gtest/gtest.h>

#include <QApplication>
#include <QClipboard>
#include <QTest>
#include <QTextBlock>
#include <algorithm>
#include <string>
#include <vector>

#include "EditBoxQt.h"

// Lines longer than a segment: a box without undo history (as a bounded one
// is) holds them in several blocks, but nothing that reads the box sees a
// break the text does not have.

namespace {

constexpr size_t kSegment = EditBox::kSegmentChars;

// The text the box's blocks show, with a mark "|" before each continuation.
QString blocksWithMarks(const EditBox& box) {
    QString out;
    for (QTextBlock block = box.document()->begin(); block.isValid(); block = block.next()) {
        if (block.previous().isValid())
            out += EditBox::IsContinuation(block) ? u'|' : u'\n';
        out += block.text();
    }
    return out;
}

// Runs of one character written once with their length, to keep failure
// messages short.
std::string runs(const std::string& text) {
    std::string out;
    for (size_t at = 0; at < text.size();) {
        size_t end = at;
        while (end < text.size() && text[end] == text[at])
            ++end;
        out += text[at] == '\n'   ? std::string("\\n")
               : text[at] == '\r' ? std::string("\\r")
                                  : std::string(1, text[at]);
        if (end - at > 1)
            out += "*" + std::to_string(end - at);
        out += ' ';
        at = end;
    }
    return out;
}

int longestBlock(const EditBox& box) {
    int longest = 0;
    for (QTextBlock block = box.document()->begin(); block.isValid(); block = block.next())
        longest = std::max(longest, block.length() - 1);
    return longest;
}

// Appends text in parts of `step` bytes through the data exchange, as the
// receive display does.
void appendInSteps(EditBox& box, CString& field, const std::string& text, size_t step) {
    for (size_t at = 0; at < text.size(); at += step) {
        field.Append(text.data() + at, static_cast<int>(std::min(step, text.size() - at)));
        box.ExchangeText(field, false);
    }
}

std::string letters(size_t count, char first = 'a') {
    std::string out(count, '\0');
    for (size_t i = 0; i < count; ++i)
        out[i] = static_cast<char>(first + i % 26);
    return out;
}

} // namespace

TEST(EditBoxLongLineTest, ReadsBackWithoutBreaksWhateverTheSegments) {
    std::string utf8Line;
    while (utf8Line.size() < 3 * kSegment)
        utf8Line += "\xe4\xb8\xad" + letters(5) + "\xff";
    std::string crLine;
    while (crLine.size() < 3 * kSegment)
        crLine += letters(7) + "\r";
    struct Row {
        const char* name;
        std::string text;
        size_t step;      // appended in parts of this many bytes; 0: shown whole
        bool loneCr;      // lone CRs start rows on screen
        int continuation; // continuation blocks expected; -1: at least one
    } rows[] = {
        {"AsciiLineAppendedByTicks", letters(3 * kSegment + 100) + "\r\nend\r\n", 1000, false, 3},
        {"AsciiLineShownWhole", "head\r\n" + letters(3 * kSegment + 100), 0, false, 3},
        {"LineExactlyOneSegment", letters(kSegment), 0, false, 0},
        {"Utf8AndBadBytesAppendedOddly", utf8Line + "\r\n" + utf8Line, 777, false, -1},
        {"LoneCrsInALongLine", crLine + "\r\n", 1000, true, -1},
        // Lines of a receive batch in Hex stay one block each.
        {"HexBatchLinesStayWhole",
         [] {
             std::string hex;
             for (int line = 0; line < 20; ++line) {
                 for (int i = 0; i < 1024; ++i)
                     hex += "0x4" + std::to_string(i % 10) + " ";
                 hex += "\r\n";
             }
             return hex;
         }(),
         5122 + 2, false, 0},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.name);
        EditBox box;
        box.setUndoRedoEnabled(false);
        box.SetLoneCrBreaks(row.loneCr);
        CString field;
        if (row.step == 0)
            box.SetText(row.text);
        else
            appendInSteps(box, field, row.text, row.step);
        EXPECT_TRUE(box.Text() == row.text) << "read back from the bytes";
        int continuations = 0;
        for (QTextBlock block = box.document()->begin(); block.isValid(); block = block.next())
            continuations += EditBox::IsContinuation(block) ? 1 : 0;
        if (row.continuation < 0)
            EXPECT_GT(continuations, 0);
        else
            EXPECT_EQ(continuations, row.continuation);
        EXPECT_LE(longestBlock(box), static_cast<int>(kSegment) + 3);
        const bool ascii = std::all_of(row.text.begin(), row.text.end(), [](char c) { return c > 0; });
        if (ascii && !row.loneCr) {
            EXPECT_EQ(box.TextLength(), static_cast<long long>(row.text.size()));
        }
        // The operator types at the end: the box reads its document back.
        box.moveCursor(QTextCursor::End);
        QTest::keyClick(&box, Qt::Key_Z);
        EXPECT_TRUE(box.Text() == row.text + "z") << "read back from the document";
        if (ascii && !row.loneCr) {
            EXPECT_EQ(box.TextLength(), static_cast<long long>(row.text.size() + 1));
        }
        // Appending after the edit goes on as before.
        CString after(box.Text().c_str());
        appendInSteps(box, after, letters(kSegment), 1000);
        EXPECT_TRUE(box.Text() == row.text + "z" + letters(kSegment));
    }
}

// The operator edits across the place where a line goes on in a
// continuation block: the bytes read back are the edit made on the text.
TEST(EditBoxLongLineTest, EditsAcrossAContinuationReadBackExactly) {
    const std::string first(kSegment, 'a'), second(kSegment, 'b');
    const std::string shown = "head\r\n" + first + second;
    const int boundary = 5 + static_cast<int>(kSegment); // the separator after "head" and the a's
    struct Row {
        const char* name;
        int anchor, position; // the selection before the keys
        std::vector<int> keys;
        std::string result;
    } rows[] = {
        {"BackspaceAtTheContinuation", boundary + 1, boundary + 1, {Qt::Key_Backspace}, shown},
        {"BackspaceTwiceTakesALetter",
         boundary + 1,
         boundary + 1,
         {Qt::Key_Backspace, Qt::Key_Backspace},
         "head\r\n" + first.substr(1) + second},
        {"DeleteAtTheSegmentEnd", boundary, boundary, {Qt::Key_Delete}, shown},
        {"TypeOverASelectionAcross",
         boundary - 3,
         boundary + 4,
         {Qt::Key_X},
         "head\r\n" + first.substr(3) + "x" + second.substr(3)},
        {"DeleteASelectionFromTheLineBefore", 2, boundary + 2, {Qt::Key_Delete}, "he" + second.substr(1)},
        {"EnterInTheContinuation",
         boundary + 3,
         boundary + 3,
         {Qt::Key_Return},
         "head\r\n" + first + "bb\r\n" + second.substr(2)},
        {"EnterAtTheContinuation",
         boundary + 1,
         boundary + 1,
         {Qt::Key_Return},
         "head\r\n" + first + "\r\n" + second},
        {"EnterAtTheSegmentEnd", boundary, boundary, {Qt::Key_Return}, "head\r\n" + first + "\r\n" + second},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.name);
        EditBox box;
        box.setUndoRedoEnabled(false);
        box.SetText(shown);
        ASSERT_TRUE(EditBox::IsContinuation(box.document()->findBlock(boundary + 1)));
        QTextCursor cursor(box.document());
        cursor.setPosition(row.anchor);
        cursor.setPosition(row.position, QTextCursor::KeepAnchor);
        box.setTextCursor(cursor);
        for (const int key : row.keys)
            QTest::keyClick(&box, static_cast<Qt::Key>(key));
        EXPECT_EQ(runs(box.Text()), runs(row.result)) << runs(blocksWithMarks(box).toStdString());
        EXPECT_EQ(box.TextLength(), static_cast<long long>(row.result.size()));
    }
}

// A copy carries the text as the box reads it: no break where a line goes
// on in a continuation block, a line break where the text has one.
TEST(EditBoxLongLineTest, CopyAcrossAContinuationHasNoBreak) {
    const std::string line = letters(2 * kSegment + 50);
    EditBox box;
    box.setUndoRedoEnabled(false);
    box.SetText("head\r\n" + line + "\r\ntail");
    const int lineStart = 5;                                           // after "head" and its break
    const int lineEnd = lineStart + static_cast<int>(line.size()) + 2; // two continuation separators
    struct Row {
        const char* name;
        int from, to; // document positions
        QString copied;
    } rows[] = {
        {"WithinASegment", lineStart, lineStart + 5, "abcde"},
        {"AcrossOneContinuation", lineStart + static_cast<int>(kSegment) - 2,
         lineStart + static_cast<int>(kSegment) + 3, QString::fromStdString(line.substr(kSegment - 2, 4))},
        {"TheWholeLineAndItsNeighbours", 2, lineEnd + 3, "ad\n" + QString::fromStdString(line) + "\nta"},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.name);
        QTextCursor cursor(box.document());
        cursor.setPosition(row.from);
        cursor.setPosition(row.to, QTextCursor::KeepAnchor);
        box.setTextCursor(cursor);
        box.copy();
        EXPECT_EQ(runs(QApplication::clipboard()->text().toStdString()), runs(row.copied.toStdString()));
    }
}

// The bound with a line that never ends: its oldest segments go, the most
// recent text stays, and the document stays in step with the bytes.
TEST(EditBoxLongLineTest, BoundCutsTheHeadOfALineLongerThanIt) {
    const size_t bound = 4 * kSegment;
    struct Row {
        const char* name;
        std::string before; // shown before the long line
        std::string line;   // appended in parts of 1,000 bytes
    } rows[] = {
        {"OneLineFromTheStart", "", letters(12 * kSegment)},
        {"AfterShortLines", "one\r\ntwo\r\n", letters(12 * kSegment)},
        {"Utf8Line", "",
         [] {
             std::string text;
             while (text.size() < 12 * kSegment)
                 text += "\xe4\xb8\xad\xc3\xa9" + letters(11) + "\x80";
             return text;
         }()},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.name);
        EditBox box;
        box.SetTextBound(bound);
        CString field(row.before.c_str());
        box.ExchangeText(field, false);
        const std::string all = row.before + row.line;
        for (size_t at = 0; at < row.line.size(); at += 1000) {
            field.Append(row.line.data() + at,
                         static_cast<int>(std::min<size_t>(1000, row.line.size() - at)));
            box.ExchangeText(field, false);
            const std::string& kept = box.Text();
            ASSERT_LE(kept.size(), bound);
            ASSERT_TRUE(all.substr(0, row.before.size() + at + 1000).ends_with(kept));
            ASSERT_GE(kept.size(), std::min(bound / 2, row.before.size() + at));
        }
        // What the document shows reads back as the bytes kept.
        const std::string kept = box.Text();
        box.moveCursor(QTextCursor::End);
        QTest::keyClick(&box, Qt::Key_Z);
        EXPECT_TRUE(box.Text() == kept + "z");
        EXPECT_FALSE(EditBox::IsContinuation(box.document()->firstBlock()));
    }
}

// The typing limit counts the text as it reads back, with no character for
// a continuation.
TEST(EditBoxLongLineTest, LimitCountsNoContinuation) {
    const std::string line = letters(2 * kSegment + 10);
    EditBox box;
    box.setUndoRedoEnabled(false);
    box.SetLimitText(static_cast<int>(line.size()) + 4);
    box.SetText(line);
    box.moveCursor(QTextCursor::End);
    QApplication::clipboard()->setText("1\n23");
    box.paste();
    EXPECT_EQ(box.Text(), line + "1\r\n2");
    EXPECT_EQ(box.TextLength(), static_cast<long long>(line.size()) + 4);
}

// A continuation row is marked at the viewport's left edge; a row that is a
// line of its own is not.
TEST(EditBoxLongLineTest, ContinuationRowsAreMarked) {
    struct ViewedBox : EditBox {
        using EditBox::blockBoundingGeometry;
        using EditBox::contentOffset;
    } box;
    box.setUndoRedoEnabled(false);
    box.resize(300, 200);
    box.SetText("short\r\n" + letters(kSegment + 10) + "\r\nlast");
    box.show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&box));
    const QImage image = box.viewport()->grab().toImage();
    const QColor mark = box.palette().color(QPalette::Mid);
    const auto markedAt = [&](int blockNumber) {
        const QTextBlock block = box.document()->findBlockByNumber(blockNumber);
        const QRectF row = box.blockBoundingGeometry(block).translated(box.contentOffset());
        const QPoint point(0, static_cast<int>(row.center().y() * image.devicePixelRatio()));
        return image.pixelColor(point).rgb() == mark.rgb();
    };
    ASSERT_EQ(box.document()->blockCount(), 4);
    EXPECT_FALSE(markedAt(0)) << "short";
    EXPECT_FALSE(markedAt(1)) << "the long line's first segment";
    EXPECT_TRUE(markedAt(2)) << "its continuation";
    EXPECT_FALSE(markedAt(3)) << "last";
}

// A box with undo history keeps a long line whole: undoing an edit would
// bring a continuation back as a line break of its own.
TEST(EditBoxLongLineTest, BoxWithUndoKeepsLinesWhole) {
    const std::string line = letters(3 * kSegment);
    EditBox box;
    box.SetText(line);
    CString field(box.Text().c_str());
    appendInSteps(box, field, letters(kSegment), 1000);
    EXPECT_EQ(box.document()->blockCount(), 1);
    box.moveCursor(QTextCursor::End);
    QTest::keyClick(&box, Qt::Key_Backspace);
    box.undo();
    EXPECT_TRUE(box.Text() == line + letters(kSegment));
}
