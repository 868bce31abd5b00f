#include "AboutDlg.h"

#include <QDialog>
#include <QLabel>

#include "AppIcon.h"
#include "TerminalDlg.h"
#include "resource.h"

CAboutDlg::CAboutDlg() : CDialog(findDialogTemplate(IDD_ABOUTBOX)) {}

BOOL CAboutDlg::OnInitDialog() {
    CDialog::OnInitDialog();
    const QList<QLabel*> labels = Window()->findChildren<QLabel*>(QString(), Qt::FindDirectChildrenOnly);
    for (QLabel* label : labels) {
        if (label->objectName() == "icon") {
            label->setPixmap(loadAppIcon().pixmap(label->size()));
        } else if (label->text().isEmpty()) {
            // The second line: where this run's capture log is.
            const QString path = QString::fromUtf8(captureLogPath().GetString());
            label->setText(label->fontMetrics().elidedText(path, Qt::ElideMiddle, label->width()));
            label->setToolTip(path);
            // The label shows as much as fits; a screen reader reads it whole.
            label->setAccessibleName(path);
        }
    }
    return TRUE;
}
