// The port map on Windows: %APPDATA%\varnolink\ports\COM<n>, a URL file,
// comes before the device \\.\COM<n>.
#include "PortMap.h"

#include <windows.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <system_error>

#include "SerialPort.h"

PortTarget lookupPort(int nPort) {
    PortEntry entry;
    const wchar_t* appData = _wgetenv(L"APPDATA");
    if (appData && *appData && nPort >= 0) {
        const std::filesystem::path path =
            std::filesystem::path(appData) / L"varnolink" / L"ports" / (L"COM" + std::to_wstring(nPort));
        const std::u8string utf8 = path.u8string();
        entry.path.assign(utf8.begin(), utf8.end());
        std::error_code error;
        if (std::filesystem::is_regular_file(path, error)) {
            entry.type = PortEntry::Type::RegularFile;
            std::ifstream in(path, std::ios::binary);
            if (!in) {
                entry.readError = "cannot be read";
            } else {
                char buf[kPortUrlFileLimit + 1];
                in.read(buf, sizeof buf);
                entry.content.assign(buf, static_cast<std::size_t>(in.gcount()));
                if (in.bad())
                    entry.readError = "cannot be read";
            }
        }
    }
    return classifyPortEntry(entry, serialDevicePath(nPort));
}
