#include "Dialog.h"

#include <QApplication>
#include <QButtonGroup>
#include <QCheckBox>
#include <QComboBox>
#include <QEventLoop>
#include <QGroupBox>
#include <QLabel>
#include <QLineEdit>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QRadioButton>
#include <QShortcut>
#include <QStyle>
#include <QThread>
#include <QTimer>
#include <QWindow>
#include <climits>
#include <cstdlib>
#include <cstring>
#include <limits>
#include <span>
#include <string>
#include <utility>

#include "ControlNamesQt.h"
#include "ControlText.h"
#include "DialogUnitsQt.h"
#include "DialogWindowQt.h"
#include "EditBoxQt.h"
#include "TextCodecQt.h"
#include "WndQt.h"

namespace {

// A group of radio buttons that starts at first and carries a name sits in a
// panel of that name, which covers the group's buttons, so that assistive
// technology announces the group as the focus enters it.
QWidget* makeRadioPanel(QWidget* wnd, const DialogUnits& du, std::span<const ControlTemplate> controls,
                        const ControlTemplate& first) {
    QRect area;
    for (const ControlTemplate* t = &first; t != controls.data() + controls.size(); ++t) {
        if (t != &first && (t->style & WS_GROUP))
            break;
        if (t->kind == ControlKind::AutoRadioButton)
            area |= du.toPixels(QRect(t->x, t->y, t->cx, t->cy));
    }
    QWidget* panel = makeNamedGroup(wnd, QString::fromUtf8(first.groupName));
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

} // namespace

void CDialog::WindowDeleter::operator()(DialogWindow* pWnd) const {
    delete pWnd;
}

bool CDialog::IsDialogThread() const {
    return QThread::currentThread() == qApp->thread();
}

CWnd* CDialog::Window() const {
    return WndOf(m_pWnd.get());
}

QDialog* QtWindow(const CDialog& dialog) {
    return static_cast<QDialog*>(QtWidget(dialog.Window()));
}

bool CDialog::IsWindow() const {
    return m_pWnd != nullptr;
}

void CDialog::buildWindow() {
    m_pWnd.reset(new DialogWindow(this));
    QDialog* wnd = m_pWnd.get();
    wnd->setWindowTitle(QString::fromUtf8(m_pTemplate->caption));
    // The main window is an ordinary top-level window, so that a window
    // manager gives it a task-bar entry and its minimise button. Every later
    // dialog is a dialog window owned by it (see Create).
    Qt::WindowFlags flags = (m_bMainWindow ? Qt::Window : Qt::Dialog) | Qt::CustomizeWindowHint |
                            Qt::WindowTitleHint | Qt::WindowSystemMenuHint | Qt::WindowCloseButtonHint;
    if (m_pTemplate->style & WS_MINIMIZEBOX)
        flags |= Qt::WindowMinimizeButtonHint;
    wnd->setWindowFlags(flags);

    const QFont font = dialogFont(m_pTemplate->fontFace, m_pTemplate->pointSize);
    wnd->setFont(font);
    const DialogUnits du(font);
    const QFont textFont = controlFont(font);
    wnd->setFixedSize(du.toPixels(QSize(m_pTemplate->cx, m_pTemplate->cy)));

    QButtonGroup* radioGroup = nullptr;
    QWidget* radioPanel = nullptr; // the named group the buttons sit in
    bool radioTabStop = false;     // the group has a tab stop
    std::vector<QWidget*> tabChain;
    for (const ControlTemplate& t : m_pTemplate->controls) {
        QWidget* w = nullptr;
        const QString text = QString::fromUtf8(t.text);
        switch (t.kind) {
        case ControlKind::DefPushButton:
        case ControlKind::PushButton: {
            auto* b = new QPushButton(text, wnd);
            b->setAutoDefault(false);
            w = b;
            break;
        }
        case ControlKind::Edit:
            if (t.style & ES_MULTILINE) {
                auto* e = new EditBox(wnd);
                e->setVerticalScrollBarPolicy((t.style & WS_VSCROLL) ? Qt::ScrollBarAlwaysOn
                                                                     : Qt::ScrollBarAlwaysOff);
                e->setHorizontalScrollBarPolicy((t.style & WS_HSCROLL) ? Qt::ScrollBarAlwaysOn
                                                                       : Qt::ScrollBarAlwaysOff);
                w = e;
            } else {
                w = new QLineEdit(text, wnd);
            }
            if (!(t.style & WS_BORDER))
                if (auto* frame = qobject_cast<QFrame*>(w))
                    frame->setFrameShape(QFrame::NoFrame);
            break;
        case ControlKind::AutoRadioButton: {
            if ((t.style & WS_GROUP) || !radioGroup) {
                radioGroup = new QButtonGroup(wnd);
                radioPanel = t.groupName ? makeRadioPanel(wnd, du, m_pTemplate->controls, t) : nullptr;
                radioTabStop = (t.style & WS_TABSTOP) != 0;
                QObject::connect(radioGroup, &QButtonGroup::buttonToggled, wnd,
                                 [group = radioGroup] { fixRadioTabStop(group); });
            }
            // Auto-exclusive is what makes the button a radio button to
            // assistive technology; the group decides which buttons exclude
            // each other.
            auto* r = new QRadioButton(text, radioPanel ? radioPanel : wnd);
            radioGroup->addButton(r);
            r->setFocusPolicy(Qt::ClickFocus);
            w = r;
            break;
        }
        case ControlKind::AutoCheckBox:
            w = new QCheckBox(text, wnd);
            break;
        case ControlKind::Label: {
            auto* l = new QLabel(text, wnd);
            l->setTextFormat(Qt::PlainText);
            if (t.style & SS_CENTER)
                l->setAlignment(Qt::AlignCenter);
            else
                l->setAlignment(Qt::AlignLeft | Qt::AlignTop);
            if (t.style & WS_BORDER)
                l->setFrameShape(QFrame::Box);
            w = l;
            break;
        }
        case ControlKind::GroupBox:
            w = new QGroupBox(text, wnd);
            break;
        case ControlKind::ComboBox: {
            auto* c = new QComboBox(wnd);
            c->setEditable(true);
            // What the operator types is what the field holds: no inline
            // completion to an entry that begins the same way.
            c->setCompleter(nullptr);
            c->setInsertPolicy(QComboBox::NoInsert);
            // A line edit holds 32,767 characters unless told otherwise; the
            // field must show any entry whole, or its end would be lost.
            c->lineEdit()->setMaxLength(std::numeric_limits<int>::max());
            c->setMaxVisibleItems(std::max(1, (t.cy - 14) / 8));
            c->installEventFilter(wnd);
            c->lineEdit()->installEventFilter(wnd);
            w = c;
            break;
        }
        case ControlKind::Icon: {
            auto* l = new QLabel(wnd);
            l->setObjectName("icon");
            w = l;
            break;
        }
        }
        if (t.id != -1)
            w->setObjectName(QString("ctl%1").arg(t.id));
        if (t.kind != ControlKind::Edit && t.kind != ControlKind::ComboBox && t.kind != ControlKind::Icon)
            w->setFont(textFont);
        QRect r = du.toPixels(QRect(t.x, t.y, t.cx, t.cy));
        if (t.kind == ControlKind::ComboBox)
            r.setHeight(du.toPixels(QSize(0, 14)).height());
        if (w->parentWidget() != wnd)
            r.translate(-w->parentWidget()->pos());
        w->setGeometry(r);
        if (t.kind != ControlKind::Label && t.kind != ControlKind::GroupBox && t.kind != ControlKind::Icon &&
            t.kind != ControlKind::AutoRadioButton)
            w->setFocusPolicy((t.style & WS_TABSTOP) ? Qt::StrongFocus : Qt::ClickFocus);
        if (t.kind != ControlKind::GroupBox && t.kind != ControlKind::Label && t.kind != ControlKind::Icon)
            w->installEventFilter(wnd);
        w->setVisible(t.style & WS_VISIBLE);
        // Every button of a group with a tab stop takes its place in the
        // chain; only the one that holds the group's stop is visited.
        const bool tabStop =
            t.kind == ControlKind::AutoRadioButton ? radioTabStop : (t.style & WS_TABSTOP) != 0;
        if ((t.style & WS_VISIBLE) && tabStop)
            tabChain.push_back(w);
        if (t.kind == ControlKind::AutoRadioButton && radioTabStop)
            fixRadioTabStop(radioGroup);
        m_controls.push_back({&t, WndOf(w)});
    }
    // Group boxes frame other controls; keep them beneath so they never cover one.
    for (const Control& c : m_controls)
        if (c.tmpl->kind == ControlKind::GroupBox)
            QtWidget(c.wnd)->lower();
    for (size_t i = 1; i < tabChain.size(); ++i)
        QWidget::setTabOrder(tabChain[i - 1], tabChain[i]);
    for (const Control& c : m_controls)
        connectControl(c);
    nameControls(m_controls);

    auto* menuKey = new QShortcut(QKeySequence(Qt::ALT | Qt::Key_Space), wnd);
    QObject::connect(menuKey, &QShortcut::activated, wnd, [this] {
        const QPoint at = m_pWnd->mapToGlobal(QPoint(0, 0));
        showSystemMenu(at.x(), at.y());
    });

    m_calls.SetTarget(m_pWnd.get());
    QObject::connect(m_pWnd->timer(), &QTimer::timeout, wnd, [this] { onTimer(1); });
}

void CDialog::connectControl(const Control& c) {
    const UINT id = static_cast<UINT>(c.tmpl->id);
    QWidget* w = QtWidget(c.wnd);
    QObject* ctx = m_pWnd.get();
    if (auto* b = qobject_cast<QAbstractButton*>(w)) {
        QObject::connect(b, &QAbstractButton::clicked, ctx,
                         [this, id] { SendCommand(static_cast<int>(id)); });
    } else if (auto* line = qobject_cast<QLineEdit*>(w)) {
        QObject::connect(line, &QLineEdit::textChanged, ctx, [this, id] {
            if (m_nExchangeDepth == 0)
                SendNotify(MsgKind::EditChange, id);
        });
    } else if (auto* combo = qobject_cast<QComboBox*>(w)) {
        QObject::connect(combo, qOverload<int>(&QComboBox::activated), ctx, [this, id] {
            if (m_nExchangeDepth == 0)
                SendNotify(MsgKind::SelChange, id);
        });
    }
}

BOOL CDialog::Create() {
    if (m_pWnd)
        return TRUE;
    QWidget* owner = QtWidget(AfxGetMainWindow());
    m_bMainWindow = owner == nullptr;
    buildWindow();
    if (owner) {
        // Owned without being a child widget: the owner's window manager
        // entry stands for both, and the window's lifetime stays ours.
        m_pWnd->winId();
        owner->winId();
        m_pWnd->windowHandle()->setTransientParent(owner->windowHandle());
    }
    m_bEnded = false;
    AfxClaimBoxOwner(this);
    Guard([this] {
        if (OnInitDialog()) {
            // Focus to the first visible control with a tab stop.
            for (const Control& c : m_controls)
                if ((c.tmpl->style & WS_VISIBLE) && (c.tmpl->style & WS_TABSTOP)) {
                    QtWidget(c.wnd)->setFocus(Qt::OtherFocusReason);
                    break;
                }
        }
    });
    if (m_bModal && !m_bMainWindow)
        m_pWnd->setWindowModality(Qt::ApplicationModal);
    if (!m_bEnded)
        m_pWnd->show();
    return TRUE;
}

int CDialog::DoModal() {
    m_bModal = true;
    const BOOL created = Create();
    m_bModal = false;
    if (!created)
        return -1;
    if (!m_bEnded) {
        if (m_bMainWindow) {
            // The main window runs the program's loop without being modal
            // itself: nothing else is open to block.
            QEventLoop loop;
            QObject::connect(m_pWnd.get(), &QDialog::finished, &loop, &QEventLoop::quit);
            loop.exec(QEventLoop::DialogExec);
        } else {
            m_nModalResult = m_pWnd->exec();
        }
    }
    DestroyWindow();
    return m_nModalResult;
}

void CDialog::DestroyWindow() {
    if (!m_pWnd)
        return;
    OnDestroy();
    m_calls.SetTarget(nullptr);
    m_pWnd->timer()->stop();
    m_bContinuationPending = false; // its event goes with the window
    auto wnd = std::move(m_pWnd);
    m_controls.clear();
    wnd->hide();
    wnd.reset();
}

void CDialog::EndDialog(int nResult) {
    m_nModalResult = nResult;
    m_bEnded = true;
    if (m_pWnd)
        m_pWnd->finish(nResult);
}

// Posted at low priority: the events waiting now, input and calls from other
// threads, are delivered first, and so are those posted while they run, since
// the loop takes events posted during a pass only at its next pass.
void CDialog::ContinueTimer(UINT nIDEvent) {
    if (m_bContinuationPending || !m_pWnd)
        return;
    m_bContinuationPending = true;
    QCoreApplication::postEvent(m_pWnd.get(), new DialogWindow::ContinueTimerEvent(nIDEvent),
                                Qt::LowEventPriority);
}

void CDialog::SetWindowText(const char* pszString) {
    if (m_pWnd)
        m_pWnd->setWindowTitle(QString::fromUtf8(pszString ? pszString : ""));
}

void CDialog::GetWindowText(CString& rString) const {
    rString = CString(m_pWnd ? m_pWnd->windowTitle().toUtf8().toStdString() : std::string());
}

UINT CDialog::SetTimer(UINT nIDEvent, UINT nElapse) {
    if (!m_pWnd)
        return 0;
    m_pWnd->timer()->start(static_cast<int>(nElapse));
    return nIDEvent;
}

BOOL CDialog::KillTimer(UINT /*nIDEvent*/) {
    if (!m_pWnd || !m_pWnd->timer()->isActive())
        return FALSE;
    m_pWnd->timer()->stop();
    return TRUE;
}

bool CDialog::IsTimerRunning(UINT /*nIDEvent*/) const {
    return m_pWnd && m_pWnd->timer()->isActive();
}

void CDialog::CheckRadioButton(int nIDFirst, int nIDLast, int nIDCheck) {
    for (int id = nIDFirst; id <= nIDLast; ++id)
        if (auto* radio = qobject_cast<QAbstractButton*>(QtWidget(GetDlgItem(id))))
            radio->setChecked(id == nIDCheck);
}

void CDialog::SetDlgItemToolTip(int nID, const char* pszTip) {
    if (QWidget* w = QtWidget(GetDlgItem(nID)))
        w->setToolTip(QString::fromUtf8(pszTip ? pszTip : ""));
}

void CDialog::WatchDlgItemText(int nID, std::function<void(const CString&)> onChange) {
    QWidget* w = QtWidget(GetDlgItem(nID));
    if (!w)
        return;
    auto notify = [w, onChange = std::move(onChange)] { onChange(CString(controlText(WndOf(w)))); };
    if (auto* line = qobject_cast<QLineEdit*>(w))
        QObject::connect(line, &QLineEdit::textChanged, line, notify);
    else if (auto* combo = qobject_cast<QComboBox*>(w))
        QObject::connect(combo, &QComboBox::editTextChanged, combo, notify);
    else if (auto* box = qobject_cast<QPlainTextEdit*>(w))
        QObject::connect(box, &QPlainTextEdit::textChanged, box, notify);
    notify();
}
