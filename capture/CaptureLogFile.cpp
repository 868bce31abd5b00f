#include "CaptureLogFile.h"

#include <cstdlib>
#include <string>

#ifdef _WIN32
#include <windows.h>

#include "Utf8Win32.h"
#else
#include <sys/stat.h>

#include "UserDirs.h"
#endif

namespace {

#ifdef _WIN32
constexpr char kSeparator = '\\';

// A variable of the environment in UTF-8, as the program holds file names;
// empty when it is not set.
std::string environmentPath(const wchar_t* name) {
    const DWORD n = GetEnvironmentVariableW(name, nullptr, 0);
    if (n == 0)
        return {};
    std::wstring value(n, L'\0');
    const DWORD got = GetEnvironmentVariableW(name, value.data(), n);
    if (got == 0 || got >= n)
        return {};
    value.resize(got);
    return toUtf8(value);
}

std::string logFolderBase() {
    if (std::string dir = environmentPath(L"LOCALAPPDATA"); !dir.empty())
        return dir;
    // Without LOCALAPPDATA (a stripped environment), the profile's own
    // local application data folder.
    if (const std::string profile = environmentPath(L"USERPROFILE"); !profile.empty())
        return profile + "\\AppData\\Local";
    return ".";
}

// Creates each missing folder on the way to path's last separator.
void makeParentFolders(const std::string& path) {
    for (size_t at = path.find_first_of("\\/", 3); at != std::string::npos;
         at = path.find_first_of("\\/", at + 1))
        CreateDirectoryW(toWide(path.substr(0, at)).c_str(), nullptr);
}
#else
constexpr char kSeparator = '/';

std::string logFolderBase() {
    // With no home at all (no HOME, no password entry) the log goes to the
    // working folder rather than the file system's root.
    const std::string dir = xdgBaseDir("XDG_STATE_HOME", ".local/state");
    return dir.empty() ? std::string(".") : dir;
}

// mkdir -p for the folders of path.
void makeParentFolders(const std::string& path) {
    for (size_t at = path.find('/', 1); at != std::string::npos; at = path.find('/', at + 1))
        ::mkdir(path.substr(0, at).c_str(), 0755);
}
#endif

} // namespace

CString captureLogPath() {
    return CString(logFolderBase() + kSeparator + "varnolink" + kSeparator + "save.txt");
}

BOOL openCaptureLog(CFile& file) {
    const CString path = captureLogPath();
    makeParentFolders(path.str());
    return file.Open(path, CFile::modeCreate | CFile::modeWrite);
}
