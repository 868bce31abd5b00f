// The system's error texts and the error of the last call, on Windows.
#include "CException.h"

#include <windows.h>

#include <algorithm>
#include <cstring>
#include <string>

#include "Utf8Win32.h"

void throwFileException(int osError, const char* pszFileName) {
    throw CFileException(osError ? osError : static_cast<int>(GetLastError()), pszFileName);
}

// The system's text for an error, from its message table in the system's
// default language.
BOOL formatSystemError(int nError, char* pszError, UINT nMaxError) {
    if (!pszError || nMaxError == 0)
        return FALSE;
    // Code 0 is no error: the table's text for it ("The operation completed
    // successfully.") would report a failure as a success.
    if (nError == 0) {
        pszError[0] = '\0';
        return FALSE;
    }
    // The text as the system gives it (its line end included), in UTF-8 and
    // cut, if it must be, before a whole character.
    wchar_t* text = nullptr;
    const DWORD n = FormatMessageW(FORMAT_MESSAGE_ALLOCATE_BUFFER | FORMAT_MESSAGE_FROM_SYSTEM, nullptr,
                                   static_cast<DWORD>(nError), LANG_SYSTEM_DEFAULT,
                                   reinterpret_cast<LPWSTR>(&text), 0, nullptr);
    if (n == 0 || !text) {
        pszError[0] = '\0';
        return FALSE;
    }
    const std::string utf8 = toUtf8(std::wstring_view(text, n));
    LocalFree(text);
    size_t length = std::min<size_t>(utf8.size(), nMaxError - 1);
    while (length > 0 && length < utf8.size() && (static_cast<unsigned char>(utf8[length]) & 0xC0) == 0x80)
        --length;
    std::memcpy(pszError, utf8.data(), length);
    pszError[length] = '\0';
    return TRUE;
}
