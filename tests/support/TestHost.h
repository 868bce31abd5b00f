#pragma once
// What a dialog test sets up in its process's environment, per platform
// (TestHostPosix.cpp, TestHostWin32.cpp).

#include <filesystem>
#include <memory>
#include <string>

// A number that tells this process's temporary files from another test
// program's.
std::string processTag();

// Whether Wine runs this process (a Win32 program under Linux).
bool underWine();

// For the life of the object the capture log's folder lies under home:
// XDG_STATE_HOME on Linux, LOCALAPPDATA on Windows; the old value comes back
// after.
class ScopedLogHome {
public:
    explicit ScopedLogHome(const std::filesystem::path& home);
    ScopedLogHome(const ScopedLogHome&) = delete;
    ScopedLogHome& operator=(const ScopedLogHome&) = delete;
    ~ScopedLogHome();

private:
    bool m_hadOld = false;
    std::filesystem::path m_old; // in the system's own encoding
};
