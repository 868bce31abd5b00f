#pragma once
// Where is my port: the texts that tell the operator which device a port
// number opens and, when it is not there, which serial devices are, with the
// command that makes one of them the port. Plain code, no toolkit; it never
// opens a device, it only looks at names (and, on Linux, at sysfs).
//
// root stands for the file system's root on Linux: "" for the machine's own,
// or a folder that holds a made-up dev/ and sys/ (the tests use one, so that
// they never touch the host's devices). The port map's links are found under
// ${XDG_CONFIG_HOME:-~/.config}/varnolink/ports as Open finds them.

#include <string>
#include <vector>

#include "afxtypes.h"

// A serial device present: the name to open it by and, for a
// /dev/serial/by-id name, the device that name links to ("/dev/ttyUSB0"),
// which is then not listed again by itself.
struct SerialDevice {
    std::string path;
    std::string target;
    bool operator==(const SerialDevice&) const = default;
};

// The serial devices present, best first: /dev/serial/by-id/* (the names
// that stay the same across replugging), then /dev/ttyUSB*, /dev/ttyACM*,
// and the /dev/ttyS* that have a UART behind them (sysfs reports a port
// type other than unknown), each device once. Each kind in the order of
// its names' numbers. Windows: empty (the system keeps that list in the
// Device Manager).
std::vector<SerialDevice> presentSerialDevices(const std::string& root = {});

// What to add after the system's text when Open of port nPort failed with
// error: which device the number means ("COM1 is /dev/ttyS0.") and
// - when that device does not exist, the devices present, each on a line
//   of its own and never cut: the first always, the first kListedInFull
//   whenever they fit, more while the text stays within kPortHelpMax
//   bytes; then the one command that links the first as COMn, never cut;
// - when access is denied, the device's owner, group and mode if this
//   process is in its group already, else how to join that group;
// - when it is busy, the processes that hold it open (pid and command line).
// The budget leaves the system's text (up to 39 bytes) and the empty line
// before the help room in the framework's message box of 511 bytes; it
// holds two by-id names of 70 bytes with the command when the port map is
// under ~/.config.
std::string portOpenHelp(int nPort, DWORD error, const std::string& root = {});
inline constexpr std::size_t kPortHelpMax = 470;
inline constexpr std::size_t kListedInFull = 2;

// The port-number field's tool tip: the device that nPort opens, whether it
// is there, and every serial device present.
std::string portFieldTip(int nPort, const std::string& root = {});
