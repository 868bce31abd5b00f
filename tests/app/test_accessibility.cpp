// What a screen reader finds in the dialogs: every control of the main
// dialog and of the About box has a name, edit boxes are named by the label
// on their left, and a message box exposes its text.

#include <QAccessible>
#include <QApplication>
#include <QLabel>
#include <QMessageBox>
#include <QTimer>

#include "AboutDlg.h"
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
        if (child && child->object() && child->object()->parent() == window)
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
        {IDC_TOGGLE_DTR, "Toggle DTR"},       // blank while the port is closed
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
