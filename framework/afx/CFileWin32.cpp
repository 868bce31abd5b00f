// CFile on a Win32 file handle: CreateFileA with share mode 0, positioned
// ReadFile and WriteFile (an OVERLAPPED record carrying the offset on a
// synchronous handle), the same read buffer as on POSIX.
#include "CFile.h"

#include <windows.h>

#include <algorithm>
#include <cstring>

namespace {
constexpr size_t kReadChunk = 64 * 1024;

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

CFile::~CFile() {
    if (m_hFile)
        CloseHandle(handleOf(m_hFile));
}

BOOL CFile::Open(const char* pszFileName, UINT nOpenFlags, CFileException* pError) {
    Close();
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
    auto fail = [&](int err) {
        if (pError)
            *pError = CFileException(err, pszFileName);
        return FALSE;
    };
    if (!pszFileName || !*pszFileName)
        return fail(ERROR_FILE_NOT_FOUND);
    // Share mode 0: no other opener, in this process or another, while the
    // file is open; a second opener fails with ERROR_SHARING_VIOLATION and
    // leaves the file as it was (CREATE_ALWAYS truncates only on success).
    const HANDLE h =
        CreateFileA(pszFileName, access, 0, nullptr, disposition, FILE_ATTRIBUTE_NORMAL, nullptr);
    if (h == INVALID_HANDLE_VALUE)
        return fail(lastError());
    m_hFile = h;
    m_strPath = pszFileName;
    m_buffer.clear();
    m_bufPos = 0;
    m_bufStart = 0;
    return TRUE;
}

void CFile::dropReadBuffer() {
    m_bufStart += m_bufPos;
    m_buffer.clear();
    m_bufPos = 0;
}

UINT CFile::Read(void* lpBuf, UINT nCount) {
    if (!m_hFile)
        throwFileException(ERROR_INVALID_HANDLE, m_strPath);
    auto* out = static_cast<unsigned char*>(lpBuf);
    UINT done = 0;
    while (done < nCount) {
        if (m_bufPos == m_buffer.size()) {
            dropReadBuffer();
            m_buffer.resize(kReadChunk);
            OVERLAPPED o = at(m_bufStart);
            DWORD n = 0;
            if (!ReadFile(handleOf(m_hFile), m_buffer.data(), kReadChunk, &n, &o)) {
                const int err = lastError();
                m_buffer.clear();
                // Reading at or past the end is the end of the file, not a failure.
                if (err != ERROR_HANDLE_EOF)
                    throwFileException(err, m_strPath);
                n = 0;
            }
            m_buffer.resize(n);
            if (n == 0)
                break;
        }
        const size_t take = std::min<size_t>(nCount - done, m_buffer.size() - m_bufPos);
        std::memcpy(out + done, m_buffer.data() + m_bufPos, take);
        m_bufPos += take;
        done += static_cast<UINT>(take);
    }
    return done;
}

void CFile::Write(const void* lpBuf, UINT nCount) {
    if (!m_hFile)
        throwFileException(ERROR_INVALID_HANDLE, m_strPath);
    dropReadBuffer();
    const auto* in = static_cast<const unsigned char*>(lpBuf);
    UINT done = 0;
    while (done < nCount) {
        OVERLAPPED o = at(m_bufStart);
        DWORD n = 0;
        if (!WriteFile(handleOf(m_hFile), in + done, nCount - done, &n, &o))
            throwFileException(lastError(), m_strPath);
        if (n == 0)
            throwFileException(ERROR_WRITE_FAULT, m_strPath);
        done += n;
        m_bufStart += n;
    }
}

ULONGLONG CFile::Seek(LONGLONG lOff, UINT nFrom) {
    if (!m_hFile)
        throwFileException(ERROR_INVALID_HANDLE, m_strPath);
    LONGLONG base = 0;
    switch (nFrom) {
    case current:
        base = static_cast<LONGLONG>(GetPosition());
        break;
    case end:
        base = static_cast<LONGLONG>(GetLength());
        break;
    default:
        break;
    }
    const LONGLONG target = base + lOff;
    if (target < 0)
        throwFileException(ERROR_NEGATIVE_SEEK, m_strPath);
    const auto t = static_cast<ULONGLONG>(target);
    if (t >= m_bufStart && t <= m_bufStart + m_buffer.size()) {
        m_bufPos = static_cast<size_t>(t - m_bufStart);
    } else {
        m_buffer.clear();
        m_bufPos = 0;
        m_bufStart = t;
    }
    return t;
}

ULONGLONG CFile::GetLength() const {
    if (!m_hFile)
        throwFileException(ERROR_INVALID_HANDLE, m_strPath);
    LARGE_INTEGER size{};
    if (!GetFileSizeEx(handleOf(m_hFile), &size))
        throwFileException(lastError(), m_strPath);
    return static_cast<ULONGLONG>(size.QuadPart);
}

ULONGLONG CFile::GetPosition() const {
    if (!m_hFile)
        throwFileException(ERROR_INVALID_HANDLE, m_strPath);
    return m_bufStart + m_bufPos;
}

void CFile::Close() {
    if (!m_hFile)
        return;
    const HANDLE h = handleOf(m_hFile);
    m_hFile = nullptr;
    m_buffer.clear();
    m_bufPos = 0;
    m_bufStart = 0;
    if (!CloseHandle(h))
        throwFileException(lastError(), m_strPath);
}
