/*
 * Carries each CEdit call to the Qt edit box behind its window. When the widget is not an EditBox
 * the cast gives null, and the setters and the exchange do nothing.
 */
#include "Edit.h"

#include "EditBoxQt.h"
#include "WndQt.h"

namespace {

EditBox* editBox(CWnd* pWnd) {
    return dynamic_cast<EditBox*>(QtWidget(pWnd));
}

} // namespace

void CEdit::SetTextBound(size_t nBytes) {
    if (EditBox* box = editBox(m_pWnd))
        box->SetTextBound(nBytes);
}

void CEdit::SetLoneCrBreaks(bool on) {
    if (EditBox* box = editBox(m_pWnd))
        box->SetLoneCrBreaks(on);
}

void CEdit::ExchangeText(CString& value, bool bSave) {
    if (EditBox* box = editBox(m_pWnd))
        box->ExchangeText(value, bSave);
}

struct CEdit::AppendBatch::Impl {
    explicit Impl(EditBox* box) : batch(box) {}
    EditBox::AppendBatch batch;
};

CEdit::AppendBatch::AppendBatch(CWnd* pWnd) : m_pImpl(std::make_unique<Impl>(editBox(pWnd))) {}

// Defined here because destroying m_pImpl needs the complete Impl.
CEdit::AppendBatch::~AppendBatch() = default;
