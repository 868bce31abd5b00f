// The receive box: its data exchange with m_strReceive whatever is done to
// the field between exchanges, and the operator's edits read back. (The Qt
// box's own document, bound and view: test_send_receive_qt_box.cpp.)

#include <functional>
#include <ostream>
#include <string>
#include <vector>

#ifndef _WIN32
#include "EditBoxQt.h"
#include "TextCodecQt.h"
#include "WndQt.h"
#endif

#include "TableTest.h"
#include "test_send_receive_support.h"

namespace {

using rows::PrintTo;

std::string upToZero(const std::string& s) {
    return s.substr(0, s.find('\0'));
}

} // namespace

struct FieldChangeRow {
    const char* name;
    std::function<void(CString&)> change;
};

class FieldChangeTest : public DialogTest, public ::testing::WithParamInterface<FieldChangeRow> {};

// Whatever happens to the field between two exchanges, the box shows the
// field up to its first zero byte and reading it back gives that text.
TEST_P(FieldChangeTest, ExchangeFollowsTheField) {
    CString& field = dlg().m_strReceive;
    field = CString("line one\r\nline two\r\n");
    dlg().UpdateData(FALSE);
    dlg().UpdateData(TRUE);
    for (int round = 0; round < 2; ++round) {
        GetParam().change(field);
        const std::string expected = upToZero(std::string(field.view()));
        dlg().UpdateData(FALSE);
        EXPECT_EQ(text(IDC_RECEIVE), expected) << "round " << round;
#ifndef _WIN32
        // What the Qt box's document holds, read back through the mapping.
        EXPECT_EQ(
            qStringToBytes(
                dynamic_cast<EditBox*>(QtWidget(dlg().GetDlgItem(IDC_RECEIVE)))->document()->toRawText(),
                true),
            expected)
            << "round " << round;
#endif
        dlg().UpdateData(TRUE);
        EXPECT_EQ(field.view(), expected) << "round " << round;
        field += "next\r\n";
    }
    EXPECT_TRUE(m_boxes.empty());
}

INSTANTIATE_TEST_SUITE_P(
    Changes, FieldChangeTest,
    ::testing::Values(FieldChangeRow{"Append", [](CString& s) { s += "more\r\n"; }},
                      FieldChangeRow{"AppendWithZeroByte", [](CString& s) { s.Append("ab\0cd\r\n", 7); }},
                      FieldChangeRow{"SetAtInTheMiddle", [](CString& s) { s.SetAt(3, 'X'); }},
                      FieldChangeRow{"DeleteAtTheStart", [](CString& s) { s.Delete(0, 5); }},
                      FieldChangeRow{"DeleteThenAppend",
                                     [](CString& s) {
                                         s.Delete(s.GetLength() - 3, 3);
                                         s += "xyz";
                                     }},
                      FieldChangeRow{"AssignOther", [](CString& s) { s = CString("other"); }},
                      FieldChangeRow{"AssignLongerCopyOfItself",
                                     [](CString& s) {
                                         CString longer = s;
                                         longer += "tail";
                                         s = longer;
                                     }},
                      FieldChangeRow{"MoveAssign",
                                     [](CString& s) {
                                         CString moved("moved\r\n");
                                         s = std::move(moved);
                                     }},
                      FieldChangeRow{"Empty", [](CString& s) { s.Empty(); }},
                      FieldChangeRow{"Format", [](CString& s) { s.Format("%d\r\n", 42); }},
                      FieldChangeRow{"ThroughStrReference", [](CString& s) { s.str()[2] = 'Q'; }},
                      FieldChangeRow{"ZeroByteWrittenInTheMiddle", [](CString& s) { s.SetAt(4, '\0'); }}),
    RowName());

TEST_F(DialogTest, OperatorEditOfTheReceiveBoxIsReadByTheNextExchange) {
    dlg().m_strReceive = CString("shown\r\n");
    dlg().UpdateData(FALSE);
    dlg().UpdateData(TRUE);
    focusControl(dlg(), IDC_RECEIVE);
    caretTo(dlg(), IDC_RECEIVE, CaretAt::Start);
    typeText(dlg(), IDC_RECEIVE, ">");
    dlg().UpdateData(TRUE);
    EXPECT_EQ(dlg().m_strReceive.view(), ">shown\r\n");
    dlg().m_strReceive += "x";
    dlg().UpdateData(FALSE);
    EXPECT_EQ(text(IDC_RECEIVE), ">shown\r\nx");
}

// UTF-8 for the paragraph separator and the two frame markers, which a text
// document would turn into line breaks, reads back unchanged from the send
// box after the operator has typed into it, next to a real line break.
TEST_F(DialogTest, CharactersThatBreakDocumentLinesReadBackFromAnEditedBox) {
    const std::string bytes = "a\xe2\x80\xa9"
                              "b\xef\xb7\x90"
                              "c\xef\xb7\x91"
                              "d\r\n";
    dlg().m_strSend = CString(bytes);
    dlg().UpdateData(FALSE);
    typeAtTheEndOf(dlg(), IDC_SEND_TEXT, "e");
    dlg().UpdateData(TRUE);
    EXPECT_EQ(dlg().m_strSend.view(), bytes + "e");
    // One line break, the real one.
    EXPECT_EQ(probe::screenLines(dlg().GetDlgItem(IDC_SEND_TEXT)).size(), 2u);
}

// A watcher of a multi-line box hears the program's changes and the
// operator's.
TEST_F(DialogTest, WatcherOfAMultiLineBoxHearsEveryChange) {
    std::vector<std::string> heard;
    dlg().WatchDlgItemText(IDC_SEND_TEXT, [&](const CString& text) { heard.emplace_back(text.view()); });
    ASSERT_EQ(heard, (std::vector<std::string>{""}));
    setText(IDC_SEND_TEXT, "ab\r\ncd");
    EXPECT_EQ(heard.back(), "ab\r\ncd");
    const size_t before = heard.size();
    typeAtTheEndOf(dlg(), IDC_SEND_TEXT, "e");
    EXPECT_GT(heard.size(), before);
    EXPECT_EQ(heard.back(), "ab\r\ncde");
}
