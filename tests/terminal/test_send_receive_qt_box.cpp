// The Qt edit box's own document: its settings in the main dialog, its
// bound (whole lines from the top, the document and the bytes kept in step)
// and the view that follows new text. Built for the Qt backend only (the
// Win32 box is a native EDIT: tests/framework and the receive tests show its
// rules).

#include <QApplication>
#include <QScrollBar>
#include <QTest>
#include <QTextBlock>
#include <QTextDocument>
#include <random>

#include "EditBoxQt.h"
#include "TextCodecQt.h"
#include "WndQt.h"
#include "test_send_receive_support.h"

namespace {

// The document's text as toRawText gives it for bytes converted in one
// piece: every character that makes a block break is a paragraph separator.
QString asDocument(std::string_view bytes) {
    QString text = bytesToQString(bytes, true);
    for (QChar& c : text)
        if (c == QChar('\n') || c == QChar(0xFDD0) || c == QChar(0xFDD1))
            c = QChar::ParagraphSeparator;
    return text;
}

} // namespace

TEST_F(DialogTest, ReceiveBoxIsBoundedWithoutUndoAndKeepsTheDialogFont) {
    auto* receive = dynamic_cast<EditBox*>(QtWidget(dlg().GetDlgItem(IDC_RECEIVE)));
    auto* send = dynamic_cast<EditBox*>(QtWidget(dlg().GetDlgItem(IDC_SEND_TEXT)));
    ASSERT_NE(receive, nullptr);
    ASSERT_NE(send, nullptr);
    EXPECT_FALSE(receive->isUndoRedoEnabled());
    EXPECT_TRUE(send->isUndoRedoEnabled());
    EXPECT_EQ(receive->font().family(), QtWindow(dlg())->font().family());
    EXPECT_EQ(receive->font().pointSize(), QtWindow(dlg())->font().pointSize());
    EXPECT_TRUE(receive->font().styleStrategy() & QFont::PreferNoShaping);
}

class BoundTest : public ::testing::Test {
protected:
    void SetUp() override { m_box.SetTextBound(kBound); }

    // Appends through an exchange with m_field, as the receive display does.
    void appendByExchange(std::string_view tail) {
        m_box.ExchangeText(m_field, true);
        m_field.Append(tail.data(), static_cast<int>(tail.size()));
        m_box.ExchangeText(m_field, false);
        m_all += tail;
        m_tails.emplace_back(tail);
    }
    // Appends through SetText with the box's text and the tail.
    void appendBySetText(std::string_view tail) {
        m_box.SetText(m_box.Text() + std::string(tail));
        m_all += tail;
        m_tails.emplace_back(tail);
    }

    // The kept bytes are the latest whole lines of everything appended, and
    // the document shows exactly them, each piece as it was converted.
    void expectInStep(const char* where) {
        const std::string& kept = m_box.Text();
        ASSERT_LE(kept.size(), kBound) << where;
        ASSERT_TRUE(m_all.ends_with(kept)) << where;
        const size_t cut = m_all.size() - kept.size();
        EXPECT_TRUE(cut == 0 || m_all[cut - 1] == '\n') << where << ": cut inside a line";
        QString expected;
        size_t at = 0;
        for (const std::string& tail : m_tails) {
            if (at + tail.size() > cut)
                expected += asDocument(std::string_view(tail).substr(cut > at ? cut - at : 0));
            at += tail.size();
        }
        EXPECT_TRUE(m_box.document()->toRawText() == expected) << where << ": document out of step";
    }

    static constexpr size_t kBound = 1000;
    EditBox m_box;
    CString m_field;
    std::string m_all;
    std::vector<std::string> m_tails;
};

// Tails mixing what converts unevenly: UTF-8 sequences split between
// appends, characters that break blocks without an LF, CR that is not shown,
// no-break spaces and bytes that are not UTF-8.
TEST_F(BoundTest, TrimmingKeepsTheDocumentAndTheBytesInStep) {
    const char* fragments[] = {"ab",   "\xe4\xb8",     "\xad",          "\r\n",
                               "\n",   "\xe2\x80\xa9", "\xef\xb7\x90",  "\xc2\xa0",
                               "x\ry", "\xff\xfe",     "line of text ", "\xf0\x9f\x98",
                               "\x80", "\xe2\x80\xa8", "0x41 "};
    std::mt19937 gen(7);
    std::uniform_int_distribution<size_t> pick(0, std::size(fragments) - 1);
    std::uniform_int_distribution<int> count(1, 30);
    for (int i = 0; i < 400; ++i) {
        std::string tail;
        for (int n = count(gen); n > 0; --n)
            tail += fragments[pick(gen)];
        if (i % 3 == 0)
            appendBySetText(tail);
        else
            appendByExchange(tail);
        expectInStep(("append " + std::to_string(i)).c_str());
        if (HasFatalFailure())
            return;
    }
    EXPECT_GT(m_all.size(), 10 * kBound);
}

TEST_F(BoundTest, TrimmingAfterAnOperatorEditCutsWholeLines) {
    // Each line ends in a UTF-8 sequence split between two appends, so the
    // document shows three characters where reading the bytes again in one
    // piece would give one.
    for (int i = 0; i < 100; ++i) {
        appendByExchange("ab\xe4");
        appendByExchange("\xb8\xad\r\n");
    }
    m_box.moveCursor(QTextCursor::End);
    QTest::keyClicks(&m_box, "typed");
    for (int i = 0; i < 300; ++i) {
        appendByExchange("line " + std::to_string(i) + "\r\n");
        const std::string& kept = m_box.Text();
        ASSERT_LE(kept.size(), kBound);
        ASSERT_EQ(qStringToBytes(m_box.document()->toRawText(), true), kept) << "append " << i;
    }
    EXPECT_TRUE(m_box.Text().starts_with("line "));
    EXPECT_TRUE(m_box.Text().ends_with("line 299\r\n"));
}

TEST_F(BoundTest, TrimmedTextIsWholeLinesAndAQuarterBelowTheBound) {
    std::string line(99, 'L');
    line += '\n';
    for (int i = 0; i < 10; ++i)
        appendByExchange(line);
    EXPECT_EQ(m_box.Text().size(), 1000u);
    appendByExchange(line);
    EXPECT_EQ(m_box.Text().size(), 700u);
    // The field reads back what the box kept.
    m_box.ExchangeText(m_field, true);
    EXPECT_EQ(m_field.view(), m_box.Text());
}

TEST_F(BoundTest, ViewFollowsNewTextAtTheBottomAndStaysPutAbove) {
    m_box.resize(300, 120);
    m_box.show();
    auto lineText = [](int i) {
        char s[16];
        std::snprintf(s, sizeof s, "line %04d", i);
        return std::string(s);
    };
    int next = 0;
    for (; next < 80; ++next)
        appendByExchange(lineText(next) + "\r\n");
    QApplication::processEvents();
    QScrollBar* bar = m_box.verticalScrollBar();
    EXPECT_EQ(bar->value(), bar->maximum());
    appendByExchange(lineText(next++) + "\r\n");
    QApplication::processEvents();
    EXPECT_EQ(bar->value(), bar->maximum());

    bar->setValue(40);
    QApplication::processEvents();
    const QString top = m_box.cursorForPosition(QPoint(2, 2)).block().text();
    for (int i = 0; i < 30; ++i)
        appendByExchange(lineText(next++) + "\r\n");
    QApplication::processEvents();
    ASSERT_FALSE(m_box.Text().starts_with(lineText(0))) << "no trim happened";
    EXPECT_EQ(m_box.cursorForPosition(QPoint(2, 2)).block().text(), top);
}

// Appends of every kind of tail to a bounded box that shows lone CRs: the
// document, read back with its line separators as CRs, always holds exactly
// the bytes kept, and so does the box once the operator has typed into it.
TEST(LoneCrBoxTest, AppendsAndTrimsKeepTheDocumentInStep) {
    EditBox box;
    box.SetTextBound(1000);
    box.SetLoneCrBreaks(true);
    const auto documentBytes = [&] {
        const QString raw = box.document()->toRawText();
        std::string out;
        for (const QString& part : raw.split(QChar::LineSeparator))
            out += qStringToBytes(part, true) + '\r';
        out.pop_back();
        return out;
    };
    // An LF comes only after a CR: a lone LF shows as a break like CR LF and
    // reads back from the document as CR LF.
    const char* fragments[] = {"ab", "\r", "\n", "\r\n", "x\ry", "\xe4\xb8", "\xad", "\xff", "line ", "\r\r"};
    std::mt19937 gen(11);
    std::uniform_int_distribution<size_t> pick(0, std::size(fragments) - 1);
    std::uniform_int_distribution<int> count(1, 20);
    CString field;
    std::string all;
    for (int i = 0; i < 300; ++i) {
        std::string tail;
        for (int n = count(gen); n > 0; --n) {
            const std::string_view fragment = fragments[pick(gen)];
            const std::string_view before = tail.empty() ? std::string_view(all) : std::string_view(tail);
            if (fragment == "\n" && !before.ends_with('\r'))
                continue;
            tail += fragment;
        }
        if (tail.empty())
            continue;
        field += tail.c_str();
        all += tail;
        box.ExchangeText(field, false);
        const std::string& kept = box.Text();
        ASSERT_TRUE(all.ends_with(kept)) << "append " << i;
        ASSERT_EQ(documentBytes(), kept) << "append " << i;
    }
    const std::string kept = box.Text();
    box.moveCursor(QTextCursor::End);
    QTest::keyClicks(&box, "t");
    EXPECT_EQ(box.Text(), kept + "t");
}
