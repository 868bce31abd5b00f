// The capture log's system calls on Linux: a descriptor opened for
// appending (O_APPEND: each write goes at the file's end as it is then),
// locked with an exclusive flock as CFile locks its files.
#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>

#include "CaptureLogFile.h"
#include "UserDirs.h"

namespace captureLogSystem {

std::string folderBase() {
    // With no home at all (no HOME, no password entry) the log goes to the
    // working folder rather than the file system's root.
    const std::string dir = xdgBaseDir("XDG_STATE_HOME", ".local/state");
    return dir.empty() ? std::string(".") : dir;
}

char separator() {
    return '/';
}

int makeFolders(const std::string& path, std::string& failedFolder) {
    for (size_t at = path.find('/', 1); at != std::string::npos; at = path.find('/', at + 1)) {
        const std::string folder = path.substr(0, at);
        if (::mkdir(folder.c_str(), 0755) == 0)
            continue;
        const int err = errno;
        // A folder that is there already is asked for last: mkdir's EEXIST
        // wins over the parent's EACCES or EROFS.
        struct stat st {};
        if (err == EEXIST && ::stat(folder.c_str(), &st) == 0 && S_ISDIR(st.st_mode))
            continue;
        failedFolder = folder;
        return err == EEXIST ? ENOTDIR : err;
    }
    return 0;
}

bool isHeldError(int code) {
    return code == EBUSY;
}

} // namespace captureLogSystem

bool CaptureLog::isOpenLocked() const {
    return m_fd >= 0;
}

int CaptureLog::openSystem(const std::string& path, bool bEmpty) {
    const int fd = ::open(path.c_str(), O_WRONLY | O_CREAT | O_APPEND | O_CLOEXEC, 0666);
    if (fd < 0)
        return errno;
    auto fail = [fd](int err) {
        ::close(fd);
        return err;
    };
    struct stat st {};
    if (::fstat(fd, &st) != 0)
        return fail(errno);
    if (!S_ISREG(st.st_mode))
        return fail(S_ISDIR(st.st_mode) ? EISDIR : EINVAL);
    if (::flock(fd, LOCK_EX | LOCK_NB) != 0)
        return fail(errno == EWOULDBLOCK ? EBUSY : errno);
    // Emptied only once it is held: another holder's log is left whole.
    if (bEmpty && ::ftruncate(fd, 0) != 0)
        return fail(errno);
    m_fd = fd;
    return 0;
}

int CaptureLog::appendSystem(std::string_view record) {
    size_t done = 0;
    off_t start = -1; // where the record began, once a part of it is in
    int err = 0;
    while (done < record.size()) {
        const ssize_t n = ::write(m_fd, record.data() + done, record.size() - done);
        if (n < 0 && errno == EINTR)
            continue;
        if (n <= 0) {
            err = n < 0 ? errno : EIO;
            break;
        }
        if (start < 0) {
            // With O_APPEND the position is the end of what this write put.
            const off_t end = ::lseek(m_fd, 0, SEEK_CUR);
            if (end < 0) {
                err = errno;
                break;
            }
            start = end - n;
        }
        done += static_cast<size_t>(n);
    }
    if (err == 0)
        return 0;
    // A full disk or a size limit takes part of a record and refuses the
    // rest; what it took is taken back, so that the log ends with the last
    // whole record and the next one follows it.
    if (start >= 0)
        while (::ftruncate(m_fd, start) != 0 && errno == EINTR) {
        }
    return err;
}

int CaptureLog::atPathSystem(AtPath& at) const {
    struct stat held {};
    if (::fstat(m_fd, &held) != 0)
        return errno;
    struct stat named {};
    if (::stat(m_path.c_str(), &named) != 0) {
        if (errno != ENOENT && errno != ENOTDIR)
            return errno;
        at = AtPath::Missing;
        return 0;
    }
    at = named.st_dev == held.st_dev && named.st_ino == held.st_ino ? AtPath::Held : AtPath::Other;
    return 0;
}

int CaptureLog::closeSystem() {
    const int fd = m_fd;
    m_fd = -1;
    // Unlocked first, as CFile does: a child forked meanwhile would hold the
    // lock on after the close.
    ::flock(fd, LOCK_UN);
    return ::close(fd) != 0 && errno != EINTR ? errno : 0;
}
