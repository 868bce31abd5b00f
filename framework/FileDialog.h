#pragma once
// CFileDialog: the open-file dialog. Tests answer it through a hook instead
// of a real modal loop.

#include <functional>

#include "CString.h"
#include "afxtypes.h"

class CFileDialog {
public:
    // pszFilter: "Text|pattern|Text|pattern|", as the framework takes it.
    CFileDialog(BOOL bOpenFileDialog, const char* pszDefExt = nullptr, const char* pszFileName = nullptr,
                DWORD dwFlags = 0, const char* pszFilter = nullptr, void* pParentWnd = nullptr);

    // IDOK when the operator chose a file, IDCANCEL otherwise. However the
    // dialog was closed, the main dialog is the active window again when it
    // returns, its focus where it was and drawn.
    int DoModal();
    CString GetPathName() const { return m_strPathName; }

    // The hook gets the dialog (its filter and default extension) and returns
    // IDOK with the chosen path in path, or IDCANCEL.
    using Hook = std::function<int(const CFileDialog& dialog, CString& path)>;
    static void SetHook(Hook hook);

    BOOL m_bOpenFileDialog;
    CString m_strDefExt;
    CString m_strFilter;
    CString m_strPathName;

private:
    // The system's own dialog, from each backend.
    int runSystemDialog();
    // Each backend's: the main dialog made the active window, with the
    // focus on the control that had it.
    static void reactivateOwner();
};
