// What a screen reader finds in the dialogs: every control of the main
// dialog and of the About box has a name, edit boxes are named by the label
// on their left, and a message box exposes its text.

#include <algorithm>
#include <filesystem>
#include <set>

#ifndef _WIN32
#include <QAccessible>
#include <QApplication>
#include <QComboBox>
#include <QLineEdit>

#include "WndQt.h"
#endif

#include "AboutDlg.h"
#include "AppProbe.h"
#include "CaptureLogFile.h"
#include "ControlText.h"
#include "DialogTest.h"
#include "resource.h"

namespace {

// The dialog's controls whose name a screen reader would find empty; walked
// counts the controls looked at.
std::vector<std::string> namelessControls(const CDialog& dialog, size_t& walked) {
    std::vector<std::string> nameless;
    walked = 0;
    for (const CDialog::Control& c : dialog.Controls()) {
        ++walked;
        std::string name = probe::accessibleName(c.wnd);
        name.erase(0, name.find_first_not_of(' '));
        if (name.empty())
            nameless.push_back("control " + std::to_string(c.tmpl->id) + " (\"" + c.tmpl->text + "\")");
    }
    return nameless;
}

std::string trimmed(std::string s) {
    s.erase(0, s.find_first_not_of(" \t"));
    s.erase(s.find_last_not_of(" \t") + 1);
    return s;
}

} // namespace

// For the tests of the names the dialog gives its controls.
#define SKIP_WHERE_GIVEN_NAMES_ARE_DROPPED()                                                                 \
    if (!probe::givenNamesReachScreenReaders())                                                              \
    GTEST_SKIP()                                                                                             \
        << "Wine's IAccPropServices::SetHwndPropStr is a stub: the names the dialog gives are dropped"

class AccessibilityTest : public DialogTest {
protected:
    CWnd* ctl(int id) { return dlg().GetDlgItem(id); }
    std::string nameOf(int id) { return probe::accessibleName(ctl(id)); }
    std::string descriptionOf(int id) { return probe::accessibleDescription(ctl(id)); }
};

TEST_F(AccessibilityTest, NoControlOfTheMainDialogIsNameless) {
    SKIP_WHERE_GIVEN_NAMES_ARE_DROPPED();
    size_t walked = 0;
    const auto nameless = namelessControls(dlg(), walked);
    EXPECT_EQ(walked, findDialogTemplate(IDD_TERMINAL_DIALOG)->controls.size());
    EXPECT_TRUE(nameless.empty()) << ::testing::PrintToString(nameless);
}

// A screen reader walks the window's tree: it reaches every control there.
TEST_F(AccessibilityTest, TheWindowsTreeReachesEveryControl) {
#ifdef _WIN32
    GTEST_SKIP() << "Win32 controls are child windows, which oleacc walks as the window tree itself";
#else
    QWidget* window = QtWindow(dlg());
    std::set<QObject*> reached;
    QAccessibleInterface* root = QAccessible::queryAccessibleInterface(window);
    ASSERT_NE(root, nullptr);
    for (int i = 0; i < root->childCount(); ++i) {
        QAccessibleInterface* child = root->child(i);
        if (!child || !child->object())
            continue;
        reached.insert(child->object());
        // A named group of radio buttons: its buttons are the controls.
        for (int j = 0; child->role() == QAccessible::Grouping && j < child->childCount(); ++j)
            reached.insert(child->child(j)->object());
    }
    for (const CDialog::Control& c : dlg().Controls())
        EXPECT_TRUE(reached.count(QtWidget(c.wnd))) << "control " << c.tmpl->id;
#endif
}

// The texts that change with the port and the list: as an open port and a
// loaded list leave them (no port is opened here, so no reader thread runs).
TEST_F(AccessibilityTest, NoControlIsNamelessOnceThePortIsOpenAndTheListFilled) {
    SKIP_WHERE_GIVEN_NAMES_ARE_DROPPED();
    for (auto [id, text] : {std::pair{IDC_OPEN, "Setting"}, std::pair{IDC_TOGGLE_DTR, "Clear"},
                            std::pair{IDC_TOGGLE_RTS, "Set"}, std::pair{IDC_DTR_LABEL, "DTR: 1"}})
        dlg().SetDlgItemText(id, text);
    dlg().SetDlgItemText(IDC_SCRIPT_POS, "1 / 4");
    size_t walked = 0;
    const auto nameless = namelessControls(dlg(), walked);
    EXPECT_TRUE(nameless.empty()) << ::testing::PrintToString(nameless);
}

// The position label says what it is and the value it shows.
TEST_F(AccessibilityTest, PositionLabelIsSpokenWithItsValue) {
    SKIP_WHERE_GIVEN_NAMES_ARE_DROPPED();
    EXPECT_EQ(nameOf(IDC_SCRIPT_POS), "List position");
    dlg().SetDlgItemText(IDC_SCRIPT_POS, "2 / 4");
    EXPECT_EQ(nameOf(IDC_SCRIPT_POS), "List position 2 / 4");
    dlg().SetDlgItemText(IDC_SCRIPT_POS, "");
    EXPECT_EQ(nameOf(IDC_SCRIPT_POS), "List position");
}

TEST_F(AccessibilityTest, ControlsCarryTheNamesThatSayWhatTheyAre) {
    SKIP_WHERE_GIVEN_NAMES_ARE_DROPPED();
    struct Row {
        int id;
        const char* name;
    } rows[] = {
        {IDC_COMPORT, "ComPort"},             // label on its left
        {IDC_BAUDRATE, "BaudRate"},           // label on its left
        {IDC_RECEIVE, "Received bytes"},      // no label
        {IDC_SEND_TEXT, "Bytes to send"},     // radios on its left, no label
        {IDC_COMMAND_LIST, "Command list"},   // the position label is on its left
        {IDC_SCRIPT_POS, "List position"},    // its text is a value
        {IDC_TIMEOUT_SEC, "Timeout time(s)"}, // its label is on its right
        {IDC_TOGGLE_DTR, "DTR"},              // blank while the port is closed
        {IDC_OPEN, "Open"},                   // its own text
        {IDC_SEND_HEX, "HEX."},               // its own text, trailing blank dropped
    };
    for (const Row& row : rows)
        EXPECT_EQ(trimmed(nameOf(row.id)), row.name) << "control " << row.id;
}

TEST_F(AccessibilityTest, EditBoxesAreLabelledByTheLabelOnTheirLeft) {
#ifdef _WIN32
    GTEST_SKIP()
        << "MSAA has no label relation; the label's text is the box's name (ControlsCarryTheNames...)";
#else
    for (auto [id, label] : {std::pair{IDC_COMPORT, "ComPort"}, std::pair{IDC_BAUDRATE, "BaudRate"}}) {
        QAccessibleInterface* iface = QAccessible::queryAccessibleInterface(QtWidget(ctl(id)));
        ASSERT_NE(iface, nullptr);
        const auto relations = iface->relations(QAccessible::Label);
        ASSERT_EQ(relations.size(), 1) << "control " << id;
        EXPECT_EQ(relations.front().first->text(QAccessible::Name).toStdString(), label);
    }
#endif
}

TEST_F(AccessibilityTest, NoControlOfTheAboutBoxIsNameless) {
    SKIP_WHERE_GIVEN_NAMES_ARE_DROPPED();
    CAboutDlg about;
    ASSERT_TRUE(about.Create());
    size_t walked = 0;
    const auto nameless = namelessControls(about, walked);
    EXPECT_EQ(walked, 4u);
    EXPECT_TRUE(nameless.empty()) << ::testing::PrintToString(nameless);
    about.DestroyWindow();
}

// A real box, shown modally, read through what a screen reader gets of it
// and dismissed.
TEST_F(AccessibilityTest, MessageBoxExposesItsText) {
    AfxSetMessageBoxHook(nullptr);
    const std::string text = "Serial ComPort is not opening!!";
    std::vector<std::string> names;
    std::string description;
    bool seen = false;
    probe::whenModalShows([&](CWnd* box) {
        seen = true;
        names = probe::accessibleChildNames(box);
        description = probe::accessibleDescription(box);
        probe::closeWithEscape(box);
    });
    click(IDC_SEND); // port closed: the operator-error box
    ASSERT_TRUE(seen);
    EXPECT_NE(std::find(names.begin(), names.end(), text), names.end()) << ::testing::PrintToString(names);
#ifndef _WIN32
    // Qt's box also gives its text as its description.
    EXPECT_EQ(description, text);
#endif
}

// Every control's name holds the text it shows (label in name): a screen
// reader user can say what a sighted user reads. Checked with the texts of a
// closed port and of an open one.
TEST_F(AccessibilityTest, EveryNameHoldsTheVisibleText) {
    SKIP_WHERE_GIVEN_NAMES_ARE_DROPPED();
    const std::vector<std::pair<int, const char*>> states[] = {
        {},
        {{IDC_OPEN, "Setting"},
         {IDC_TOGGLE_DTR, "Clear"},
         {IDC_TOGGLE_RTS, "Set"},
         {IDC_DTR_LABEL, "DTR: 1"}},
        {{IDC_TOGGLE_DTR, "Set"}, {IDC_TOGGLE_RTS, "Clear"}},
    };
    size_t checked = 0;
    for (const auto& state : states) {
        for (auto [id, text] : state)
            dlg().SetDlgItemText(id, text);
        for (const CDialog::Control& c : dlg().Controls()) {
            if (!isControlShown(c.wnd))
                continue;
            switch (c.tmpl->kind) {
            case ControlKind::DefPushButton:
            case ControlKind::PushButton:
            case ControlKind::AutoRadioButton:
            case ControlKind::AutoCheckBox:
            case ControlKind::Label:
                break;
            default:
                continue; // what an edit box holds is its value, not its name
            }
            const std::string shown = trimmed(controlText(c.wnd));
            if (shown.empty())
                continue;
            ++checked;
            const std::string name = probe::accessibleName(c.wnd);
            EXPECT_NE(name.find(shown), std::string::npos)
                << "control " << c.tmpl->id << " shows \"" << shown << "\" but is named \"" << name << "\"";
        }
    }
    EXPECT_GT(checked, 20u);
    EXPECT_EQ(nameOf(IDC_TOGGLE_DTR), "Set DTR");
    EXPECT_EQ(nameOf(IDC_TOGGLE_RTS), "Clear RTS");
}

// Buttons of the same text tell themselves apart in their descriptions.
TEST_F(AccessibilityTest, ButtonsOfTheSameTextHaveDistinctDescriptions) {
    SKIP_WHERE_GIVEN_NAMES_ARE_DROPPED();
    for (auto [first, second] :
         {std::pair{IDC_CLEAR_RECEIVE, IDC_CLEAR_LIST}, std::pair{IDC_SEND, IDC_SEND_LINE}}) {
        const std::string a = descriptionOf(first);
        const std::string b = descriptionOf(second);
        EXPECT_FALSE(a.empty()) << "control " << first;
        EXPECT_FALSE(b.empty()) << "control " << second;
        EXPECT_NE(a, b) << "controls " << first << " and " << second;
    }
    EXPECT_FALSE(descriptionOf(IDC_TOGGLE_DTR).empty());
    EXPECT_NE(descriptionOf(IDC_TOGGLE_DTR), descriptionOf(IDC_TOGGLE_RTS));
}

// The notation buttons are radio buttons in two named groups.
TEST_F(AccessibilityTest, NotationButtonsAreRadioButtonsInNamedGroups) {
#ifdef _WIN32
    GTEST_SKIP() << "MSAA gives a Win32 radio button no group parent: its group box is a sibling window";
#else
    struct Group {
        const char* name;
        int ids[3];
    } groups[] = {{"Receive notation", {IDC_RECV_ASCII, IDC_RECV_DEC, IDC_RECV_HEX}},
                  {"Send notation", {IDC_SEND_ASCII, IDC_SEND_DEC, IDC_SEND_HEX}}};
    for (const Group& group : groups) {
        for (int id : group.ids) {
            QAccessibleInterface* iface = QAccessible::queryAccessibleInterface(QtWidget(ctl(id)));
            ASSERT_NE(iface, nullptr);
            EXPECT_EQ(iface->role(), QAccessible::RadioButton) << "control " << id;
            QAccessibleInterface* parent = iface->parent();
            ASSERT_NE(parent, nullptr);
            EXPECT_EQ(parent->role(), QAccessible::Grouping) << "control " << id;
            EXPECT_EQ(parent->text(QAccessible::Name).toStdString(), group.name) << "control " << id;
        }
    }
#endif
}

// The command list keeps its name when an entry fills its field, and so does
// the field, which is what has the focus while the operator types.
TEST_F(AccessibilityTest, CommandListKeepsItsNameOnceAnEntryIsChosen) {
    SKIP_WHERE_GIVEN_NAMES_ARE_DROPPED();
    CComboBox list;
    list.Attach(ctl(IDC_COMMAND_LIST));
    ASSERT_EQ(list.InsertString(-1, "\"55 AA 01\""), 0);
    ASSERT_EQ(list.InsertString(-1, "DTR->1"), 1);
    ASSERT_EQ(list.SetCurSel(1), 1);
    ASSERT_EQ(text(IDC_COMMAND_LIST), "DTR->1");
    EXPECT_EQ(nameOf(IDC_COMMAND_LIST), "Command list");
    EXPECT_EQ(probe::accessibleName(probe::comboField(ctl(IDC_COMMAND_LIST))), "Command list");
}

// The About box shows as much of the log's path as fits; its name is the
// whole path.
TEST_F(AccessibilityTest, AboutBoxLogPathIsReadWhole) {
    const auto home =
        std::filesystem::path(std::string(captureLogPath().GetString())).parent_path().parent_path();
    const auto deep = home / "a folder deep enough that the path cannot fit the About box";
#ifdef _WIN32
    _putenv_s("LOCALAPPDATA", deep.string().c_str());
#else
    ::setenv("XDG_STATE_HOME", deep.c_str(), 1);
#endif
    const std::string path = captureLogPath().GetString();
    CAboutDlg about;
    ASSERT_TRUE(about.Create());
    CWnd* pathLabel = nullptr;
    for (const CDialog::Control& c : about.Controls())
        if (c.tmpl->kind == ControlKind::Label && !*c.tmpl->text)
            pathLabel = c.wnd;
    ASSERT_NE(pathLabel, nullptr);
    ASSERT_GT(probe::textWidth(pathLabel, path), probe::controlRect(pathLabel).width)
        << "the path fits: nothing to show here";
    EXPECT_EQ(probe::accessibleName(pathLabel), path);
    about.DestroyWindow();
#ifdef _WIN32
    _putenv_s("LOCALAPPDATA", home.string().c_str());
#else
    ::setenv("XDG_STATE_HOME", home.c_str(), 1);
#endif
}

// The keyboard alone reaches each notation group at its checked button,
// moves within it with the arrow keys (checking the button it reaches, which
// the dialog hears as a choice) and leaves it with Tab.
class KeyboardTest : public AccessibilityTest {
protected:
    void SetUp() override {
        AccessibilityTest::SetUp();
        activateDialog(dlg());
    }
    void press(Key key, unsigned mods = NoMods) {
        ASSERT_NE(focused(), 0);
        pressFocusedKey(dlg(), key, mods);
    }
    int focused() { return focusedControlId(dlg()); }
};

TEST_F(KeyboardTest, TabReachesEachGroupAtItsCheckedButtonAndArrowsMoveWithin) {
    focusControl(dlg(), IDC_CLEAR_RECEIVE);
    press(Key::Tab);
    EXPECT_EQ(focused(), IDC_RECV_ASCII);
    press(Key::Down);
    EXPECT_EQ(focused(), IDC_RECV_DEC);
    EXPECT_EQ(dlg().m_nRecvMode, 1);
    press(Key::Down);
    press(Key::Down); // wraps to the first
    EXPECT_EQ(focused(), IDC_RECV_ASCII);
    EXPECT_EQ(dlg().m_nRecvMode, 0);
    press(Key::Up); // wraps to the last
    EXPECT_EQ(focused(), IDC_RECV_HEX);
    EXPECT_EQ(dlg().m_nRecvMode, 2);
    press(Key::Tab); // one stop per group
    EXPECT_EQ(focused(), IDC_CLOSE_PORT);
    press(Key::Tab, ShiftMod);
    EXPECT_EQ(focused(), IDC_RECV_HEX);

    focusControl(dlg(), IDC_SEND);
    press(Key::Tab);
    EXPECT_EQ(focused(), IDC_SEND_ASCII);
    press(Key::Up);
    EXPECT_EQ(focused(), IDC_SEND_HEX);
    EXPECT_EQ(dlg().m_nSendMode, 2);
    EXPECT_TRUE(isButtonChecked(ctl(IDC_SEND_HEX)));
    EXPECT_FALSE(isButtonChecked(ctl(IDC_SEND_ASCII)));
    press(Key::Tab);
    EXPECT_EQ(focused(), IDC_COMMAND_LIST);
}

// A group box is spoken by the text it shows, and its description says what
// it frames, so that the two frames titled "Static" are told apart.
TEST_F(AccessibilityTest, GroupBoxesKeepTheirTextAndSayWhatTheyHold) {
    SKIP_WHERE_GIVEN_NAMES_ARE_DROPPED();
    struct Row {
        const char* text;
        const char* holds; // a word its description must hold
    } rows[] = {{"Static", "port"}, {"Timeout", "time-out"}, {"Static", "modem lines"}};
    std::vector<const CDialog::Control*> groups;
    for (const CDialog::Control& c : dlg().Controls())
        if (c.tmpl->kind == ControlKind::GroupBox)
            groups.push_back(&c);
    ASSERT_EQ(groups.size(), std::size(rows));
    std::set<std::string> descriptions;
    for (size_t i = 0; i < groups.size(); ++i) {
        CWnd* group = groups[i]->wnd;
        EXPECT_EQ(controlText(group), rows[i].text) << "group " << i;
        EXPECT_EQ(probe::accessibleName(group), rows[i].text) << "group " << i;
        const std::string description = probe::accessibleDescription(group);
        EXPECT_NE(description.find(rows[i].holds), std::string::npos)
            << "group " << i << " is described as \"" << description << "\"";
        descriptions.insert(description);
    }
    EXPECT_EQ(descriptions.size(), groups.size());
}

// A received line longer than the receive box lays out in one piece goes on
// in continuation rows on screen; a screen reader is given the line whole,
// as copying gives it, and moves through it by offsets in that text.
TEST_F(AccessibilityTest, ReceiveBoxGivesALongLineWhole) {
    std::string line;
    for (int i = 0; line.size() < 20000; ++i)
        line += std::to_string(i % 10);
    const std::string shown = "first\r\n" + line + "\r\nlast";
    dlg().SetDlgItemText(IDC_RECEIVE, shown.c_str());
    ASSERT_EQ(text(IDC_RECEIVE), shown);
    ASSERT_GT(probe::screenLines(ctl(IDC_RECEIVE)).size(), 3u) << "no continuation rows: nothing to show";

    const std::string value = probe::accessibleValue(ctl(IDC_RECEIVE));
#ifdef _WIN32
    const std::string expected = "first\r\n" + line + "\r\nlast";
#else
    const std::string expected = "first\n" + line + "\nlast";
#endif
    // Compared whole, reported by where the two part.
    const auto parted = std::mismatch(value.begin(), value.end(), expected.begin(), expected.end());
    EXPECT_TRUE(value == expected) << value.size() << " characters given for " << expected.size()
                                   << "; they part at " << (parted.first - value.begin()) << ": \""
                                   << value.substr(static_cast<size_t>(parted.first - value.begin()), 8)
                                   << "\"";
#ifdef _WIN32
    GTEST_SKIP() << "MSAA has no text interface: a screen reader reads the EDIT's rows through its messages";
#else
    struct Row {
        int offset;
        const char* where;
    } rows[] = {{6, "the line's start"},
                {6 + 8191, "before the first row's end"},
                {6 + 8193, "past the first row's end"},
                {6 + 19999, "its last character"}};
    for (const Row& row : rows) {
        std::string read;
        ASSERT_TRUE(probe::accessibleLineAt(ctl(IDC_RECEIVE), row.offset, read));
        EXPECT_EQ(read, line) << row.where;
        int caret = -1;
        std::string character;
        ASSERT_TRUE(probe::accessibleCaretRoundTrip(ctl(IDC_RECEIVE), row.offset, caret, character));
        EXPECT_EQ(caret, row.offset) << row.where;
        EXPECT_EQ(character, line.substr(static_cast<size_t>(row.offset - 6), 1)) << row.where;
    }
    std::string last;
    ASSERT_TRUE(probe::accessibleLineAt(ctl(IDC_RECEIVE), static_cast<int>(value.size()) - 1, last));
    EXPECT_EQ(last, "last");
#endif
}
