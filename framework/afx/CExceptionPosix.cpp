// The system's error texts and the error of the last call, on POSIX systems.
#include "CException.h"

#include <locale.h>

#include <cerrno>
#include <clocale>
#include <cstdio>
#include <cstring>

void throwFileException(int osError, const char* pszFileName) {
    throw CFileException(osError ? osError : errno, pszFileName);
}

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

// The system's text for an error is in the operator's language when the C
// library has a translation for it, and in English otherwise.
BOOL formatSystemError(int nError, char* pszError, UINT nMaxError) {
    if (!pszError || nMaxError == 0)
        return FALSE;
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
}
