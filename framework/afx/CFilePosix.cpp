#include "CFile.h"

#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>

namespace {
constexpr size_t kReadChunk = 64 * 1024;
}

CFile::~CFile() {
    if (m_fd >= 0)
        ::close(m_fd);
}

BOOL CFile::Open(const char* pszFileName, UINT nOpenFlags, CFileException* pError) {
    Close();
    int flags = O_CLOEXEC;
    switch (nOpenFlags & 0x3) {
    case modeWrite:
        flags |= O_WRONLY;
        break;
    case modeReadWrite:
        flags |= O_RDWR;
        break;
    default:
        flags |= O_RDONLY;
        break;
    }
    if (nOpenFlags & modeCreate) {
        flags |= O_CREAT;
        if (!(nOpenFlags & modeNoTruncate))
            flags |= O_TRUNC;
    }
    auto fail = [&](int err) {
        if (pError)
            *pError = CFileException(err, pszFileName);
        return FALSE;
    };
    if (!pszFileName || !*pszFileName)
        return fail(ENOENT);
    // Truncation is deferred until the lock is held, so that a file that
    // another opener holds is left untouched.
    const int fd = ::open(pszFileName, flags & ~O_TRUNC, 0666);
    if (fd < 0)
        return fail(errno);
    struct stat st {};
    if (::fstat(fd, &st) == 0 && S_ISDIR(st.st_mode)) {
        ::close(fd);
        return fail(EISDIR);
    }
    if (::flock(fd, LOCK_EX | LOCK_NB) != 0) {
        const int err = errno == EWOULDBLOCK ? EBUSY : errno;
        ::close(fd);
        return fail(err);
    }
    if ((flags & O_TRUNC) && ::ftruncate(fd, 0) != 0) {
        const int err = errno;
        ::close(fd);
        return fail(err);
    }
    m_fd = fd;
    m_strPath = pszFileName;
    dropReadBuffer();
    m_bufStart = 0;
    return TRUE;
}

void CFile::dropReadBuffer() {
    m_bufStart += m_bufPos;
    m_buffer.clear();
    m_bufPos = 0;
}

UINT CFile::Read(void* lpBuf, UINT nCount) {
    if (m_fd < 0)
        throwFileException(EBADF, m_strPath);
    auto* out = static_cast<unsigned char*>(lpBuf);
    UINT done = 0;
    while (done < nCount) {
        if (m_bufPos == m_buffer.size()) {
            dropReadBuffer();
            m_buffer.resize(kReadChunk);
            ssize_t n;
            do {
                n = ::pread(m_fd, m_buffer.data(), kReadChunk, static_cast<off_t>(m_bufStart));
            } while (n < 0 && errno == EINTR);
            if (n < 0) {
                const int err = errno;
                m_buffer.clear();
                throwFileException(err, m_strPath);
            }
            m_buffer.resize(static_cast<size_t>(n));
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
    if (m_fd < 0)
        throwFileException(EBADF, m_strPath);
    dropReadBuffer();
    const auto* in = static_cast<const unsigned char*>(lpBuf);
    UINT done = 0;
    while (done < nCount) {
        const ssize_t n = ::pwrite(m_fd, in + done, nCount - done, static_cast<off_t>(m_bufStart));
        if (n < 0) {
            if (errno == EINTR)
                continue;
            throwFileException(errno, m_strPath);
        }
        done += static_cast<UINT>(n);
        m_bufStart += static_cast<ULONGLONG>(n);
    }
}

ULONGLONG CFile::Seek(LONGLONG lOff, UINT nFrom) {
    if (m_fd < 0)
        throwFileException(EBADF, m_strPath);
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
        throwFileException(EINVAL, m_strPath);
    // Stay inside the buffer when the target is there: backing up a byte or
    // two costs no system call.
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
    if (m_fd < 0)
        throwFileException(EBADF, m_strPath);
    struct stat st {};
    if (::fstat(m_fd, &st) != 0)
        throwFileException(errno, m_strPath);
    return static_cast<ULONGLONG>(st.st_size);
}

ULONGLONG CFile::GetPosition() const {
    if (m_fd < 0)
        throwFileException(EBADF, m_strPath);
    return m_bufStart + m_bufPos;
}

void CFile::Close() {
    if (m_fd < 0)
        return;
    const int fd = m_fd;
    m_fd = -1;
    m_buffer.clear();
    m_bufPos = 0;
    m_bufStart = 0;
    if (::close(fd) != 0 && errno != EINTR)
        throwFileException(errno, m_strPath);
}
