// The keyboard's way to the menus (Shift+F10 and the Menu key: the window
// menu from a control without a menu of its own, an edit box's own menu in
// an edit box), a right click on the dialog's body, and a box's text copied
// with Ctrl+C, through the framework's API: the same source runs over every
// backend.

#include <algorithm>
#include <string>
#include <vector>

#include "AppProbe.h"
#include "ControlInput.h"
#include "Dialog.h"
#include "DialogLayerTest.h"
#include "FrameworkProbe.h"
#include "TableTest.h"

namespace {

constexpr int kButton = 4301;
constexpr int kField = 4302; // single-line
constexpr int kBox = 4303;   // multi-line
constexpr int kCheck = 4304;
constexpr int kLabel = 4305;
constexpr UINT kItemCommand = 0x0010;
constexpr const char* kItemText = "About the keys";

constexpr DWORD kTab = WS_VISIBLE | WS_TABSTOP;
constexpr ControlTemplate kControls[] = {
    {kButton, ControlKind::PushButton, "Go", 150, 7, 50, 14, kTab | WS_GROUP},
    {kField, ControlKind::Edit, "", 7, 7, 60, 14, kTab | WS_BORDER | ES_AUTOHSCROLL},
    {kBox, ControlKind::Edit, "", 7, 25, 120, 30,
     kTab | WS_BORDER | WS_VSCROLL | ES_MULTILINE | ES_AUTOVSCROLL},
    {kCheck, ControlKind::AutoCheckBox, "Check", 150, 30, 50, 10, kTab},
    {kLabel, ControlKind::Label, "Label", 7, 62, 40, 10, WS_VISIBLE},
};
constexpr DialogTemplate kTemplate{1,
                                   "Keys",
                                   "新細明體",
                                   9,
                                   210,
                                   110,
                                   WS_POPUP | WS_CAPTION | WS_SYSMENU | WS_MINIMIZEBOX | DS_MODALFRAME |
                                       DS_SETFONT,
                                   0,
                                   kControls};

// A dialog whose window menu holds an item of its own, as the program's
// holds its About item.
class KeysDlg : public CDialog {
public:
    KeysDlg() : CDialog(&kTemplate) {}
    BOOL OnInitDialog() override {
        CDialog::OnInitDialog();
        if (CMenu* menu = GetSystemMenu(FALSE)) {
            menu->AppendMenu(MF_SEPARATOR);
            menu->AppendMenu(MF_STRING, kItemCommand, kItemText);
        }
        return TRUE;
    }
};

bool holds(const std::vector<std::string>& items, const std::string& item) {
    return std::find(items.begin(), items.end(), item) != items.end();
}

class WindowKeysTest : public DialogLayerTest {
protected:
    void SetUp() override {
        DialogLayerTest::SetUp();
        m_dlg.Create();
        activateDialog(m_dlg);
    }
    void TearDown() override {
        probe::whenPopupMenuShows(nullptr);
        m_dlg.DestroyWindow();
        DialogLayerTest::TearDown();
    }

    // Runs open, which should open one menu, and gives that menu's items;
    // fails when no menu, or more than one, opened.
    std::vector<std::string> menuOpenedBy(const std::function<void()>& open) {
        int menus = 0;
        std::vector<std::string> items;
        probe::whenPopupMenuShows([&](const std::vector<std::string>& shown) {
            ++menus;
            items = shown;
        });
        open();
        // Some menus open at once, others (a field's) once the loop runs.
        pumpUntil([&] { return menus > 0; });
        // A second menu would open as the first one's key or click is
        // served again; look for one once everything waiting has run.
        probe::whenPopupMenuShows([&](const std::vector<std::string>&) { ++menus; });
        pumpFor(std::chrono::milliseconds(50));
        EXPECT_EQ(menus, 1) << "menus opened";
        return items;
    }

    KeysDlg m_dlg;
};

struct MenuKeyRow {
    const char* name;
    int id;
    Key key;
    unsigned mods;
    bool windowMenu; // the window menu, or the control's own
};
using rows::PrintTo;

const MenuKeyRow kMenuKeyRows[] = {
    {"ShiftF10OnAButton", kButton, Key::F10, ShiftMod, true},
    {"MenuKeyOnAButton", kButton, Key::Menu, NoMods, true},
    {"ShiftF10OnACheckBox", kCheck, Key::F10, ShiftMod, true},
    {"ShiftF10InAField", kField, Key::F10, ShiftMod, false},
    {"MenuKeyInAField", kField, Key::Menu, NoMods, false},
    {"ShiftF10InATextBox", kBox, Key::F10, ShiftMod, false},
    {"MenuKeyInATextBox", kBox, Key::Menu, NoMods, false},
};

class MenuKeyTest : public WindowKeysTest, public ::testing::WithParamInterface<MenuKeyRow> {};

TEST_P(MenuKeyTest, OpensTheControlsOwnMenuOrElseTheWindowMenu) {
    const MenuKeyRow& row = GetParam();
    const std::vector<std::string> items = menuOpenedBy([&] { pressKey(m_dlg, row.id, row.key, row.mods); });
    EXPECT_EQ(holds(items, kItemText), row.windowMenu) << ::testing::PrintToString(items);
    if (!row.windowMenu) {
        for (const char* item : {"Cut", "Copy", "Paste"})
            EXPECT_TRUE(holds(items, item)) << item << " in " << ::testing::PrintToString(items);
    }
    // The focus goes back where the operator had it once the window menu is
    // gone. (An edit box's menu is the toolkit's own; Qt's offscreen
    // platform, unlike a window manager, lets such a menu take the
    // activation, and whether it hands it back depends on timing.)
    if (row.windowMenu) {
        EXPECT_TRUE(pumpUntil([&] { return focusedControlId(m_dlg) == row.id; }))
            << "focus on " << focusedControlId(m_dlg);
    }
}

INSTANTIATE_TEST_SUITE_P(Keys, MenuKeyTest, ::testing::ValuesIn(kMenuKeyRows), RowName());

TEST_F(WindowKeysTest, RightClickOnTheDialogsBodyOpensTheWindowMenu) {
    // Below every control, in the dialog's own background.
    const probe::PixelRect at = probe::dialogUnitsToPixels(m_dlg.Window(), {100, 90, 0, 0});
    const std::vector<std::string> items =
        menuOpenedBy([&] { probe::rightClick(m_dlg.Window(), at.x, at.y); });
    EXPECT_TRUE(holds(items, kItemText)) << ::testing::PrintToString(items);
}

// Real boxes, shown modally, answered by the operator's keys.
class BoxCopyTest : public WindowKeysTest {
protected:
    void SetUp() override {
        WindowKeysTest::SetUp();
        AfxSetMessageBoxHook(nullptr);
        probe::setClipboardText("what the clipboard held");
    }

    // Shows a box with text; while it shows, presses keys in it and then
    // Ctrl+C, and gives what the clipboard holds after that.
    std::string copiedFromBox(const char* text, const std::function<void()>& keys = {}) {
        bool seen = false;
        std::string copied;
        probe::whenModalShows([&](CWnd* box) {
            seen = true;
            if (keys)
                keys();
            pressFocusedKey(m_dlg, letterKey('C'), CtrlMod);
            copied = probe::clipboardText();
            probe::closeWithEscape(box);
        });
        AfxMessageBox(text, MB_OK | MB_ICONSTOP);
        EXPECT_TRUE(seen) << "no box showed";
        return copied;
    }
};

constexpr const char* kBoxText = "No such device\nln -s /dev/ttyUSB0 ~/.config/varnolink/ports/COM3";

TEST_F(BoxCopyTest, CtrlCCopiesTheWholeTextWhenNothingIsSelected) {
    const std::string copied = copiedFromBox(kBoxText);
#ifdef _WIN32
    // The system's box copies its caption, text and buttons, its lines
    // ended by CR LF.
    EXPECT_NE(copied.find("No such device"), std::string::npos) << copied;
    EXPECT_NE(copied.find("ln -s /dev/ttyUSB0 ~/.config/varnolink/ports/COM3"), std::string::npos) << copied;
#else
    EXPECT_EQ(copied, kBoxText);
#endif
}

TEST_F(BoxCopyTest, TextIsSelectableByKeyboardAndCtrlCCopiesTheSelection) {
#ifdef _WIN32
    GTEST_SKIP() << "the system's box shows its text as a static text, which no key selects; "
                    "Ctrl+C copies the whole box";
#else
    const std::string copied = copiedFromBox(kBoxText, [&] {
        // From the OK button to the text, then its first word selected.
        pressFocusedKey(m_dlg, Key::Tab);
        pressFocusedKey(m_dlg, Key::Home, CtrlMod);
        for (int i = 0; i < 2; ++i)
            pressFocusedKey(m_dlg, Key::Right, ShiftMod);
    });
    EXPECT_EQ(copied, "No");
#endif
}

} // namespace
