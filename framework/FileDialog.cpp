/*
 * Runs a file dialog, or lets an installed hook answer in its place. Either way DoModal returns
 * the result and the path is left in m_strPathName.
 */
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
    if (g_fileDialogHook) {
        CString path;
        const int result = g_fileDialogHook(*this, path);
        // Any other result keeps the path that was there before the call.
        if (result == IDOK)
            m_strPathName = path;
        return result;
    }
    return runSystemDialog();
}
