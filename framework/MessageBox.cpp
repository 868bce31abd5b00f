#include "MessageBox.h"

#include <QAbstractButton>
#include <QCoreApplication>
#include <QMessageBox>
#include <mutex>

#include "Dialog.h"
#include "DialogUnitsQt.h"
#include "TextCodec.h"

namespace {

std::mutex g_hookLock;
MessageBoxHook g_messageBoxHook;

MessageBoxHook currentHook() {
    std::lock_guard lock(g_hookLock);
    return g_messageBoxHook;
}

CDialog* g_pBoxOwner = nullptr; // the main dialog, owner of every box

} // namespace

int showMessageBox(QWidget* owner, const MessageBoxCall& call) {
    if (auto hook = currentHook())
        return hook(call);
    QMessageBox box(owner);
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
    box.exec();
    return IDOK;
}

void AfxClaimBoxOwner(CDialog* dialog) {
    if (!g_pBoxOwner)
        g_pBoxOwner = dialog;
}

void AfxReleaseBoxOwner(CDialog* dialog) {
    if (g_pBoxOwner == dialog)
        g_pBoxOwner = nullptr;
}

std::string appTitleFromPath(const std::string& path) {
    const auto slash = path.find_last_of('/');
    std::string name = slash == std::string::npos ? path : path.substr(slash + 1);
    const auto dot = name.find_last_of('.');
    if (dot != std::string::npos && dot > 0)
        name.erase(dot);
    return name;
}

const char* AfxGetAppName() {
    // The executable's own path, as the system reports it (not argv[0]).
    static const std::string title = [] {
        std::string path;
        if (QCoreApplication::instance())
            path = QCoreApplication::applicationFilePath().toStdString();
        std::string name = appTitleFromPath(path);
        return name.empty() ? std::string("varnolink") : name;
    }();
    return title.c_str();
}

void AfxSetMessageBoxHook(MessageBoxHook hook) {
    std::lock_guard lock(g_hookLock);
    g_messageBoxHook = std::move(hook);
}

int AfxMessageBox(const char* pszText, UINT nType) {
    if (g_pBoxOwner)
        return g_pBoxOwner->MessageBox(pszText, nullptr, nType);
    return showMessageBox(nullptr, MessageBoxCall{pszText, AfxGetAppName(), nType});
}

QWidget* AfxGetMainWindow() {
    return g_pBoxOwner ? g_pBoxOwner->Window() : nullptr;
}

void AfxInitDialogLayer() {
    installDialogFontSubstitutes();
    CException::SetReporter([](const char* pszText, UINT nType) { return AfxMessageBox(pszText, nType); });
}

int AfxMessageBox(UINT nIDPrompt, UINT nType) {
    return AfxMessageBox(AfxStockString(nIDPrompt), nType);
}
