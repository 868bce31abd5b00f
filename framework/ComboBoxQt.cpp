/*
 * Reproduces the Windows combo box messages on a QComboBox, with CB_ERR for a missing control or a
 * bad index. Text goes in and out through the byte-text codec, and the widget holds all the state.
 * Qt can leave the chosen index and the field's text out of step with what Windows would show, so
 * the changing calls set both, index first.
 */
#include "ComboBox.h"

#include <QComboBox>

#include "TextCodecQt.h"
#include "WndQt.h"

namespace {

QComboBox* qtCombo(CWnd* w) {
    return qobject_cast<QComboBox*>(QtWidget(w));
}

} // namespace

int CComboBox::InsertString(int nIndex, const CString& text) {
    if (!m_pCombo || nIndex < -1 || nIndex > qtCombo(m_pCombo)->count())
        return CB_ERR;
    const int at = nIndex == -1 ? qtCombo(m_pCombo)->count() : nIndex;
    const int selected = qtCombo(m_pCombo)->currentIndex();
    const QString edit = qtCombo(m_pCombo)->currentText();
    qtCombo(m_pCombo)->insertItem(at, bytesToQString(text.view().substr(0, text.view().find('\0')), false));
    // Inserting never changes what the field shows or which entry is chosen.
    if (selected < 0) {
        // Qt selects the first entry put into an empty list. Clearing the index also clears the
        // field, so the saved text goes back afterwards.
        qtCombo(m_pCombo)->setCurrentIndex(-1);
        qtCombo(m_pCombo)->setEditText(edit);
    }
    return at;
}

int CComboBox::GetCurSel() const {
    if (!m_pCombo)
        return CB_ERR;
    const int i = qtCombo(m_pCombo)->currentIndex();
    return i < 0 ? CB_ERR : i;
}

int CComboBox::SetCurSel(int nSelect) {
    if (!m_pCombo)
        return CB_ERR;
    if (nSelect < 0 || nSelect >= qtCombo(m_pCombo)->count()) {
        qtCombo(m_pCombo)->setCurrentIndex(-1);
        qtCombo(m_pCombo)->setEditText(QString());
        return CB_ERR;
    }
    qtCombo(m_pCombo)->setCurrentIndex(nSelect);
    // Choosing the index that is already current changes nothing in Qt, so text typed over the
    // entry would stay without this.
    qtCombo(m_pCombo)->setEditText(qtCombo(m_pCombo)->itemText(nSelect));
    return nSelect;
}

void CComboBox::ResetContent() {
    if (!m_pCombo)
        return;
    qtCombo(m_pCombo)->clear();
    qtCombo(m_pCombo)->setEditText(QString());
}

int CComboBox::GetCount() const {
    return m_pCombo ? qtCombo(m_pCombo)->count() : 0;
}

CString CComboBox::GetLBText(int nIndex) const {
    if (!m_pCombo || nIndex < 0 || nIndex >= qtCombo(m_pCombo)->count())
        return CString();
    return CString(qStringToBytes(qtCombo(m_pCombo)->itemText(nIndex), false));
}
