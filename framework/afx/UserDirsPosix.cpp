/*
 * Looks in the environment first, then the password database, passing over any path that isn't
 * absolute.
 */
#include "UserDirs.h"

#include <pwd.h>
#include <unistd.h>

#include <cstdlib>
#include <vector>

std::string userHomeDir() {
    if (const char* home = std::getenv("HOME"); home && home[0] == '/')
        return home;
    long size = ::sysconf(_SC_GETPW_R_SIZE_MAX);
    // sysconf gives -1 when there is no fixed limit, which the cast below would make enormous.
    if (size <= 0)
        size = 16384;
    std::vector<char> buffer(static_cast<size_t>(size));
    passwd entry{};
    passwd* found = nullptr;
    if (::getpwuid_r(::getuid(), &entry, buffer.data(), buffer.size(), &found) != 0 || !found ||
        !found->pw_dir || found->pw_dir[0] != '/')
        return {};
    // pw_dir points into buffer, so the returned string must be a copy.
    return found->pw_dir;
}

std::string xdgBaseDir(const char* envName, const char* homeRelative) {
    if (const char* dir = std::getenv(envName); dir && dir[0] == '/')
        return dir;
    const std::string home = userHomeDir();
    if (home.empty())
        return {};
    // A home of "/" gives "/.config", not "//.config".
    return home + (home.back() == '/' ? "" : "/") + homeRelative;
}
