// Finding serial devices on Linux by their names under /dev and what sysfs
// says of them; no device is opened.
#include "PortFinder.h"

#include <dirent.h>
#include <sys/stat.h>

#include <algorithm>
#include <cerrno>
#include <cstdlib>
#include <fstream>
#include <string>

#include "SerialPort.h"
#include "UserDirs.h"

namespace {

// Device lines that a failed Open's text names; the tool tip names all.
constexpr std::size_t kListedInHelp = 4;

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

// The command that makes device port nPort, or empty without a home.
std::string linkCommand(int nPort, const std::string& device) {
    const std::string configDir = xdgBaseDir("XDG_CONFIG_HOME", ".config");
    if (configDir.empty())
        return {};
    const std::string ports = configDir + "/varnolink/ports";
    return "mkdir -p " + shellWord(ports) + " && ln -sfn " + shellWord(device) + " " +
           shellWord(ports + "/" + portName(nPort));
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
        return true;
    default:
        return false;
    }
}

} // namespace

std::vector<std::string> presentSerialDevices(const std::string& root) {
    std::vector<std::string> devices;
    for (const std::string& name : namesIn(root + "/dev/serial/by-id", "", false))
        devices.push_back("/dev/serial/by-id/" + name);
    for (const char* prefix : {"ttyUSB", "ttyACM"})
        for (const std::string& name : namesIn(root + "/dev", prefix, true))
            devices.push_back("/dev/" + name);
    for (const std::string& name : namesIn(root + "/dev", "ttyS", true))
        if (uartBehind(root, name))
            devices.push_back("/dev/" + name);
    return devices;
}

std::string portOpenHelp(int nPort, DWORD error, const std::string& root) {
    if (!aboutFindingTheDevice(error))
        return {};
    const PortDevice d = portDevice(nPort, root);
    if (d.present) {
        std::string help = portIs(nPort, d) + ".";
        if (error == EACCES || error == EPERM)
            help += "\nA serial device is usually open to the group dialout: sudo adduser $USER dialout, "
                    "then log in again.";
        return help;
    }
    std::string head = portIs(nPort, d) + (d.path.empty() ? "." : ", which does not exist.");
    const std::vector<std::string> devices = presentSerialDevices(root);
    if (devices.empty())
        return head + "\nNo serial device is present (no /dev/serial/by-id, ttyUSB, ttyACM, or ttyS with a "
                      "UART behind it).";
    const std::string command = linkCommand(nPort, devices.front());
    const std::string tail =
        command.empty() ? std::string()
                        : "\nTo open " + devices.front() + " as " + portName(nPort) + ":\n" + command;
    std::string help = head + "\nSerial devices present:";
    std::size_t listed = 0;
    // Room kept for the line that counts the devices left out.
    constexpr std::size_t kMoreLine = 48;
    for (const std::string& device : devices) {
        if (listed == kListedInHelp ||
            help.size() + 1 + device.size() + kMoreLine + tail.size() > kPortHelpMax)
            break;
        help += "\n" + device;
        ++listed;
    }
    if (listed < devices.size())
        help += "\nand " + std::to_string(devices.size() - listed) + " more (see the ComPort field's tip)";
    if (help.size() + tail.size() <= kPortHelpMax)
        help += tail;
    return help.substr(0, kPortHelpMax);
}

std::string portFieldTip(int nPort, const std::string& root) {
    const PortDevice d = portDevice(nPort, root);
    std::string tip = portIs(nPort, d);
    if (!d.path.empty() && !d.present)
        tip += ", which does not exist";
    const std::vector<std::string> devices = presentSerialDevices(root);
    if (devices.empty()) {
        tip += "\nNo serial device is present.";
        return tip;
    }
    tip += "\nSerial devices present:";
    for (const std::string& device : devices)
        tip += "\n" + device;
    return tip;
}
