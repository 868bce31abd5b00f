/*
 * The Qt side of message boxes: an installed hook answers the call, otherwise a modal box is
 * shown. It also supplies the executable's path and the dialog fonts' set-up.
 */
#include "MessageBox.h"

#include <QAbstractButton>
#include <QCoreApplication>
#include <QMessageBox>

#include "DialogUnitsQt.h"
#include "TextCodecQt.h"
#include "WndQt.h"

int showMessageBox(CWnd* owner, const MessageBoxCall& call) {
    if (auto hook = currentMessageBoxHook())
        return hook(call);
    QMessageBox box(QtWidget(owner));
    box.setWindowTitle(QString::fromUtf8(call.caption));
    box.setText(bytesToQString(call.text, true));
    // Screen readers announce an alert's description with its title.
    box.setAccessibleDescription(box.text());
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
    // button() finds the button only after setStandardButtons has added it.
    box.button(QMessageBox::Ok)->setText("確定");
    box.exec();
    // The result of exec is not read, so closing the box by any means gives IDOK.
    return IDOK;
}

std::string executablePath() {
    // Qt knows the path only once the application object exists; until then the empty result makes
    // AfxGetAppName use its fallback.
    if (!QCoreApplication::instance())
        return {};
    return QCoreApplication::applicationFilePath().toStdString();
}

void initDialogBackend() {
    installDialogFontSubstitutes();
}
