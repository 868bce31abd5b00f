/*
 * Delivers keys, clicks, focus and caret moves to a dialog's Qt widgets through synthetic events
 * and direct widget calls, and reads back what those widgets show. Key, text and caret functions
 * first resolve the control ID to the widget that takes the input, then act on it. Order matters
 * throughout: an event sent directly overtakes whatever is already queued, a posted one waits its
 * turn, and processEvents lets the queued work run.
 */
#include "ControlInput.h"

#include <QAbstractButton>
#include <QApplication>
#include <QComboBox>
#include <QLineEdit>
#include <QPlainTextEdit>
#include <QTest>

#include "Dialog.h"
#include "DialogPump.h"
#include "WndQt.h"

namespace {

QWidget* control(CDialog& dlg, int id) {
    // A null widget passes through the cast unharmed, but focusNow dereferences the result, so id
    // has to name an existing control there.
    QWidget* w = QtWidget(dlg.GetDlgItem(id));
    if (auto* combo = qobject_cast<QComboBox*>(w); combo && combo->lineEdit())
        return combo->lineEdit(); // its edit field has the focus
    return w;
}

// Focus to w with its window active, serving nothing else.
void focusNow(QWidget* w) {
    // Activation comes first because Qt gives a widget the keyboard focus only while its window is
    // active; otherwise setFocus is merely remembered.
    QApplication::setActiveWindow(w->window());
    w->setFocus(Qt::OtherFocusReason);
}

// Focus to w with its window active, as the operator's keys find it.
void focusOn(QWidget* w) {
    focusNow(w);
    QApplication::processEvents();
}

Qt::KeyboardModifiers modifiers(unsigned mods) {
    Qt::KeyboardModifiers m;
    if (mods & ShiftMod)
        m |= Qt::ShiftModifier;
    if (mods & CtrlMod)
        m |= Qt::ControlModifier;
    if (mods & AltMod)
        m |= Qt::AltModifier;
    return m;
}

Qt::Key qtKey(Key key, unsigned mods) {
    switch (key) {
    case Key::Enter:
        return Qt::Key_Return;
    case Key::KeypadEnter:
        return Qt::Key_Enter;
    case Key::Escape:
        return Qt::Key_Escape;
    case Key::Tab:
        // A keyboard's Shift+Tab reaches Qt as a key of its own.
        return (mods & ShiftMod) ? Qt::Key_Backtab : Qt::Key_Tab;
    case Key::Backspace:
        return Qt::Key_Backspace;
    case Key::Delete:
        return Qt::Key_Delete;
    case Key::Space:
        return Qt::Key_Space;
    case Key::Up:
        return Qt::Key_Up;
    case Key::Down:
        return Qt::Key_Down;
    case Key::Left:
        return Qt::Key_Left;
    case Key::Right:
        return Qt::Key_Right;
    case Key::Home:
        return Qt::Key_Home;
    case Key::End:
        return Qt::Key_End;
    case Key::F10:
        return Qt::Key_F10;
    case Key::Menu:
        return Qt::Key_Menu;
    }
    // Named keys start at 0x10000, so what gets here is a character code, which Qt's codes for A-Z
    // and 0-9 equal: letterKey('a') is 0x41, Qt::Key_A.
    return static_cast<Qt::Key>(static_cast<int>(key)); // letters and digits
}

// The key pressed and let go in w.
void keyClick(QWidget* w, Key key, unsigned mods) {
    Qt::KeyboardModifiers m = modifiers(mods);
    if (key == Key::KeypadEnter)
        m |= Qt::KeypadModifier;
    const Qt::Key k = qtKey(key, mods);
    // With Ctrl or Alt held the key goes by its code instead, as a shortcut. Otherwise case
    // follows Shift: letterKey('a') alone sends "a", with Shift "A".
    if (static_cast<int>(key) < 0x10000 && !(mods & (CtrlMod | AltMod))) {
        // A character key carries its text, as the keyboard's would.
        const QChar c =
            (mods & ShiftMod) ? QChar(static_cast<int>(key)) : QChar(static_cast<int>(key)).toLower();
        QTest::keyClick(w, c.toLatin1(), m);
    } else {
        QTest::keyClick(w, k, m);
    }
    QApplication::processEvents();
}

} // namespace

void pressKey(CDialog& dlg, int id, Key key, unsigned mods) {
    QWidget* w = control(dlg, id);
    focusOn(w);
    keyClick(w, key, mods);
}

void pressFocusedKey(CDialog&, Key key, unsigned mods) {
    if (QWidget* w = QApplication::focusWidget())
        keyClick(w, key, mods);
}

void focusControl(CDialog& dlg, int id) {
    focusNow(control(dlg, id));
}

void typeText(CDialog& dlg, int id, std::string_view utf8) {
    QWidget* w = control(dlg, id);
    focusNow(w);
    const QString text = QString::fromUtf8(utf8.data(), static_cast<qsizetype>(utf8.size()));
    // Steps through UTF-16 units, so a character beyond U+FFFF arrives as two presses: U+1F600 as
    // D83D, then DE00.
    for (const QChar c : text) {
        // Every character as a key press that carries it (the key code does
        // not matter to a text field).
        QKeyEvent press(QEvent::KeyPress, 0, Qt::NoModifier, QString(c));
        QKeyEvent release(QEvent::KeyRelease, 0, Qt::NoModifier, QString(c));
        // sendEvent returns after the widget has handled the event and doesn't take ownership, so
        // the events can live on the stack.
        QApplication::sendEvent(w, &press);
        QApplication::sendEvent(w, &release);
    }
    QApplication::processEvents();
}

void postChar(CDialog& dlg, int id, char c) {
    // The queue takes ownership of a posted event and deletes it after delivery, hence the new.
    // Focus is left as it is.
    QCoreApplication::postEvent(control(dlg, id), new QKeyEvent(QEvent::KeyPress, Qt::Key_unknown,
                                                                Qt::NoModifier, QString(QChar(c))));
}

void caretTo(CDialog& dlg, int id, CaretAt at) {
    QWidget* w = control(dlg, id);
    if (auto* box = qobject_cast<QPlainTextEdit*>(w))
        box->moveCursor(at == CaretAt::End ? QTextCursor::End : QTextCursor::Start);
    else if (auto* field = qobject_cast<QLineEdit*>(w))
        at == CaretAt::End ? field->end(false) : field->home(false);
}

void clickButton(CDialog& dlg, int id) {
    // Anything other than a button casts to null and is not clicked; waiting events are still
    // served.
    auto* button = qobject_cast<QAbstractButton*>(QtWidget(dlg.GetDlgItem(id)));
    if (button)
        button->click();
    QApplication::processEvents();
}

bool isButtonCheckedOnScreen(CDialog& dlg, int id) {
    auto* button = qobject_cast<QAbstractButton*>(QtWidget(dlg.GetDlgItem(id)));
    return button && button->isChecked();
}

int focusedControlId(CDialog& dlg) {
    // Climbs from the focused widget through its parents, so focus in a combo box's line edit,
    // which matches no control itself, yields the combo box's ID.
    for (QWidget* w = QApplication::focusWidget(); w; w = w->parentWidget())
        for (const CDialog::Control& c : dlg.Controls())
            if (QtWidget(c.wnd) == w)
                return c.tmpl->id;
    return 0;
}

void activateDialog(CDialog& dlg) {
    QWidget* window = QtWindow(dlg);
    window->show();
    window->activateWindow();
    QApplication::setActiveWindow(window);
    QApplication::processEvents();
}

bool isDialogActive(CDialog& dlg) {
    return QtWindow(dlg) && QtWindow(dlg)->isActiveWindow();
}

std::string windowTitle(CWnd* window) {
    return QtWidget(window)->windowTitle().toStdString();
}

std::string windowTitle(CDialog& dlg) {
    return QtWindow(dlg)->windowTitle().toStdString();
}

std::string controlToolTip(CDialog& dlg, int id) {
    return QtWidget(dlg.GetDlgItem(id))->toolTip().toStdString();
}

bool isControlShown(CWnd* control) {
    // isHidden rather than isVisible: a control not itself hidden counts as shown even while its
    // dialog is not on screen.
    return !QtWidget(control)->isHidden();
}

bool isControlShown(CDialog& dlg, int id) {
    return isControlShown(dlg.GetDlgItem(id));
}
