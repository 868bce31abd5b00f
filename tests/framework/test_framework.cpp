// The dialog layer's exception boundary, message boxes and calls from
// another thread, through the framework's API: the same source runs over
// every backend.

#include <atomic>
#include <clocale>
#include <cstdlib>
#include <string>
#include <thread>

#include "ControlText.h"
#include "Dialog.h"
#include "DialogLayerTest.h"
#include "FrameworkProbe.h"

namespace {

// A dialog of the tests' own: its OK button and the change of one edit box
// run handlers that raise, its timer raises once; the other controls are
// read and written from another thread.
constexpr int kRaisingEdit = 4242;
constexpr int kTextBox = 4243;    // multi-line
constexpr int kCountField = 4244; // single-line
constexpr int kPositionLabel = 4245;

constexpr DWORD kTab = WS_VISIBLE | WS_TABSTOP;
constexpr ControlTemplate kControls[] = {
    {IDOK, ControlKind::DefPushButton, "OK", 150, 7, 50, 14, kTab | WS_GROUP},
    {kRaisingEdit, ControlKind::Edit, "", 7, 7, 60, 14, kTab | WS_BORDER | ES_AUTOHSCROLL},
    {kTextBox, ControlKind::Edit, "", 7, 25, 120, 30,
     kTab | WS_BORDER | WS_VSCROLL | ES_MULTILINE | ES_AUTOVSCROLL},
    {kCountField, ControlKind::Edit, "", 7, 60, 40, 14, kTab | WS_BORDER | ES_AUTOHSCROLL},
    {kPositionLabel, ControlKind::Label, "/", 60, 62, 40, 10, WS_VISIBLE},
};
constexpr DialogTemplate kTemplate{
    1, "Raising", "新細明體", 9, 210, 80, WS_POPUP | WS_CAPTION | WS_SYSMENU | DS_MODALFRAME | DS_SETFONT,
    0, kControls};

class RaisingDlg : public CDialog {
public:
    RaisingDlg() : CDialog(&kTemplate) {}
    void OnRaise() {
        ++calls;
        throw CFileException(ENOENT);
        ++finished; // never reached
    }
    void OnRaiseWithoutText() { throw CFileException(0); }
    void OnTimer(UINT) {
        ++ticks;
        if (ticks == 1)
            throw CFileException(EIO);
    }
    void OnCancel() override { ++cancels; }
    std::string text(int id) { return controlText(GetDlgItem(id)); }
    int calls = 0, finished = 0, ticks = 0, cancels = 0;
    DECLARE_MESSAGE_MAP()
};

// clang-format off
BEGIN_MESSAGE_MAP(RaisingDlg)
ON_BN_CLICKED(IDOK, OnRaise)
ON_EN_CHANGE(kRaisingEdit, OnRaiseWithoutText)
ON_WM_TIMER()
END_MESSAGE_MAP()
// clang-format on

// The system's text for an error code, as the boundary reports it: glibc's
// on Linux, the system's message table on Windows.
std::string systemText(int nError) {
    char text[512] = {};
    CFileException(nError).GetErrorMessage(text, sizeof text);
    return text;
}

} // namespace

class BoundaryTest : public DialogLayerTest {};

TEST_F(BoundaryTest, EscapingErrorShowsStopBoxAndTheDialogCarriesOn) {
    RaisingDlg raising;
    raising.Create();
    raising.SendCommand(IDOK);
    raising.SendCommand(IDOK);
    EXPECT_EQ(raising.calls, 2);
    EXPECT_EQ(raising.finished, 0);
    ASSERT_EQ(m_boxes.size(), 2u);
    EXPECT_FALSE(systemText(ENOENT).empty());
    EXPECT_EQ(m_boxes[0].text, systemText(ENOENT));
    EXPECT_EQ(m_boxes[0].icon(), MB_ICONSTOP);
    EXPECT_EQ(m_boxes[0].buttons(), MB_OK);
    // Captioned with the running executable's own name (this test program's,
    // less the ".exe" of Windows).
    EXPECT_EQ(m_boxes[0].caption, "test_framework");
    EXPECT_TRUE(raising.IsWindow());
    EXPECT_TRUE(probeWindowShown(raising));
}

// A German operator reads the system's error text in German: glibc
// translates it. Needs a de_DE.UTF-8 locale, from the system or from the
// folder VARNOLINK_LOCPATH names (the test command builds one there).
class TranslatedErrorTest : public DialogLayerTest {
protected:
#ifdef _WIN32
    void SetUp() override {
        DialogLayerTest::SetUp();
        GTEST_SKIP()
            << "glibc's translations: Windows gives the texts of its message table in the system's language";
    }
#else
    void SetUp() override {
        DialogLayerTest::SetUp();
        m_saved = std::setlocale(LC_ALL, nullptr);
        if (const char* old = std::getenv("LOCPATH"))
            m_oldLocPath = old;
        if (!std::setlocale(LC_ALL, "de_DE.UTF-8")) {
            if (const char* dir = std::getenv("VARNOLINK_LOCPATH"))
                ::setenv("LOCPATH", dir, 1);
            if (!std::setlocale(LC_ALL, "de_DE.UTF-8"))
                GTEST_SKIP()
                    << "no de_DE.UTF-8 locale (generate one with localedef, or set VARNOLINK_LOCPATH)";
        }
        m_switched = true;
    }
    void TearDown() override {
        if (m_switched)
            std::setlocale(LC_ALL, m_saved.c_str());
        if (m_oldLocPath.empty())
            ::unsetenv("LOCPATH");
        else
            ::setenv("LOCPATH", m_oldLocPath.c_str(), 1);
        DialogLayerTest::TearDown();
    }
#endif
    std::string m_saved, m_oldLocPath;
    bool m_switched = false;
};

TEST_F(TranslatedErrorTest, SystemErrorTextIsInTheOperatorsLanguage) {
    RaisingDlg raising;
    raising.Create();
    raising.SendCommand(IDOK);
    ASSERT_EQ(m_boxes.size(), 1u);
    EXPECT_EQ(m_boxes[0].text, "Datei oder Verzeichnis nicht gefunden");
    char text[256];
    ASSERT_TRUE(formatSystemError(EACCES, text, sizeof text));
    EXPECT_STREQ(text, "Keine Berechtigung");
    // Codes the C library has no text for still have none.
    EXPECT_FALSE(formatSystemError(99999, text, sizeof text));
}

// Without a translation (the C locale) the text is English.
TEST_F(BoundaryTest, SystemErrorTextIsEnglishWithoutATranslation) {
#ifdef _WIN32
    GTEST_SKIP() << "glibc's C locale: Windows has no LC_MESSAGES, its texts follow the system's language";
#else
    const std::string saved = std::setlocale(LC_MESSAGES, nullptr);
    std::setlocale(LC_MESSAGES, "C");
    char text[256];
    EXPECT_TRUE(formatSystemError(ENOENT, text, sizeof text));
    std::setlocale(LC_MESSAGES, saved.c_str());
    EXPECT_STREQ(text, "No such file or directory");
#endif
}

TEST(AppTitleTest, ExecutableFileNameWithoutItsExtension) {
    const std::pair<const char*, const char*> rows[] = {
        {"/usr/bin/varnolink", "varnolink"}, {"/opt/bench/varnolink.exe", "varnolink"},
        {"/home/op/rig.v2.bin", "rig.v2"},   {"/a.b/tester", "tester"},
        {"varnolink", "varnolink"},          {"/tmp/.hidden", ".hidden"},
    };
    for (const auto& [path, title] : rows)
        EXPECT_EQ(appTitleFromPath(path), title) << path;
}

TEST_F(BoundaryTest, ErrorWithoutTextShowsTheInternalErrorText) {
    RaisingDlg raising;
    raising.Create();
    raising.SendNotify(MsgKind::EditChange, kRaisingEdit);
    ASSERT_EQ(m_boxes.size(), 1u);
    EXPECT_EQ(m_boxes[0].text, "內部應用程式錯誤.");
    EXPECT_EQ(m_boxes[0].icon(), MB_ICONSTOP);
}

TEST_F(BoundaryTest, TimerTicksAreGuardedAndKeepRunning) {
    RaisingDlg raising;
    raising.Create();
    raising.SetTimer(1, 10);
    EXPECT_TRUE(pumpUntil([&] { return raising.ticks >= 3; }));
    ASSERT_EQ(m_boxes.size(), 1u);
    EXPECT_EQ(m_boxes[0].text, systemText(EIO));
}

TEST_F(BoundaryTest, TicksRaiseNoFurtherReportWhileOneIsOnScreen) {
    RaisingDlg raising;
    raising.Create();
    // The first report stays on screen for a while: its box runs a loop of
    // its own, in which the timer goes on ticking.
    int ticksDuringBox = -1;
    m_onBox = [&](const RecordedBox&) {
        const int before = raising.ticks;
        pumpFor(std::chrono::milliseconds(150));
        ticksDuringBox = raising.ticks - before;
    };
    raising.SetTimer(1, 10);
    EXPECT_TRUE(pumpUntil([&] { return raising.ticks >= 2; }));
    EXPECT_EQ(ticksDuringBox, 0);
    EXPECT_EQ(m_boxes.size(), 1u);
}

TEST_F(BoundaryTest, CallsFromAnotherThreadAreServedByTheDialogThread) {
    RaisingDlg dlg;
    dlg.Create();
    setControlText(dlg.GetDlgItem(kTextBox), "from the box");
    CString seen;
    std::atomic<bool> done{false};
    std::thread worker([&] {
        dlg.GetDlgItemText(kTextBox, seen);
        dlg.SetDlgItemInt(kCountField, 17, TRUE);
        done = true;
    });
    EXPECT_TRUE(pumpUntil([&] { return done.load(); }));
    worker.join();
    EXPECT_EQ(seen, "from the box");
    EXPECT_EQ(dlg.text(kCountField), "17");
}

TEST_F(BoundaryTest, WaitingDialogThreadServesTheOtherThreadsCalls) {
    RaisingDlg dlg;
    dlg.Create();
    std::atomic<bool> done{false};
    std::thread worker([&] {
        dlg.SetDlgItemText(kPositionLabel, "3 / 4");
        done = true;
    });
    // No event loop runs here: only the wait itself serves the call.
    dlg.ThreadCalls().WaitServing([&] { return done.load(); });
    worker.join();
    EXPECT_EQ(dlg.text(kPositionLabel), "3 / 4");
}

TEST_F(BoundaryTest, CallsAfterTheDialogEndedFailInsteadOfHanging) {
    RaisingDlg dlg;
    dlg.Create();
    dlg.ThreadCalls().Shutdown();
    bool gone = false;
    std::thread worker([&] {
        try {
            dlg.SetDlgItemText(kPositionLabel, "x");
        } catch (DialogThreadCalls::CDialogGone&) {
            gone = true;
        }
    });
    worker.join();
    EXPECT_TRUE(gone);
}
