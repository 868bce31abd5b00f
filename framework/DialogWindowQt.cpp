#include "DialogWindowQt.h"

#include <QButtonGroup>
#include <QContextMenuEvent>
#include <QCoreApplication>
#include <QKeyEvent>
#include <QPushButton>
#include <QRadioButton>
#include <QTimer>

#include "Dialog.h"
#include "EditBoxQt.h"

DialogWindow::DialogWindow(CDialog* owner) : m_pOwner(owner), m_pTimer(new QTimer(this)) {}

namespace {

// Shift+F10 and the Menu key open the context menu of the control with the
// focus, as on Windows: an edit box's Cut/Copy/Paste menu, or the window
// menu where the control has none of its own (contextMenuEvent below).
bool isContextMenuKey(const QKeyEvent& key) {
    const Qt::KeyboardModifiers mods = key.modifiers() & ~Qt::KeypadModifier;
    return (key.key() == Qt::Key_F10 && mods == Qt::ShiftModifier) ||
           (key.key() == Qt::Key_Menu && mods == Qt::NoModifier);
}

// The menu opens at the text cursor where the control has one, else at the
// control's middle. The event goes up to the dialog when the control has no
// menu of its own.
void openContextMenu(QWidget* w) {
    const QRect cursor = w->inputMethodQuery(Qt::ImCursorRectangle).toRect();
    const QPoint at =
        cursor.isValid() && w->rect().contains(cursor.center()) ? cursor.center() : w->rect().center();
    QContextMenuEvent menu(QContextMenuEvent::Keyboard, at, w->mapToGlobal(at));
    QCoreApplication::sendEvent(w, &menu);
}

// Some window systems (X11) turn the Menu key into a context-menu event of
// their own as well; the key is handled here alone, so that one press opens
// one menu.
bool isSystemsKeyboardMenu(const QEvent& e) {
    return e.type() == QEvent::ContextMenu && e.spontaneous() &&
           static_cast<const QContextMenuEvent&>(e).reason() == QContextMenuEvent::Keyboard;
}

} // namespace

void DialogWindow::PostServe() {
    QCoreApplication::postEvent(this, new QEvent(kServeCallsEvent));
}

void DialogWindow::reject() {
    m_pOwner->SendCommand(IDCANCEL);
}

void DialogWindow::accept() {
    m_pOwner->SendCommand(IDOK);
}

void DialogWindow::finish(int nResult) {
    QDialog::done(nResult);
}

bool DialogWindow::event(QEvent* e) {
    if (e->type() == kServeCallsEvent) {
        m_pOwner->m_calls.Serve();
        return true;
    }
    if (e->type() == kContinueTimerEvent) {
        m_pOwner->onTimerContinuation(static_cast<ContinueTimerEvent*>(e)->m_nIDEvent);
        return true;
    }
    if (isSystemsKeyboardMenu(*e))
        return true;
    return QDialog::event(e);
}

// Enter in an edit box (multi-line ones too), in the combo box with its list
// closed, on a radio button or on the check box issues IDOK; on a push
// button it presses that button. Shift+Enter does what Enter does (a text
// box would otherwise take it as a line separator). Ctrl+Enter in a
// multi-line box starts a new line, the only way to type a line break there.
// The menu keys open the control's context menu (openContextMenu).
bool DialogWindow::eventFilter(QObject* watched, QEvent* e) {
    if (isSystemsKeyboardMenu(*e))
        return true;
    if (e->type() == QEvent::KeyPress) {
        auto* key = static_cast<QKeyEvent*>(e);
        if (auto* w = qobject_cast<QWidget*>(watched); w && isContextMenuKey(*key)) {
            openContextMenu(w);
            return true;
        }
        const bool enter = key->key() == Qt::Key_Return || key->key() == Qt::Key_Enter;
        const Qt::KeyboardModifiers mods = key->modifiers() & ~Qt::KeypadModifier;
        if (enter && (mods == Qt::NoModifier || mods == Qt::ShiftModifier)) {
            if (auto* button = qobject_cast<QPushButton*>(watched)) {
                button->click();
                return true;
            }
            m_pOwner->SendCommand(IDOK);
            return true;
        }
        if (auto* radio = qobject_cast<QRadioButton*>(watched);
            radio && radio->group() && mods == Qt::NoModifier) {
            // The arrow keys move through the group, wrapping at its ends,
            // and check the button they reach, which the dialog hears as a
            // click.
            int step = 0;
            if (key->key() == Qt::Key_Down || key->key() == Qt::Key_Right)
                step = 1;
            else if (key->key() == Qt::Key_Up || key->key() == Qt::Key_Left)
                step = -1;
            if (step != 0) {
                const QList<QAbstractButton*> buttons = radio->group()->buttons();
                const auto count = buttons.size();
                const auto at = buttons.indexOf(radio);
                for (qsizetype i = 1; i < count; ++i) {
                    QAbstractButton* next = buttons[((at + step * i) % count + count) % count];
                    if (!next->isEnabled() || next->isHidden())
                        continue;
                    next->setFocus(Qt::OtherFocusReason);
                    next->click();
                    break;
                }
                return true;
            }
        }
        if (enter && mods == Qt::ControlModifier) {
            if (auto* edit = dynamic_cast<EditBox*>(watched)) {
                if (!edit->isReadOnly()) {
                    QTextCursor cursor = edit->textCursor();
                    cursor.insertBlock();
                    edit->setTextCursor(cursor);
                }
                return true;
            }
        }
    }
    return QDialog::eventFilter(watched, e);
}

void DialogWindow::keyPressEvent(QKeyEvent* e) {
    if (isContextMenuKey(*e)) {
        openContextMenu(this);
        return;
    }
    const Qt::KeyboardModifiers mods = e->modifiers() & ~Qt::KeypadModifier;
    if ((e->key() == Qt::Key_Return || e->key() == Qt::Key_Enter) &&
        (mods == Qt::NoModifier || mods == Qt::ShiftModifier)) {
        m_pOwner->SendCommand(IDOK);
        return;
    }
    QDialog::keyPressEvent(e);
}

void DialogWindow::paintEvent(QPaintEvent* e) {
    m_pOwner->m_default = [this, e] { QDialog::paintEvent(e); };
    if (!m_pOwner->dispatchFromMap(MsgKind::Paint, 0, 0))
        QDialog::paintEvent(e);
    m_pOwner->m_default = nullptr;
}

// A right click on the dialog's body or on a control without a menu of its
// own, and the menu keys there, open the window menu.
void DialogWindow::contextMenuEvent(QContextMenuEvent* e) {
    m_pOwner->showSystemMenu(e->globalPos().x(), e->globalPos().y());
}
