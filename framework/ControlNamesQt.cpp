#include "ControlNamesQt.h"

#include <QAbstractButton>
#include <QAccessible>
#include <QAccessibleWidget>
#include <QComboBox>
#include <QLabel>
#include <QLineEdit>
#include <QWidget>

#include "ControlLabels.h"
#include "WndQt.h"

namespace {

const char* const kValueLabelName = "vlValueLabelName";

// A label whose text is a value (a position, a count) is spoken as its name
// followed by that value, so that the value is never heard without saying
// what it is, nor the label found nameless while it is empty.
class ValueLabel : public QAccessibleWidget {
public:
    ValueLabel(QLabel* label, QString name)
        : QAccessibleWidget(label, QAccessible::StaticText), m_name(std::move(name)) {}
    QString text(QAccessible::Text t) const override {
        if (t != QAccessible::Name)
            return QAccessibleWidget::text(t);
        const QString value = static_cast<QLabel*>(widget())->text().trimmed();
        return value.isEmpty() ? m_name : m_name + ' ' + value;
    }

private:
    QString m_name;
};

const char* const kGroupName = "vlGroupName";
const char* const kListName = "vlListName";

// An editable combo box is named by the text in its field on this platform,
// so a chosen entry would take the list's name; this one keeps its name and
// gives the field's text as its value. Its field stays its child.
class NamedComboBox : public QAccessibleWidget {
public:
    NamedComboBox(QComboBox* combo, QString name)
        : QAccessibleWidget(combo, QAccessible::ComboBox), m_name(std::move(name)) {}
    QString text(QAccessible::Text t) const override {
        if (t == QAccessible::Name)
            return m_name;
        if (t == QAccessible::Value)
            return static_cast<QComboBox*>(widget())->currentText();
        return QAccessibleWidget::text(t);
    }

private:
    QString m_name;
};
const char* const kButtonName = "vlButtonName";

QAccessibleInterface* valueLabelFactory(const QString& className, QObject* object) {
    if (!object || !object->isWidgetType())
        return nullptr;
    if (const QVariant list = object->property(kListName);
        list.isValid() && className == QLatin1String("QComboBox"))
        return new NamedComboBox(static_cast<QComboBox*>(object), list.toString());
    if (const QVariant group = object->property(kGroupName); group.isValid())
        return new QAccessibleWidget(static_cast<QWidget*>(object), QAccessible::Grouping, group.toString());
    if (className != QLatin1String("QLabel"))
        return nullptr;
    const QVariant name = object->property(kValueLabelName);
    if (!name.isValid())
        return nullptr;
    return new ValueLabel(static_cast<QLabel*>(object), name.toString());
}

// A label's interface is made, and kept, the first time its text is set,
// before it is known to show a value; drop it so that the next query makes
// the value label's.
void forgetInterface(QWidget* w) {
    if (QAccessibleInterface* iface = QAccessible::queryAccessibleInterface(w))
        QAccessible::deleteAccessibleInterface(QAccessible::uniqueId(iface));
}

void installFactory() {
    static const bool factoryInstalled = (QAccessible::installFactory(valueLabelFactory), true);
    (void)factoryInstalled;
}

} // namespace

QWidget* makeNamedGroup(QWidget* parent, const QString& name) {
    installFactory();
    auto* panel = new QWidget(parent);
    panel->setProperty(kGroupName, name);
    panel->setAccessibleName(name);
    forgetInterface(panel);
    return panel;
}

void followButtonText(QWidget* button) {
    const QVariant name = button->property(kButtonName);
    auto* b = qobject_cast<QAbstractButton*>(button);
    if (!name.isValid() || !b)
        return;
    const QString text = b->text().trimmed();
    b->setAccessibleName(text.isEmpty() ? name.toString() : text + ' ' + name.toString());
}

void nameControls(const std::vector<CDialog::Control>& controls) {
    installFactory();
    for (const CDialog::Control& c : controls) {
        if (const char* description = c.tmpl->accessibleDescription)
            QtWidget(c.wnd)->setAccessibleDescription(QString::fromUtf8(description));
        if (c.tmpl->kind == ControlKind::ComboBox && c.tmpl->accessibleName)
            if (auto* combo = qobject_cast<QComboBox*>(QtWidget(c.wnd))) {
                // The field has the focus while the operator types: it
                // carries the list's name too.
                if (combo->lineEdit())
                    combo->lineEdit()->setAccessibleName(QString::fromUtf8(c.tmpl->accessibleName));
                combo->setProperty(kListName, QString::fromUtf8(c.tmpl->accessibleName));
                forgetInterface(combo);
            }
        if (const char* name = c.tmpl->accessibleName) {
            if (c.tmpl->kind == ControlKind::PushButton || c.tmpl->kind == ControlKind::DefPushButton) {
                QtWidget(c.wnd)->setProperty(kButtonName, QString::fromUtf8(name));
                followButtonText(QtWidget(c.wnd));
            } else if (c.tmpl->kind == ControlKind::Label) {
                QtWidget(c.wnd)->setProperty(kValueLabelName, QString::fromUtf8(name));
                forgetInterface(QtWidget(c.wnd));
            } else
                QtWidget(c.wnd)->setAccessibleName(QString::fromUtf8(name));
            continue;
        }
        if (c.tmpl->kind != ControlKind::Edit && c.tmpl->kind != ControlKind::ComboBox)
            continue;
        if (const CDialog::Control* label = labelOnLeft(c, controls))
            if (auto* l = qobject_cast<QLabel*>(QtWidget(label->wnd)))
                l->setBuddy(QtWidget(c.wnd));
    }
}
