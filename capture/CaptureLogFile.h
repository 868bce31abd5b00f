#pragma once
// The capture log: where it lives, and the program's one log file.

#include <mutex>
#include <string>
#include <string_view>

#include "CException.h"
#include "CString.h"
#include "PacketLog.h"
#include "afxtypes.h"

// The capture log's path: on Linux
// ${XDG_STATE_HOME:-~/.local/state}/varnolink/save.txt (see xdgBaseDir); on
// Windows %LOCALAPPDATA%\varnolink\save.txt, a folder the user may write,
// unlike the root of drive C:.
CString captureLogPath();

// The program's capture log (g_CaptureLog). Start-up creates or empties it
// and holds it to the end of the program, locked against every other opener
// (an exclusive flock on Linux, the same lock that CFile takes; on Windows a
// share mode that lets other programs read it, never write, rename or delete
// it). Every period of capture mode appends to it.
//
// Each record goes whole at the file's end as the file is then, whatever
// another program did to it meanwhile: a log emptied by another program
// (Linux; flock binds only those that ask for it) holds the next record at
// its start, with no gap. On Linux a log deleted or replaced under the
// program is found before the next record, which goes to the file at the
// log's path then (created when missing), and appendRecord gives a notice
// once for it.
//
// Failures raise CFileException whose text says what failed, on which file
// or folder, and the system's text: another copy of the program holding
// the log, a folder on the way that cannot be made (with that folder and
// the real reason, as EACCES), a record that could not be written whole.
//
// Threads: every member may be called from any thread; one lock inside
// makes each call whole. Start-up and the switch to On run on the dialog
// thread, appendRecord on the capture worker.
class CaptureLog : public PacketLog {
public:
    CaptureLog() = default;
    CaptureLog(const CaptureLog&) = delete;
    CaptureLog& operator=(const CaptureLog&) = delete;
    ~CaptureLog() override;

    // Start-up: makes the log's folder when missing, then creates the log or
    // empties it, and holds it. Another opener's log (a second copy of the
    // program) is left as it is. FALSE, with the log closed, when it cannot
    // be had; start-up does not report it: the switch to On does (below).
    BOOL OpenAtStartup();
    // The switch to On: nothing when the log is held; otherwise makes the
    // folder and opens the log at the log's path, keeping what it holds and
    // appending after it. Raises CFileException when that fails, the log
    // staying closed.
    void EnsureOpenForAppend();
    bool IsOpen() const;
    // Lets the log go; nothing when it is closed. Raises CFileException when
    // the system reports a failure of the close (the log is closed anyway).
    void Close();
    // The path of the held log; empty while closed.
    std::string GetFilePath() const;

    // PacketLog. A closed log is opened for appending first, as
    // EnsureOpenForAppend does. After a failure the file holds exactly the
    // records before this one.
    std::string appendRecord(std::string_view record) override;

private:
    // Where the log's path leads, compared with the held file.
    enum class AtPath { Held, Missing, Other };

    bool isOpenLocked() const;
    void openForAppendLocked(const std::string& path);
    void closeLocked();

    // The system calls, one definition per system (CaptureLogFilePosix.cpp,
    // CaptureLogFileWin32.cpp). Each returns 0 or the system's code of its
    // failure. openSystem opens and locks path into the closed object,
    // emptying it when bEmpty (only once it is held); appendSystem writes
    // the record at the file's end, whole, or cuts the file back to where
    // it ended before; atPathSystem finds what path now names; closeSystem
    // leaves the object closed whatever its result.
    int openSystem(const std::string& path, bool bEmpty);
    int appendSystem(std::string_view record);
    int atPathSystem(AtPath& at) const;
    int closeSystem();

    mutable std::mutex m_lock;
#ifdef _WIN32
    void* m_hFile = nullptr; // the HANDLE; nullptr while closed
#else
    int m_fd = -1;
#endif
    std::string m_path; // of the held log
};

// The parts of the log's place and its failures that each system gives
// (CaptureLogFilePosix.cpp, CaptureLogFileWin32.cpp).
namespace captureLogSystem {
// The folder under which the program's folder of the log goes.
std::string folderBase();
char separator();
// Makes each missing folder on the way to path's last separator. 0, or the
// system's code with failedFolder the folder that could not be made.
int makeFolders(const std::string& path, std::string& failedFolder);
// Whether code is the failure of an open that another holder of the file
// refused.
bool isHeldError(int code);
} // namespace captureLogSystem
