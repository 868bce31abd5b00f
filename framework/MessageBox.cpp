#include "MessageBox.h"

#include <mutex>

#include "Dialog.h"

namespace {

std::mutex g_hookLock;
MessageBoxHook g_messageBoxHook;

// Returns a copy, so the hook runs with the lock released and may itself install another hook.
MessageBoxHook currentHook() {
    std::lock_guard lock(g_hookLock);
    return g_messageBoxHook;
}

CDialog* g_pBoxOwner = nullptr; // the main dialog, owner of every box

} // namespace

MessageBoxHook currentMessageBoxHook() {
    return currentHook();
}

namespace {
AnnounceHook g_announceHook; // guarded by g_hookLock
} // namespace

void AfxSetAnnounceHook(AnnounceHook hook) {
    std::lock_guard lock(g_hookLock);
    g_announceHook = std::move(hook);
}

AnnounceHook currentAnnounceHook() {
    std::lock_guard lock(g_hookLock);
    return g_announceHook;
}

void AfxClaimBoxOwner(CDialog* dialog) {
    if (!g_pBoxOwner)
        g_pBoxOwner = dialog;
}

void AfxReleaseBoxOwner(CDialog* dialog) {
    // A dialog whose claim came second is not the owner, and its release changes nothing.
    if (g_pBoxOwner == dialog)
        g_pBoxOwner = nullptr;
}

std::string appTitleFromPath(const std::string& path) {
    const auto slash = path.find_last_of('/');
    std::string name = slash == std::string::npos ? path : path.substr(slash + 1);
    const auto dot = name.find_last_of('.');
    // A dot at position 0 does not start an extension: "/opt/app.v2/tool.exe" gives "tool", while
    // ".tool" stays whole.
    if (dot != std::string::npos && dot > 0)
        name.erase(dot);
    return name;
}

// The title is built on the first call and the pointer stays valid afterwards. If the path is
// empty at that moment, the fallback name stays for the whole run.
const char* AfxGetAppName() {
    // The executable's own path, as the system reports it (not argv[0]).
    static const std::string title = [] {
        std::string name = appTitleFromPath(executablePath());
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

CWnd* AfxGetMainWindow() {
    return g_pBoxOwner ? g_pBoxOwner->Window() : nullptr;
}

void AfxInitDialogLayer() {
    initDialogBackend();
    CException::SetReporter([](const char* pszText, UINT nType) { return AfxMessageBox(pszText, nType); });
}

int AfxMessageBox(UINT nIDPrompt, UINT nType) {
    return AfxMessageBox(AfxStockString(nIDPrompt), nType);
}
