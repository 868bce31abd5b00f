// The port map on Linux: ${XDG_CONFIG_HOME:-~/.config}/varnolink/ports/COM<n>,
// the same entry that serialDevicePath names.
#include "PortMap.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>

#include "SerialPort.h"
#include "UserDirs.h"

PortTarget lookupPort(int nPort) {
    PortEntry entry;
    const std::string configDir = nPort >= 0 ? xdgBaseDir("XDG_CONFIG_HOME", ".config") : std::string();
    if (!configDir.empty()) {
        entry.path = configDir + "/varnolink/ports/COM" + std::to_string(nPort);
        struct stat st;
        if (::lstat(entry.path.c_str(), &st) == 0) {
            if (S_ISLNK(st.st_mode))
                entry.type = PortEntry::Type::Link;
            else if (S_ISREG(st.st_mode))
                entry.type = PortEntry::Type::RegularFile;
            else
                entry.type = PortEntry::Type::Other;
        }
    }
    if (entry.type == PortEntry::Type::RegularFile) {
        // O_NOFOLLOW: the entry was a regular file when looked at; a link
        // put in its place since is not followed to a device.
        const int fd = ::open(entry.path.c_str(), O_RDONLY | O_CLOEXEC | O_NOFOLLOW | O_NONBLOCK);
        if (fd < 0) {
            entry.readError = std::strerror(errno);
        } else {
            char buf[kPortUrlFileLimit + 1];
            std::size_t got = 0;
            while (got < sizeof buf) {
                const ssize_t n = ::read(fd, buf + got, sizeof buf - got);
                if (n < 0 && errno == EINTR)
                    continue;
                if (n < 0) {
                    entry.readError = std::strerror(errno);
                    break;
                }
                if (n == 0)
                    break;
                got += static_cast<std::size_t>(n);
            }
            ::close(fd);
            entry.content.assign(buf, got);
        }
    }
    // serialDevicePath gives the link itself when an entry exists; without
    // one, the fallback device.
    const std::string fallback =
        entry.type == PortEntry::Type::Missing ? serialDevicePath(nPort) : std::string();
    return classifyPortEntry(entry, fallback);
}
