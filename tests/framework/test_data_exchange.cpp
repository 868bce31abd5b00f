// Data exchange between the main dialog's controls and its fields: the
// number rules, the prompts, where the focus goes and which fields a failed
// exchange leaves alone.

#include <QClipboard>
#include <QLineEdit>

#include "DialogTest.h"
#include "EditBox.h"
#include "TableTest.h"
#include "resource.h"

namespace {

constexpr const char* kByteText = "請輸入一個介於 0 和 255 之間的整數.";
constexpr const char* kUintText = "請輸入一正整數.";
constexpr const char* kIntText = "請輸入一整數.";

struct ExchangeRow {
    const char* name;
    int id;
    std::string text;
    const char* prompt; // null: accepted
    long long value;    // the field's value when accepted
};

std::string selectedText(QWidget* w) {
    if (auto* line = qobject_cast<QLineEdit*>(w))
        return line->selectedText().toStdString();
    if (auto* edit = dynamic_cast<EditBox*>(w))
        return edit->textCursor().selectedText().toStdString();
    return {};
}

} // namespace

class ExchangeTest : public DialogTest, public ::testing::WithParamInterface<ExchangeRow> {
protected:
    long long field(int id) {
        switch (id) {
        case IDC_COMPORT:
            return dlg().m_nComPort;
        case IDC_BAUDRATE:
            return dlg().m_dwBaudRate;
        case IDC_TIMEOUT_SEC:
            return dlg().m_nTimeoutSec;
        case IDC_TIMEOUT_MS:
            return dlg().m_lTimeoutMs;
        default:
            return dlg().m_strSend.GetLength();
        }
    }
};

TEST_P(ExchangeTest, ReadsOrPromptsAndStops) {
    const ExchangeRow& row = GetParam();
    QApplication::setActiveWindow(dlg().Window());
    // Later controls hold edits that a stopped exchange must not take in.
    setText(IDC_SCRIPT_PATH, "/tmp/edited");
    qobject_cast<QAbstractButton*>(item(IDC_TRANSFORM))->setChecked(true);
    if (row.id != IDC_BAUDRATE)
        setText(IDC_BAUDRATE, "9600");
    const long long before = field(row.id);
    setText(row.id, row.text);

    const BOOL ok = dlg().UpdateData(TRUE);

    if (!row.prompt) {
        EXPECT_TRUE(ok);
        EXPECT_TRUE(m_boxes.empty());
        EXPECT_EQ(field(row.id), row.value);
        return;
    }
    EXPECT_FALSE(ok);
    ASSERT_EQ(m_boxes.size(), 1u);
    EXPECT_EQ(m_boxes[0].text, row.prompt);
    EXPECT_EQ(m_boxes[0].caption, AfxGetAppName());
    EXPECT_EQ(m_boxes[0].icon(), MB_ICONEXCLAMATION);
    EXPECT_EQ(m_boxes[0].buttons(), MB_OK);
    // The send box's text is stored by the step before its length check.
    EXPECT_EQ(field(row.id), row.id == IDC_SEND_TEXT ? static_cast<long long>(row.text.size()) : before);
    EXPECT_TRUE(pumpUntil([&] { return item(row.id)->hasFocus(); }));
    EXPECT_EQ(selectedText(item(row.id)).size(), QString::fromStdString(row.text).size());
    // Fields after the failed one keep their values (the baud rate is the
    // last field of the exchange).
    if (row.id != IDC_BAUDRATE) {
        EXPECT_EQ(dlg().m_strScriptPath, "");
        EXPECT_EQ(dlg().m_bTransform, 0);
        EXPECT_EQ(dlg().m_dwBaudRate, 115200u);
    }
}

INSTANTIATE_TEST_SUITE_P(
    Fields, ExchangeTest,
    ::testing::Values(
        ExchangeRow{"PortAbove255", IDC_COMPORT, "300", kByteText, 0},
        ExchangeRow{"PortNegative", IDC_COMPORT, "-1", kByteText, 0},
        ExchangeRow{"PortLetters", IDC_COMPORT, "abc", kByteText, 0},
        ExchangeRow{"PortZero", IDC_COMPORT, "0", nullptr, 0},
        ExchangeRow{"Port255", IDC_COMPORT, "255", nullptr, 255},
        ExchangeRow{"PortPlusSign", IDC_COMPORT, "+7", nullptr, 7},
        ExchangeRow{"BaudWithBlanksAndTabs", IDC_BAUDRATE, " \t115200 \t", nullptr, 115200},
        ExchangeRow{"BaudTrailingLetter", IDC_BAUDRATE, "115200x", kUintText, 0},
        ExchangeRow{"BaudEmpty", IDC_BAUDRATE, "", kUintText, 0},
        ExchangeRow{"BaudNegative", IDC_BAUDRATE, "-9600", kUintText, 0},
        ExchangeRow{"BaudPlusZero", IDC_BAUDRATE, "+0", kUintText, 0},
        ExchangeRow{"BaudOverflowSaturates", IDC_BAUDRATE, "99999999999", nullptr, 4294967295LL},
        ExchangeRow{"BaudOnly31CharsRead", IDC_BAUDRATE, std::string(30, ' ') + "12", nullptr, 1},
        ExchangeRow{"TimeoutMsNegative", IDC_TIMEOUT_MS, "-250", nullptr, -250},
        ExchangeRow{"TimeoutMsOverflowSaturates", IDC_TIMEOUT_MS, "-99999999999", nullptr, INT_MIN},
        ExchangeRow{"SendBoxAtTheLimit", IDC_SEND_TEXT, std::string(1000000, 'a'), nullptr, 1000000},
        ExchangeRow{"SendBoxOverTheLimit", IDC_SEND_TEXT, std::string(1000001, 'a'),
                    "請輸入少於 1000000個文字.", 0}),
    RowName());

TEST_F(DialogTest, TimeoutSecondsLettersGoZeroAtOnceThenPromptAndWriteBack) {
    setText(IDC_TIMEOUT_MS, "700");
    ASSERT_TRUE(dlg().UpdateData(TRUE));
    dlg().m_strScriptPath = "/kept/path";
    dlg().m_dwBaudRate = 57600;
    ASSERT_TRUE(dlg().UpdateData(FALSE));

    // The operator's change reaches the field at once, through EN_CHANGE.
    setText(IDC_TIMEOUT_SEC, "abc");
    EXPECT_EQ(dlg().m_nTimeoutSec, 0);

    setText(IDC_SCRIPT_PATH, "/edited");
    setText(IDC_BAUDRATE, "1200");
    EXPECT_FALSE(dlg().UpdateData(TRUE));
    ASSERT_EQ(m_boxes.size(), 1u);
    EXPECT_EQ(m_boxes[0].text, kIntText);
    EXPECT_EQ(dlg().m_lTimeoutMs, 700);
    EXPECT_EQ(dlg().m_strScriptPath, "/kept/path");
    EXPECT_EQ(dlg().m_dwBaudRate, 57600u);

    // Writing back shows 0 and the fields' previous values; from then on
    // exchanges pass again.
    EXPECT_TRUE(dlg().UpdateData(FALSE));
    EXPECT_EQ(text(IDC_TIMEOUT_SEC), "0");
    EXPECT_EQ(text(IDC_TIMEOUT_MS), "700");
    EXPECT_EQ(text(IDC_SCRIPT_PATH), "/kept/path");
    EXPECT_EQ(text(IDC_BAUDRATE), "57600");
    EXPECT_TRUE(dlg().UpdateData(TRUE));
    EXPECT_EQ(m_boxes.size(), 1u);
}

TEST_F(DialogTest, WritesByTheExchangeDoNotReachTheChangeHandlers) {
    setText(IDC_TIMEOUT_SEC, "42");
    EXPECT_EQ(dlg().m_nTimeoutSec, 42);
    dlg().m_nTimeoutSec = 7;
    dlg().UpdateData(FALSE);
    EXPECT_EQ(text(IDC_TIMEOUT_SEC), "7");
    EXPECT_EQ(dlg().m_nTimeoutSec, 7);
}

TEST_F(DialogTest, RadioGroupsReadMinusOneWithNoneChecked) {
    dlg().m_nRecvMode = 2;
    dlg().m_nSendMode = -1;
    dlg().UpdateData(FALSE);
    EXPECT_TRUE(qobject_cast<QAbstractButton*>(item(IDC_RECV_HEX))->isChecked());
    for (int id : {IDC_SEND_ASCII, IDC_SEND_DEC, IDC_SEND_HEX})
        EXPECT_FALSE(qobject_cast<QAbstractButton*>(item(id))->isChecked());
    dlg().UpdateData(TRUE);
    EXPECT_EQ(dlg().m_nRecvMode, 2);
    EXPECT_EQ(dlg().m_nSendMode, -1);
}

TEST_F(DialogTest, CheckBoxValueOutsideRangeIsClearedFirst) {
    dlg().m_bTransform = 5;
    dlg().UpdateData(FALSE);
    EXPECT_EQ(dlg().m_bTransform, 0);
    EXPECT_FALSE(qobject_cast<QAbstractButton*>(item(IDC_TRANSFORM))->isChecked());
}

TEST_F(DialogTest, TextFieldsShowUpToTheFirstZeroByteAndKeepOtherBytes) {
    const std::string bytes("A\xAB\xFF\xC3(\0tail", 9);
    dlg().m_strScriptPath = CString(bytes);
    dlg().m_strSend = CString(std::string("x\xAB\r\ny", 5));
    dlg().UpdateData(FALSE);
    dlg().UpdateData(TRUE);
    EXPECT_EQ(dlg().m_strScriptPath.str(), std::string("A\xAB\xFF\xC3("));
    EXPECT_EQ(dlg().m_strSend.str(), std::string("x\xAB\r\ny", 5));
}

TEST_F(DialogTest, SendBoxTypingStopsAtTheLimit) {
    ASSERT_TRUE(dlg().UpdateData(TRUE)); // the exchange sets the limit
    auto* box = dynamic_cast<EditBox*>(item(IDC_SEND_TEXT));
    ASSERT_NE(box, nullptr);
    box->setPlainText(QString(999999, 'a'));
    box->moveCursor(QTextCursor::End);
    box->insertPlainText("bcd");
    EXPECT_EQ(text(IDC_SEND_TEXT).size(), 1000000u);
    EXPECT_EQ(text(IDC_SEND_TEXT).back(), 'b');
}

// 600,000 short lines pasted: the limit counts CR LF as the exchange does,
// so the paste stops at 1,000,000 characters as read back, the next
// exchange passes and reads the later fields (the baud rate) too.
TEST_F(DialogTest, PastedLinesStopAtTheLimitTheExchangeChecks) {
    ASSERT_TRUE(dlg().UpdateData(TRUE));
    auto* box = dynamic_cast<EditBox*>(item(IDC_SEND_TEXT));
    box->setFocus();
    QApplication::clipboard()->setText(QString("x\n").repeated(600000));
    box->paste();
    std::string expected;
    for (int i = 0; i < 333333; ++i)
        expected += "x\r\n";
    expected += "x";
    EXPECT_EQ(text(IDC_SEND_TEXT), expected);
    setText(IDC_BAUDRATE, "9600");
    EXPECT_TRUE(dlg().UpdateData(TRUE));
    EXPECT_TRUE(m_boxes.empty());
    EXPECT_EQ(dlg().m_dwBaudRate, 9600u);
    EXPECT_EQ(dlg().m_strSend.GetLength(), 1000000);
}
