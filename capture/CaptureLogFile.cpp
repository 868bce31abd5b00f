#include "CaptureLogFile.h"

#include <cstdlib>
#include <string>

#ifdef _WIN32
#include <windows.h>
#else
#include <sys/stat.h>

#include "UserDirs.h"
#endif

namespace {

#ifdef _WIN32
constexpr char kSeparator = '\\';

std::string logFolderBase() {
    // The ANSI form of the variable, as the rest of the system's file names.
    char buffer[MAX_PATH];
    const DWORD n = GetEnvironmentVariableA("LOCALAPPDATA", buffer, sizeof buffer);
    if (n > 0 && n < sizeof buffer)
        return buffer;
    // Without LOCALAPPDATA (a stripped environment), the profile's own
    // local application data folder.
    const DWORD m = GetEnvironmentVariableA("USERPROFILE", buffer, sizeof buffer);
    if (m > 0 && m < sizeof buffer)
        return std::string(buffer) + "\\AppData\\Local";
    return ".";
}

// Creates each missing folder on the way to path's last separator.
void makeParentFolders(const std::string& path) {
    for (size_t at = path.find_first_of("\\/", 3); at != std::string::npos;
         at = path.find_first_of("\\/", at + 1))
        CreateDirectoryA(path.substr(0, at).c_str(), nullptr);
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
