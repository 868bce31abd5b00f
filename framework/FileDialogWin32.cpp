#include "FileDialog.h"

#include "afxtypes.h" // <windows.h>, without the min and max macros

#include <commdlg.h>

#include <algorithm>
#include <string>

#include "MessageBox.h"
#include "TextCodec.h"
#include "WndWin32.h"

namespace {
std::wstring wide(std::string_view bytes) {
    const std::u16string text = bytesToUtf16(bytes, false);
    return std::wstring(text.begin(), text.end());
}

// "Text|pattern|Text|pattern|" as the system's filter: each text and
// pattern ended by a zero, the whole by a second one. A pattern keeps its
// ';' between several patterns, as the system takes them.
std::wstring systemFilter(std::string_view filter) {
    std::wstring out;
    size_t at = 0;
    int parts = 0;
    for (size_t bar = filter.find('|'); bar != std::string_view::npos; bar = filter.find('|', at)) {
        out += wide(filter.substr(at, bar - at));
        out += L'\0';
        at = bar + 1;
        ++parts;
    }
    if (parts % 2 != 0) // a text without its pattern
        out.clear();
    out += L'\0';
    return out;
}
} // namespace

int CFileDialog::runSystemDialog() {
    const std::wstring filter = systemFilter(m_strFilter.view());
    const std::wstring defExt = wide(m_strDefExt.view());
    // Room for the longest path the system gives.
    std::wstring file(32768, L'\0');
    const std::wstring initial = wide(m_strPathName.view());
    initial.copy(file.data(), std::min(initial.size(), file.size() - 1));

    OPENFILENAMEW ofn = {};
    ofn.lStructSize = sizeof ofn;
    ofn.hwndOwner = Win32Handle(AfxGetMainWindow());
    ofn.lpstrFilter = filter.size() > 1 ? filter.c_str() : nullptr;
    ofn.nFilterIndex = 1;
    ofn.lpstrFile = file.data();
    ofn.nMaxFile = static_cast<DWORD>(file.size());
    ofn.lpstrDefExt = defExt.empty() ? nullptr : defExt.c_str();
    // The program's working directory stays where it was started.
    ofn.Flags = OFN_EXPLORER | OFN_HIDEREADONLY | OFN_NOCHANGEDIR | OFN_PATHMUSTEXIST |
                (m_bOpenFileDialog ? OFN_FILEMUSTEXIST : OFN_OVERWRITEPROMPT);
    const BOOL chosen = m_bOpenFileDialog ? GetOpenFileNameW(&ofn) : GetSaveFileNameW(&ofn);
    if (!chosen)
        return IDCANCEL;
    file.resize(file.find(L'\0'));
    m_strPathName = CString(utf16ToBytes(
        std::u16string_view(reinterpret_cast<const char16_t*>(file.data()), file.size()), false));
    return IDOK;
}

// The system gives the owner back its activation when its file dialog
// closes; a hook or another window may have taken it meanwhile. The dialog
// manager puts the focus back where it was as the window is activated.
void CFileDialog::reactivateOwner() {
    HWND owner = Win32Handle(AfxGetMainWindow());
    if (!owner || !IsWindowVisible(owner) || GetActiveWindow() == owner)
        return;
    SetForegroundWindow(owner);
    SetActiveWindow(owner);
}
