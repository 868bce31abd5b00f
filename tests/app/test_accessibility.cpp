// What a screen reader finds in the dialogs: every control of the main
// dialog and of the About box has a name, edit boxes are named by the label
// on their left, and a message box exposes its text.

#include <QAccessible>
#include <QApplication>
#include <QComboBox>
#include <QLabel>
#include <QLineEdit>
#include <QMessageBox>
#include <QRadioButton>
#include <QTest>
#include <QTimer>
#include <filesystem>
#include <set>

#include "AboutDlg.h"
#include "CaptureLogFile.h"
#include "DialogTest.h"
#include "WndQt.h"
#include "resource.h"

namespace {

// The interfaces of the window's own controls (its direct child widgets), in
// the order the window's interface lists them.
std::vector<QAccessibleInterface*> controlInterfaces(QWidget* window) {
    std::vector<QAccessibleInterface*> out;
    QAccessibleInterface* root = QAccessible::queryAccessibleInterface(window);
    for (int i = 0; root && i < root->childCount(); ++i) {
        QAccessibleInterface* child = root->child(i);
        if (!child || !child->object() || child->object()->parent() != window)
            continue;
        // A named group of radio buttons: its buttons are the controls.
        if (child->role() == QAccessible::Grouping && child->childCount() > 0 &&
            child->child(0)->role() == QAccessible::RadioButton) {
            for (int j = 0; j < child->childCount(); ++j)
                out.push_back(child->child(j));
            continue;
        }
        out.push_back(child);
    }
    return out;
}

// Names of controls whose name a screen reader would find empty.
std::vector<std::string> namelessControls(QWidget* window, size_t& walked) {
    std::vector<std::string> nameless;
    const auto controls = controlInterfaces(window);
    walked = controls.size();
    for (QAccessibleInterface* iface : controls)
        if (iface->text(QAccessible::Name).trimmed().isEmpty())
            nameless.push_back(iface->object()->objectName().toStdString() + " (" +
                               iface->object()->metaObject()->className() + ")");
    return nameless;
}

std::string nameOf(QWidget* w) {
    QAccessibleInterface* iface = QAccessible::queryAccessibleInterface(w);
    return iface ? iface->text(QAccessible::Name).toStdString() : std::string("<no interface>");
}

} // namespace

class AccessibilityTest : public DialogTest {};

TEST_F(AccessibilityTest, NoControlOfTheMainDialogIsNameless) {
    size_t walked = 0;
    const auto nameless = namelessControls(QtWindow(dlg()), walked);
    EXPECT_EQ(walked, 38u) << "the walk must reach every control of the template";
    EXPECT_TRUE(nameless.empty()) << ::testing::PrintToString(nameless);
}

// The texts that change with the port and the list: as an open port and a
// loaded list leave them (no port is opened here, so no reader thread runs).
TEST_F(AccessibilityTest, NoControlIsNamelessOnceThePortIsOpenAndTheListFilled) {
    for (auto [id, text] : {std::pair{IDC_OPEN, "Setting"}, std::pair{IDC_TOGGLE_DTR, "Clear"},
                            std::pair{IDC_TOGGLE_RTS, "Set"}, std::pair{IDC_DTR_LABEL, "DTR: 1"}})
        dlg().SetDlgItemText(id, text);
    dlg().SetDlgItemText(IDC_SCRIPT_POS, "1 / 4");
    size_t walked = 0;
    const auto nameless = namelessControls(QtWindow(dlg()), walked);
    EXPECT_TRUE(nameless.empty()) << ::testing::PrintToString(nameless);
}

std::string descriptionOf(QWidget* w) {
    QAccessibleInterface* iface = QAccessible::queryAccessibleInterface(w);
    return iface ? iface->text(QAccessible::Description).toStdString() : std::string("<no interface>");
}

// The position label says what it is and the value it shows.
TEST_F(AccessibilityTest, PositionLabelIsSpokenWithItsValue) {
    EXPECT_EQ(nameOf(item(IDC_SCRIPT_POS)), "List position");
    dlg().SetDlgItemText(IDC_SCRIPT_POS, "2 / 4");
    EXPECT_EQ(nameOf(item(IDC_SCRIPT_POS)), "List position 2 / 4");
    dlg().SetDlgItemText(IDC_SCRIPT_POS, "");
    EXPECT_EQ(nameOf(item(IDC_SCRIPT_POS)), "List position");
}

TEST_F(AccessibilityTest, ControlsCarryTheNamesThatSayWhatTheyAre) {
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
        EXPECT_EQ(QString::fromStdString(nameOf(item(row.id))).trimmed().toStdString(), row.name)
            << "control " << row.id;
}

TEST_F(AccessibilityTest, EditBoxesAreLabelledByTheLabelOnTheirLeft) {
    for (auto [id, label] : {std::pair{IDC_COMPORT, "ComPort"}, std::pair{IDC_BAUDRATE, "BaudRate"}}) {
        QAccessibleInterface* iface = QAccessible::queryAccessibleInterface(item(id));
        ASSERT_NE(iface, nullptr);
        const auto relations = iface->relations(QAccessible::Label);
        ASSERT_EQ(relations.size(), 1) << "control " << id;
        EXPECT_EQ(relations.front().first->text(QAccessible::Name).toStdString(), label);
    }
}

TEST_F(AccessibilityTest, NoControlOfTheAboutBoxIsNameless) {
    CAboutDlg about;
    ASSERT_TRUE(about.Create());
    size_t walked = 0;
    const auto nameless = namelessControls(QtWindow(about), walked);
    EXPECT_EQ(walked, 4u);
    EXPECT_TRUE(nameless.empty()) << ::testing::PrintToString(nameless);
    about.DestroyWindow();
}

// A real box, shown modally; a timer reads it through its accessible
// interface and dismisses it.
TEST_F(AccessibilityTest, MessageBoxExposesItsText) {
    AfxSetMessageBoxHook(nullptr);
    const QString text = QString::fromUtf8("Serial ComPort is not opening!!");
    QString description;
    bool labelFound = false;
    bool seen = false;
    QTimer poll;
    QObject::connect(&poll, &QTimer::timeout, [&] {
        auto* box = qobject_cast<QMessageBox*>(QApplication::activeModalWidget());
        if (!box)
            return;
        seen = true;
        QAccessibleInterface* iface = QAccessible::queryAccessibleInterface(box);
        description = iface->text(QAccessible::Description);
        for (int i = 0; i < iface->childCount(); ++i)
            if (iface->child(i)->role() == QAccessible::StaticText &&
                iface->child(i)->text(QAccessible::Name) == text)
                labelFound = true;
        box->done(QMessageBox::Ok);
    });
    poll.start(10);
    click(IDC_SEND); // port closed: the operator-error box
    poll.stop();
    ASSERT_TRUE(seen);
    EXPECT_EQ(description, text);
    EXPECT_TRUE(labelFound);
}

// Every control's name holds the text it shows (label in name): a screen
// reader user can say what a sighted user reads. Checked with the texts of a
// closed port and of an open one.
TEST_F(AccessibilityTest, EveryNameHoldsTheVisibleText) {
    const std::vector<std::pair<int, const char*>> states[] = {
        {},
        {{IDC_OPEN, "Setting"},
         {IDC_TOGGLE_DTR, "Clear"},
         {IDC_TOGGLE_RTS, "Set"},
         {IDC_DTR_LABEL, "DTR: 1"}},
        {{IDC_TOGGLE_DTR, "Set"}, {IDC_TOGGLE_RTS, "Clear"}},
    };
    for (const auto& state : states) {
        for (auto [id, text] : state)
            dlg().SetDlgItemText(id, text);
        for (const CDialog::Control& c : dlg().Controls()) {
            if (!QtWidget(c.wnd)->isVisibleTo(QtWindow(dlg())))
                continue;
            QString shown;
            if (auto* b = qobject_cast<QAbstractButton*>(QtWidget(c.wnd)))
                shown = b->text();
            else if (auto* l = qobject_cast<QLabel*>(QtWidget(c.wnd)))
                shown = l->text();
            shown = shown.trimmed();
            if (shown.isEmpty())
                continue;
            EXPECT_TRUE(QString::fromStdString(nameOf(QtWidget(c.wnd))).contains(shown))
                << "control " << c.tmpl->id << " shows \"" << shown.toStdString() << "\" but is named \""
                << nameOf(QtWidget(c.wnd)) << "\"";
        }
    }
    EXPECT_EQ(nameOf(item(IDC_TOGGLE_DTR)), "Set DTR");
    EXPECT_EQ(nameOf(item(IDC_TOGGLE_RTS)), "Clear RTS");
}

// Buttons of the same text tell themselves apart in their descriptions.
TEST_F(AccessibilityTest, ButtonsOfTheSameTextHaveDistinctDescriptions) {
    for (auto [first, second] :
         {std::pair{IDC_CLEAR_RECEIVE, IDC_CLEAR_LIST}, std::pair{IDC_SEND, IDC_SEND_LINE}}) {
        const std::string a = descriptionOf(item(first));
        const std::string b = descriptionOf(item(second));
        EXPECT_FALSE(a.empty()) << "control " << first;
        EXPECT_FALSE(b.empty()) << "control " << second;
        EXPECT_NE(a, b) << "controls " << first << " and " << second;
    }
    EXPECT_FALSE(descriptionOf(item(IDC_TOGGLE_DTR)).empty());
    EXPECT_NE(descriptionOf(item(IDC_TOGGLE_DTR)), descriptionOf(item(IDC_TOGGLE_RTS)));
}

// The notation buttons are radio buttons in two named groups.
TEST_F(AccessibilityTest, NotationButtonsAreRadioButtonsInNamedGroups) {
    struct Group {
        const char* name;
        int ids[3];
    } groups[] = {{"Receive notation", {IDC_RECV_ASCII, IDC_RECV_DEC, IDC_RECV_HEX}},
                  {"Send notation", {IDC_SEND_ASCII, IDC_SEND_DEC, IDC_SEND_HEX}}};
    for (const Group& group : groups) {
        for (int id : group.ids) {
            QAccessibleInterface* iface = QAccessible::queryAccessibleInterface(item(id));
            ASSERT_NE(iface, nullptr);
            EXPECT_EQ(iface->role(), QAccessible::RadioButton) << "control " << id;
            QAccessibleInterface* parent = iface->parent();
            ASSERT_NE(parent, nullptr);
            EXPECT_EQ(parent->role(), QAccessible::Grouping) << "control " << id;
            EXPECT_EQ(parent->text(QAccessible::Name).toStdString(), group.name) << "control " << id;
        }
    }
}

// The command list keeps its name when an entry fills its field, and so does
// the field, which is what has the focus while the operator types.
TEST_F(AccessibilityTest, CommandListKeepsItsNameOnceAnEntryIsChosen) {
    auto* combo = qobject_cast<QComboBox*>(item(IDC_COMMAND_LIST));
    ASSERT_NE(combo, nullptr);
    combo->addItem("\"55 AA 01\"");
    combo->addItem("DTR->1");
    combo->setCurrentIndex(1);
    EXPECT_EQ(nameOf(combo), "Command list");
    EXPECT_EQ(nameOf(combo->lineEdit()), "Command list");
}

// The About box shows as much of the log's path as fits; its name is the
// whole path.
TEST_F(AccessibilityTest, AboutBoxLogPathIsReadWhole) {
    const auto deep = m_stateHome / "a folder deep enough that the path cannot fit the About box";
    ::setenv("XDG_STATE_HOME", deep.c_str(), 1);
    const QString path = QString::fromUtf8(captureLogPath().GetString());
    CAboutDlg about;
    ASSERT_TRUE(about.Create());
    QLabel* pathLabel = nullptr;
    for (QLabel* l : QtWindow(about)->findChildren<QLabel*>())
        if (!l->toolTip().isEmpty())
            pathLabel = l;
    ASSERT_NE(pathLabel, nullptr);
    ASSERT_NE(pathLabel->text(), path) << "the path fits: nothing to show here";
    EXPECT_EQ(QString::fromStdString(nameOf(pathLabel)), path);
    about.DestroyWindow();
}

// The keyboard alone reaches each notation group at its checked button,
// moves within it with the arrow keys (checking the button it reaches, which
// the dialog hears as a choice) and leaves it with Tab.
class KeyboardTest : public AccessibilityTest {
protected:
    void SetUp() override {
        AccessibilityTest::SetUp();
        QtWindow(dlg())->show();
        QApplication::setActiveWindow(QtWindow(dlg()));
    }
    void press(Qt::Key key, Qt::KeyboardModifiers mods = Qt::NoModifier) {
        ASSERT_NE(QApplication::focusWidget(), nullptr);
        QTest::keyClick(QApplication::focusWidget(), key, mods);
    }
    int focused() {
        for (const CDialog::Control& c : dlg().Controls())
            if (QtWidget(c.wnd) == QApplication::focusWidget() ||
                QtWidget(c.wnd)->isAncestorOf(QApplication::focusWidget()))
                return c.tmpl->id;
        return 0;
    }
};

TEST_F(KeyboardTest, TabReachesEachGroupAtItsCheckedButtonAndArrowsMoveWithin) {
    item(IDC_CLEAR_RECEIVE)->setFocus();
    press(Qt::Key_Tab);
    EXPECT_EQ(focused(), IDC_RECV_ASCII);
    press(Qt::Key_Down);
    EXPECT_EQ(focused(), IDC_RECV_DEC);
    EXPECT_EQ(dlg().m_nRecvMode, 1);
    press(Qt::Key_Down);
    press(Qt::Key_Down); // wraps to the first
    EXPECT_EQ(focused(), IDC_RECV_ASCII);
    EXPECT_EQ(dlg().m_nRecvMode, 0);
    press(Qt::Key_Up); // wraps to the last
    EXPECT_EQ(focused(), IDC_RECV_HEX);
    EXPECT_EQ(dlg().m_nRecvMode, 2);
    press(Qt::Key_Tab); // one stop per group
    EXPECT_EQ(focused(), IDC_CLOSE_PORT);
    press(Qt::Key_Backtab);
    EXPECT_EQ(focused(), IDC_RECV_HEX);

    item(IDC_SEND)->setFocus();
    press(Qt::Key_Tab);
    EXPECT_EQ(focused(), IDC_SEND_ASCII);
    press(Qt::Key_Up);
    EXPECT_EQ(focused(), IDC_SEND_HEX);
    EXPECT_EQ(dlg().m_nSendMode, 2);
    EXPECT_TRUE(qobject_cast<QRadioButton*>(item(IDC_SEND_HEX))->isChecked());
    EXPECT_FALSE(qobject_cast<QRadioButton*>(item(IDC_SEND_ASCII))->isChecked());
    press(Qt::Key_Tab);
    EXPECT_EQ(focused(), IDC_COMMAND_LIST);
}
