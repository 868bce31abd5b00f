#pragma once
// CString: a counted byte string in the user interface's encoding (UTF-8).
// It may hold zero bytes; a control shows it only up to the first of them.

#include <atomic>
#include <cstdarg>
#include <cstdint>
#include <string>
#include <string_view>

class CString {
public:
    CString() = default;
    CString(const CString& other) : m_str(other.m_str) {}
    CString(CString&& other) noexcept : m_str(std::move(other.m_str)) { other.Restamp(); }
    CString& operator=(const CString& other) {
        m_str = other.m_str;
        Restamp();
        return *this;
    }
    CString& operator=(CString&& other) noexcept {
        m_str = std::move(other.m_str);
        Restamp();
        other.Restamp();
        return *this;
    }
    CString(const char* psz) : m_str(psz ? psz : "") {}
    CString(const char* pch, int nLength) : m_str(pch, static_cast<size_t>(nLength)) {}
    CString(std::string str) : m_str(std::move(str)) {}
    CString(std::string_view sv) : m_str(sv) {}

    int GetLength() const { return static_cast<int>(m_str.size()); }
    bool IsEmpty() const { return m_str.empty(); }
    void Empty() {
        m_str.clear();
        Restamp();
    }

    char GetAt(int i) const { return m_str[static_cast<size_t>(i)]; }
    char operator[](int i) const { return GetAt(i); }
    void SetAt(int i, char ch) {
        m_str[static_cast<size_t>(i)] = ch;
        Restamp();
    }

    // Pointer to the bytes, always followed by a terminating zero byte.
    const char* GetString() const { return m_str.c_str(); }
    operator const char*() const { return m_str.c_str(); }

    CString& operator+=(const CString& s) {
        m_str += s.m_str;
        return *this;
    }
    CString& operator+=(const char* psz) {
        m_str += psz;
        return *this;
    }
    CString& operator+=(char ch) {
        m_str += ch;
        return *this;
    }
    void Append(const char* pch, int nLength) { m_str.append(pch, static_cast<size_t>(nLength)); }

    // Removes nCount bytes from nIndex on; returns the new length.
    int Delete(int nIndex, int nCount = 1);

    void Format(const char* pszFormat, ...) __attribute__((format(printf, 2, 3)));
    void FormatV(const char* pszFormat, va_list args);

    // Changing the bytes through this reference counts as a change made at
    // the call (see GetStamp): don't keep it across other work.
    std::string& str() {
        Restamp();
        return m_str;
    }
    const std::string& str() const { return m_str; }
    std::string_view view() const { return m_str; }

    // A value that no other string has had, taken again by every change
    // except appending at the end (+=, Append). While a string still shows
    // the stamp that someone read, the bytes it held then are still its
    // first bytes, which lets a control holding a copy of them skip
    // comparing them.
    std::uint64_t GetStamp() const { return m_nStamp; }

    // Members: the comparison is also tried with its operands swapped, and !=
    // is derived from it, so "text" == s and s != t need no operators of
    // their own. A free operator would also be tried between two other types
    // that convert to CString (a string_view and a literal) and make that
    // comparison ambiguous.
    bool operator==(const CString& other) const { return m_str == other.m_str; }
    bool operator==(const char* psz) const { return m_str == (psz ? psz : ""); }
    friend CString operator+(const CString& a, const CString& b) { return CString(a.m_str + b.m_str); }

private:
    static std::uint64_t NextStamp() {
        static constinit std::atomic<std::uint64_t> s_nLast{0};
        return s_nLast.fetch_add(1, std::memory_order_relaxed) + 1;
    }
    void Restamp() { m_nStamp = NextStamp(); }

    std::string m_str;
    std::uint64_t m_nStamp = NextStamp();
};
