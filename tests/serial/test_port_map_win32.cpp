// The port map's lookup on Windows: a URL file under %APPDATA%\varnolink\ports
// comes before \\.\COM<n>.
#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <optional>
#include <string>

#include "PortMap.h"

namespace {

// A temporary APPDATA for the life of the object.
class AppDataHome {
public:
    AppDataHome() {
        if (const wchar_t* old = _wgetenv(L"APPDATA"))
            m_old = old;
        m_root =
            std::filesystem::temp_directory_path() / ("varnolink-portmap-" + std::to_string(std::rand()));
        std::filesystem::create_directories(ports());
        _wputenv_s(L"APPDATA", m_root.wstring().c_str());
    }
    ~AppDataHome() {
        _wputenv_s(L"APPDATA", m_old ? m_old->c_str() : L"");
        std::error_code ignored;
        std::filesystem::remove_all(m_root, ignored);
    }
    std::filesystem::path ports() const { return m_root / "varnolink" / "ports"; }
    void write(int port, const std::string& content) {
        std::ofstream(ports() / ("COM" + std::to_string(port)), std::ios::binary) << content;
    }

private:
    std::filesystem::path m_root;
    std::optional<std::wstring> m_old;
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
