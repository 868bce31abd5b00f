// The exceptions' texts and reports, the same on every system; the system's
// own error texts are looked up in CExceptionPosix.cpp and
// CExceptionWin32.cpp.
#include "CException.h"

#include <algorithm>
#include <cstdio>
#include <cstring>
#include <mutex>
#include <string>
#include <utility>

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
