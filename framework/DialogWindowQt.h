#pragma once
// The Qt window behind a CDialog: it turns key presses, the close box,
// painting and the window menu into the dialog's messages.

#include <QDialog>
#include <QEvent>

#include "DialogThreadCalls.h"
#include "afxtypes.h"

class CDialog;
class QTimer;

class DialogWindow : public QDialog, public DialogThreadCalls::Target {
public:
    static constexpr QEvent::Type kServeCallsEvent = static_cast<QEvent::Type>(QEvent::User + 1);
    // Posted at low priority by ContinueTimer; carries the timer's id.
    static constexpr QEvent::Type kContinueTimerEvent = static_cast<QEvent::Type>(QEvent::User + 2);
    class ContinueTimerEvent : public QEvent {
    public:
        explicit ContinueTimerEvent(UINT nIDEvent) : QEvent(kContinueTimerEvent), m_nIDEvent(nIDEvent) {}
        UINT m_nIDEvent;
    };

    explicit DialogWindow(CDialog* owner);

    void reject() override;
    void accept() override;
    // Ends the loop with nResult; unlike QDialog::done it runs no handler.
    void finish(int nResult);
    // Any thread: has the dialog thread serve the calls waiting for it.
    void PostServe() override;
    // Timer 1, which ticks while it runs; made with the window.
    QTimer* timer() const { return m_pTimer; }

protected:
    bool event(QEvent* e) override;
    bool eventFilter(QObject* watched, QEvent* e) override;
    void keyPressEvent(QKeyEvent* e) override;
    void paintEvent(QPaintEvent* e) override;
    void contextMenuEvent(QContextMenuEvent* e) override;

private:
    friend class CDialog;
    CDialog* m_pOwner;
    QTimer* m_pTimer = nullptr;
};
