#include "MessageBox.h"

#include <QAbstractButton>
#include <QAccessible>
#include <QCoreApplication>
#include <QMessageBox>

#include "DialogUnitsQt.h"
#include "TextCodecQt.h"
#include "WndQt.h"

namespace {

void prepareBox(QMessageBox& box, const MessageBoxCall& call) {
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
    box.button(QMessageBox::Ok)->setText("確定");
}

} // namespace

int showMessageBox(CWnd* owner, const MessageBoxCall& call) {
    if (auto hook = currentMessageBoxHook())
        return hook(call);
    QMessageBox box(QtWidget(owner));
    prepareBox(box, call);
    box.exec();
    return IDOK;
}

void showNotice(CWnd* owner, const MessageBoxCall& call) {
    if (auto hook = currentMessageBoxHook()) {
        hook(call);
        return;
    }
    auto* box = new QMessageBox(QtWidget(owner));
    box->setAttribute(Qt::WA_DeleteOnClose);
    box->setWindowModality(Qt::NonModal);
    prepareBox(*box, call);
    box->show();
}

void announceText(CWnd* owner, const std::string& text) {
    if (auto hook = currentAnnounceHook()) {
        hook(text);
        return;
    }
    QWidget* window = QtWidget(owner);
    if (!window)
        return;
    // The alert's object is the window; its description carries the text.
    window->setAccessibleDescription(QString::fromUtf8(text));
    QAccessibleEvent alert(window, QAccessible::Alert);
    QAccessible::updateAccessibility(&alert);
}

std::string executablePath() {
    if (!QCoreApplication::instance())
        return {};
    return QCoreApplication::applicationFilePath().toStdString();
}

void initDialogBackend() {
    installDialogFontSubstitutes();
}
