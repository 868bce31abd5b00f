#include "ControlNamesQt.h"

#include <QAccessible>
#include <QAccessibleWidget>
#include <QLabel>
#include <QWidget>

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

QAccessibleInterface* valueLabelFactory(const QString& className, QObject* object) {
    if (className != QLatin1String("QLabel") || !object || !object->isWidgetType())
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

// A label names an edit box when it ends at most this many dialog units
// before the box and its middle lies within the box's height.
constexpr int kMaxLabelGap = 12;

const CDialog::Control* labelOnLeft(const CDialog::Control& box,
                                    const std::vector<CDialog::Control>& controls) {
    const ControlTemplate& b = *box.tmpl;
    const CDialog::Control* best = nullptr;
    int bestGap = kMaxLabelGap + 1;
    for (const CDialog::Control& c : controls) {
        const ControlTemplate& l = *c.tmpl;
        if (l.kind != ControlKind::Label || !*l.text)
            continue;
        const int middle = l.y + l.cy / 2;
        const int gap = b.x - (l.x + l.cx);
        if (middle < b.y || middle > b.y + b.cy || gap < 0 || gap >= bestGap)
            continue;
        best = &c;
        bestGap = gap;
    }
    return best;
}

} // namespace

void nameControls(const std::vector<CDialog::Control>& controls) {
    static const bool factoryInstalled = (QAccessible::installFactory(valueLabelFactory), true);
    (void)factoryInstalled;
    for (const CDialog::Control& c : controls) {
        if (const char* name = c.tmpl->accessibleName) {
            if (c.tmpl->kind == ControlKind::Label) {
                c.widget->setProperty(kValueLabelName, QString::fromUtf8(name));
                forgetInterface(c.widget);
            } else
                c.widget->setAccessibleName(QString::fromUtf8(name));
            continue;
        }
        if (c.tmpl->kind != ControlKind::Edit && c.tmpl->kind != ControlKind::ComboBox)
            continue;
        if (const CDialog::Control* label = labelOnLeft(c, controls))
            if (auto* l = qobject_cast<QLabel*>(label->widget))
                l->setBuddy(c.widget);
    }
}
