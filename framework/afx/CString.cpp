/*
 * Deletes byte ranges and formats text in place, taking a new stamp each time because the first
 * bytes may change.
 */
#include "CString.h"

#include <algorithm>
#include <cstdio>

namespace {
size_t clampIndex(int n, size_t size) {
    return n < 0 ? 0 : std::min(static_cast<size_t>(n), size);
}
} // namespace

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
    // Measuring uses up a va_list, and args is still needed for the second pass.
    va_list copy;
    va_copy(copy, args);
    const int n = std::vsnprintf(nullptr, 0, pszFormat, copy);
    va_end(copy);
    if (n < 0) {
        m_str.clear();
        return;
    }
    // One extra byte takes vsnprintf's terminating zero; the last resize drops it.
    m_str.resize(static_cast<size_t>(n) + 1);
    std::vsnprintf(m_str.data(), m_str.size(), pszFormat, args);
    m_str.resize(static_cast<size_t>(n));
}
