/*
 * Looks up the first map entry that matches a message and runs its handler, turning framework and
 * memory exceptions into a report. OK, Cancel and system commands fall back to built-in behaviour
 * when no entry matches. During a system command or a timer tick, m_default holds what Default()
 * does, so a handler can call it without knowing the message.
 */
#include "MessageMap.h"

#include <new>
#include <utility>

#include "Dialog.h"

const MsgEntry* findMessageEntry(const MessageMap& map, MsgKind kind, UINT id) {
    for (const MsgEntry& entry : map) {
        if (entry.kind != kind)
            continue;
        // The other kinds ignore the range: ON_WM_TIMER stores 0 to 0, yet its entry takes timer
        // 5, and the handler sorts the IDs out.
        const bool idMatters =
            kind == MsgKind::Clicked || kind == MsgKind::EditChange || kind == MsgKind::SelChange;
        if (idMatters && (id < entry.idFirst || id > entry.idLast))
            continue;
        return &entry;
    }
    return nullptr;
}

// The dialog's share of message dispatch, the same on every backend.

BOOL CDialog::OnInitDialog() {
    UpdateData(FALSE);
    return TRUE;
}

void CDialog::DoDataExchange(CDataExchange*) {}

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

void CDialog::Guard(const std::function<void()>& fn) {
    try {
        fn();
    } catch (CException& e) {
        e.ReportError(MB_ICONSTOP | MB_OK);
    } catch (std::bad_alloc&) {
        CMemoryException().ReportError(MB_ICONSTOP | MB_OK);
    }
}

bool CDialog::dispatchFromMap(MsgKind kind, UINT id, std::intptr_t param) {
    const MsgEntry* entry = findMessageEntry(GetMessageMap(), kind, id);
    if (!entry)
        return false;
    // Saved and put back, not just cleared, because a handler can dispatch again: a click handled
    // inside a tick runs with the flag false, and the tick then gets its true back.
    const bool wasInTick = m_bInTick;
    m_bInTick = kind == MsgKind::Timer;
    Guard([&] { entry->handler(this, id, param); });
    m_bInTick = wasInTick;
    return true;
}

void CDialog::SendNotify(MsgKind kind, UINT id, std::intptr_t param) {
    if (kind != MsgKind::SysCommand) {
        dispatchFromMap(kind, id, param);
        return;
    }
    // Nested commands each put back the outer default on leaving. The id is captured by value, so
    // Default() repeats this very command.
    auto previous = std::exchange(m_default, [this, id] { runDefaultSysCommand(id); });
    if (!dispatchFromMap(kind, id, param))
        runDefaultSysCommand(id);
    m_default = std::move(previous);
}

void CDialog::SendCommand(int nID) {
    // A map entry for IDOK or IDCANCEL replaces OnOK or OnCancel; the handler must call them
    // itself to close the dialog.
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
    m_default = [] {};
    dispatchFromMap(MsgKind::Timer, nIDEvent, 0);
    m_default = nullptr;
}

void CDialog::onTimerContinuation(UINT nIDEvent) {
    // Cleared before the running check, so a timer stopped in the meantime does not leave the flag
    // set.
    m_bContinuationPending = false;
    if (!IsTimerRunning(nIDEvent))
        return;
    const bool was = std::exchange(m_bInContinuation, true);
    onTimer(nIDEvent);
    m_bInContinuation = was;
}

void CDialog::Default() {
    if (m_default)
        m_default();
}
