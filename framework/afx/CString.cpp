#include "CString.h"

#include <algorithm>
#include <cstdio>

namespace {
size_t clampIndex(int n, size_t size) {
    return n < 0 ? 0 : std::min(static_cast<size_t>(n), size);
}
} // namespace

CString CString::Left(int nCount) const {
    return CString(m_str.substr(0, clampIndex(nCount, m_str.size())));
}

CString CString::Mid(int nFirst) const {
    return CString(m_str.substr(clampIndex(nFirst, m_str.size())));
}

CString CString::Mid(int nFirst, int nCount) const {
    const size_t first = clampIndex(nFirst, m_str.size());
    return CString(m_str.substr(first, clampIndex(nCount, m_str.size() - first)));
}

CString CString::Right(int nCount) const {
    const size_t n = clampIndex(nCount, m_str.size());
    return CString(m_str.substr(m_str.size() - n));
}

int CString::Delete(int nIndex, int nCount) {
    const size_t first = clampIndex(nIndex, m_str.size());
    m_str.erase(first, clampIndex(nCount, m_str.size() - first));
    Restamp();
    return GetLength();
}

void CString::Format(const char* pszFormat, ...) {
    va_list args;
    va_start(args, pszFormat);
    FormatV(pszFormat, args);
    va_end(args);
}

void CString::FormatV(const char* pszFormat, va_list args) {
    Restamp();
    va_list copy;
    va_copy(copy, args);
    const int n = std::vsnprintf(nullptr, 0, pszFormat, copy);
    va_end(copy);
    if (n < 0) {
        m_str.clear();
        return;
    }
    m_str.resize(static_cast<size_t>(n) + 1);
    std::vsnprintf(m_str.data(), m_str.size(), pszFormat, args);
    m_str.resize(static_cast<size_t>(n));
}
