// CFile's part that is the same on every system: Open's checks, the read
// buffer, the write loop, Seek and the position. The system calls are in
// CFilePosix.cpp (descriptors) and CFileWin32.cpp (file handles).
#include "CFile.h"

#include <algorithm>
#include <cstring>

#ifndef _WIN32
#include <cerrno>
#endif

namespace {

constexpr size_t kReadChunk = 64 * 1024;

// The codes that CFile raises on its own account, in the system's terms.
#ifdef _WIN32
constexpr int kNoNameError = ERROR_FILE_NOT_FOUND;
constexpr int kClosedError = ERROR_INVALID_HANDLE;
constexpr int kNegativeSeekError = ERROR_NEGATIVE_SEEK;
#else
constexpr int kNoNameError = ENOENT;
constexpr int kClosedError = EBADF;
constexpr int kNegativeSeekError = EINVAL;
#endif

} // namespace

// Calls closeSystem directly, not Close, so that a failed close is dropped here: Close would
// throw, and an exception leaving a destructor ends the program.
CFile::~CFile() {
    if (IsOpen())
        closeSystem();
}

BOOL CFile::Open(const char* pszFileName, UINT nOpenFlags, CFileException* pError) {
    Close();
    const int err = pszFileName && *pszFileName ? openSystem(pszFileName, nOpenFlags) : kNoNameError;
    if (err != 0) {
        if (pError)
            *pError = CFileException(err, pszFileName);
        return FALSE;
    }
    m_strPath = pszFileName;
    m_buffer.clear();
    m_bufPos = 0;
    m_bufStart = 0;
    return TRUE;
}

// Forgets the read-ahead without moving the logical position: with m_bufStart 1000 and m_bufPos
// 24, the start becomes 1024 and the offset 0.
void CFile::dropReadBuffer() {
    m_bufStart += m_bufPos;
    m_buffer.clear();
    m_bufPos = 0;
}

UINT CFile::Read(void* lpBuf, UINT nCount) {
    if (!IsOpen())
        throwFileException(kClosedError, m_strPath);
    auto* out = static_cast<unsigned char*>(lpBuf);
    UINT done = 0;
    while (done < nCount) {
        if (m_bufPos == m_buffer.size()) {
            dropReadBuffer();
            m_buffer.resize(kReadChunk);
            size_t got = 0;
            if (const int err = readAt(m_buffer.data(), kReadChunk, m_bufStart, got)) {
                // The vector was already resized to a full chunk; emptying it keeps those zero
                // bytes from being served as file data by a later Read.
                m_buffer.clear();
                throwFileException(err, m_strPath);
            }
            m_buffer.resize(got);
            // Zero bytes mean the end of the file, so the caller gets a short count, or 0, and no
            // exception.
            if (got == 0)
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
    if (!IsOpen())
        throwFileException(kClosedError, m_strPath);
    // Read-ahead may reach past the logical position and would be stale after the write. Dropping
    // it also makes m_bufStart the position itself, which the loop relies on.
    dropReadBuffer();
    const auto* in = static_cast<const unsigned char*>(lpBuf);
    UINT done = 0;
    while (done < nCount) {
        size_t put = 0;
        if (const int err = writeAt(in + done, nCount - done, m_bufStart, put))
            throwFileException(err, m_strPath);
        done += static_cast<UINT>(put);
        // Advances with each partial write, so after a failure the position stands just behind the
        // bytes that were written.
        m_bufStart += put;
    }
}

ULONGLONG CFile::Seek(LONGLONG lOff, UINT nFrom) {
    if (!IsOpen())
        throwFileException(kClosedError, m_strPath);
    LONGLONG base = 0;
    switch (nFrom) {
    case current:
        base = static_cast<LONGLONG>(GetPosition());
        break;
    case end:
        base = static_cast<LONGLONG>(GetLength());
        break;
    // Any other nFrom, begin included, counts from offset 0.
    default:
        break;
    }
    const LONGLONG target = base + lOff;
    // Checked before any member changes, so a refused seek leaves the position where it was.
    if (target < 0)
        throwFileException(kNegativeSeekError, m_strPath);
    // Stay inside the buffer when the target is there: backing up a byte or
    // two costs no system call.
    const auto t = static_cast<ULONGLONG>(target);
    // The upper bound is inclusive: with 500 bytes buffered from 1000, a target of 1500 sets
    // m_bufPos to 500, the used-up state that makes the next Read refill.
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
    if (!IsOpen())
        throwFileException(kClosedError, m_strPath);
    ULONGLONG length = 0;
    if (const int err = lengthOf(length))
        throwFileException(err, m_strPath);
    return length;
}

ULONGLONG CFile::GetPosition() const {
    if (!IsOpen())
        throwFileException(kClosedError, m_strPath);
    return m_bufStart + m_bufPos;
}

void CFile::Close() {
    if (!IsOpen())
        return;
    // Reset before closeSystem, because the throw below must leave the object fully closed. The
    // path stays, since the exception names it.
    m_buffer.clear();
    m_bufPos = 0;
    m_bufStart = 0;
    if (const int err = closeSystem())
        throwFileException(err, m_strPath);
}
