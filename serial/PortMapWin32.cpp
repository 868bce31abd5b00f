// The port map on Windows: %APPDATA%\varnolink\ports\COM<n>, a URL file,
// comes before the device \\.\COM<n>.
#include "PortMap.h"

#include <windows.h>

#include <string>

#include "CException.h"

#include "SerialPort.h"

namespace {

// The process's own environment (what SetEnvironmentVariableW changes),
// not the C library's copy of it.
std::wstring environmentValue(const wchar_t* name) {
    // Given no buffer, the call returns the size needed with the terminating null, or 0 for an
    // unset variable; the second call returns the length without the null. A value of 10
    // characters gives n = 11 and got = 10. If the variable grew in between, got is not below n
    // and the result is empty rather than half filled.
    const DWORD n = GetEnvironmentVariableW(name, nullptr, 0);
    if (n == 0)
        return {};
    std::wstring value(n, L'\0');
    const DWORD got = GetEnvironmentVariableW(name, value.data(), n);
    value.resize(got < n ? got : 0);
    return value;
}

} // namespace

std::string utf8(const std::wstring& text) {
    if (text.empty())
        return {};
    // The length is passed explicitly, so the count includes no terminating null and out gets
    // exactly the converted size.
    const int n = WideCharToMultiByte(CP_UTF8, 0, text.data(), static_cast<int>(text.size()), nullptr, 0,
                                      nullptr, nullptr);
    std::string out(static_cast<std::size_t>(n), '\0');
    WideCharToMultiByte(CP_UTF8, 0, text.data(), static_cast<int>(text.size()), out.data(), n, nullptr,
                        nullptr);
    return out;
}

std::string systemText(DWORD code) {
    char text[512];
    if (!formatSystemError(static_cast<int>(code), text, sizeof text))
        return "error " + std::to_string(code);
    std::string out(text);
    // Cuts the line break that ends a system message. If the text is nothing but these characters,
    // npos + 1 wraps to 0 and all of it goes.
    out.erase(out.find_last_not_of("\r\n ") + 1);
    return out;
}

PortTarget lookupPort(int nPort) {
    PortEntry entry;
    const std::wstring appData = environmentValue(L"APPDATA");
    if (!appData.empty() && nPort >= 0) {
        const std::wstring path = appData + L"\\varnolink\\ports\\COM" + std::to_wstring(nPort);
        entry.path = utf8(path);
        // COM1 to COM9 are reserved names: without the \\?\ prefix Windows
        // opens the serial device of that name instead of the file.
        const std::wstring raw = L"\\\\?\\" + path;
        const DWORD attributes = GetFileAttributesW(raw.c_str());
        if (attributes != INVALID_FILE_ATTRIBUTES && !(attributes & FILE_ATTRIBUTE_DIRECTORY)) {
            // Set before the file is opened, so an entry that exists but cannot be read ends as
            // Invalid with the system's text, not as the device. A directory of that name stays
            // Missing.
            entry.type = PortEntry::Type::RegularFile;
            const HANDLE file = CreateFileW(raw.c_str(), GENERIC_READ, FILE_SHARE_READ | FILE_SHARE_WRITE,
                                            nullptr, OPEN_EXISTING, FILE_ATTRIBUTE_NORMAL, nullptr);
            if (file == INVALID_HANDLE_VALUE) {
                entry.readError = systemText(GetLastError());
            } else {
                // One byte above the limit: a longer file fills all 4097 bytes, and
                // parseNetworkUrl refuses it as too large instead of parsing its beginning.
                char buf[kPortUrlFileLimit + 1];
                DWORD got = 0;
                std::size_t total = 0;
                while (total < sizeof buf) {
                    if (!ReadFile(file, buf + total, static_cast<DWORD>(sizeof buf - total), &got, nullptr)) {
                        entry.readError = systemText(GetLastError());
                        break;
                    }
                    if (got == 0)
                        break;
                    total += got;
                }
                CloseHandle(file);
                entry.content.assign(buf, total);
            }
        }
    }
    return classifyPortEntry(entry, serialDevicePath(nPort));
}
