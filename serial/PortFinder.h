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

// The serial devices present, best first: /dev/serial/by-id/* (the names
// that stay the same across replugging), then /dev/ttyUSB*, /dev/ttyACM*,
// and the /dev/ttyS* that have a UART behind them (sysfs reports a port
// type other than unknown). Each kind in the order of its names' numbers.
// Windows: empty (the system keeps that list in the Device Manager).
std::vector<std::string> presentSerialDevices(const std::string& root = {});

// What to add after the system's text when Open of port nPort failed with
// error: which device the number means ("COM1 is /dev/ttyS0.") and, when
// that device does not exist, the devices present and the one command that
// links the first of them as COMn. At most kPortHelpMax bytes, so that with
// the system's text it fits the framework's message box.
std::string portOpenHelp(int nPort, DWORD error, const std::string& root = {});
inline constexpr std::size_t kPortHelpMax = 400;

// The port-number field's tool tip: the device that nPort opens, whether it
// is there, and every serial device present.
std::string portFieldTip(int nPort, const std::string& root = {});
