/*
 * Implements the dialog layer on Qt: message boxes, control texts, calls from other threads, the
 * window with its message dispatch, the system menu and the combo box. CDialog builds a
 * DialogWindow and its child widgets from a template, and Qt signals and events come back through
 * SendCommand, SendNotify and onTimer to the handlers of the message map. Other threads reach the
 * widgets through DialogThreadCalls, which queues work and posts an event to the window. Window,
 * control list and timer live from buildWindow to DestroyWindow, and most calls on them allow for
 * a window that is not there.
 */
#include "Dialog.h"

#include <QApplication>
#include <QButtonGroup>
#include <QCheckBox>
#include <QComboBox>
#include <QContextMenuEvent>
#include <QGroupBox>
#include <QKeyEvent>
#include <QLabel>
#include <QLineEdit>
#include <QMenu>
#include <QMessageBox>
#include <QPainter>
#include <QPushButton>
#include <QRadioButton>
#include <QShortcut>
#include <QStyle>
#include <QThread>
#include <QTimer>
#include <cassert>
#include <climits>
#include <cstdlib>
#include <cstring>
#include <utility>

#include "ControlText.h"
#include "DialogUnits.h"
#include "DialogWindow.h"
#include "EditBox.h"
#include "TextCodec.h"

// ---------------------------------------------------------------------------
// Message boxes.

namespace {

std::mutex g_hookLock;
MessageBoxHook g_messageBoxHook;

// Returns a copy, so the hook runs after the lock is released and may itself call
// AfxSetMessageBoxHook without blocking.
MessageBoxHook currentHook() {
    std::lock_guard lock(g_hookLock);
    return g_messageBoxHook;
}

CDialog* g_pBoxOwner = nullptr; // the main dialog, owner of every box

int showBox(QWidget* owner, const MessageBoxCall& call) {
    // An installed hook replaces the box completely, and its return value becomes the operator's
    // answer.
    if (auto hook = currentHook())
        return hook(call);
    QMessageBox box(owner);
    box.setWindowTitle(QString::fromUtf8(call.caption));
    box.setText(BytesToQString(call.text, true));
    switch (call.type & MB_ICONMASK) {
    case MB_ICONSTOP:
        box.setIcon(QMessageBox::Critical);
        break;
    case MB_ICONEXCLAMATION:
        box.setIcon(QMessageBox::Warning);
        break;
    default:
        box.setIcon(QMessageBox::NoIcon);
        break;
    }
    box.setStandardButtons(QMessageBox::Ok);
    box.button(QMessageBox::Ok)->setText("確定");
    box.exec();
    return IDOK;
}

} // namespace

const char* AfxGetAppName() {
    return "varnolink";
}

void AfxSetMessageBoxHook(MessageBoxHook hook) {
    std::lock_guard lock(g_hookLock);
    g_messageBoxHook = std::move(hook);
}

// Going through the owner brings the box to the dialog thread and applies the tick rules of
// CDialog::MessageBox. Before a dialog has been created the box is shown directly on the calling
// thread, without a parent.
int AfxMessageBox(const char* pszText, UINT nType) {
    if (g_pBoxOwner)
        return g_pBoxOwner->MessageBox(pszText, nullptr, nType);
    return showBox(nullptr, MessageBoxCall{pszText, AfxGetAppName(), nType});
}

QWidget* AfxGetMainWindow() {
    return g_pBoxOwner ? g_pBoxOwner->Window() : nullptr;
}

void AfxInitDialogLayer() {
    InstallDialogFontSubstitutes();
    // The lambda picks the text overload of AfxMessageBox; from here on exception reports appear
    // as message boxes.
    CException::SetReporter([](const char* pszText, UINT nType) { return AfxMessageBox(pszText, nType); });
}

int AfxMessageBox(UINT nIDPrompt, UINT nType) {
    return AfxMessageBox(AfxStockString(nIDPrompt), nType);
}

// ---------------------------------------------------------------------------
// Control texts.

std::string ControlText(QWidget* w) {
    if (auto* edit = dynamic_cast<EditBox*>(w))
        return edit->Text();
    if (auto* line = qobject_cast<QLineEdit*>(w))
        return QStringToBytes(line->text(), false);
    if (auto* combo = qobject_cast<QComboBox*>(w))
        return QStringToBytes(combo->currentText(), false);
    if (auto* button = qobject_cast<QAbstractButton*>(w))
        return QStringToBytes(button->text(), false);
    if (auto* label = qobject_cast<QLabel*>(w))
        return QStringToBytes(label->text(), false);
    if (auto* group = qobject_cast<QGroupBox*>(w))
        return QStringToBytes(group->title(), false);
    return {};
}

void SetControlText(QWidget* w, std::string_view text) {
    if (auto* edit = dynamic_cast<EditBox*>(w)) {
        edit->SetText(text);
        return;
    }
    // These controls show text only up to the first zero byte, so the text is cut before the
    // comparison; otherwise "ab\0c" would never equal the "ab" on screen and would be written each
    // time.
    if (const auto nul = text.find('\0'); nul != std::string_view::npos)
        text = text.substr(0, nul);
    if (ControlText(w) == text)
        return;
    const QString q = BytesToQString(text, false);
    if (auto* line = qobject_cast<QLineEdit*>(w))
        line->setText(q);
    else if (auto* combo = qobject_cast<QComboBox*>(w))
        combo->setEditText(q);
    else if (auto* button = qobject_cast<QAbstractButton*>(w))
        button->setText(q);
    else if (auto* label = qobject_cast<QLabel*>(w))
        label->setText(q);
    else if (auto* group = qobject_cast<QGroupBox*>(w))
        group->setTitle(q);
}

// ---------------------------------------------------------------------------
// Calls from another thread.

void DialogThreadCalls::Call(std::function<void()> fn) {
    // On the dialog thread the work runs at once; queueing it would make the thread wait for
    // itself.
    if (m_pOwner->IsDialogThread()) {
        fn();
        return;
    }
    auto task = std::make_shared<Task>();
    task->fn = std::move(fn);
    task->waited = true;
    // The target is tested and the event posted under one lock. DestroyWindow clears the target
    // under the same lock before it deletes the window, so no event is posted to a deleted object.
    std::unique_lock lock(m_lock);
    if (m_bShutdown || !m_pTarget)
        throw CDialogGone();
    m_queue.push_back(task);
    QCoreApplication::postEvent(m_pTarget, new QEvent(DialogWindow::kServeCallsEvent));
    // Wakes a dialog thread that sits in WaitServing and therefore is not running its event loop.
    m_cv.notify_all();
    // The wait also ends when the window goes away, because a task dropped from the queue is never
    // marked done; the caller then gets CDialogGone.
    m_cv.wait(lock, [&] { return task->done || m_bShutdown || !m_pTarget; });
    if (!task->done)
        throw CDialogGone();
    // An exception thrown by the work on the dialog thread continues here, in the thread that
    // asked for it.
    if (task->error)
        std::rethrow_exception(task->error);
}

// Does not wait and does not report: without a window, or after Shutdown, the work is silently
// dropped.
void DialogThreadCalls::Post(std::function<void()> fn) {
    auto task = std::make_shared<Task>();
    task->fn = std::move(fn);
    std::lock_guard lock(m_lock);
    if (m_bShutdown || !m_pTarget)
        return;
    m_queue.push_back(task);
    QCoreApplication::postEvent(m_pTarget, new QEvent(DialogWindow::kServeCallsEvent));
    m_cv.notify_all();
}

void DialogThreadCalls::SetTarget(QObject* target) {
    {
        std::lock_guard lock(m_lock);
        m_pTarget = target;
        // Tasks still queued belong to the window that is going; their waiting callers are woken
        // below.
        if (!target)
            m_queue.clear();
    }
    m_cv.notify_all();
}

// Runs until the queue is empty, so one event may serve several tasks and the events posted for
// the others then find nothing to do. The lock is not held while a task runs, so a task may post
// more work or open a box whose event loop enters Serve again.
void DialogThreadCalls::Serve() {
    for (;;) {
        std::shared_ptr<Task> task;
        {
            std::lock_guard lock(m_lock);
            if (m_queue.empty())
                return;
            task = m_queue.front();
            m_queue.pop_front();
        }
        // A waited task hands its exception to its caller. A posted one has nobody to receive it,
        // so Guard reports it instead.
        if (task->waited) {
            try {
                task->fn();
            } catch (...) {
                task->error = std::current_exception();
            }
        } else {
            m_pOwner->Guard(task->fn);
        }
        {
            std::lock_guard lock(m_lock);
            task->done = true;
        }
        m_cv.notify_all();
    }
}

// Lets the dialog thread wait for a condition without blocking threads that are themselves waiting
// in Call. The test done runs without the lock, after the queue has been served; call Wake when
// its result may have changed.
void DialogThreadCalls::WaitServing(const std::function<bool()>& done) {
    for (;;) {
        Serve();
        if (done())
            return;
        std::unique_lock lock(m_lock);
        const unsigned wakes = m_nWakes;
        // The bound only guards against a wake that raced the test above.
        m_cv.wait_for(lock, std::chrono::milliseconds(20),
                      [&] { return !m_queue.empty() || m_nWakes != wakes; });
    }
}

void DialogThreadCalls::Wake() {
    {
        std::lock_guard lock(m_lock);
        // A counter instead of a flag, so the waiter only compares it with the value it saw and
        // nobody has to reset it.
        ++m_nWakes;
    }
    m_cv.notify_all();
}

void DialogThreadCalls::Shutdown() {
    // The tasks are swapped out and destroyed after the lock is released, since destroying what
    // their functions captured may run other code.
    std::deque<std::shared_ptr<Task>> dropped;
    {
        std::lock_guard lock(m_lock);
        m_bShutdown = true;
        dropped.swap(m_queue);
    }
    m_cv.notify_all();
}

// ---------------------------------------------------------------------------
// The window.

DialogWindow::DialogWindow(CDialog* owner) : m_pOwner(owner) {}

// QDialog calls this for Esc and for the close button. Nothing closes here: the command goes to
// the handlers, and the window goes away only if they reach EndDialog.
void DialogWindow::reject() {
    m_pOwner->SendCommand(IDCANCEL);
}

void DialogWindow::accept() {
    m_pOwner->SendCommand(IDOK);
}

// Calls QDialog::done directly, past accept and reject, which would only send the command again.
void DialogWindow::finish(int nResult) {
    QDialog::done(nResult);
}

bool DialogWindow::event(QEvent* e) {
    if (e->type() == kServeCallsEvent) {
        m_pOwner->m_calls.Serve();
        return true;
    }
    return QDialog::event(e);
}

// Enter in an edit box (multi-line ones too), in the combo box with its list
// closed, on a radio button or on the check box issues IDOK; on a push
// button it presses that button.
bool DialogWindow::eventFilter(QObject* watched, QEvent* e) {
    if (e->type() == QEvent::KeyPress) {
        auto* key = static_cast<QKeyEvent*>(e);
        const bool enter = key->key() == Qt::Key_Return || key->key() == Qt::Key_Enter;
        // The keypad flag is masked out so that the keypad's Enter counts too; with Shift, Ctrl or
        // Alt the key goes on to the control.
        if (enter && (key->modifiers() & ~Qt::KeypadModifier) == Qt::NoModifier) {
            if (auto* button = qobject_cast<QPushButton*>(watched)) {
                button->click();
                return true;
            }
            m_pOwner->SendCommand(IDOK);
            return true;
        }
    }
    return QDialog::eventFilter(watched, e);
}

// Takes an Enter that arrives at the window itself, for example when no control has the focus.
void DialogWindow::keyPressEvent(QKeyEvent* e) {
    if ((e->key() == Qt::Key_Return || e->key() == Qt::Key_Enter) && e->modifiers() == Qt::NoModifier) {
        m_pOwner->SendCommand(IDOK);
        return;
    }
    QDialog::keyPressEvent(e);
}

void DialogWindow::paintEvent(QPaintEvent* e) {
    // A paint handler can call Default to get Qt's own painting. The lambda holds the event
    // pointer, which is valid only during this call, so it is cleared at the end.
    m_pOwner->m_default = [this, e] { QDialog::paintEvent(e); };
    if (!m_pOwner->dispatchFromMap(MsgKind::Paint, 0, 0))
        QDialog::paintEvent(e);
    m_pOwner->m_default = nullptr;
}

void DialogWindow::contextMenuEvent(QContextMenuEvent* e) {
    m_pOwner->showSystemMenu(e->globalPos());
}

// ---------------------------------------------------------------------------
// CDialog.

CDialog::CDialog(UINT nIDTemplate) : m_nIDTemplate(nIDTemplate), m_calls(this) {
    m_pTemplate = FindDialogTemplate(nIDTemplate);
    assert(m_pTemplate && "dialog template missing");
}

CDialog::~CDialog() {
    // Shutdown comes first, so threads waiting in Call are released and no new work is accepted
    // while the window is taken down.
    m_calls.Shutdown();
    if (g_pBoxOwner == this)
        g_pBoxOwner = nullptr;
    DestroyWindow();
}

bool CDialog::IsDialogThread() const {
    return QThread::currentThread() == qApp->thread();
}

QDialog* CDialog::Window() const {
    return m_pWnd.get();
}

bool CDialog::IsWindow() const {
    return m_pWnd != nullptr;
}

void CDialog::buildWindow() {
    m_pWnd = std::make_unique<DialogWindow>(this);
    QDialog* wnd = m_pWnd.get();
    wnd->setWindowTitle(QString::fromUtf8(m_pTemplate->caption));
    Qt::WindowFlags flags =
        Qt::Dialog | Qt::CustomizeWindowHint | Qt::WindowTitleHint | Qt::WindowCloseButtonHint;
    if (m_pTemplate->style & WS_MINIMIZEBOX)
        flags |= Qt::WindowMinimizeButtonHint;
    wnd->setWindowFlags(flags);

    const QFont font = DialogFont(m_pTemplate->fontFace, m_pTemplate->pointSize);
    wnd->setFont(font);
    // Dialog units depend on the font, so it is chosen before any size or position is converted to
    // pixels.
    const DialogUnits du(font);
    wnd->setFixedSize(du.toPixels(QSize(m_pTemplate->cx, m_pTemplate->cy)));

    QButtonGroup* radioGroup = nullptr;
    std::vector<QWidget*> tabChain;
    for (const ControlTemplate& t : m_pTemplate->controls) {
        QWidget* w = nullptr;
        const QString text = QString::fromUtf8(t.text);
        switch (t.kind) {
        case ControlKind::DefPushButton:
        case ControlKind::PushButton: {
            auto* b = new QPushButton(text, wnd);
            // Qt makes push buttons in a dialog auto-default, which would let Enter press one of
            // them; here eventFilter alone decides what Enter does.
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
            auto* r = new QRadioButton(text, wnd);
            // Qt would treat all radio buttons of one parent as a single exclusive set. The button
            // groups take over, a new one starting at each radio button with WS_GROUP.
            r->setAutoExclusive(false);
            if ((t.style & WS_GROUP) || !radioGroup)
                radioGroup = new QButtonGroup(wnd);
            radioGroup->addButton(r);
            // Tab does not stop on a radio button. The general focus rule further down leaves this
            // kind out, so the setting stays.
            r->setFocusPolicy(Qt::ClickFocus);
            w = r;
            break;
        }
        case ControlKind::AutoCheckBox:
            w = new QCheckBox(text, wnd);
            break;
        case ControlKind::Label: {
            auto* l = new QLabel(text, wnd);
            // Without this QLabel guesses the format, and a text that looks like markup would be
            // shown formatted.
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
            // Must come before the lineEdit() call below, which returns null for a combo box that
            // is not editable.
            c->setEditable(true);
            c->setInsertPolicy(QComboBox::NoInsert);
            // The template's height includes the dropped list: 14 units for the field and 8 for
            // each row. A height of 94 gives (94 - 14) / 8 = 10 rows, and a height of 14 gives 0,
            // raised to 1.
            c->setMaxVisibleItems(std::max(1, (t.cy - 14) / 8));
            c->installEventFilter(wnd);
            // Keys typed into the field go to the inner line edit, so it needs the filter as well
            // as the combo box.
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
        // An id of 1005 gives the name "ctl1005"; controls with id -1 get no such name.
        if (t.id != -1)
            w->setObjectName(QString("ctl%1").arg(t.id));
        QRect r = du.toPixels(QRect(t.x, t.y, t.cx, t.cy));
        // Only the field is laid out, at 14 units; the rest of the template's height went into the
        // number of rows.
        if (t.kind == ControlKind::ComboBox)
            r.setHeight(du.toPixels(QSize(0, 14)).height());
        w->setGeometry(r);
        if (t.kind != ControlKind::Label && t.kind != ControlKind::GroupBox && t.kind != ControlKind::Icon &&
            t.kind != ControlKind::AutoRadioButton)
            w->setFocusPolicy((t.style & WS_TABSTOP) ? Qt::StrongFocus : Qt::ClickFocus);
        if (t.kind != ControlKind::GroupBox && t.kind != ControlKind::Label && t.kind != ControlKind::Icon)
            w->installEventFilter(wnd);
        w->setVisible(t.style & WS_VISIBLE);
        if ((t.style & WS_VISIBLE) && (t.style & WS_TABSTOP))
            tabChain.push_back(w);
        // The entry keeps a pointer into the template's control list, so the template must outlive
        // the window. The order of m_controls is the template's order, on which DDX_Radio and the
        // first focus depend.
        m_controls.push_back({&t, w});
    }
    // Group boxes frame other controls; keep them beneath so they never cover one.
    for (const Control& c : m_controls)
        if (c.tmpl->kind == ControlKind::GroupBox)
            c.widget->lower();
    for (size_t i = 1; i < tabChain.size(); ++i)
        QWidget::setTabOrder(tabChain[i - 1], tabChain[i]);
    // Signals are connected only after all controls exist, so the texts set during construction
    // send no notifications.
    for (const Control& c : m_controls)
        connectControl(c);

    auto* menuKey = new QShortcut(QKeySequence(Qt::ALT | Qt::Key_Space), wnd);
    QObject::connect(menuKey, &QShortcut::activated, wnd,
                     [this] { showSystemMenu(m_pWnd->mapToGlobal(QPoint(0, 0))); });

    // From here on other threads can have work done; before this Call throws and Post drops its
    // task.
    m_calls.SetTarget(wnd);
    // One timer serves the whole dialog, and its ticks arrive with id 1. As a child of the window
    // it is deleted with it.
    m_pTimer = new QTimer(wnd);
    QObject::connect(m_pTimer, &QTimer::timeout, wnd, [this] { onTimer(1); });
}

void CDialog::connectControl(const Control& c) {
    const UINT id = static_cast<UINT>(c.tmpl->id);
    QWidget* w = c.widget;
    QObject* ctx = m_pWnd.get();
    if (auto* b = qobject_cast<QAbstractButton*>(w)) {
        // Qt emits clicked for the operator and for click(), but not for setChecked, so loading a
        // check box or radio button sends no command.
        QObject::connect(b, &QAbstractButton::clicked, ctx,
                         [this, id] { SendCommand(static_cast<int>(id)); });
    } else if (auto* line = qobject_cast<QLineEdit*>(w)) {
        QObject::connect(line, &QLineEdit::textChanged, ctx, [this, id] {
            // textChanged also fires when the program sets the text. The depth silences that
            // during UpdateData only; SetDlgItemText outside an exchange still reports a change.
            if (m_nExchangeDepth == 0)
                SendNotify(MsgKind::EditChange, id);
        });
    } else if (auto* combo = qobject_cast<QComboBox*>(w)) {
        // The activated signal comes only from a choice by the operator, not from SetCurSel;
        // typing into the field sends nothing here.
        QObject::connect(combo, qOverload<int>(&QComboBox::activated), ctx, [this, id] {
            if (m_nExchangeDepth == 0)
                SendNotify(MsgKind::SelChange, id);
        });
    }
}

BOOL CDialog::Create() {
    if (m_pWnd)
        return TRUE;
    buildWindow();
    m_bEnded = false;
    // The first dialog created becomes the owner of the message boxes and stays so until it is
    // destroyed.
    if (!g_pBoxOwner)
        g_pBoxOwner = this;
    Guard([this] {
        // If OnInitDialog returns FALSE, the focus stays where the dialog itself has put it.
        if (OnInitDialog()) {
            // Focus to the first visible control with a tab stop.
            for (const Control& c : m_controls)
                if ((c.tmpl->style & WS_VISIBLE) && (c.tmpl->style & WS_TABSTOP)) {
                    c.widget->setFocus(Qt::OtherFocusReason);
                    break;
                }
        }
    });
    // Qt applies a modality change only to a hidden window, so it is set before show().
    if (m_bModal)
        m_pWnd->setWindowModality(Qt::ApplicationModal);
    // OnInitDialog may already have called EndDialog, in which case the window is never shown.
    if (!m_bEnded)
        m_pWnd->show();
    return TRUE;
}

// Returns the value given to EndDialog. If the dialog ended during Create the event loop is
// skipped, because exec() would show it again and wait for a second end.
int CDialog::DoModal() {
    m_bModal = true;
    const BOOL created = Create();
    m_bModal = false;
    if (!created)
        return -1;
    if (!m_bEnded)
        m_nModalResult = m_pWnd->exec();
    DestroyWindow();
    return m_nModalResult;
}

void CDialog::DestroyWindow() {
    if (!m_pWnd)
        return;
    // OnDestroy runs while the window and its controls still exist, so it can still read them.
    OnDestroy();
    m_calls.SetTarget(nullptr);
    if (m_pTimer)
        m_pTimer->stop();
    m_pTimer = nullptr;
    // The pointer is moved out first, so that events raised by hiding and deleting the window find
    // IsWindow() false.
    auto wnd = std::move(m_pWnd);
    m_controls.clear();
    wnd->hide();
    wnd.reset();
}

// Hides the window but does not destroy it; DoModal does that afterwards, and a dialog opened with
// Create needs its own DestroyWindow.
void CDialog::EndDialog(int nResult) {
    m_nModalResult = nResult;
    m_bEnded = true;
    if (m_pWnd)
        m_pWnd->finish(nResult);
}

BOOL CDialog::OnInitDialog() {
    UpdateData(FALSE);
    return TRUE;
}

void CDialog::DoDataExchange(CDataExchange*) {}

// If the exchange fails, the prompt has been shown and the dialog stays open for correction.
void CDialog::OnOK() {
    if (!UpdateData(TRUE))
        return;
    EndDialog(IDOK);
}

void CDialog::OnCancel() {
    EndDialog(IDCANCEL);
}

const MessageMap& CDialog::GetMessageMap() const {
    static const MessageMap empty;
    return empty;
}

// Stops the framework's exceptions and memory failure from travelling up through Qt's event loop.
// Other exception types pass through.
void CDialog::Guard(const std::function<void()>& fn) {
    try {
        fn();
    } catch (CException& e) {
        e.ReportError(MB_ICONSTOP | MB_OK);
    } catch (std::bad_alloc&) {
        CMemoryException().ReportError(MB_ICONSTOP | MB_OK);
    }
}

// The first matching entry wins, so a narrow id range must stand before a wider one that covers
// it. Returns true even if the handler failed and Guard reported it, so callers do not run the
// default as well.
bool CDialog::dispatchFromMap(MsgKind kind, UINT id, std::intptr_t param) {
    for (const MsgEntry& entry : GetMessageMap()) {
        if (entry.kind != kind)
            continue;
        // Timer, paint and system commands match by kind alone; their handler receives the id and
        // must look at it itself.
        const bool idMatters =
            kind == MsgKind::Clicked || kind == MsgKind::EditChange || kind == MsgKind::SelChange;
        if (idMatters && (id < entry.idFirst || id > entry.idLast))
            continue;
        // Marks whether the running handler is a tick, for MessageBox to read. The old value is
        // restored because handlers can nest through a box's event loop.
        const bool wasInTick = m_bInTick;
        m_bInTick = kind == MsgKind::Timer;
        Guard([&] { entry.handler(this, id, param); });
        m_bInTick = wasInTick;
        return true;
    }
    return false;
}

void CDialog::SendNotify(MsgKind kind, UINT id, std::intptr_t param) {
    if (kind != MsgKind::SysCommand) {
        dispatchFromMap(kind, id, param);
        return;
    }
    // Default() inside the handler then runs this very command. The previous default is put back
    // afterwards, since a system command can arrive while another handler is active.
    auto previous = std::exchange(m_default, [this, id] { runDefaultSysCommand(id); });
    if (!dispatchFromMap(kind, id, param))
        runDefaultSysCommand(id);
    m_default = std::move(previous);
}

// The message map comes before the built-in OnOK and OnCancel, so an entry for IDOK replaces OnOK.
// Other ids without an entry do nothing.
void CDialog::SendCommand(int nID) {
    if (dispatchFromMap(MsgKind::Clicked, static_cast<UINT>(nID), 0))
        return;
    const bool wasInTick = m_bInTick;
    m_bInTick = false;
    if (nID == IDOK)
        Guard([this] { OnOK(); });
    else if (nID == IDCANCEL)
        Guard([this] { OnCancel(); });
    m_bInTick = wasInTick;
}

void CDialog::onTimer(UINT nIDEvent) {
    // While a report raised by a tick is on screen, ticks wait for it to go.
    if (m_bTickReportShowing)
        return;
    // An empty default makes Default() harmless in a tick handler, as a timer has no default
    // action.
    m_default = [] {};
    dispatchFromMap(MsgKind::Timer, nIDEvent, 0);
    m_default = nullptr;
}

void CDialog::Default() {
    if (m_default)
        m_default();
}

QWidget* CDialog::GetDlgItem(int nID) const {
    const Control* c = findControl(nID);
    return c ? c->widget : nullptr;
}

// Returns the first control with the id; controls that share an id, such as -1, cannot be told
// apart this way.
const CDialog::Control* CDialog::findControl(int nID) const {
    for (const Control& c : m_controls)
        if (c.tmpl->id == nID)
            return &c;
    return nullptr;
}

void CDialog::GetDlgItemText(int nID, CString& rString) {
    m_calls.Call([&] {
        QWidget* w = GetDlgItem(nID);
        // A missing control reads as empty text. Capturing by reference works because Call does
        // not return normally before the work is done.
        rString = CString(w ? ControlText(w) : std::string());
    });
}

void CDialog::SetDlgItemText(int nID, const char* pszString) {
    m_calls.Call([&] {
        if (QWidget* w = GetDlgItem(nID))
            SetControlText(w, pszString ? pszString : "");
    });
}

void CDialog::SetDlgItemInt(int nID, UINT nValue, BOOL bSigned) {
    CString text;
    if (bSigned)
        text.Format("%d", static_cast<int>(nValue));
    else
        text.Format("%u", nValue);
    SetDlgItemText(nID, text);
}

// Returns 0 both for a shown "0" and for refused text; only pTrans tells them apart. A signed "-1"
// comes back as 4294967295, to be cast to int by the caller.
UINT CDialog::GetDlgItemInt(int nID, BOOL* pTrans, BOOL bSigned) {
    CString text;
    GetDlgItemText(nID, text);
    long long value = 0;
    const bool ok = ParseExchangeNumber(text, bSigned, value);
    if (pTrans)
        *pTrans = ok;
    return ok ? static_cast<UINT>(value) : 0;
}

int CDialog::MessageBox(const char* pszText, const char* pszCaption, UINT nType) {
    int result = IDOK;
    MessageBoxCall call{pszText ? pszText : "", pszCaption ? pszCaption : AfxGetAppName(), nType};
    // The box and the tick flags belong to the dialog thread, so all of this runs there while the
    // caller waits.
    m_calls.Call([&] {
        const bool fromTick = m_bInTick;
        const bool wasShowing = m_bTickReportShowing;
        // The timer keeps firing in the box's event loop. Without this flag a tick that reports an
        // error would open another box at each interval; boxes from other handlers do not stop the
        // ticks.
        if (fromTick)
            m_bTickReportShowing = true;
        const bool wasInTick = m_bInTick;
        // Handlers that run while the box is open are not part of the tick, so their own boxes
        // must not count as tick reports.
        m_bInTick = false;
        result = showBox(m_pWnd.get(), call);
        m_bInTick = wasInTick;
        m_bTickReportShowing = wasShowing;
    });
    return result;
}

// Calling it again restarts the one timer with the new interval, whatever id is given. Returns 0
// when there is no window.
UINT CDialog::SetTimer(UINT nIDEvent, UINT nElapse) {
    if (!m_pTimer)
        return 0;
    m_pTimer->start(static_cast<int>(nElapse));
    return nIDEvent;
}

BOOL CDialog::KillTimer(UINT /*nIDEvent*/) {
    if (!m_pTimer || !m_pTimer->isActive())
        return FALSE;
    m_pTimer->stop();
    return TRUE;
}

bool CDialog::IsTimerRunning(UINT /*nIDEvent*/) const {
    return m_pTimer && m_pTimer->isActive();
}

// ---------------------------------------------------------------------------
// Window menu and decorations.

BOOL CMenu::AppendMenu(UINT nFlags, UINT nIDNewItem, const char* pszNewItem) {
    m_items.push_back({nFlags, nIDNewItem, pszNewItem ? pszNewItem : ""});
    return TRUE;
}

// With bRevert the added items are thrown away and null is returned, so a pointer obtained earlier
// is no longer valid. The menu object holds only added items; showSystemMenu supplies the standard
// ones.
CMenu* CDialog::GetSystemMenu(BOOL bRevert) {
    if (bRevert)
        m_pSystemMenu.reset();
    else if (!m_pSystemMenu && (m_pTemplate->style & WS_SYSMENU))
        m_pSystemMenu = std::make_unique<CMenu>(this);
    return m_pSystemMenu.get();
}

void CDialog::showSystemMenu(const QPoint& globalPos) {
    if (!m_pWnd || !(m_pTemplate->style & WS_SYSMENU))
        return;
    // The menu is built anew each time, so items appended since the last opening appear.
    QMenu menu(m_pWnd.get());
    if (m_pTemplate->style & WS_MINIMIZEBOX)
        menu.addAction("最小化(&N)", [this] { SendNotify(MsgKind::SysCommand, SC_MINIMIZE); });
    menu.addAction("關閉(&C)", [this] { SendNotify(MsgKind::SysCommand, SC_CLOSE); });
    if (m_pSystemMenu) {
        for (const CMenu::Item& item : m_pSystemMenu->Items()) {
            if (item.flags & MF_SEPARATOR) {
                menu.addSeparator();
            } else {
                const UINT id = item.id;
                menu.addAction(QString::fromUtf8(item.text),
                               [this, id] { SendNotify(MsgKind::SysCommand, id); });
            }
        }
    }
    menu.exec(globalPos);
}

void CDialog::runDefaultSysCommand(UINT nID) {
    if (!m_pWnd)
        return;
    // Windows uses the low four bits of a system command internally, so they are masked: 0xF061
    // becomes 0xF060, SC_CLOSE.
    switch (nID & 0xFFF0) {
    case SC_MINIMIZE:
        m_pWnd->showMinimized();
        break;
    case SC_CLOSE:
        // close() leads QDialog to reject(), so closing from the menu also ends up as IDCANCEL.
        m_pWnd->close();
        break;
    default:
        break;
    }
}

void CDialog::SetIcon(const QIcon& icon, BOOL /*bBigIcon*/) {
    if (m_pWnd)
        m_pWnd->setWindowIcon(icon);
}

bool CDialog::IsIconic() const {
    return m_pWnd && m_pWnd->isMinimized();
}

void CDialog::GetClientRect(CRect* pRect) const {
    *pRect = CRect{};
    if (m_pWnd) {
        pRect->right = m_pWnd->width();
        pRect->bottom = m_pWnd->height();
    }
}

int GetSystemMetrics(int nIndex) {
    switch (nIndex) {
    case SM_CXICON:
    case SM_CYICON:
        return 32;
    default:
        return 0;
    }
}

// Qt allows painting on a widget only during its paint event, so create this object only in a
// paint handler.
CPaintDC::CPaintDC(CDialog* dialog) : m_pPainter(std::make_unique<QPainter>(dialog->m_pWnd.get())) {}

CPaintDC::~CPaintDC() = default;

void CDialog::DrawIcon(CPaintDC& dc, int x, int y, const QIcon& icon) {
    const int cx = GetSystemMetrics(SM_CXICON);
    const int cy = GetSystemMetrics(SM_CYICON);
    dc.painter()->drawPixmap(x, y, icon.pixmap(cx, cy));
}

void CDialog::EraseIconBackground(CPaintDC& dc) {
    if (m_pWnd)
        dc.painter()->fillRect(m_pWnd->rect(), m_pWnd->palette().window());
}

// ---------------------------------------------------------------------------
// Combo box.

int CComboBox::InsertString(int nIndex, const CString& text) {
    if (!m_pCombo || nIndex < -1 || nIndex > m_pCombo->count())
        return CB_ERR;
    const int at = nIndex == -1 ? m_pCombo->count() : nIndex;
    const int selected = m_pCombo->currentIndex();
    const QString edit = m_pCombo->currentText();
    m_pCombo->insertItem(at, BytesToQString(text.view().substr(0, text.view().find('\0')), false));
    // Inserting never changes what the field shows or which entry is chosen.
    if (selected < 0) {
        m_pCombo->setCurrentIndex(-1);
        m_pCombo->setEditText(edit);
    }
    return at;
}

int CComboBox::GetCurSel() const {
    if (!m_pCombo)
        return CB_ERR;
    const int i = m_pCombo->currentIndex();
    return i < 0 ? CB_ERR : i;
}

int CComboBox::SetCurSel(int nSelect) {
    if (!m_pCombo)
        return CB_ERR;
    // An index outside the list clears both choice and field and returns CB_ERR, so SetCurSel(-1)
    // gives that result even though it did its work.
    if (nSelect < 0 || nSelect >= m_pCombo->count()) {
        m_pCombo->setCurrentIndex(-1);
        m_pCombo->setEditText(QString());
        return CB_ERR;
    }
    m_pCombo->setCurrentIndex(nSelect);
    // The field shows the chosen entry afterwards, whatever had been typed into it.
    m_pCombo->setEditText(m_pCombo->itemText(nSelect));
    return nSelect;
}

void CComboBox::ResetContent() {
    if (!m_pCombo)
        return;
    m_pCombo->clear();
    m_pCombo->setEditText(QString());
}

int CComboBox::GetCount() const {
    return m_pCombo ? m_pCombo->count() : 0;
}

CString CComboBox::GetLBText(int nIndex) const {
    if (!m_pCombo || nIndex < 0 || nIndex >= m_pCombo->count())
        return CString();
    return CString(QStringToBytes(m_pCombo->itemText(nIndex), false));
}
