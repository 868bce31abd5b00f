// The dialog window as every backend gives it, through the framework's API
// alone: a window from a template, dispatch into the message map inside the
// exception boundary, data exchange and its prompts, timer 1 and its
// continuation, calls from other threads, and the end codes of the modal
// loop. The same source runs over Qt (offscreen) and over Win32 (Wine).

#include <gtest/gtest.h>

#include <atomic>
#include <string>
#include <thread>
#include <vector>

#include "ControlText.h"
#include "Dialog.h"
#include "DialogLayerTest.h"

namespace {

constexpr int kButton = 5101;
constexpr int kNumberField = 5102;
constexpr int kTextField = 5103;
constexpr int kList = 5104;
constexpr int kLabel = 5105;
constexpr int kRadioA = 5106;
constexpr int kRadioB = 5107;

constexpr DWORD kTab = WS_VISIBLE | WS_TABSTOP;
constexpr ControlTemplate kControls[] = {
    {IDOK, ControlKind::DefPushButton, "確定", 150, 7, 50, 14, kTab | WS_GROUP},
    {IDCANCEL, ControlKind::PushButton, "取消", 150, 25, 50, 14, kTab},
    {kButton, ControlKind::PushButton, "Run", 150, 43, 50, 14, kTab},
    {kNumberField, ControlKind::Edit, "", 7, 7, 60, 14, kTab | WS_BORDER | ES_AUTOHSCROLL},
    {kTextField, ControlKind::Edit, "", 7, 25, 120, 30,
     kTab | WS_BORDER | WS_VSCROLL | ES_MULTILINE | ES_AUTOVSCROLL},
    {kList, ControlKind::ComboBox, "", 7, 60, 100, 60, kTab | WS_VSCROLL | CBS_DROPDOWN | CBS_AUTOHSCROLL},
    {kLabel, ControlKind::Label, "標籤 & text ", 110, 7, 38, 10, WS_VISIBLE},
    {kRadioA, ControlKind::AutoRadioButton, "A", 110, 20, 30, 10, kTab | WS_GROUP},
    {kRadioB, ControlKind::AutoRadioButton, "B", 110, 32, 30, 10, WS_VISIBLE},
};
constexpr DialogTemplate kTemplate{7,
                                   "後端 backend",
                                   "新細明體",
                                   9,
                                   210,
                                   90,
                                   WS_POPUP | WS_CAPTION | WS_SYSMENU | DS_MODALFRAME | DS_SETFONT,
                                   0,
                                   kControls};

// How a modal run of the dialog ends; each row of the end-code table picks one.
enum class EndBy { InitDialog, Tick, PostedCall, CancelFromTick };

class BackendDlg : public CDialog {
public:
    BackendDlg() : CDialog(&kTemplate) {}

    BOOL OnInitDialog() override {
        CDialog::OnInitDialog();
        if (endBy == EndBy::InitDialog)
            EndDialog(endCode);
        else if (endBy == EndBy::PostedCall)
            ThreadCalls().Post([this] { EndDialog(endCode); });
        if (tickEvery > 0)
            SetTimer(1, tickEvery);
        return TRUE;
    }
    void DoDataExchange(CDataExchange* pDX) override {
        DDX_Text(pDX, kNumberField, m_nNumber);
        DDX_Text(pDX, kTextField, m_strText);
    }
    void OnDestroy() override { ++destroys; }

    void OnRun() {
        ++runs;
        if (raise)
            throw CFileException(ENOENT);
    }
    void OnNumberChange() { ++numberChanges; }
    void OnListChange() { ++listChanges; }
    void OnTimer(UINT nIDEvent) {
        order += IsTimerContinuation() ? 'C' : 'T';
        lastTimerId = nIDEvent;
        if (endBy == EndBy::Tick && !IsTimerContinuation())
            EndDialog(endCode);
        if (endBy == EndBy::CancelFromTick && !IsTimerContinuation())
            SendCommand(IDCANCEL);
        if (onTick)
            onTick();
    }

    std::string text(int id) { return controlText(GetDlgItem(id)); }

    int m_nNumber = 0;
    CString m_strText;
    int runs = 0, numberChanges = 0, listChanges = 0, destroys = 0;
    bool raise = false;
    std::string order; // T: a tick, C: a continuation, P: a posted call
    UINT lastTimerId = 0;
    std::function<void()> onTick;
    // The modal run: how it ends, with which code, and the timer it runs.
    EndBy endBy = EndBy::Tick;
    int endCode = 0;
    UINT tickEvery = 0;
    DECLARE_MESSAGE_MAP()
};

// clang-format off
BEGIN_MESSAGE_MAP(BackendDlg)
ON_BN_CLICKED(kButton, OnRun)
ON_EN_CHANGE(kNumberField, OnNumberChange)
ON_CBN_SELCHANGE(kList, OnListChange)
ON_WM_TIMER()
END_MESSAGE_MAP()
// clang-format on

// The system's text for an error code, as the boundary reports it.
std::string systemText(int nError) {
    char text[512] = {};
    CFileException(nError).GetErrorMessage(text, sizeof text);
    return text;
}

} // namespace

class DialogBackendTest : public DialogLayerTest {};

TEST_F(DialogBackendTest, WindowHoldsEveryControlOfTheTemplateInItsOrder) {
    BackendDlg dlg;
    ASSERT_TRUE(dlg.Create());
    ASSERT_TRUE(dlg.IsWindow());
    ASSERT_NE(dlg.Window(), nullptr);
    ASSERT_EQ(dlg.Controls().size(), std::size(kControls));
    std::vector<CWnd*> seen;
    for (size_t i = 0; i < std::size(kControls); ++i) {
        const CDialog::Control& c = dlg.Controls()[i];
        EXPECT_EQ(c.tmpl, &kControls[i]) << i;
        ASSERT_NE(c.wnd, nullptr) << i;
        EXPECT_EQ(dlg.GetDlgItem(kControls[i].id), c.wnd) << kControls[i].id;
        for (CWnd* other : seen)
            EXPECT_NE(other, c.wnd) << i;
        seen.push_back(c.wnd);
    }
    EXPECT_EQ(dlg.GetDlgItem(9999), nullptr);
    // Texts as the template has them, trailing blanks and all; a label shows
    // an ampersand as it stands.
    EXPECT_EQ(dlg.text(kLabel), "標籤 & text ");
    EXPECT_EQ(dlg.text(kButton), "Run");
    CString caption;
    dlg.GetWindowText(caption);
    EXPECT_EQ(caption, "後端 backend");
    dlg.SetWindowText("新的 caption");
    dlg.GetWindowText(caption);
    EXPECT_EQ(caption, "新的 caption");
}

TEST_F(DialogBackendTest, CommandsAndNotificationsReachTheMapInsideTheBoundary) {
    BackendDlg dlg;
    dlg.Create();
    dlg.SendCommand(kButton);
    dlg.SendNotify(MsgKind::EditChange, kNumberField);
    dlg.SendNotify(MsgKind::SelChange, kList);
    // A control the map does not name goes nowhere.
    dlg.SendNotify(MsgKind::EditChange, kTextField);
    EXPECT_EQ(dlg.runs, 1);
    EXPECT_EQ(dlg.numberChanges, 1);
    EXPECT_EQ(dlg.listChanges, 1);
    EXPECT_TRUE(m_boxes.empty());

    dlg.raise = true;
    dlg.SendCommand(kButton);
    EXPECT_EQ(dlg.runs, 2);
    ASSERT_EQ(m_boxes.size(), 1u);
    EXPECT_EQ(m_boxes[0].text, systemText(ENOENT));
    EXPECT_EQ(m_boxes[0].icon(), MB_ICONSTOP);
    // Captioned with the running program's own file name, less its
    // extension (".exe" on Windows), whatever the system's path separator.
    EXPECT_EQ(m_boxes[0].caption, "test_dialog_backend");
    EXPECT_TRUE(dlg.IsWindow());
}

// The operator's change of a field is a notification; the program's own
// writes during data exchange are not.
TEST_F(DialogBackendTest, FieldChangesNotifyOutsideDataExchangeOnly) {
    BackendDlg dlg;
    dlg.Create();
    const int before = dlg.numberChanges;
    setControlText(dlg.GetDlgItem(kNumberField), "5");
    EXPECT_EQ(dlg.numberChanges, before + 1);
    dlg.m_nNumber = 77;
    ASSERT_TRUE(dlg.UpdateData(FALSE));
    EXPECT_EQ(dlg.text(kNumberField), "77");
    EXPECT_EQ(dlg.numberChanges, before + 1);
}

TEST_F(DialogBackendTest, DataExchangeReadsFieldsAndPromptsForWhatItCannotRead) {
    struct Row {
        const char* field;
        bool ok;
        int value;
    };
    const Row rows[] = {{"42", true, 42}, {"-7", true, -7}, {"12x", false, 0}, {"", false, 0}};
    for (const Row& row : rows) {
        m_boxes.clear();
        BackendDlg dlg;
        dlg.Create();
        setControlText(dlg.GetDlgItem(kNumberField), row.field);
        setControlText(dlg.GetDlgItem(kTextField), "line one\r\nline two");
        EXPECT_EQ(dlg.UpdateData(TRUE), row.ok ? TRUE : FALSE) << row.field;
        if (row.ok) {
            EXPECT_TRUE(m_boxes.empty()) << row.field;
            EXPECT_EQ(dlg.m_nNumber, row.value) << row.field;
            EXPECT_EQ(dlg.m_strText, "line one\r\nline two") << row.field;
        } else {
            ASSERT_EQ(m_boxes.size(), 1u) << row.field;
            EXPECT_EQ(m_boxes[0].text, AfxStockString(AFX_IDP_PARSE_INT)) << row.field;
            EXPECT_EQ(m_boxes[0].icon(), MB_ICONEXCLAMATION) << row.field;
        }
    }
}

// OK runs OnOK: a field it cannot read keeps the dialog open.
TEST_F(DialogBackendTest, OkEndsTheDialogOnlyOnceItsFieldsAreRead) {
    BackendDlg dlg;
    dlg.Create();
    setControlText(dlg.GetDlgItem(kNumberField), "x");
    dlg.SendCommand(IDOK);
    EXPECT_EQ(m_boxes.size(), 1u);
    setControlText(dlg.GetDlgItem(kNumberField), "3");
    dlg.SendCommand(IDOK);
    EXPECT_EQ(dlg.m_nNumber, 3);
    EXPECT_EQ(m_boxes.size(), 1u);
}

TEST_F(DialogBackendTest, TimerOneTicksUntilKilled) {
    BackendDlg dlg;
    dlg.Create();
    EXPECT_FALSE(dlg.IsTimerRunning(1));
    EXPECT_EQ(dlg.SetTimer(1, 10), 1u);
    EXPECT_TRUE(dlg.IsTimerRunning(1));
    EXPECT_TRUE(PumpUntil([&] { return dlg.order.size() >= 3; }));
    EXPECT_EQ(dlg.lastTimerId, 1u);
    EXPECT_EQ(dlg.order.find('C'), std::string::npos);
    EXPECT_TRUE(dlg.KillTimer(1));
    EXPECT_FALSE(dlg.IsTimerRunning(1));
    EXPECT_FALSE(dlg.KillTimer(1));
}

// A continuation comes once, after what was already waiting (here a call
// posted after it was asked for), marked as one; a stopped timer has none.
TEST_F(DialogBackendTest, ContinuationRunsOnceAfterWhatWaitsAndNotOnceTheTimerStopped) {
    BackendDlg dlg;
    dlg.Create();
    dlg.SetTimer(1, 600000); // never ticks by itself within the test
    dlg.onTick = [&] {
        if (dlg.IsTimerContinuation())
            return;
        dlg.ContinueTimer(1);
        dlg.ContinueTimer(1); // one continuation waits at a time
        dlg.ThreadCalls().Post([&] { dlg.order += 'P'; });
    };
    dlg.SendNotify(MsgKind::Timer, 1);
    ASSERT_TRUE(PumpUntil([&] { return dlg.order.find('C') != std::string::npos; }));
    // Whatever else comes is a continuation that should not have.
    PumpFor(std::chrono::milliseconds(100));
    EXPECT_EQ(dlg.order, "TPC");

    dlg.order.clear();
    dlg.onTick = [&] {
        if (!dlg.IsTimerContinuation())
            dlg.ContinueTimer(1);
    };
    dlg.SendNotify(MsgKind::Timer, 1);
    dlg.KillTimer(1);
    dlg.ThreadCalls().Post([&] { dlg.order += 'P'; });
    ASSERT_TRUE(PumpUntil([&] { return dlg.order.find('P') != std::string::npos; }));
    PumpFor(std::chrono::milliseconds(100));
    EXPECT_EQ(dlg.order, "TP");
}

TEST_F(DialogBackendTest, OtherThreadsCallsRunOnTheDialogThread) {
    BackendDlg dlg;
    dlg.Create();
    setControlText(dlg.GetDlgItem(kNumberField), "from the field");
    CString seen;
    std::atomic<bool> done{false};
    std::atomic<bool> postedOnDialogThread{false};
    std::thread worker([&] {
        dlg.GetDlgItemText(kNumberField, seen);
        dlg.SetDlgItemInt(kLabel, 17, TRUE);
        dlg.ThreadCalls().Post([&] {
            postedOnDialogThread = dlg.IsDialogThread();
            throw CFileException(ENOENT); // reported by the boundary
        });
        done = true;
    });
    EXPECT_TRUE(PumpUntil([&] { return done.load() && !m_boxes.empty(); }));
    worker.join();
    EXPECT_EQ(seen, "from the field");
    EXPECT_EQ(dlg.text(kLabel), "17");
    EXPECT_TRUE(postedOnDialogThread.load());
    ASSERT_EQ(m_boxes.size(), 1u);
    EXPECT_EQ(m_boxes[0].text, systemText(ENOENT));
}

TEST_F(DialogBackendTest, WaitingDialogThreadServesCallsWithoutALoop) {
    BackendDlg dlg;
    dlg.Create();
    std::atomic<bool> done{false};
    std::thread worker([&] {
        dlg.SetDlgItemText(kLabel, "3 / 4");
        done = true;
    });
    dlg.ThreadCalls().WaitServing([&] { return done.load(); });
    worker.join();
    EXPECT_EQ(dlg.text(kLabel), "3 / 4");
}

TEST_F(DialogBackendTest, CallsAfterTheWindowIsGoneFailInsteadOfHanging) {
    BackendDlg dlg;
    dlg.Create();
    dlg.DestroyWindow();
    EXPECT_FALSE(dlg.IsWindow());
    EXPECT_EQ(dlg.destroys, 1);
    bool gone = false;
    std::thread worker([&] {
        try {
            dlg.SetDlgItemText(kLabel, "x");
        } catch (DialogThreadCalls::CDialogGone&) {
            gone = true;
        }
    });
    worker.join();
    EXPECT_TRUE(gone);
}

// DoModal runs the loop until EndDialog, from wherever it is called, and
// returns its code; the window is gone after it, OnDestroy having run once.
TEST_F(DialogBackendTest, ModalLoopReturnsTheEndCode) {
    struct Row {
        const char* name;
        EndBy endBy;
        int code;
        int expected;
    };
    const Row rows[] = {
        {"ended while it starts", EndBy::InitDialog, 7, 7},
        {"ended by a tick", EndBy::Tick, 42, 42},
        {"ended by a call posted to it", EndBy::PostedCall, 3, 3},
        {"cancelled", EndBy::CancelFromTick, 0, IDCANCEL},
    };
    for (const Row& row : rows) {
        BackendDlg dlg;
        dlg.endBy = row.endBy;
        dlg.endCode = row.code;
        dlg.tickEvery = 10;
        EXPECT_EQ(dlg.DoModal(), row.expected) << row.name;
        EXPECT_FALSE(dlg.IsWindow()) << row.name;
        EXPECT_EQ(dlg.Window(), nullptr) << row.name;
        EXPECT_EQ(dlg.destroys, 1) << row.name;
    }
}
