#include "ControlText.h"

#include <QAbstractButton>
#include <QComboBox>
#include <QGroupBox>
#include <QLabel>
#include <QLineEdit>

#include "ControlNamesQt.h"
#include "EditBoxQt.h"
#include "TextCodec.h"

std::string controlText(QWidget* w) {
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

void setControlText(QWidget* w, std::string_view text) {
    if (auto* edit = dynamic_cast<EditBox*>(w)) {
        edit->SetText(text);
        return;
    }
    if (const auto nul = text.find('\0'); nul != std::string_view::npos)
        text = text.substr(0, nul);
    if (controlText(w) == text)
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
