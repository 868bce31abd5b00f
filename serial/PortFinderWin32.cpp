// Windows names every port \\.\COM<n> itself; the ports present are listed
// by the Device Manager under "Ports (COM & LPT)".
#include "PortFinder.h"

#include <string>

#include "SerialPort.h"

namespace {

const char* const kDeviceManager = "The Device Manager lists the COM ports present under Ports (COM & LPT).";

} // namespace

std::vector<SerialDevice> presentSerialDevices(const std::string& /*root*/) {
    return {};
}

std::string portOpenHelp(int nPort, DWORD error, const std::string& /*root*/) {
    std::string help = "COM" + std::to_string(nPort) + " is " + serialDevicePath(nPort) + ".";
    if (error == ERROR_FILE_NOT_FOUND || error == ERROR_PATH_NOT_FOUND)
        help += std::string("\r\n") + kDeviceManager;
    return help;
}

std::string portFieldTip(int nPort, const std::string& /*root*/) {
    return "COM" + std::to_string(nPort) + ": " + serialDevicePath(nPort) + "\n" + kDeviceManager;
}
