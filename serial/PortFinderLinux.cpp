// Finding serial devices on Linux by their names under /dev and what sysfs
// says of them; no device is opened.
#include "PortFinder.h"

#include <dirent.h>
#include <grp.h>
#include <pwd.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <string>

#include "DeviceHoldersLinux.h"
#include "SerialPort.h"
#include "UserDirs.h"

namespace {

// Holders of a busy device that a failed Open's text names.
constexpr std::size_t kHoldersNamed = 3;

// The names in folder that start with prefix and, when numbered, go on with
// digits only; sorted by that number (ttyS2 before ttyS10), or by name.
std::vector<std::string> namesIn(const std::string& folder, const std::string& prefix, bool numbered) {
    std::vector<std::string> names;
    DIR* dir = ::opendir(folder.c_str());
    if (!dir)
        return names;
    while (const dirent* entry = ::readdir(dir)) {
        const std::string name = entry->d_name;
        if (name == "." || name == ".." || name.compare(0, prefix.size(), prefix) != 0)
            continue;
        const std::string rest = name.substr(prefix.size());
        if (numbered && (rest.empty() || rest.find_first_not_of("0123456789") != std::string::npos))
            continue;
        names.push_back(name);
    }
    ::closedir(dir);
    const std::size_t skip = numbered ? prefix.size() : 0;
    std::sort(names.begin(), names.end(), [&](const std::string& a, const std::string& b) {
        if (numbered)
            return std::strtoul(a.c_str() + skip, nullptr, 10) < std::strtoul(b.c_str() + skip, nullptr, 10);
        return a < b;
    });
    return names;
}

// Every 8250-style driver makes ttyS0 to ttyS3 whether a UART is there or
// not; sysfs reports the port type it found, 0 (PORT_UNKNOWN) for none.
// Read from sysfs, so the device itself is never opened.
bool uartBehind(const std::string& root, const std::string& name) {
    const std::string base = root + "/sys/class/tty/" + name;
    std::ifstream typeFile(base + "/type");
    long type = 0;
    if (typeFile >> type)
        return type != 0;
    struct stat st {};
    return ::stat((base + "/device").c_str(), &st) == 0;
}

// The path to look at for a device path: under root when it is in /dev.
std::string underRoot(const std::string& root, const std::string& path) {
    return path.compare(0, 5, "/dev/") == 0 ? root + path : path;
}

bool exists(const std::string& path) {
    struct stat st {};
    return ::stat(path.c_str(), &st) == 0;
}

// A word for the shell: quoted unless it is made of safe characters only.
std::string shellWord(const std::string& word) {
    if (!word.empty() &&
        word.find_first_not_of("ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789/._-+:,@%") ==
            std::string::npos)
        return word;
    std::string quoted = "'";
    for (const char c : word)
        quoted += c == '\'' ? std::string("'\\''") : std::string(1, c);
    return quoted + "'";
}

struct PortDevice {
    // What Open opens for the number; empty when the number has none.
    std::string path;
    // Where a link of the port map points, when path is one.
    std::string linkTarget;
    bool present = false;
};

PortDevice portDevice(int nPort, const std::string& root) {
    PortDevice d;
    d.path = serialDevicePath(nPort);
    if (d.path.empty())
        return d;
    struct stat st {};
    if (::lstat(underRoot(root, d.path).c_str(), &st) == 0 && S_ISLNK(st.st_mode)) {
        char target[4096];
        const ssize_t n = ::readlink(underRoot(root, d.path).c_str(), target, sizeof target - 1);
        if (n > 0)
            d.linkTarget.assign(target, static_cast<std::size_t>(n));
    }
    d.present = exists(underRoot(root, d.path));
    return d;
}

std::string portName(int nPort) {
    return "COM" + std::to_string(nPort);
}

// "COM5 is /dev/ttyS4" or "COM5 is the link <path> to <target>".
std::string portIs(int nPort, const PortDevice& d) {
    if (d.path.empty())
        return portName(nPort) + " names no device: port numbers start at 1";
    if (!d.linkTarget.empty())
        return portName(nPort) + " is the link " + d.path + " to " + d.linkTarget;
    return portName(nPort) + " is " + d.path;
}

// A folder for the shell: under the home folder as "~/...", which is
// shorter to read and to copy.
std::string shellFolder(const std::string& folder) {
    const std::string home = userHomeDir();
    if (!home.empty() && home != "/" && folder.compare(0, home.size() + 1, home + "/") == 0)
        return "~/" + shellWord(folder.substr(home.size() + 1));
    return shellWord(folder);
}

// The command that makes device port nPort, or empty without a home.
std::string linkCommand(int nPort, const std::string& device) {
    const std::string configDir = xdgBaseDir("XDG_CONFIG_HOME", ".config");
    if (configDir.empty())
        return {};
    const std::string ports = shellFolder(configDir + "/varnolink/ports");
    return "mkdir -p " + ports + " && ln -sfn " + shellWord(device) + " " + ports + "/" + portName(nPort);
}

// A device's line in the lists: its name, and for a by-id name the device.
std::string deviceLine(const SerialDevice& device) {
    return device.target.empty() ? device.path : device.path + " (" + device.target + ")";
}

std::string userName(uid_t uid) {
    struct passwd entry {};
    struct passwd* found = nullptr;
    char buffer[4096];
    if (::getpwuid_r(uid, &entry, buffer, sizeof buffer, &found) == 0 && found)
        return found->pw_name;
    return std::to_string(uid);
}

std::string groupName(gid_t gid) {
    struct group entry {};
    struct group* found = nullptr;
    char buffer[16384];
    if (::getgrgid_r(gid, &entry, buffer, sizeof buffer, &found) == 0 && found)
        return found->gr_name;
    return std::to_string(gid);
}

// Whether this process has gid as its effective or a supplementary group.
bool inGroup(gid_t gid) {
    if (::getegid() == gid)
        return true;
    const int count = ::getgroups(0, nullptr);
    if (count <= 0)
        return false;
    std::vector<gid_t> groups(static_cast<std::size_t>(count));
    const int got = ::getgroups(count, groups.data());
    return got > 0 && std::find(groups.begin(), groups.begin() + got, gid) != groups.begin() + got;
}

// "crw-rw----", as ls shows it.
std::string modeText(mode_t mode) {
    std::string text = S_ISCHR(mode)   ? "c"
                       : S_ISBLK(mode) ? "b"
                       : S_ISDIR(mode) ? "d"
                       : S_ISREG(mode) ? "-"
                                       : "?";
    const char* const letters = "rwxrwxrwx";
    for (int bit = 0; bit < 9; ++bit)
        text += (mode & (0400 >> bit)) ? letters[bit] : '-';
    return text;
}

// Why this process may not open the device at path, as far as its owner,
// group and mode tell. When the process is in the device's group already,
// adding the user to it again would not help: the facts are shown instead.
std::string accessHelp(const std::string& path) {
    const std::string dialoutHint = "A serial device is usually open to the group dialout: sudo adduser "
                                    "$USER dialout, then log in again.";
    struct stat st {};
    if (::stat(path.c_str(), &st) != 0)
        return dialoutHint;
    const std::string group = groupName(st.st_gid);
    if (!inGroup(st.st_gid)) {
        if (st.st_gid == 0 || group == "dialout")
            return dialoutHint;
        return "The device is open to the group " + group + ": sudo adduser $USER " + shellWord(group) +
               ", then log in again.";
    }
    std::string help = "The device is owned by " + userName(st.st_uid) + ", group " + group + ", mode " +
                       modeText(st.st_mode) + "; this program is in the group " + group + " already";
    if ((st.st_mode & (S_IRGRP | S_IWGRP)) != (S_IRGRP | S_IWGRP))
        help += ", but the mode does not let the group read and write it";
    return help + ".";
}

// Which processes hold the device at path open.
std::string busyHelp(const std::string& path, const std::string& root) {
    struct stat st {};
    if (::stat(path.c_str(), &st) != 0 || !S_ISCHR(st.st_mode))
        return {};
    std::string help;
    for (const DeviceHolder& holder : deviceHolders(st.st_rdev, -1, kHoldersNamed, root + "/proc"))
        help += "\nHeld open by " + std::string(holder.self ? "this program, " : "") + "pid " +
                std::to_string(holder.pid) + ": " + holder.command;
    return help;
}

bool aboutFindingTheDevice(DWORD error) {
    switch (error) {
    case ENOENT:
    case ENOTDIR:
    case ENXIO:
    case ENODEV:
    case ELOOP:
    case EACCES:
    case EPERM:
    case EBUSY:
        return true;
    default:
        return false;
    }
}

} // namespace

std::vector<SerialDevice> presentSerialDevices(const std::string& root) {
    std::vector<SerialDevice> devices;
    std::vector<std::string> linked;
    const std::string byId = "/dev/serial/by-id/";
    for (const std::string& name : namesIn(root + byId, "", false)) {
        SerialDevice device{byId + name, {}};
        char target[4096];
        const ssize_t n = ::readlink((root + device.path).c_str(), target, sizeof target - 1);
        if (n > 0) {
            // udev's links are relative ("../../ttyUSB0").
            const std::filesystem::path to(std::string(target, static_cast<std::size_t>(n)));
            device.target =
                (to.is_absolute() ? to : (std::filesystem::path(byId) / to)).lexically_normal().string();
            linked.push_back(device.target);
        }
        devices.push_back(std::move(device));
    }
    auto add = [&](const std::string& path) {
        if (std::find(linked.begin(), linked.end(), path) == linked.end())
            devices.push_back({path, {}});
    };
    for (const char* prefix : {"ttyUSB", "ttyACM"})
        for (const std::string& name : namesIn(root + "/dev", prefix, true))
            add("/dev/" + name);
    for (const std::string& name : namesIn(root + "/dev", "ttyS", true))
        if (uartBehind(root, name))
            add("/dev/" + name);
    return devices;
}

std::string portOpenHelp(int nPort, DWORD error, const std::string& root) {
    if (!aboutFindingTheDevice(error))
        return {};
    const PortDevice d = portDevice(nPort, root);
    if (d.present) {
        if (error == EBUSY) {
            // Without a holder to name, the system's text says it all.
            const std::string holders = busyHelp(underRoot(root, d.path), root);
            return holders.empty() ? std::string() : portIs(nPort, d) + "." + holders;
        }
        std::string help = portIs(nPort, d) + ".";
        if (error == EACCES || error == EPERM)
            help += "\n" + accessHelp(underRoot(root, d.path));
        return help;
    }
    if (error == EBUSY)
        return {};
    std::string help = portIs(nPort, d) + (d.path.empty() ? "." : ", which does not exist.");
    const std::vector<SerialDevice> devices = presentSerialDevices(root);
    if (devices.empty())
        return help + "\nNo serial device is present (no /dev/serial/by-id, ttyUSB, ttyACM, or ttyS with a "
                      "UART behind it).";
    const std::string command = linkCommand(nPort, devices.front().path);
    const std::string tail =
        command.empty() ? std::string() : "\nTo open the first as " + portName(nPort) + ":\n" + command;
    auto moreLine = [&](std::size_t left) {
        return left == 0 ? std::string()
                         : "\nand " + std::to_string(left) + " more (see the ComPort field's tip)";
    };
    help += "\nSerial devices present:";
    std::vector<std::string> lines;
    for (const SerialDevice& device : devices)
        lines.push_back(std::string(1, '\n').append(deviceLine(device))); // not "\n" + ...: see portFieldTip
    auto sizeWith = [&](std::size_t listed) {
        std::size_t size = help.size() + moreLine(lines.size() - listed).size() + tail.size();
        for (std::size_t i = 0; i < listed; ++i)
            size += lines[i].size();
        return size;
    };
    // The first device, the one the command links, is always listed; the
    // first kListedInFull are whenever they fit with the command, which is
    // never cut; then as many more as fit.
    std::size_t listed = std::min(kListedInFull, lines.size());
    while (listed > 1 && sizeWith(listed) > kPortHelpMax)
        --listed;
    while (listed < lines.size() && sizeWith(listed + 1) <= kPortHelpMax)
        ++listed;
    for (std::size_t i = 0; i < listed; ++i)
        help += lines[i];
    return help + moreLine(lines.size() - listed) + tail;
}

std::string portFieldTip(int nPort, const std::string& root) {
    const PortDevice d = portDevice(nPort, root);
    std::string tip = portIs(nPort, d);
    if (!d.path.empty() && !d.present)
        tip += ", which does not exist";
    const std::vector<SerialDevice> devices = presentSerialDevices(root);
    if (devices.empty()) {
        tip += "\nNo serial device is present.";
        return tip;
    }
    tip += "\nSerial devices present:";
    for (const SerialDevice& device : devices) {
        // Appended in two steps: GCC 12 takes "\n" + a temporary string
        // for an overlapping copy in optimised builds (a false -Wrestrict
        // inside the standard library).
        tip += '\n';
        tip += deviceLine(device);
    }
    return tip;
}
