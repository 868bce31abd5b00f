// Finding the holders of a device through /proc.
#include "DeviceHoldersLinux.h"

#include <dirent.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstdlib>
#include <cstring>
#include <fstream>
#include <iterator>
#include <memory>

namespace {

// Closes a directory stream at the end of a scope.
struct DirCloser {
    void operator()(DIR* dir) const { ::closedir(dir); }
};
using DirHandle = std::unique_ptr<DIR, DirCloser>;

bool isNumber(const char* name) {
    if (*name == '\0')
        return false;
    for (; *name; ++name)
        if (*name < '0' || *name > '9')
            return false;
    return true;
}

std::string readSmallFile(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    std::string text;
    char buffer[1024];
    while (in && text.size() < 4096) {
        in.read(buffer, sizeof buffer);
        text.append(buffer, static_cast<std::size_t>(in.gcount()));
    }
    return text;
}

// The command line as one line of text: NULs between the arguments become
// blanks, control bytes '?', and a cut falls before a UTF-8 sequence, not
// inside one.
std::string commandText(const std::string& processDir) {
    std::string raw = readSmallFile(processDir + "/cmdline");
    while (!raw.empty() && raw.back() == '\0')
        raw.pop_back();
    if (raw.empty()) {
        std::string name = readSmallFile(processDir + "/comm");
        while (!name.empty() && (name.back() == '\n' || name.back() == '\0'))
            name.pop_back();
        raw = "[" + name + "]";
    }
    std::string text;
    for (const char c : raw) {
        const auto u = static_cast<unsigned char>(c);
        text += c == '\0' ? ' ' : (u < 0x20 || u == 0x7F) ? '?' : c;
    }
    if (text.size() > kHolderCommandMax) {
        std::size_t cut = kHolderCommandMax - 3;
        while (cut > 0 && (static_cast<unsigned char>(text[cut]) & 0xC0) == 0x80)
            --cut;
        text = text.substr(0, cut) + "...";
    }
    return text;
}

} // namespace

std::vector<DeviceHolder> deviceHolders(dev_t rdev, int ownFd, std::size_t max, const std::string& proc) {
    std::vector<DeviceHolder> others;
    std::vector<DeviceHolder> ours;
    if (max == 0)
        return others;
    const std::string self = std::to_string(::getpid());
    const std::string ownName = ownFd >= 0 ? std::to_string(ownFd) : std::string();
    DirHandle procDir(::opendir(proc.c_str()));
    if (!procDir)
        return others;
    while (others.size() < max) {
        const dirent* process = ::readdir(procDir.get());
        if (!process)
            break;
        if (!isNumber(process->d_name))
            continue;
        const bool isSelf = self == process->d_name;
        if (isSelf && !ours.empty())
            continue;
        const std::string processDir = proc + "/" + process->d_name;
        DirHandle fds(::opendir((processDir + "/fd").c_str()));
        if (!fds)
            continue;
        const int dirFd = ::dirfd(fds.get());
        while (const dirent* entry = ::readdir(fds.get())) {
            if (!isNumber(entry->d_name) || (isSelf && ownName == entry->d_name))
                continue;
            // Relative to the open folder: no path to build or walk per entry.
            char target[16];
            const ssize_t n = ::readlinkat(dirFd, entry->d_name, target, sizeof target);
            if (n < 5 || std::memcmp(target, "/dev/", 5) != 0)
                continue;
            struct stat st;
            if (::fstatat(dirFd, entry->d_name, &st, 0) == 0 && S_ISCHR(st.st_mode) && st.st_rdev == rdev) {
                DeviceHolder holder{std::strtol(process->d_name, nullptr, 10), commandText(processDir),
                                    isSelf};
                (isSelf ? ours : others).push_back(std::move(holder));
                break;
            }
        }
    }
    others.insert(others.end(), std::make_move_iterator(ours.begin()), std::make_move_iterator(ours.end()));
    if (others.size() > max)
        others.resize(max);
    return others;
}
