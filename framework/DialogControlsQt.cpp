#include "DialogControlsQt.h"

#include <QButtonGroup>
#include <QCheckBox>
#include <QComboBox>
#include <QDialog>
#include <QGroupBox>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QRadioButton>
#include <algorithm>
#include <limits>

#include "ControlNamesQt.h"
#include "EditBoxQt.h"

namespace {

QString textOf(const ControlTemplate& t) {
    return QString::fromUtf8(t.text);
}

// The control's place in the window, from its template's dialog units.
QRect areaOf(const ControlBuild& build, const ControlTemplate& t) {
    return build.du.toPixels(QRect(t.x, t.y, t.cx, t.cy));
}

// Sets w at area of the window, in the coordinates of its parent.
void place(const ControlBuild& build, QWidget* w, QRect area) {
    if (w->parentWidget() != build.wnd)
        area.translate(-w->parentWidget()->pos());
    w->setGeometry(area);
}

// Tab reaches the control only where its template gives it a tab stop.
void setTabFocus(QWidget* w, const ControlTemplate& t) {
    w->setFocusPolicy((t.style & WS_TABSTOP) ? Qt::StrongFocus : Qt::ClickFocus);
}

// A group of radio buttons that starts at first and carries a name sits in a
// panel of that name, which covers the group's buttons, so that assistive
// technology announces the group as the focus enters it.
QWidget* makeRadioPanel(const ControlBuild& build, const ControlTemplate& first) {
    QRect area;
    for (const ControlTemplate* t = &first; t != build.controls.data() + build.controls.size(); ++t) {
        if (t != &first && (t->style & WS_GROUP))
            break;
        if (t->kind == ControlKind::AutoRadioButton)
            area |= areaOf(build, *t);
    }
    QWidget* panel = makeNamedGroup(build.wnd, QString::fromUtf8(first.groupName));
    panel->setGeometry(area);
    return panel;
}

// The group's one tab stop: its checked button, or its first while none is
// checked, as a dialog's radio group has it.
void fixRadioTabStop(QButtonGroup* group) {
    const QList<QAbstractButton*> buttons = group->buttons();
    QAbstractButton* stop = group->checkedButton();
    if (!stop && !buttons.isEmpty())
        stop = buttons.front();
    for (QAbstractButton* b : buttons)
        b->setFocusPolicy(b == stop ? Qt::StrongFocus : Qt::ClickFocus);
}

QWidget* makePushButton(const ControlBuild& build, const ControlTemplate& t) {
    auto* button = new QPushButton(textOf(t), build.wnd);
    button->setAutoDefault(false);
    button->setFont(build.textFont);
    place(build, button, areaOf(build, t));
    setTabFocus(button, t);
    button->installEventFilter(build.wnd);
    return button;
}

// A multi-line box is the framework's edit box, with the scroll bars its
// style names; a single-line one a line edit.
QWidget* makeEdit(const ControlBuild& build, const ControlTemplate& t) {
    QWidget* w = nullptr;
    if (t.style & ES_MULTILINE) {
        auto* box = new EditBox(build.wnd);
        box->setVerticalScrollBarPolicy((t.style & WS_VSCROLL) ? Qt::ScrollBarAlwaysOn
                                                               : Qt::ScrollBarAlwaysOff);
        box->setHorizontalScrollBarPolicy((t.style & WS_HSCROLL) ? Qt::ScrollBarAlwaysOn
                                                                 : Qt::ScrollBarAlwaysOff);
        w = box;
    } else {
        w = new QLineEdit(textOf(t), build.wnd);
    }
    if (!(t.style & WS_BORDER))
        if (auto* frame = qobject_cast<QFrame*>(w))
            frame->setFrameShape(QFrame::NoFrame);
    place(build, w, areaOf(build, t));
    setTabFocus(w, t);
    w->installEventFilter(build.wnd);
    return w;
}

// A button that starts a group (or the first of the window) starts a button
// group of its own.
QWidget* makeRadioButton(ControlBuild& build, const ControlTemplate& t) {
    if ((t.style & WS_GROUP) || !build.radioGroup) {
        build.radioGroup = new QButtonGroup(build.wnd);
        build.radioPanel = t.groupName ? makeRadioPanel(build, t) : nullptr;
        build.radioTabStop = (t.style & WS_TABSTOP) != 0;
        QObject::connect(build.radioGroup, &QButtonGroup::buttonToggled, build.wnd,
                         [group = build.radioGroup] { fixRadioTabStop(group); });
    }
    // Auto-exclusive is what makes the button a radio button to assistive
    // technology; the group decides which buttons exclude each other.
    auto* radio = new QRadioButton(textOf(t), build.radioPanel ? build.radioPanel : build.wnd);
    build.radioGroup->addButton(radio);
    radio->setFocusPolicy(Qt::ClickFocus);
    radio->setFont(build.textFont);
    place(build, radio, areaOf(build, t));
    radio->installEventFilter(build.wnd);
    return radio;
}

QWidget* makeCheckBox(const ControlBuild& build, const ControlTemplate& t) {
    auto* box = new QCheckBox(textOf(t), build.wnd);
    box->setFont(build.textFont);
    place(build, box, areaOf(build, t));
    setTabFocus(box, t);
    box->installEventFilter(build.wnd);
    return box;
}

// Shown as it stands: no rich text.
QWidget* makeLabel(const ControlBuild& build, const ControlTemplate& t) {
    auto* label = new QLabel(textOf(t), build.wnd);
    label->setTextFormat(Qt::PlainText);
    if (t.style & SS_CENTER)
        label->setAlignment(Qt::AlignCenter);
    else
        label->setAlignment(Qt::AlignLeft | Qt::AlignTop);
    if (t.style & WS_BORDER)
        label->setFrameShape(QFrame::Box);
    label->setFont(build.textFont);
    place(build, label, areaOf(build, t));
    return label;
}

QWidget* makeGroupBox(const ControlBuild& build, const ControlTemplate& t) {
    auto* group = new QGroupBox(textOf(t), build.wnd);
    group->setFont(build.textFont);
    place(build, group, areaOf(build, t));
    return group;
}

// The template's height is the field's with its list open; the closed
// control is 14 dialog units high.
QWidget* makeComboBox(const ControlBuild& build, const ControlTemplate& t) {
    auto* combo = new QComboBox(build.wnd);
    combo->setEditable(true);
    // What the operator types is what the field holds: no inline completion
    // to an entry that begins the same way.
    combo->setCompleter(nullptr);
    combo->setInsertPolicy(QComboBox::NoInsert);
    // A line edit holds 32,767 characters unless told otherwise; the field
    // must show any entry whole, or its end would be lost.
    combo->lineEdit()->setMaxLength(std::numeric_limits<int>::max());
    combo->setMaxVisibleItems(std::max(1, (t.cy - 14) / 8));
    combo->installEventFilter(build.wnd);
    combo->lineEdit()->installEventFilter(build.wnd);
    QRect area = areaOf(build, t);
    area.setHeight(build.du.toPixels(QSize(0, 14)).height());
    place(build, combo, area);
    setTabFocus(combo, t);
    combo->installEventFilter(build.wnd);
    return combo;
}

QWidget* makeIcon(const ControlBuild& build, const ControlTemplate& t) {
    auto* icon = new QLabel(build.wnd);
    icon->setObjectName("icon");
    place(build, icon, areaOf(build, t));
    return icon;
}

} // namespace

MadeControl makeControl(ControlBuild& build, const ControlTemplate& t) {
    QWidget* w = nullptr;
    switch (t.kind) {
    case ControlKind::DefPushButton:
    case ControlKind::PushButton:
        w = makePushButton(build, t);
        break;
    case ControlKind::Edit:
        w = makeEdit(build, t);
        break;
    case ControlKind::AutoRadioButton:
        w = makeRadioButton(build, t);
        break;
    case ControlKind::AutoCheckBox:
        w = makeCheckBox(build, t);
        break;
    case ControlKind::Label:
        w = makeLabel(build, t);
        break;
    case ControlKind::GroupBox:
        w = makeGroupBox(build, t);
        break;
    case ControlKind::ComboBox:
        w = makeComboBox(build, t);
        break;
    case ControlKind::Icon:
        w = makeIcon(build, t);
        break;
    }
    if (t.id != -1)
        w->setObjectName(QString("ctl%1").arg(t.id));
    w->setVisible(t.style & WS_VISIBLE);
    // Every button of a group with a tab stop takes its place in the chain;
    // only the one that holds the group's stop is visited.
    const bool radio = t.kind == ControlKind::AutoRadioButton;
    if (radio && build.radioTabStop)
        fixRadioTabStop(build.radioGroup);
    return {w, radio ? build.radioTabStop : (t.style & WS_TABSTOP) != 0};
}
