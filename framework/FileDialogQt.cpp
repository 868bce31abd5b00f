#include "FileDialog.h"

#include <QFileDialog>
#include <QStringList>

#include "Dialog.h"
#include "TextCodecQt.h"
#include "WndQt.h"

int CFileDialog::runSystemDialog() {
    // "Text|pattern|..." pairs. The text is shown as it stands; a "*.*"
    // pattern means every file, as it does on Windows, also those without a
    // dot in their name.
    QStringList filters;
    const QStringList parts = QString::fromUtf8(m_strFilter.GetString()).split('|');
    for (qsizetype i = 0; i + 1 < parts.size(); i += 2) {
        QString pattern = parts[i + 1];
        pattern.replace("*.*", "*");
        pattern.replace(';', ' ');
        filters << QString("%1 (%2)").arg(parts[i], pattern);
    }
    QFileDialog dialog(QtWidget(AfxGetMainWindow()));
    dialog.setFileMode(QFileDialog::ExistingFile);
    dialog.setAcceptMode(m_bOpenFileDialog ? QFileDialog::AcceptOpen : QFileDialog::AcceptSave);
    dialog.setOption(QFileDialog::HideNameFilterDetails, true);
    dialog.setNameFilters(filters);
    if (dialog.exec() != QDialog::Accepted || dialog.selectedFiles().isEmpty())
        return IDCANCEL;
    m_strPathName = CString(qStringToBytes(dialog.selectedFiles().front(), false));
    return IDOK;
}

void CFileDialog::reactivateOwner() {
    QWidget* owner = QtWidget(AfxGetMainWindow());
    if (!owner || !owner->isVisible())
        return;
    owner->raise();
    // Granted by the window system, at once or when its answer comes; the
    // window's focus widget takes the focus back with it.
    owner->activateWindow();
}
