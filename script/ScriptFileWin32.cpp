// What Windows says of a script file, asked by its UTF-16 name: a path in
// UTF-8 given to a narrow (ANSI) call names another file, or none, as soon
// as a folder's name lies outside the ANSI code page.
#include <windows.h>

#include "ScriptFile.h"
#include "Utf8Win32.h"

ScriptFileFacts scriptFileFacts(const CString& strPath) {
    ScriptFileFacts facts;
    const std::wstring wide = toWide(strPath.view());
    WIN32_FILE_ATTRIBUTE_DATA data{};
    if (!GetFileAttributesExW(wide.c_str(), GetFileExInfoStandard, &data)) {
        facts.error = static_cast<int>(GetLastError());
        return facts;
    }
    if (data.dwFileAttributes & FILE_ATTRIBUTE_DIRECTORY)
        facts.kind = ScriptFileKind::Folder;
    else if (data.dwFileAttributes & FILE_ATTRIBUTE_DEVICE)
        facts.kind = ScriptFileKind::Device;
    else
        facts.kind = ScriptFileKind::Regular;
    facts.size = (static_cast<ULONGLONG>(data.nFileSizeHigh) << 32) | data.nFileSizeLow;
    return facts;
}
