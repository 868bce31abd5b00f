// Data exchange between a dialog's controls and its fields, on a dialog of
// the tests' own with a field of every kind: the number rules, the prompts,
// where the focus goes, which fields a failed exchange leaves alone, radio
// groups, check boxes, texts and the typing limit a text's check sets.
// Through the framework's API and the probes: the same source runs over
// every backend.

#include <climits>
#include <memory>
#include <string>
#include <utility>

#include "ControlText.h"
#include "Dialog.h"
#include "DialogLayerTest.h"
#include "ExchangeRows.h"
#include "FrameworkProbe.h"
#include "TableTest.h"

namespace {

constexpr int kByteField = 100;
constexpr int kFirstA = 101; // radio group A: 101-103
constexpr int kFirstB = 104; // radio group B: 104-106
constexpr int kTextBox = 107;
constexpr int kIntField = 108;
constexpr int kLongField = 109;
constexpr int kCheck = 110;
constexpr int kLineField = 111;
constexpr int kUintField = 112; // exchanged last

// The most characters the text box takes.
constexpr int kTextLimit = 1000;

constexpr DWORD kTab = WS_VISIBLE | WS_TABSTOP;
constexpr DWORD kEdit = kTab | WS_BORDER | ES_AUTOHSCROLL;
using K = ControlKind;
constexpr ControlTemplate kControls[] = {
    {IDOK, K::DefPushButton, "OK", 200, 7, 50, 14, kTab | WS_GROUP},
    {kByteField, K::Edit, "", 7, 7, 50, 14, kEdit | WS_GROUP},
    {kFirstA, K::AutoRadioButton, "A0", 7, 25, 30, 10, WS_VISIBLE | WS_GROUP},
    {kFirstA + 1, K::AutoRadioButton, "A1", 40, 25, 30, 10, WS_VISIBLE},
    {kFirstA + 2, K::AutoRadioButton, "A2", 73, 25, 30, 10, WS_VISIBLE},
    {kFirstB, K::AutoRadioButton, "B0", 7, 38, 30, 10, WS_VISIBLE | WS_GROUP},
    {kFirstB + 1, K::AutoRadioButton, "B1", 40, 38, 30, 10, WS_VISIBLE},
    {kFirstB + 2, K::AutoRadioButton, "B2", 73, 38, 30, 10, WS_VISIBLE},
    {kTextBox, K::Edit, "", 7, 51, 180, 30,
     kTab | WS_BORDER | WS_VSCROLL | ES_MULTILINE | ES_AUTOVSCROLL | WS_GROUP},
    {kIntField, K::Edit, "", 7, 85, 50, 14, kEdit},
    {kLongField, K::Edit, "", 60, 85, 50, 14, kEdit},
    {kCheck, K::AutoCheckBox, "Check", 113, 85, 50, 10, kTab},
    {kLineField, K::Edit, "", 7, 103, 120, 14, kEdit},
    {kUintField, K::Edit, "", 130, 103, 50, 14, kEdit},
};
constexpr DialogTemplate kTemplate{
    1, "Exchange", "新細明體", 9, 260, 125, WS_POPUP | WS_CAPTION | WS_SYSMENU | DS_MODALFRAME | DS_SETFONT,
    0, kControls};

class ExchangeDlg : public CDialog {
public:
    ExchangeDlg() : CDialog(&kTemplate) {}
    void DoDataExchange(CDataExchange* pDX) override {
        CDialog::DoDataExchange(pDX);
        DDX_Text(pDX, kByteField, m_nByte);
        DDX_Radio(pDX, kFirstA, m_nRadioA);
        DDX_Radio(pDX, kFirstB, m_nRadioB);
        DDX_Text(pDX, kTextBox, m_strText);
        DDV_MaxChars(pDX, m_strText, kTextLimit);
        DDX_Text(pDX, kIntField, m_nInt);
        DDX_Text(pDX, kLongField, m_lLong);
        DDX_Check(pDX, kCheck, m_bCheck);
        DDX_Text(pDX, kLineField, m_strLine);
        DDX_Text(pDX, kUintField, m_dwUint);
    }
    void OnChangeInt() { ++m_nIntChanges; }

    BYTE m_nByte = 1;
    int m_nRadioA = 0;
    int m_nRadioB = 0;
    CString m_strText;
    int m_nInt = 10;
    LONG m_lLong = 500;
    BOOL m_bCheck = 0;
    CString m_strLine;
    DWORD m_dwUint = 115200;
    int m_nIntChanges = 0;
    DECLARE_MESSAGE_MAP()
};

// clang-format off
BEGIN_MESSAGE_MAP(ExchangeDlg)
ON_EN_CHANGE(kIntField, OnChangeInt)
END_MESSAGE_MAP()
// clang-format on

} // namespace

class ExchangeTest : public DialogLayerTest {
protected:
    void SetUp() override {
        DialogLayerTest::SetUp();
        m_dlg = std::make_unique<ExchangeDlg>();
        m_dlg->Create();
    }
    void TearDown() override {
        m_dlg.reset();
        DialogLayerTest::TearDown();
    }
    ExchangeDlg& dlg() { return *m_dlg; }
    CWnd* item(int id) { return m_dlg->GetDlgItem(id); }
    std::string text(int id) { return controlText(item(id)); }
    void setText(int id, std::string_view value) { setControlText(item(id), value); }
    bool checked(int id) { return isButtonChecked(item(id)); }

    std::unique_ptr<ExchangeDlg> m_dlg;
};

class ExchangeRowTest : public ExchangeTest, public ::testing::WithParamInterface<ExchangeRow> {
protected:
    long long field(int id) {
        switch (id) {
        case kByteField:
            return dlg().m_nByte;
        case kUintField:
            return dlg().m_dwUint;
        case kIntField:
            return dlg().m_nInt;
        case kLongField:
            return dlg().m_lLong;
        default:
            return dlg().m_strText.GetLength();
        }
    }
};

TEST_P(ExchangeRowTest, ReadsOrPromptsAndStops) {
    const ExchangeRow& row = GetParam();
    probeActivate(dlg());
    // Later controls hold edits that a stopped exchange must not take in.
    setText(kLineField, "/tmp/edited");
    setButtonChecked(item(kCheck), true);
    ASSERT_TRUE(checked(kCheck));
    if (row.id != kUintField)
        setText(kUintField, "9600");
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
    // A text is stored by the step before its length check.
    EXPECT_EQ(field(row.id), row.id == kTextBox ? static_cast<long long>(row.text.size()) : before);
    // The focus goes to the field, its whole text selected.
    EXPECT_TRUE(pumpUntil([&] { return probeHasFocus(item(row.id)); }));
    EXPECT_EQ(probeSelection(item(row.id)), std::make_pair(0, static_cast<int>(row.text.size())));
    // Fields after the failed one keep their values (the unsigned field is
    // the last of the exchange).
    if (row.id != kUintField) {
        EXPECT_EQ(dlg().m_strLine, "");
        EXPECT_EQ(dlg().m_bCheck, 0);
        EXPECT_EQ(dlg().m_dwUint, 115200u);
    }
}

INSTANTIATE_TEST_SUITE_P(
    Fields, ExchangeRowTest,
    ::testing::Values(
        ExchangeRow{"ByteAbove255", kByteField, "300", kByteText, 0},
        ExchangeRow{"ByteNegative", kByteField, "-1", kByteText, 0},
        ExchangeRow{"ByteLetters", kByteField, "abc", kByteText, 0},
        ExchangeRow{"ByteZero", kByteField, "0", nullptr, 0},
        ExchangeRow{"Byte255", kByteField, "255", nullptr, 255},
        ExchangeRow{"BytePlusSign", kByteField, "+7", nullptr, 7},
        ExchangeRow{"UnsignedWithBlanksAndTabs", kUintField, " \t115200 \t", nullptr, 115200},
        ExchangeRow{"UnsignedTrailingLetter", kUintField, "115200x", kUintText, 0},
        ExchangeRow{"UnsignedEmpty", kUintField, "", kUintText, 0},
        ExchangeRow{"UnsignedNegative", kUintField, "-9600", kUintText, 0},
        ExchangeRow{"UnsignedPlusZero", kUintField, "+0", kUintText, 0},
        ExchangeRow{"UnsignedOverflowSaturates", kUintField, "99999999999", nullptr, 4294967295LL},
        ExchangeRow{"UnsignedOnly31CharsRead", kUintField, std::string(30, ' ') + "12", nullptr, 1},
        ExchangeRow{"IntLetters", kIntField, "abc", kIntText, 0},
        ExchangeRow{"LongNegative", kLongField, "-250", nullptr, -250},
        ExchangeRow{"LongOverflowSaturates", kLongField, "-99999999999", nullptr, INT_MIN},
        ExchangeRow{"TextAtTheLimit", kTextBox, std::string(kTextLimit, 'a'), nullptr, kTextLimit},
        ExchangeRow{"TextOverTheLimit", kTextBox, std::string(kTextLimit + 1, 'a'), "請輸入少於 1000個文字.",
                    0}),
    RowName());

TEST_F(ExchangeTest, WritesByTheExchangeDoNotReachTheChangeHandlers) {
    setText(kIntField, "42");
    EXPECT_EQ(dlg().m_nIntChanges, 1);
    dlg().m_nInt = 7;
    dlg().UpdateData(FALSE);
    EXPECT_EQ(text(kIntField), "7");
    EXPECT_EQ(dlg().m_nIntChanges, 1);
}

TEST_F(ExchangeTest, RadioGroupsReadMinusOneWithNoneChecked) {
    dlg().m_nRadioA = 2;
    dlg().m_nRadioB = -1;
    dlg().UpdateData(FALSE);
    for (int id : {kFirstA, kFirstA + 1})
        EXPECT_FALSE(checked(id));
    EXPECT_TRUE(checked(kFirstA + 2));
    for (int id : {kFirstB, kFirstB + 1, kFirstB + 2})
        EXPECT_FALSE(checked(id));
    dlg().UpdateData(TRUE);
    EXPECT_EQ(dlg().m_nRadioA, 2);
    EXPECT_EQ(dlg().m_nRadioB, -1);
}

TEST_F(ExchangeTest, CheckBoxValueOutsideRangeIsClearedFirst) {
    dlg().m_bCheck = 5;
    dlg().UpdateData(FALSE);
    EXPECT_EQ(dlg().m_bCheck, 0);
    EXPECT_FALSE(checked(kCheck));
}

TEST_F(ExchangeTest, TextFieldsShowUpToTheFirstZeroByteAndKeepOtherBytes) {
    const std::string bytes("A\xAB\xFF\xC3(\0tail", 9);
    dlg().m_strLine = CString(bytes);
    dlg().m_strText = CString(std::string("x\xAB\r\ny", 5));
    dlg().UpdateData(FALSE);
    dlg().UpdateData(TRUE);
    EXPECT_EQ(dlg().m_strLine.str(), std::string("A\xAB\xFF\xC3("));
    EXPECT_EQ(dlg().m_strText.str(), std::string("x\xAB\r\ny", 5));
}

TEST_F(ExchangeTest, TextBoxTypingStopsAtTheLimit) {
    ASSERT_TRUE(dlg().UpdateData(TRUE)); // the exchange sets the limit
    // The program's own write is not held to the limit; the operator's
    // typing is.
    setText(kTextBox, std::string(kTextLimit - 1, 'a'));
    probeCaretToEnd(item(kTextBox));
    probeType(item(kTextBox), "bcd");
    EXPECT_EQ(text(kTextBox).size(), static_cast<size_t>(kTextLimit));
    EXPECT_EQ(text(kTextBox).back(), 'b');
}

// 600 short lines pasted: the limit counts CR LF as the exchange does, so
// the paste stops at 1,000 characters as read back, the next exchange
// passes and reads the later fields (the last one too).
TEST_F(ExchangeTest, PastedLinesStopAtTheLimitTheExchangeChecks) {
    ASSERT_TRUE(dlg().UpdateData(TRUE));
    std::string pasted;
    for (int i = 0; i < 600; ++i)
        pasted += "x\n";
    probePaste(item(kTextBox), pasted);
    std::string expected;
    for (int i = 0; i < 333; ++i)
        expected += "x\r\n";
    expected += "x";
    EXPECT_EQ(text(kTextBox), expected);
    setText(kUintField, "9600");
    EXPECT_TRUE(dlg().UpdateData(TRUE));
    EXPECT_TRUE(m_boxes.empty());
    EXPECT_EQ(dlg().m_dwUint, 9600u);
    EXPECT_EQ(dlg().m_strText.GetLength(), kTextLimit);
}
