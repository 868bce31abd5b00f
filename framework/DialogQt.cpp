#include "Dialog.h"

#include <QAbstractButton>
#include <QApplication>
#include <QComboBox>
#include <QEventLoop>
#include <QLineEdit>
#include <QPlainTextEdit>
#include <QShortcut>
#include <QThread>
#include <QTimer>
#include <QWindow>
#include <string>
#include <utility>
#include <vector>

#include "ControlNamesQt.h"
#include "ControlText.h"
#include "DialogControlsQt.h"
#include "DialogUnitsQt.h"
#include "DialogWindowQt.h"
#include "TextCodecQt.h"
#include "WndQt.h"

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
    wnd->setFixedSize(du.toPixels(QSize(m_pTemplate->cx, m_pTemplate->cy)));

    ControlBuild build{wnd, du, controlFont(font), m_pTemplate->controls};
    std::vector<QWidget*> tabChain;
    for (const ControlTemplate& t : m_pTemplate->controls) {
        const MadeControl made = makeControl(build, t);
        if ((t.style & WS_VISIBLE) && made.tabStop)
            tabChain.push_back(made.widget);
        m_controls.push_back({&t, WndOf(made.widget)});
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
