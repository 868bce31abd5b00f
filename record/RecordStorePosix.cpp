// The record folder on POSIX calls: mkdir and chmod for the folder, open with
// O_EXCL and mode 0600, an exclusive flock held while the record is written.
#include "RecordStore.h"

#include <dirent.h>
#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>

#include "RecordReader.h"
#include "UserDirs.h"

std::string sessionsFolderPath() {
    const std::string base = xdgBaseDir("XDG_STATE_HOME", ".local/state");
    return (base.empty() ? std::string(".") : base) + "/varnolink/sessions";
}

std::string sessionFilePath(const std::string& folder, const std::string& name) {
    return folder + "/" + name;
}

std::uint64_t currentProcessId() {
    return static_cast<std::uint64_t>(::getpid());
}

std::string systemErrorText(int code) {
    char buffer[256] = {};
    // The GNU strerror_r returns its text, which may not be the buffer.
    const char* text = ::strerror_r(code, buffer, sizeof buffer);
    return text ? text : "Unknown error " + std::to_string(code);
}

int prepareSessionsFolder(const std::string& folder) {
    // The folders above are the program's state home, readable as usual;
    // sessions itself is the user's alone.
    for (std::size_t at = folder.find('/', 1); at != std::string::npos; at = folder.find('/', at + 1))
        ::mkdir(folder.substr(0, at).c_str(), 0755);
    if (::mkdir(folder.c_str(), 0700) != 0 && errno != EEXIST)
        return errno;
    struct stat st {};
    if (::stat(folder.c_str(), &st) != 0)
        return errno;
    if (!S_ISDIR(st.st_mode))
        return ENOTDIR;
    // A folder made before with looser permissions is narrowed.
    if ((st.st_mode & 0777) != 0700 && ::chmod(folder.c_str(), 0700) != 0)
        return errno;
    return 0;
}

int listSessionFiles(const std::string& folder, std::vector<SessionFileInfo>& files) {
    DIR* dir = ::opendir(folder.c_str());
    if (!dir)
        return errno;
    while (const dirent* entry = ::readdir(dir)) {
        std::string name = entry->d_name;
        if (!isSessionFileName(name))
            continue;
        struct stat st {};
        if (::fstatat(::dirfd(dir), entry->d_name, &st, AT_SYMLINK_NOFOLLOW) != 0 || !S_ISREG(st.st_mode))
            continue;
        files.push_back({std::move(name), static_cast<std::uint64_t>(st.st_size)});
    }
    ::closedir(dir);
    return 0;
}

RemoveOutcome removeIdleSessionFile(const std::string& path, int& error) {
    const int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC | O_NOFOLLOW);
    if (fd < 0) {
        error = errno;
        return error == ENOENT ? RemoveOutcome::Removed : RemoveOutcome::Failed;
    }
    // The run that writes a record holds its lock until it ends.
    if (::flock(fd, LOCK_EX | LOCK_NB) != 0) {
        error = errno;
        ::close(fd);
        return error == EWOULDBLOCK ? RemoveOutcome::InUse : RemoveOutcome::Failed;
    }
    const int result = ::unlink(path.c_str());
    error = result == 0 ? 0 : errno;
    ::close(fd);
    return result == 0 || error == ENOENT ? RemoveOutcome::Removed : RemoveOutcome::Failed;
}

SessionFile::~SessionFile() {
    close();
}

int SessionFile::create(const std::string& path) {
    close();
    const int fd = ::open(path.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_APPEND | O_CLOEXEC, 0600);
    if (fd < 0)
        return errno;
    // The umask may only narrow 0600; fchmod makes it exactly that.
    if (::fchmod(fd, 0600) != 0 || ::flock(fd, LOCK_EX | LOCK_NB) != 0) {
        const int err = errno;
        ::close(fd);
        ::unlink(path.c_str());
        return err;
    }
    m_fd = fd;
    return 0;
}

int SessionFile::write(const char* data, std::size_t size) {
    while (size > 0) {
        const ssize_t n = ::write(m_fd, data, size);
        if (n < 0) {
            if (errno == EINTR)
                continue;
            return errno;
        }
        data += n;
        size -= static_cast<std::size_t>(n);
    }
    return 0;
}

void SessionFile::close() {
    if (m_fd >= 0)
        ::close(m_fd);
    m_fd = -1;
}

bool SessionFile::isOpen() const {
    return m_fd >= 0;
}

// A record is read without its lock: its run may still be writing it.
RecordFileSource::~RecordFileSource() {
    close();
}

int RecordFileSource::open(const std::string& path) {
    close();
    const int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC);
    if (fd < 0)
        return errno;
    m_fd = fd;
    m_error = 0;
    return 0;
}

void RecordFileSource::close() {
    if (m_fd >= 0)
        ::close(m_fd);
    m_fd = -1;
}

std::uint64_t RecordFileSource::size() {
    struct stat st {};
    if (m_fd < 0 || ::fstat(m_fd, &st) != 0) {
        m_error = m_fd < 0 ? EBADF : errno;
        return 0;
    }
    return static_cast<std::uint64_t>(st.st_size);
}

std::size_t RecordFileSource::readAt(std::uint64_t offset, char* buffer, std::size_t count) {
    std::size_t got = 0;
    while (got < count) {
        const ssize_t n = ::pread(m_fd, buffer + got, count - got, static_cast<off_t>(offset + got));
        if (n < 0 && errno == EINTR)
            continue;
        if (n < 0)
            m_error = errno;
        if (n <= 0)
            break;
        got += static_cast<std::size_t>(n);
    }
    return got;
}
