// Data exchange of the main dialog: which rule each of its fields follows,
// the order of the exchange (which fields a failed exchange leaves alone),
// and the timeout field's change handler against the exchange. The rules
// themselves are the dialog layer's (tests/framework).

#include <climits>

#include "ControlText.h"
#include "DialogTest.h"
#include "ExchangeRows.h"
#include "TableTest.h"
#include "resource.h"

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
    // Later controls hold edits that a stopped exchange must not take in.
    setText(IDC_SCRIPT_PATH, "/tmp/edited");
    setButtonChecked(dlg().GetDlgItem(IDC_TRANSFORM), true);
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
    // The box, the focus and the selection are the dialog layer's
    // (tests/framework); here, which rule the field follows.
    EXPECT_FALSE(ok);
    ASSERT_EQ(m_boxes.size(), 1u);
    EXPECT_EQ(m_boxes[0].text, row.prompt);
    // The send box's text is stored by the step before its length check.
    EXPECT_EQ(field(row.id), row.id == IDC_SEND_TEXT ? static_cast<long long>(row.text.size()) : before);
    // Fields after the failed one keep their values (the baud rate is the
    // last field of the exchange).
    if (row.id != IDC_BAUDRATE) {
        EXPECT_EQ(dlg().m_strScriptPath, "");
        EXPECT_EQ(dlg().m_bTransform, 0);
        EXPECT_EQ(dlg().m_dwBaudRate, 115200u);
    }
}

// One row per field kind of the main dialog.
INSTANTIATE_TEST_SUITE_P(
    Fields, ExchangeTest,
    ::testing::Values(
        ExchangeRow{"PortAbove255", IDC_COMPORT, "300", kByteText, 0},
        ExchangeRow{"Port255", IDC_COMPORT, "255", nullptr, 255},
        ExchangeRow{"BaudTrailingLetter", IDC_BAUDRATE, "115200x", kUintText, 0},
        ExchangeRow{"BaudOverflowSaturates", IDC_BAUDRATE, "99999999999", nullptr, 4294967295LL},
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
