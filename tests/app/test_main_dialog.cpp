// The main dialog at start-up, its keyboard defaults, tab order, window
// decorations and the About box.

#include <fstream>

#ifndef _WIN32
#include <QAbstractItemView>
#include <QApplication>
#include <QClipboard>
#include <QCompleter>
#include <QFileDialog>
#include <QLineEdit>
#include <QPlainTextEdit>
#include <QTest>

#include "WndQt.h"
#endif

#include "AboutDlg.h"
#include "AppProbe.h"
#include "CaptureLogFile.h"
#include "ControlText.h"
#include "DialogTest.h"
#include "resource.h"

namespace {

std::filesystem::path logPath() {
    return std::filesystem::path(std::string(captureLogPath().GetString()));
}

// Points the capture log's home (the folder its own folder is made in) at
// dir.
void setLogHome(const std::filesystem::path& dir) {
#ifdef _WIN32
    _putenv_s("LOCALAPPDATA", dir.string().c_str());
#else
    ::setenv("XDG_STATE_HOME", dir.c_str(), 1);
#endif
}

} // namespace

class StartupTest : public DialogTest {
protected:
    CWnd* ctl(int id) { return dlg().GetDlgItem(id); }
    CWnd* window() { return dlg().Window(); }
};

TEST_F(StartupTest, ControlsShowTheInitialValues) {
    struct Row {
        int id;
        const char* text;
    } rows[] = {
        {IDC_COMPORT, "1"},      {IDC_BAUDRATE, "115200"}, {IDC_TIMEOUT_SEC, "10"},   {IDC_TIMEOUT_MS, "500"},
        {IDC_PACKET_COUNT, "0"}, {IDC_RECEIVE, ""},        {IDC_SEND_TEXT, ""},       {IDC_SCRIPT_PATH, ""},
        {IDC_SCRIPT_POS, ""},    {IDC_OPEN, "Open"},       {IDC_CLOSE_PORT, "Close"}, {IDC_TOGGLE_DTR, ""},
        {IDC_TOGGLE_RTS, ""},    {IDC_DTR_LABEL, "DTR: "}, {IDC_RTS_LABEL, "RTS: "},  {IDC_RECV_HEX, "HEX. "},
        {IDC_SEND_DEC, "DEC. "}, {IDC_RECV_DEC, "DEC."},   {IDCANCEL, "取消"},        {IDOK, "FW Read"},
        {IDC_COMMAND_LIST, ""},
    };
    for (const Row& row : rows)
        EXPECT_EQ(text(row.id), row.text) << "control " << row.id;

    struct Check {
        int id;
        bool checked;
    } checks[] = {{IDC_RECV_ASCII, true}, {IDC_RECV_DEC, false}, {IDC_RECV_HEX, false},
                  {IDC_SEND_ASCII, true}, {IDC_SEND_HEX, false}, {IDC_TRANSFORM, false}};
    for (const Check& c : checks)
        EXPECT_EQ(isButtonChecked(ctl(c.id)), c.checked) << "control " << c.id;

    for (int hidden : {IDOK, IDCANCEL, IDC_FILE, IDC_PACKET_COUNT})
        EXPECT_FALSE(isControlShown(dlg(), hidden)) << "control " << hidden;
    for (int shown : {IDC_RECEIVE, IDC_COMPORT, IDC_SEND_TEXT, IDC_COMMAND_LIST, IDC_TOGGLE_RTS})
        EXPECT_TRUE(isControlShown(dlg(), shown)) << "control " << shown;

    EXPECT_EQ(windowTitle(dlg()), "Varnolink (Benchrig)");
    EXPECT_EQ(g_pMainDlg, &dlg());
    EXPECT_TRUE(dlg().IsTimerRunning(1));
    EXPECT_TRUE(m_boxes.empty());
}

TEST_F(StartupTest, CaptureLogIsCreatedEmptyAndEmptiedAgain) {
    const auto log = logPath();
    ASSERT_TRUE(std::filesystem::exists(log)) << log;
    EXPECT_EQ(std::filesystem::file_size(log), 0u);
    EXPECT_TRUE(g_CaptureLog.IsOpen());

    m_dlg.reset();
    g_CaptureLog.Close();
    std::ofstream(log) << "packets of an earlier run";
    m_dlg = std::make_unique<CTerminalDlg>();
    m_dlg->Create();
    EXPECT_EQ(std::filesystem::file_size(log), 0u);
    EXPECT_TRUE(g_CaptureLog.IsOpen());
}

TEST_F(StartupTest, UncreatableLogFolderStillStarts) {
    const auto home = logPath().parent_path().parent_path();
    m_dlg.reset();
    g_CaptureLog.Close();
    const auto blocker = home / "not-a-folder";
    std::ofstream(blocker) << "x";
    setLogHome(blocker);
    m_dlg = std::make_unique<CTerminalDlg>();
    m_dlg->Create();
    EXPECT_FALSE(g_CaptureLog.IsOpen());
    EXPECT_EQ(text(IDC_BAUDRATE), "115200");
    EXPECT_TRUE(m_boxes.empty());
    setLogHome(home);
}

// A dialog whose default command is counted instead of toggling capture,
// and whose Cancel is counted on its way to ending the dialog.
class CountingDlg : public CTerminalDlg {
public:
    void OnOK() override { ++okCount; }
    void OnCancel() override {
        ++cancelCount;
        CTerminalDlg::OnCancel();
    }
    int okCount = 0;
    int cancelCount = 0;
};

class KeyboardTest : public StartupTest {
protected:
    void SetUp() override {
        StartupTest::SetUp();
        m_dlg.reset();
        auto counting = std::make_unique<CountingDlg>();
        m_counting = counting.get();
        m_dlg = std::move(counting);
        m_dlg->Create();
        activateDialog(dlg());
    }
    void pressIn(int id, Key key, unsigned mods = NoMods) {
        focusControl(dlg(), id);
        ASSERT_EQ(focusedControlId(dlg()), id);
        pressFocusedKey(dlg(), key, mods);
    }
    CountingDlg* m_counting = nullptr;
};

TEST_F(KeyboardTest, FocusStartsOnTheReceiveBox) {
    EXPECT_TRUE(pumpUntil([&] { return focusedControlId(dlg()) == IDC_RECEIVE; }));
}

TEST_F(KeyboardTest, EnterIssuesTheDefaultCommandAndKeepsTheDialogOpen) {
    int expected = 0;
    for (int id : {IDC_COMPORT, IDC_BAUDRATE, IDC_RECEIVE, IDC_SEND_TEXT, IDC_COMMAND_LIST, IDC_RECV_HEX,
                   IDC_SEND_DEC, IDC_TRANSFORM, IDC_TIMEOUT_SEC, IDC_SCRIPT_PATH}) {
        pressIn(id, Key::Enter);
        EXPECT_EQ(m_counting->okCount, ++expected) << "control " << id;
    }
    EXPECT_TRUE(probe::isWindowShown(window()));
    EXPECT_EQ(m_counting->cancelCount, 0);
    // Enter inserts nothing into the multi-line boxes.
    EXPECT_EQ(text(IDC_SEND_TEXT), "");
    EXPECT_EQ(text(IDC_RECEIVE), "");
}

// Shift+Enter is Enter: the default command, nothing inserted (a text box
// would otherwise take it as a line separator, which went out as E2 80 A8).
TEST_F(KeyboardTest, ShiftEnterIssuesTheDefaultCommandLikeEnter) {
    int expected = 0;
    for (int id : {IDC_COMPORT, IDC_RECEIVE, IDC_SEND_TEXT, IDC_COMMAND_LIST, IDC_TRANSFORM}) {
        pressIn(id, Key::Enter, ShiftMod);
        pressFocusedKey(dlg(), Key::KeypadEnter, ShiftMod);
        expected += 2;
        EXPECT_EQ(m_counting->okCount, expected) << "control " << id;
    }
    focusControl(dlg(), IDC_SEND_TEXT);
    typeText(dlg(), IDC_SEND_TEXT, "AT");
    pressFocusedKey(dlg(), Key::Enter, ShiftMod);
    typeText(dlg(), IDC_SEND_TEXT, "Z");
    EXPECT_EQ(text(IDC_SEND_TEXT), "ATZ");
    EXPECT_EQ(text(IDC_RECEIVE), "");
}

// Ctrl+Enter in a multi-line box starts a new line (CR LF) and issues no
// command.
TEST_F(KeyboardTest, CtrlEnterMakesLineBreaksInMultiLineBoxes) {
    for (int id : {IDC_SEND_TEXT, IDC_RECEIVE}) {
        SCOPED_TRACE(id);
        setText(id, "");
        focusControl(dlg(), id);
        typeText(dlg(), id, "ab");
        pressFocusedKey(dlg(), Key::Enter, CtrlMod);
        typeText(dlg(), id, "cd");
        pressFocusedKey(dlg(), Key::Enter, CtrlMod);
        typeText(dlg(), id, "e");
        EXPECT_EQ(text(id), "ab\r\ncd\r\ne");
    }
    EXPECT_EQ(m_counting->okCount, 0);
}

// A line or paragraph separator typed or pasted reads back as CR LF, and
// each is a line of the box.
TEST_F(KeyboardTest, SeparatorsMakeLineBreaksInMultiLineBoxes) {
#ifdef _WIN32
    GTEST_SKIP() << "an EDIT keeps U+2028/U+2029 as the characters they are; only Qt's text document makes "
                    "them breaks";
#else
    for (int id : {IDC_SEND_TEXT, IDC_RECEIVE}) {
        SCOPED_TRACE(id);
        setText(id, "");
        auto* box = dynamic_cast<QPlainTextEdit*>(QtWidget(ctl(id)));
        ASSERT_NE(box, nullptr);
        focusControl(dlg(), id);
        typeText(dlg(), id, "ab");
        pressFocusedKey(dlg(), Key::Enter, CtrlMod);
        typeText(dlg(), id, "cd\u2028ef\u2029g");
        EXPECT_EQ(text(id), "ab\r\ncd\r\nef\r\ng");
        QApplication::clipboard()->setText(QString("1") + QChar(0x2028) + "2" + QChar(0x2029) + "3");
        box->paste();
        EXPECT_EQ(text(id), "ab\r\ncd\r\nef\r\ng1\r\n2\r\n3");
        // Each break is a line of the box, as CR LF shows.
        EXPECT_EQ(box->document()->blockCount(), 6);
    }
    EXPECT_EQ(m_counting->okCount, 0);
#endif
}

TEST_F(KeyboardTest, EnterOnAPushButtonPressesIt) {
    pressIn(IDC_CLOSE_PORT, Key::Enter); // the port is closed: Close answers with its message
    EXPECT_EQ(m_counting->okCount, 0);
    ASSERT_EQ(m_boxes.size(), 1u);
    EXPECT_EQ(m_boxes[0].text, "Serial ComPort is not opening!!");
}

TEST_F(KeyboardTest, EscapeEndsTheDialog) {
    pressIn(IDC_COMPORT, Key::Escape);
    EXPECT_FALSE(probe::isWindowShown(window()));
    EXPECT_EQ(m_counting->cancelCount, 1);
    EXPECT_EQ(m_counting->okCount, 0);
}

TEST_F(KeyboardTest, CloseBoxEndsTheDialog) {
    probe::closeWindow(window());
    EXPECT_FALSE(probe::isWindowShown(window()));
    EXPECT_EQ(m_counting->cancelCount, 1);
}

// Tab walks the controls in the template's order; a radio group is one
// stop, at its checked button (at start, its first).
TEST_F(KeyboardTest, TabOrderIsTheTemplateOrder) {
    std::vector<int> expected;
    for (const ControlTemplate& t : findDialogTemplate(IDD_TERMINAL_DIALOG)->controls) {
        if (!(t.style & WS_VISIBLE) || !(t.style & WS_TABSTOP))
            continue;
        // Of a radio group, only the checked button is a stop.
        if (t.kind == ControlKind::AutoRadioButton && !isButtonChecked(ctl(t.id)))
            continue;
        expected.push_back(t.id);
    }
    ASSERT_GT(expected.size(), 10u);

    focusControl(dlg(), expected.front());
    std::vector<int> visited{focusedControlId(dlg())};
    while (visited.size() < expected.size() + 1) {
        pressFocusedKey(dlg(), Key::Tab);
        visited.push_back(focusedControlId(dlg()));
    }
    // Past the last stop, Tab comes round to the first.
    expected.push_back(expected.front());
    EXPECT_EQ(visited, expected);
    EXPECT_EQ(m_counting->okCount, 0);
}

TEST_F(StartupTest, GeometryFollowsTheTemplateInDialogUnits) {
    const auto* tmpl = findDialogTemplate(IDD_TERMINAL_DIALOG);
    const auto [baseX, baseY] = probe::baseUnits(window());
    // The dialog font's base units, as the template's font gives them (a
    // 9-point face on a 96-dpi screen), not a fallback's.
    EXPECT_GE(baseX, 5);
    EXPECT_GE(baseY, 11);
    EXPECT_EQ(probe::clientRect(window()), probe::dialogUnitsToPixels(window(), {0, 0, tmpl->cx, tmpl->cy}));
    EXPECT_EQ(probe::controlRect(ctl(IDC_RECEIVE)), probe::dialogUnitsToPixels(window(), {65, 80, 323, 100}));
    EXPECT_EQ(probe::controlRect(ctl(IDC_SEND)), probe::dialogUnitsToPixels(window(), {344, 260, 50, 14}));
    const probe::Frame frame = probe::frameOf(window());
    EXPECT_FALSE(frame.resizable);
    EXPECT_FALSE(frame.maximizeButton);
    RecordProperty("base_units", std::to_string(baseX) + "x" + std::to_string(baseY));
    probe::saveScreenshot(window(), "main_dialog");
}

class DecorationsTest : public StartupTest {};

TEST_F(DecorationsTest, WindowMenuHasSeparatorThenAboutThenSendBreak) {
    CMenu* menu = dlg().GetSystemMenu(FALSE);
    ASSERT_NE(menu, nullptr);
    ASSERT_EQ(menu->Items().size(), 3u);
    EXPECT_TRUE(menu->Items()[0].flags & MF_SEPARATOR);
    EXPECT_EQ(menu->Items()[1].id, IDM_ABOUTBOX);
    EXPECT_EQ(menu->Items()[1].text, "關於 Varnolink(&A)...");
    EXPECT_EQ(menu->Items()[2].id, IDM_SENDBREAK);
    EXPECT_EQ(menu->Items()[2].text, "Send BREAK");
    EXPECT_TRUE(probe::frameOf(window()).icon);
    EXPECT_NE(dlg().OnQueryDragIcon(), nullptr);
}

TEST_F(DecorationsTest, AboutCommandsOpenTheAboutBoxWhileTheTimerRuns) {
    // 0x0010 to 0x001F all open the box: the low four bits belong to the
    // window manager.
    for (UINT command : {0x0010u, 0x0013u, 0x001Fu}) {
        std::string caption;
        std::vector<std::string> labels;
        bool timerRan = false;
        bool shown = false;
        probe::whenModalShows([&](CWnd* box) {
            shown = true;
            caption = windowTitle(box);
            labels = probe::labelTexts(box);
            timerRan = dlg().IsTimerRunning(1);
            if (command == 0x0010u)
                probe::saveScreenshot(box, "about_box");
            probe::closeWithEscape(box);
        });
        dlg().SendNotify(MsgKind::SysCommand, command, 0);
        ASSERT_TRUE(shown) << command;
        EXPECT_EQ(caption, "關於 Varnolink");
        // Its two lines: the version, and where this run's capture log is.
        EXPECT_EQ(labels, (std::vector<std::string>{"Varnolink Version 1.0", captureLogPath().GetString()}));
        EXPECT_TRUE(timerRan);
    }
    EXPECT_TRUE(probe::isWindowShown(window()));
}

// The main window is an ordinary window with minimise and close buttons;
// the About box is a modal dialog owned by it. (test_x11_window checks the
// same on a real X server.)
TEST_F(DecorationsTest, MainWindowIsOrdinaryAndTheAboutBoxIsOwnedByIt) {
    const probe::Frame main = probe::frameOf(window());
    EXPECT_TRUE(main.topLevel);
    EXPECT_FALSE(main.modal);
    EXPECT_TRUE(main.minimizeButton);
    EXPECT_TRUE(main.closeButton);
    EXPECT_EQ(probe::ownerOf(window()), nullptr);
    bool checked = false;
    probe::whenModalShows([&](CWnd* box) {
        const probe::Frame frame = probe::frameOf(box);
        EXPECT_FALSE(frame.topLevel);
        EXPECT_TRUE(frame.modal);
        EXPECT_EQ(probe::ownerOf(box), window());
        checked = true;
        probe::closeWithEscape(box);
    });
    dlg().SendNotify(MsgKind::SysCommand, IDM_ABOUTBOX, 0);
    EXPECT_TRUE(checked);
}

TEST_F(KeyboardTest, OtherWindowCommandsGetTheDefaultProcessing) {
    dlg().SendNotify(MsgKind::SysCommand, SC_CLOSE, 0);
    EXPECT_FALSE(probe::isWindowShown(window()));
    EXPECT_EQ(m_counting->cancelCount, 1);
}

// However the file dialog of Load was closed, the main dialog is the active
// window again, the focus on Load, and Tab moves it on. The hook stands for
// a file dialog that held the activation and closed without handing it back
// (as Return in its name completion list leaves it on some desktops): a
// dialog of the program's own, made active, then destroyed.
class LoadFocusTest : public DialogTest, public ::testing::WithParamInterface<int> {};

TEST_P(LoadFocusTest, MainDialogIsActiveAgainWithItsFocusAfterTheFileDialog) {
    const int result = GetParam();
    const std::filesystem::path script = m_stateHome / "steps.txt";
    std::ofstream(script) << "Begin:\n\"AB\"\nEnd:\n";
    bool asked = false;
    CFileDialog::SetHook([&](const CFileDialog&, CString& path) {
        asked = true;
        CAboutDlg other;
        other.Create();
        activateDialog(other);
        EXPECT_FALSE(isDialogActive(dlg()));
        other.DestroyWindow();
        path = CString(script.string().c_str());
        return result;
    });
    activateDialog(dlg());
    pressKey(dlg(), IDC_LOAD_SCRIPT, Key::Enter);
    ASSERT_TRUE(asked);
    EXPECT_TRUE(pumpUntil([&] { return isDialogActive(dlg()); }));
    EXPECT_EQ(focusedControlId(dlg()), IDC_LOAD_SCRIPT);
    pressFocusedKey(dlg(), Key::Tab);
    EXPECT_EQ(focusedControlId(dlg()), IDC_SEND_LINE);
    EXPECT_TRUE(m_boxes.empty()) << m_boxes.front().text;
}

INSTANTIATE_TEST_SUITE_P(Closed, LoadFocusTest, ::testing::Values(IDOK, IDCANCEL),
                         [](const ::testing::TestParamInfo<int>& info) {
                             return info.param == IDOK ? std::string("WithAFile") : std::string("Cancelled");
                         });

#ifndef _WIN32
// The toolkit's own file dialog: a name typed until the dialog's completion
// list shows, then Return in that list, which chooses the file typed.
class RealFileDialogTest : public DialogTest {};

TEST_F(RealFileDialogTest, ReturnInTheNameCompletionListBringsTheMainDialogBack) {
    for (const char* name : {"steps.txt", "steps.txt.old"})
        std::ofstream(m_stateHome / name) << "Begin:\n\"AB\"\nEnd:\n";
    bool listShown = false;
    bool closed = false;
    probe::whenModalShows([&](CWnd* window) {
        auto* files = qobject_cast<QFileDialog*>(QtWidget(window));
        auto* field = files ? files->findChild<QLineEdit*>("fileNameEdit") : nullptr;
        if (!field) {
            probe::closeWithEscape(window);
            return;
        }
        files->setDirectory(QString::fromStdString(m_stateHome.string()));
        field->setFocus();
        QTest::keyClicks(field, "steps.txt");
        QAbstractItemView* list = field->completer() ? field->completer()->popup() : nullptr;
        listShown = list && pumpUntil([&] { return list->isVisible(); });
        QTest::keyClick(listShown ? static_cast<QWidget*>(list) : field, Qt::Key_Return);
        closed = pumpUntil([&] { return !files->isVisible(); });
        if (!closed)
            probe::closeWithEscape(window);
    });
    activateDialog(dlg());
    pressKey(dlg(), IDC_LOAD_SCRIPT, Key::Enter);
    EXPECT_TRUE(listShown);
    ASSERT_TRUE(closed);
    EXPECT_EQ(text(IDC_SCRIPT_PATH), (m_stateHome / "steps.txt").string());
    EXPECT_TRUE(pumpUntil([&] { return isDialogActive(dlg()); }));
    EXPECT_EQ(focusedControlId(dlg()), IDC_LOAD_SCRIPT);
    pressFocusedKey(dlg(), Key::Tab);
    EXPECT_EQ(focusedControlId(dlg()), IDC_SEND_LINE);
}
#endif
