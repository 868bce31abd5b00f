// CFile's system calls on a POSIX descriptor: open with an exclusive flock,
// positioned pread and pwrite.
#include "CFile.h"

#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>

int CFile::openSystem(const char* pszFileName, UINT nOpenFlags) {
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
    const bool truncate = (nOpenFlags & modeCreate) && !(nOpenFlags & modeNoTruncate);
    if (nOpenFlags & modeCreate)
        flags |= O_CREAT;
    // Truncation is deferred until the lock is held, so that a file that
    // another opener holds is left untouched.
    const int fd = ::open(pszFileName, flags, 0666);
    if (fd < 0)
        return errno;
    auto fail = [fd](int err) {
        ::close(fd);
        return err;
    };
    struct stat st {};
    if (::fstat(fd, &st) == 0 && S_ISDIR(st.st_mode))
        return fail(EISDIR);
    if (::flock(fd, LOCK_EX | LOCK_NB) != 0)
        return fail(errno == EWOULDBLOCK ? EBUSY : errno);
    if (truncate && ::ftruncate(fd, 0) != 0)
        return fail(errno);
    m_fd = fd;
    return 0;
}

int CFile::readAt(void* buf, size_t count, ULONGLONG offset, size_t& got) {
    ssize_t n;
    do {
        n = ::pread(m_fd, buf, count, static_cast<off_t>(offset));
    } while (n < 0 && errno == EINTR);
    if (n < 0)
        return errno;
    got = static_cast<size_t>(n);
    return 0;
}

int CFile::writeAt(const void* buf, size_t count, ULONGLONG offset, size_t& put) {
    ssize_t n;
    do {
        n = ::pwrite(m_fd, buf, count, static_cast<off_t>(offset));
    } while (n < 0 && errno == EINTR);
    if (n < 0)
        return errno;
    put = static_cast<size_t>(n);
    return 0;
}

int CFile::lengthOf(ULONGLONG& length) const {
    struct stat st {};
    if (::fstat(m_fd, &st) != 0)
        return errno;
    length = static_cast<ULONGLONG>(st.st_size);
    return 0;
}

int CFile::closeSystem() {
    const int fd = m_fd;
    m_fd = -1;
    // The lock belongs to the open file, not to the descriptor: it would live
    // on as long as anything else still refers to that file, as a child
    // forked meanwhile does, or, for a moment, any process that reads this
    // one's descriptors through /proc (a serial port's search for other
    // holders of its device). An open of the same file right after Close
    // then failed with EBUSY now and then. Unlocking first frees it at once.
    ::flock(fd, LOCK_UN);
    // After EINTR the descriptor is closed all the same (Linux).
    return ::close(fd) != 0 && errno != EINTR ? errno : 0;
}
