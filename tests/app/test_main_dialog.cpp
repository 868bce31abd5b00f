// The main dialog at start-up, its keyboard defaults, tab order, window
// decorations and the About box.

#include <QClipboard>
#include <QComboBox>
#include <QDialog>
#include <QDir>
#include <QImage>
#include <QKeyEvent>
#include <QLabel>
#include <QLineEdit>
#include <QPlainTextEdit>
#include <QRadioButton>
#include <QTest>
#include <QTimer>
#include <QWindow>
#include <fstream>

#include "AboutDlg.h"
#include "CaptureLogFile.h"
#include "DialogTest.h"
#include "DialogUnitsQt.h"
#include "WndQt.h"
#include "resource.h"

namespace {

void saveScreenshot(QWidget* w, const char* name) {
    const char* dir = std::getenv("VARNOLINK_SCREENSHOTS");
    if (!dir)
        return;
    QDir().mkpath(dir);
    w->grab().save(QString("%1/%2.png").arg(dir, name));
}

bool isChecked(QWidget* w) {
    return qobject_cast<QAbstractButton*>(w)->isChecked();
}

} // namespace

class StartupTest : public DialogTest {};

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

    EXPECT_TRUE(isChecked(item(IDC_RECV_ASCII)));
    EXPECT_FALSE(isChecked(item(IDC_RECV_DEC)));
    EXPECT_FALSE(isChecked(item(IDC_RECV_HEX)));
    EXPECT_TRUE(isChecked(item(IDC_SEND_ASCII)));
    EXPECT_FALSE(isChecked(item(IDC_SEND_HEX)));
    EXPECT_FALSE(isChecked(item(IDC_TRANSFORM)));

    for (int hidden : {IDOK, IDCANCEL, IDC_FILE, IDC_PACKET_COUNT})
        EXPECT_FALSE(item(hidden)->isVisible()) << "control " << hidden;
    for (int shown : {IDC_RECEIVE, IDC_COMPORT, IDC_SEND_TEXT, IDC_COMMAND_LIST, IDC_TOGGLE_RTS})
        EXPECT_TRUE(item(shown)->isVisible()) << "control " << shown;

    EXPECT_EQ(QtWindow(dlg())->windowTitle(), QString("Varnolink (Benchrig)"));
    EXPECT_EQ(g_pMainDlg, &dlg());
    EXPECT_TRUE(dlg().IsTimerRunning(1));
    EXPECT_TRUE(m_boxes.empty());
}

TEST_F(StartupTest, FocusStartsOnTheReceiveBox) {
    QApplication::setActiveWindow(QtWindow(dlg()));
    EXPECT_TRUE(pumpUntil([&] { return QApplication::focusWidget() == item(IDC_RECEIVE); }));
}

TEST_F(StartupTest, CaptureLogIsCreatedEmptyAndEmptiedAgain) {
    const auto log = m_stateHome / "varnolink" / "save.txt";
    ASSERT_TRUE(std::filesystem::exists(log));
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
    m_dlg.reset();
    g_CaptureLog.Close();
    const auto blocker = m_stateHome / "not-a-folder";
    std::ofstream(blocker) << "x";
    ::setenv("XDG_STATE_HOME", blocker.c_str(), 1);
    m_dlg = std::make_unique<CTerminalDlg>();
    m_dlg->Create();
    EXPECT_FALSE(g_CaptureLog.IsOpen());
    EXPECT_EQ(text(IDC_BAUDRATE), "115200");
    EXPECT_TRUE(m_boxes.empty());
}

// A dialog whose default command is counted instead of toggling capture.
class CountingDlg : public CTerminalDlg {
public:
    void OnOK() override { ++okCount; }
    int okCount = 0;
};

class KeyboardTest : public DialogTest {
protected:
    void SetUp() override {
        DialogTest::SetUp();
        m_dlg.reset();
        auto counting = std::make_unique<CountingDlg>();
        m_counting = counting.get();
        m_dlg = std::move(counting);
        m_dlg->Create();
        QApplication::setActiveWindow(QtWindow(dlg()));
    }
    void pressEnterIn(int id) {
        QWidget* w = item(id);
        if (auto* combo = qobject_cast<QComboBox*>(w))
            w = combo->lineEdit();
        w->setFocus();
        QTest::keyClick(w, Qt::Key_Return);
    }
    CountingDlg* m_counting = nullptr;
};

TEST_F(KeyboardTest, EnterIssuesTheDefaultCommandAndKeepsTheDialogOpen) {
    int expected = 0;
    for (int id : {IDC_COMPORT, IDC_BAUDRATE, IDC_RECEIVE, IDC_SEND_TEXT, IDC_COMMAND_LIST, IDC_RECV_HEX,
                   IDC_SEND_DEC, IDC_TRANSFORM, IDC_TIMEOUT_SEC, IDC_SCRIPT_PATH}) {
        pressEnterIn(id);
        EXPECT_EQ(m_counting->okCount, ++expected) << "control " << id;
    }
    EXPECT_TRUE(QtWindow(dlg())->isVisible());
    // Enter inserts nothing into the multi-line boxes.
    EXPECT_EQ(text(IDC_SEND_TEXT), "");
    EXPECT_EQ(text(IDC_RECEIVE), "");
}

// Shift+Enter is Enter: the default command, nothing inserted (a text box
// would otherwise take it as a line separator, which went out as E2 80 A8).
TEST_F(KeyboardTest, ShiftEnterIssuesTheDefaultCommandLikeEnter) {
    int expected = 0;
    for (int id : {IDC_COMPORT, IDC_RECEIVE, IDC_SEND_TEXT, IDC_COMMAND_LIST, IDC_TRANSFORM}) {
        QWidget* w = item(id);
        if (auto* combo = qobject_cast<QComboBox*>(w))
            w = combo->lineEdit();
        w->setFocus();
        QTest::keyClick(w, Qt::Key_Return, Qt::ShiftModifier);
        QTest::keyClick(w, Qt::Key_Enter, Qt::ShiftModifier | Qt::KeypadModifier);
        expected += 2;
        EXPECT_EQ(m_counting->okCount, expected) << "control " << id;
    }
    auto* send = item(IDC_SEND_TEXT);
    send->setFocus();
    QTest::keyClicks(send, "AT");
    QTest::keyClick(send, Qt::Key_Return, Qt::ShiftModifier);
    QTest::keyClicks(send, "Z");
    EXPECT_EQ(text(IDC_SEND_TEXT), "ATZ");
    EXPECT_EQ(text(IDC_RECEIVE), "");
}

// Ctrl+Enter in a multi-line box starts a new line (CR LF) and issues no
// command; a line or paragraph separator typed or pasted reads back as CR LF.
TEST_F(KeyboardTest, CtrlEnterAndSeparatorsMakeLineBreaksInMultiLineBoxes) {
    for (int id : {IDC_SEND_TEXT, IDC_RECEIVE}) {
        SCOPED_TRACE(id);
        setText(id, "");
        auto* box = dynamic_cast<QPlainTextEdit*>(item(id));
        box->setFocus();
        QTest::keyClicks(box, "ab");
        QTest::keyClick(box, Qt::Key_Return, Qt::ControlModifier);
        // QTest types Latin-1 only; these key presses carry the text as a
        // keyboard that can type the separators sends it.
        for (QChar c : QString("cd") + QChar(0x2028) + "ef" + QChar(0x2029) + "g") {
            QKeyEvent press(QEvent::KeyPress, 0, Qt::NoModifier, QString(c));
            QApplication::sendEvent(box, &press);
        }
        EXPECT_EQ(text(id), "ab\r\ncd\r\nef\r\ng");
        QApplication::clipboard()->setText(QString("1") + QChar(0x2028) + "2" + QChar(0x2029) + "3");
        box->paste();
        EXPECT_EQ(text(id), "ab\r\ncd\r\nef\r\ng1\r\n2\r\n3");
        // Each break is a line of the box, as CR LF shows.
        EXPECT_EQ(box->document()->blockCount(), 6);
    }
    EXPECT_EQ(m_counting->okCount, 0);
}

TEST_F(KeyboardTest, EnterOnAPushButtonPressesIt) {
    pressEnterIn(IDC_CLOSE_PORT); // the port is closed: Close answers with its message
    EXPECT_EQ(m_counting->okCount, 0);
    ASSERT_EQ(m_boxes.size(), 1u);
    EXPECT_EQ(m_boxes[0].text, "Serial ComPort is not opening!!");
}

TEST_F(KeyboardTest, EscapeEndsTheDialog) {
    QTest::keyClick(item(IDC_COMPORT), Qt::Key_Escape);
    EXPECT_FALSE(QtWindow(dlg())->isVisible());
    EXPECT_EQ(QtWindow(dlg())->result(), IDCANCEL);
    EXPECT_EQ(m_counting->okCount, 0);
}

TEST_F(KeyboardTest, CloseBoxEndsTheDialog) {
    QtWindow(dlg())->close();
    EXPECT_FALSE(QtWindow(dlg())->isVisible());
    EXPECT_EQ(QtWindow(dlg())->result(), IDCANCEL);
}

TEST_F(KeyboardTest, TabOrderIsTheTemplateOrder) {
    std::vector<int> expected;
    for (const ControlTemplate& t : findDialogTemplate(IDD_TERMINAL_DIALOG)->controls)
        if ((t.style & WS_VISIBLE) && (t.style & WS_TABSTOP))
            expected.push_back(t.id);
    ASSERT_FALSE(expected.empty());

    // Walk the focus chain as Tab does; a control's inner widgets (the
    // combo box's field) count as that control. A radio group is visited at
    // its one stop, its checked button, which at start is its first.
    auto controlOf = [&](QWidget* w) {
        while (w && !w->objectName().startsWith("ctl"))
            w = w->parentWidget();
        return w ? w->objectName().mid(3).toInt() : 0;
    };
    std::vector<int> visited;
    QWidget* w = item(expected.front());
    while (visited.size() < expected.size() && w) {
        if ((w->focusPolicy() & Qt::TabFocus) == Qt::TabFocus && w->isVisible() &&
            (visited.empty() || visited.back() != controlOf(w)))
            visited.push_back(controlOf(w));
        w = w->nextInFocusChain();
    }
    EXPECT_EQ(visited, expected);
    for (int id : {IDC_RECV_DEC, IDC_RECV_HEX, IDC_SEND_DEC, IDC_SEND_HEX})
        EXPECT_NE(item(id)->focusPolicy() & Qt::TabFocus, Qt::TabFocus) << "radio " << id;
}

TEST_F(StartupTest, GeometryFollowsTheTemplateInDialogUnits) {
    const DialogUnits du(item(IDC_RECEIVE)->font());
    const auto* tmpl = findDialogTemplate(IDD_TERMINAL_DIALOG);
    EXPECT_EQ(QtWindow(dlg())->size(), du.toPixels(QSize(tmpl->cx, tmpl->cy)));
    EXPECT_EQ(item(IDC_RECEIVE)->geometry(), du.toPixels(QRect(65, 80, 323, 100)));
    EXPECT_EQ(item(IDC_SEND)->geometry(), du.toPixels(QRect(344, 260, 50, 14)));
    EXPECT_EQ(QtWindow(dlg())->minimumSize(), QtWindow(dlg())->maximumSize());
    EXPECT_FALSE(QtWindow(dlg())->windowFlags() & Qt::WindowMaximizeButtonHint);
    RecordProperty("base_units", QString("%1x%2").arg(du.baseX()).arg(du.baseY()).toStdString());
    saveScreenshot(QtWindow(dlg()), "main_dialog");
}

class DecorationsTest : public DialogTest {};

TEST_F(DecorationsTest, WindowMenuHasSeparatorThenAboutItem) {
    CMenu* menu = dlg().GetSystemMenu(FALSE);
    ASSERT_NE(menu, nullptr);
    ASSERT_EQ(menu->Items().size(), 2u);
    EXPECT_TRUE(menu->Items()[0].flags & MF_SEPARATOR);
    EXPECT_EQ(menu->Items()[1].id, IDM_ABOUTBOX);
    EXPECT_EQ(menu->Items()[1].text, "關於 Varnolink(&A)...");
    EXPECT_FALSE(QtWindow(dlg())->windowIcon().isNull());
    EXPECT_NE(dlg().OnQueryDragIcon(), nullptr);
}

TEST_F(DecorationsTest, AboutCommandsOpenTheAboutBoxWhileTheTimerRuns) {
    // 0x0010 to 0x001F all open the box: the low four bits belong to the
    // window manager.
    for (UINT command : {0x0010u, 0x0013u, 0x001Fu}) {
        QString caption, line1, line2;
        bool timerRan = false;
        QTimer::singleShot(0, [&] {
            auto* box = qobject_cast<QDialog*>(QApplication::activeModalWidget());
            ASSERT_NE(box, nullptr);
            caption = box->windowTitle();
            const auto labels = box->findChildren<QLabel*>();
            for (QLabel* l : labels)
                if (l->text().startsWith("Varnolink"))
                    line1 = l->text();
                else if (!l->text().isEmpty())
                    line2 = l->toolTip();
            timerRan = dlg().IsTimerRunning(1);
            if (command == 0x0010u)
                saveScreenshot(box, "about_box");
            QTest::keyClick(box, Qt::Key_Escape);
        });
        dlg().SendNotify(MsgKind::SysCommand, command, 0);
        EXPECT_EQ(caption, QString("關於 Varnolink"));
        EXPECT_EQ(line1, QString("Varnolink Version 1.0"));
        EXPECT_EQ(line2.toStdString(), captureLogPath().str());
        EXPECT_TRUE(timerRan);
    }
    EXPECT_TRUE(QtWindow(dlg())->isVisible());
}

// The main window is an ordinary window with minimise and close buttons;
// the About box is a modal dialog owned by it. (test_x11_window checks the
// same on a real X server.)
TEST_F(DecorationsTest, MainWindowIsOrdinaryAndTheAboutBoxIsOwnedByIt) {
    QWidget* main = QtWindow(dlg());
    EXPECT_EQ(main->windowType(), Qt::Window);
    EXPECT_TRUE(main->windowFlags() & Qt::WindowMinimizeButtonHint);
    EXPECT_TRUE(main->windowFlags() & Qt::WindowCloseButtonHint);
    EXPECT_EQ(main->windowModality(), Qt::NonModal);
    ASSERT_NE(main->windowHandle(), nullptr);
    EXPECT_EQ(main->windowHandle()->transientParent(), nullptr);
    bool checked = false;
    QTimer::singleShot(0, [&] {
        auto* box = qobject_cast<QDialog*>(QApplication::activeModalWidget());
        ASSERT_NE(box, nullptr);
        EXPECT_EQ(box->windowType(), Qt::Dialog);
        EXPECT_NE(box->windowModality(), Qt::NonModal);
        ASSERT_NE(box->windowHandle(), nullptr);
        EXPECT_EQ(box->windowHandle()->transientParent(), main->windowHandle());
        checked = true;
        QTest::keyClick(box, Qt::Key_Escape);
    });
    dlg().SendNotify(MsgKind::SysCommand, IDM_ABOUTBOX, 0);
    EXPECT_TRUE(checked);
}

TEST_F(DecorationsTest, OtherWindowCommandsGetTheDefaultProcessing) {
    dlg().SendNotify(MsgKind::SysCommand, SC_CLOSE, 0);
    EXPECT_FALSE(QtWindow(dlg())->isVisible());
    EXPECT_EQ(QtWindow(dlg())->result(), IDCANCEL);
}
