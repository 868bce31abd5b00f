#include "FileDialog.h"

#include <utility>

namespace {
CFileDialog::Hook g_fileDialogHook;
}

void CFileDialog::SetHook(Hook hook) {
    g_fileDialogHook = std::move(hook);
}

CFileDialog::CFileDialog(BOOL bOpenFileDialog, const char* pszDefExt, const char* pszFileName,
                         DWORD /*dwFlags*/, const char* pszFilter, void* /*pParentWnd*/)
    : m_bOpenFileDialog(bOpenFileDialog), m_strDefExt(pszDefExt), m_strFilter(pszFilter),
      m_strPathName(pszFileName) {}

int CFileDialog::DoModal() {
    int result = IDCANCEL;
    if (g_fileDialogHook) {
        CString path;
        result = g_fileDialogHook(*this, path);
        if (result == IDOK)
            m_strPathName = path;
    } else {
        result = runSystemDialog();
    }
    // A file dialog closed while its name completion was showing leaves no
    // window active on some window managers: Tab would move a focus that
    // nothing draws and a screen reader would say nothing.
    reactivateOwner();
    return result;
}
