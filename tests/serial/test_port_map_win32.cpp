// The port map's lookup on Windows: a URL file under %APPDATA%\varnolink\ports
// comes before \\.\COM<n>.
#include <gtest/gtest.h>

#include <windows.h>

#include <filesystem>
#include <fstream>
#include <optional>
#include <string>
#include <vector>

#include "PortMap.h"

namespace {

// A temporary APPDATA for the life of the object.
class AppDataHome {
public:
    AppDataHome() {
        wchar_t old[32768];
        const DWORD n = GetEnvironmentVariableW(L"APPDATA", old, 32768);
        if (n > 0 && n < 32768)
            m_old = std::wstring(old, n);
        m_root = std::filesystem::temp_directory_path() /
                 ("varnolink-portmap-" + std::to_string(GetCurrentProcessId()));
        std::filesystem::create_directories(ports());
        SetEnvironmentVariableW(L"APPDATA", m_root.wstring().c_str());
    }
    ~AppDataHome() {
        SetEnvironmentVariableW(L"APPDATA", m_old ? m_old->c_str() : nullptr);
        // A file named COM<n> goes only through the \\?\ prefix as well.
        for (const int port : m_written)
            DeleteFileW((L"\\\\?\\" + (ports() / ("COM" + std::to_string(port))).wstring()).c_str());
        std::error_code ignored;
        std::filesystem::remove_all(m_root, ignored);
    }
    std::filesystem::path ports() const { return m_root / "varnolink" / "ports"; }
    // COM1 to COM9 are reserved names: the file is made through the \\?\ prefix,
    // as an operator makes it with: echo URL > \\?\%APPDATA%\varnolink\ports\COM3
    void write(int port, const std::string& content) {
        const std::wstring raw = L"\\\\?\\" + (ports() / ("COM" + std::to_string(port))).wstring();
        const HANDLE file = CreateFileW(raw.c_str(), GENERIC_WRITE, 0, nullptr, CREATE_ALWAYS,
                                        FILE_ATTRIBUTE_NORMAL, nullptr);
        ASSERT_NE(file, INVALID_HANDLE_VALUE) << GetLastError();
        DWORD written = 0;
        WriteFile(file, content.data(), static_cast<DWORD>(content.size()), &written, nullptr);
        CloseHandle(file);
        m_written.push_back(port);
        ASSERT_EQ(written, content.size());
    }

private:
    std::filesystem::path m_root;
    std::optional<std::wstring> m_old;
    std::vector<int> m_written;
};

TEST(PortLookupWin32, UrlFileComesBeforeTheDevice) {
    AppDataHome home;
    home.write(3, "tcp://127.0.0.1:17001\r\n");
    const PortTarget got = lookupPort(3);
    ASSERT_EQ(got.kind, PortTarget::Kind::Network) << got.error;
    EXPECT_EQ(got.url.port, 17001);
    EXPECT_NE(got.entryFile.find("COM3"), std::string::npos);
}

TEST(PortLookupWin32, WithoutFileTheDevice) {
    AppDataHome home;
    const PortTarget got = lookupPort(12);
    EXPECT_EQ(got.kind, PortTarget::Kind::Device);
    EXPECT_EQ(got.devicePath, "\\\\.\\COM12");
}

TEST(PortLookupWin32, BadFileNamesItself) {
    AppDataHome home;
    home.write(4, "serial\r\n");
    const PortTarget got = lookupPort(4);
    EXPECT_EQ(got.kind, PortTarget::Kind::Invalid);
    EXPECT_NE(got.error.find("COM4: \"serial\" is not a URL"), std::string::npos) << got.error;
}

} // namespace
