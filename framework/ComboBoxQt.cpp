#include "ComboBox.h"

#include <QComboBox>

#include "TextCodec.h"

int CComboBox::InsertString(int nIndex, const CString& text) {
    if (!m_pCombo || nIndex < -1 || nIndex > m_pCombo->count())
        return CB_ERR;
    const int at = nIndex == -1 ? m_pCombo->count() : nIndex;
    const int selected = m_pCombo->currentIndex();
    const QString edit = m_pCombo->currentText();
    m_pCombo->insertItem(at, bytesToQString(text.view().substr(0, text.view().find('\0')), false));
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
    if (nSelect < 0 || nSelect >= m_pCombo->count()) {
        m_pCombo->setCurrentIndex(-1);
        m_pCombo->setEditText(QString());
        return CB_ERR;
    }
    m_pCombo->setCurrentIndex(nSelect);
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
    return CString(qStringToBytes(m_pCombo->itemText(nIndex), false));
}
