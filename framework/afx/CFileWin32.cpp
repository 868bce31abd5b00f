// CFile's system calls on a Win32 file handle: CreateFileW that lets no
// other CFile open the file (the name, UTF-8 as the program holds it, turned into UTF-16),
// positioned ReadFile and WriteFile (an OVERLAPPED record carrying the
// offset on a synchronous handle).
#include "CFile.h"

#include <windows.h>

#include "Utf8Win32.h"

namespace {

HANDLE handleOf(void* h) {
    return static_cast<HANDLE>(h);
}

OVERLAPPED at(ULONGLONG offset) {
    OVERLAPPED o{};
    o.Offset = static_cast<DWORD>(offset & 0xFFFFFFFFu);
    o.OffsetHigh = static_cast<DWORD>(offset >> 32);
    return o;
}

int lastError() {
    return static_cast<int>(GetLastError());
}

} // namespace

int CFile::openSystem(const char* pszFileName, UINT nOpenFlags) {
    DWORD access = GENERIC_READ;
    switch (nOpenFlags & 0x3) {
    case modeWrite:
        access = GENERIC_WRITE;
        break;
    case modeReadWrite:
        access = GENERIC_READ | GENERIC_WRITE;
        break;
    default:
        break;
    }
    DWORD disposition = OPEN_EXISTING;
    if (nOpenFlags & modeCreate)
        disposition = (nOpenFlags & modeNoTruncate) ? OPEN_ALWAYS : CREATE_ALWAYS;
    // No other CFile, in this process or another, opens the file while it
    // is open: a second one fails with ERROR_SHARING_VIOLATION and leaves
    // the file as it was (CREATE_ALWAYS truncates only on success). A file
    // being written may still be read by a program that shares it for
    // writing (a viewer looking at the capture log as it grows), as on
    // Linux, where the exclusive flock binds CFiles alone; a CFile asks for
    // no sharing, so it is refused either way.
    const DWORD share = (nOpenFlags & 0x3) == modeWrite ? FILE_SHARE_READ : 0;
    const HANDLE h = CreateFileW(toWide(pszFileName).c_str(), access, share, nullptr, disposition,
                                 FILE_ATTRIBUTE_NORMAL, nullptr);
    if (h == INVALID_HANDLE_VALUE)
        return lastError();
    m_hFile = h;
    return 0;
}

int CFile::readAt(void* buf, size_t count, ULONGLONG offset, size_t& got) {
    OVERLAPPED o = at(offset);
    DWORD n = 0;
    if (!ReadFile(handleOf(m_hFile), buf, static_cast<DWORD>(count), &n, &o)) {
        const int err = lastError();
        // Reading at or past the end is the end of the file, not a failure.
        if (err != ERROR_HANDLE_EOF)
            return err;
        n = 0;
    }
    got = n;
    return 0;
}

int CFile::writeAt(const void* buf, size_t count, ULONGLONG offset, size_t& put) {
    OVERLAPPED o = at(offset);
    DWORD n = 0;
    if (!WriteFile(handleOf(m_hFile), buf, static_cast<DWORD>(count), &n, &o))
        return lastError();
    if (n == 0)
        return ERROR_WRITE_FAULT;
    put = n;
    return 0;
}

int CFile::lengthOf(ULONGLONG& length) const {
    LARGE_INTEGER size{};
    if (!GetFileSizeEx(handleOf(m_hFile), &size))
        return lastError();
    length = static_cast<ULONGLONG>(size.QuadPart);
    return 0;
}

int CFile::closeSystem() {
    const HANDLE h = handleOf(m_hFile);
    m_hFile = nullptr;
    return CloseHandle(h) ? 0 : lastError();
}
