#include "CException.h"

#ifndef _WIN32
#include <locale.h>
#endif

#include <algorithm>
#include <cerrno>
#include <clocale>
#include <cstdio>
#include <cstring>
#include <mutex>
#include <utility>

#ifdef _WIN32
#include <string>

#include <windows.h>

#include "Utf8Win32.h"
#endif

namespace {
std::mutex g_reporterLock;
CException::Reporter g_reporter;
} // namespace

BOOL CException::GetErrorMessage(char* pszError, UINT nMaxError, UINT* pnHelpContext) const {
    if (pnHelpContext)
        *pnHelpContext = 0;
    if (pszError && nMaxError > 0)
        pszError[0] = '\0';
    return FALSE;
}

int CException::ReportError(UINT nType, UINT nMessageID) const {
    char text[512];
    if (!GetErrorMessage(text, sizeof text))
        std::snprintf(text, sizeof text, "%s",
                      AfxStockString(nMessageID ? nMessageID : AFX_IDP_INTERNAL_FAILURE));
    Reporter reporter;
    {
        std::lock_guard lock(g_reporterLock);
        reporter = g_reporter;
    }
    if (reporter)
        return reporter(text, nType);
    std::fprintf(stderr, "%s\n", text);
    return IDOK;
}

void CException::SetReporter(Reporter reporter) {
    std::lock_guard lock(g_reporterLock);
    g_reporter = std::move(reporter);
}

CFileException::CFileException(int osError, const char* pszFileName, std::string description)
    : m_lOsError(osError), m_strDescription(std::move(description)) {
    if (pszFileName)
        std::snprintf(m_strFileName, sizeof m_strFileName, "%s", pszFileName);
}

BOOL CFileException::GetErrorMessage(char* pszError, UINT nMaxError, UINT* pnHelpContext) const {
    if (pnHelpContext)
        *pnHelpContext = 0;
    if (m_strDescription.empty())
        return formatSystemError(m_lOsError, pszError, nMaxError);
    if (!pszError || nMaxError == 0)
        return FALSE;
    char system[512];
    std::string text = m_strDescription;
    if (formatSystemError(m_lOsError, system, sizeof system))
        text += std::string(": ") + system;
    // Cut, if it must be, before a whole character: a path may hold any.
    size_t length = std::min<size_t>(text.size(), nMaxError - 1);
    while (length > 0 && length < text.size() && (static_cast<unsigned char>(text[length]) & 0xC0) == 0x80)
        --length;
    std::memcpy(pszError, text.data(), length);
    pszError[length] = '\0';
    return TRUE;
}

void throwFileException(int osError, const char* pszFileName) {
#ifdef _WIN32
    throw CFileException(osError ? osError : static_cast<int>(GetLastError()), pszFileName);
#else
    throw CFileException(osError ? osError : errno, pszFileName);
#endif
}

#ifndef _WIN32
namespace {

// The locale in which system error texts are looked up: the process's
// LC_MESSAGES, with UTF-8 characters (the text of controls). Null when the
// locale cannot be had; the caller frees it.
locale_t messagesLocale() {
    const char* messages = std::setlocale(LC_MESSAGES, nullptr);
    if (!messages || std::strcmp(messages, "C") == 0 || std::strcmp(messages, "POSIX") == 0)
        return nullptr;
    locale_t ctype = newlocale(LC_CTYPE_MASK, "C.UTF-8", nullptr);
    if (!ctype)
        if (const char* global = std::setlocale(LC_CTYPE, nullptr))
            ctype = newlocale(LC_CTYPE_MASK, global, nullptr);
    if (!ctype)
        return nullptr;
    locale_t both = newlocale(LC_MESSAGES_MASK, messages, ctype);
    if (!both)
        freelocale(ctype);
    return both;
}

} // namespace
#endif

// The system's text for an error is in the operator's language when the C
// library has a translation for it, and in English otherwise.
BOOL formatSystemError(int nError, char* pszError, UINT nMaxError) {
    if (!pszError || nMaxError == 0)
        return FALSE;
#ifdef _WIN32
    // Code 0 is no error: the table's text for it ("The operation completed
    // successfully.") would report a failure as a success.
    if (nError == 0) {
        pszError[0] = '\0';
        return FALSE;
    }
    // The system's message table in the system's default language, the text
    // as the system gives it (its line end included), in UTF-8 and cut, if
    // it must be, before a whole character.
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
#else
    const char* text = nError > 0 ? strerrordesc_np(nError) : nullptr;
    if (!text) {
        pszError[0] = '\0';
        return FALSE;
    }
    if (locale_t loc = messagesLocale()) {
        std::snprintf(pszError, nMaxError, "%s", strerror_l(nError, loc));
        freelocale(loc);
    } else {
        std::snprintf(pszError, nMaxError, "%s", text);
    }
    return TRUE;
#endif
}

const char* AfxStockString(UINT nID) {
    switch (nID) {
    case AFX_IDP_PARSE_INT:
        return "請輸入一整數.";
    case AFX_IDP_PARSE_UINT:
        return "請輸入一正整數.";
    case AFX_IDP_PARSE_BYTE:
        return "請輸入一個介於 0 和 255 之間的整數.";
    case AFX_IDP_PARSE_STRING_SIZE:
        return "請輸入少於 %1個文字.";
    default:
        return "內部應用程式錯誤.";
    }
}
