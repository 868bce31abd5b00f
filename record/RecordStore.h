#pragma once
// The folder of session records and its files, on the system's calls
// (RecordStorePosix.cpp, RecordStoreWin32.cpp); the names in RecordStore.cpp.
// Error codes are errno values on POSIX systems and GetLastError codes on
// Windows; 0 is success.
//
// The folder is ${XDG_STATE_HOME:-~/.local/state}/varnolink/sessions (on
// Windows %LOCALAPPDATA%\varnolink\sessions), the user's alone: 0700, and
// each record 0600 (on Windows the user's own profile, whose permissions
// the files inherit). A record that its run holds open is locked (an
// exclusive flock; on Windows a handle that shares no deletion), so that no
// other run removes it while it is written.

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

std::string sessionsFolderPath();
// The path of a file in the folder.
std::string sessionFilePath(const std::string& folder, const std::string& name);
std::uint64_t currentProcessId();
// The system's text for an error code.
std::string systemErrorText(int code);

// "session-20270104T010203.456789Z-1234.txt": the run's start in UTC to the
// microsecond and its process id, so that names sort as the runs began.
std::string sessionFileName(std::int64_t startWallUs, std::uint64_t processId);
// Whether the name is one that sessionFileName gives (no other file of the
// folder is ever removed).
bool isSessionFileName(const std::string& name);

// Creates the folder and the ones above it, and makes it the user's alone.
int prepareSessionsFolder(const std::string& folder);

struct SessionFileInfo {
    std::string name;
    std::uint64_t size = 0;
};
// The folder's records (names that isSessionFileName accepts), any order.
int listSessionFiles(const std::string& folder, std::vector<SessionFileInfo>& files);

enum class RemoveOutcome { Removed, InUse, Failed };
// Removes a record unless a run holds it; the error code when Failed.
RemoveOutcome removeIdleSessionFile(const std::string& path, int& error);

// One record being written: created new (never an existing file emptied),
// locked, written in whole buffers. Owned by one thread at a time.
class SessionFile {
public:
    SessionFile() = default;
    SessionFile(const SessionFile&) = delete;
    SessionFile& operator=(const SessionFile&) = delete;
    ~SessionFile();

    int create(const std::string& path);
    // Writes all of the bytes (retrying short writes), or returns the error.
    int write(const char* data, std::size_t size);
    void close();
    bool isOpen() const;

private:
#ifdef _WIN32
    void* m_handle = nullptr;
#else
    int m_fd = -1;
#endif
};
