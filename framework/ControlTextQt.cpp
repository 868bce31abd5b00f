/*
 * Carries out the framework's control operations on Qt widgets. The functions turn a CWnd into its
 * widget with QtWidget and pick the widget's class by a chain of casts; for text, a widget that
 * matches no cast reads as empty and is left as it is. The multi-line EditBox is asked first where
 * it can occur, since it keeps its own rules for text, exchange and length limit.
 */
#include "ControlText.h"

#include <QAbstractButton>
#include <QButtonGroup>
#include <QComboBox>
#include <QGroupBox>
#include <QLabel>
#include <QLineEdit>
#include <QRadioButton>

#include "ControlNamesQt.h"
#include "EditBoxQt.h"
#include "TextCodecQt.h"
#include "WndQt.h"

std::string controlText(CWnd* pWnd) {
    QWidget* w = QtWidget(pWnd);
    if (auto* edit = dynamic_cast<EditBox*>(w))
        return edit->Text();
    if (auto* line = qobject_cast<QLineEdit*>(w))
        return qStringToBytes(line->text(), false);
    if (auto* combo = qobject_cast<QComboBox*>(w))
        return qStringToBytes(combo->currentText(), false);
    if (auto* button = qobject_cast<QAbstractButton*>(w))
        return qStringToBytes(button->text(), false);
    if (auto* label = qobject_cast<QLabel*>(w))
        return qStringToBytes(label->text(), false);
    if (auto* group = qobject_cast<QGroupBox*>(w))
        return qStringToBytes(group->title(), false);
    return {};
}

void setControlText(CWnd* pWnd, std::string_view text) {
    QWidget* w = QtWidget(pWnd);
    if (auto* edit = dynamic_cast<EditBox*>(w)) {
        edit->SetText(text);
        return;
    }
    if (const auto nul = text.find('\0'); nul != std::string_view::npos)
        text = text.substr(0, nul);
    // QLineEdit::setText moves the cursor to the end and drops the selection and undo history, so
    // writing an equal text again would disturb an operator who is in the field.
    if (controlText(pWnd) == text)
        return;
    const QString q = bytesToQString(text, false);
    if (auto* line = qobject_cast<QLineEdit*>(w))
        line->setText(q);
    else if (auto* combo = qobject_cast<QComboBox*>(w))
        combo->setEditText(q);
    else if (auto* button = qobject_cast<QAbstractButton*>(w)) {
        button->setText(q);
        followButtonText(button);
    } else if (auto* label = qobject_cast<QLabel*>(w))
        label->setText(q);
    else if (auto* group = qobject_cast<QGroupBox*>(w))
        group->setTitle(q);
}

// A field that is not an EditBox goes through controlText and setControlText, so loading a value
// that the control already shows changes nothing on screen.
void exchangeControlText(CWnd* pWnd, CString& value, bool bSave) {
    if (auto* edit = dynamic_cast<EditBox*>(QtWidget(pWnd))) {
        edit->ExchangeText(value, bSave);
        return;
    }
    if (bSave)
        value = CString(controlText(pWnd));
    else
        setControlText(pWnd, value.view());
}

void focusControl(CWnd* pWnd, bool bSelectAll) {
    QWidget* w = QtWidget(pWnd);
    w->setFocus(Qt::OtherFocusReason);
    if (bSelectAll) {
        if (auto* line = qobject_cast<QLineEdit*>(w))
            line->selectAll();
        else if (auto* edit = dynamic_cast<EditBox*>(w))
            edit->selectAll();
    }
}

bool isRadioButton(CWnd* pWnd) {
    return qobject_cast<QRadioButton*>(QtWidget(pWnd)) != nullptr;
}

bool isButtonChecked(CWnd* pWnd) {
    auto* button = qobject_cast<QAbstractButton*>(QtWidget(pWnd));
    return button && button->isChecked();
}

void setButtonChecked(CWnd* pWnd, bool bChecked) {
    if (auto* button = qobject_cast<QAbstractButton*>(QtWidget(pWnd)))
        button->setChecked(bChecked);
}

void setRadioGroupChecks(const std::vector<CWnd*>& buttons, int index) {
    auto* first = buttons.empty() ? nullptr : qobject_cast<QAbstractButton*>(QtWidget(buttons.front()));
    QButtonGroup* group = first ? first->group() : nullptr;
    // An exclusive QButtonGroup refuses to uncheck its checked button, so index -1 could not clear
    // the group. Exclusivity is off only while the loop runs: with three buttons and index 1 it
    // sets off, on, off.
    if (group)
        group->setExclusive(false);
    for (size_t i = 0; i < buttons.size(); ++i)
        setButtonChecked(buttons[i], static_cast<int>(i) == index);
    if (group)
        group->setExclusive(true);
}

// QLineEdit::setMaxLength also cuts a text that is already longer than the limit.
void limitControlText(CWnd* pWnd, int nChars) {
    QWidget* w = QtWidget(pWnd);
    if (auto* edit = dynamic_cast<EditBox*>(w))
        edit->SetLimitText(nChars);
    else if (auto* line = qobject_cast<QLineEdit*>(w))
        line->setMaxLength(nChars);
}
