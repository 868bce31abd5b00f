/*
 * Carries each CEdit call to the EditBox kept for the control behind its window; where there is
 * none, the call does nothing. An AppendBatch begins a batch when constructed and ends it when
 * destroyed, so nested scopes stay balanced.
 */
#include "Edit.h"

#include "EditBoxWin32.h"
#include "WndWin32.h"

void CEdit::SetTextBound(size_t nBytes) {
    if (EditBox* box = EditBox::Of(Win32Handle(m_pWnd)))
        box->SetTextBound(nBytes);
}

void CEdit::SetLoneCrBreaks(bool on) {
    if (EditBox* box = EditBox::Of(Win32Handle(m_pWnd)))
        box->SetLoneCrBreaks(on);
}

void CEdit::ExchangeText(CString& value, bool bSave) {
    if (EditBox* box = EditBox::Of(Win32Handle(m_pWnd)))
        box->ExchangeText(value, bSave);
}

struct CEdit::AppendBatch::Impl {
    explicit Impl(EditBox* box) : pBox(box) {
        if (pBox)
            pBox->BeginBatch();
    }
    ~Impl() {
        // The box goes with its window; a batch never outlives the window.
        if (pBox)
            pBox->EndBatch();
    }
    // A copy would call EndBatch a second time for one BeginBatch.
    Impl(const Impl&) = delete;
    Impl& operator=(const Impl&) = delete;
    EditBox* pBox;
};

CEdit::AppendBatch::AppendBatch(CWnd* pWnd)
    : m_pImpl(std::make_unique<Impl>(EditBox::Of(Win32Handle(pWnd)))) {}

CEdit::AppendBatch::~AppendBatch() = default;
