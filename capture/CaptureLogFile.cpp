// The capture log's rules on every system: its path, whole records, the
// texts of its failures and notices. The system calls are in
// CaptureLogFilePosix.cpp and CaptureLogFileWin32.cpp.
#include "CaptureLogFile.h"

#include <string>

namespace {

CFileException folderFailure(int err, const std::string& folder, const std::string& path) {
    return CFileException(err, folder.c_str(),
                          "The folder " + folder + " for the capture log " + path + " cannot be made");
}

// Both texts carry the system's error code; only the case where another process holds the file
// gets wording of its own.
CFileException openFailure(int err, const std::string& path) {
    if (captureLogSystem::isHeldError(err))
        return CFileException(err, path.c_str(), "Another copy of the program holds the capture log " + path);
    return CFileException(err, path.c_str(), "The capture log " + path + " cannot be opened");
}

} // namespace

// With a base folder of /base and the separator /, the result is /base/varnolink/save.txt.
CString captureLogPath() {
    const char sep = captureLogSystem::separator();
    return CString(captureLogSystem::folderBase() + sep + "varnolink" + sep + "save.txt");
}

// A destructor must not throw, so the result of closeSystem is dropped here; a caller who needs to
// learn of a failed close calls Close first.
CaptureLog::~CaptureLog() {
    if (isOpenLocked())
        closeSystem();
}

bool CaptureLog::IsOpen() const {
    std::lock_guard lock(m_lock);
    return isOpenLocked();
}

std::string CaptureLog::GetFilePath() const {
    std::lock_guard lock(m_lock);
    return m_path;
}

// Failure is reported by FALSE alone, without a text. A later EnsureOpenForAppend or appendRecord
// finds the log closed, tries again and throws with the reason.
BOOL CaptureLog::OpenAtStartup() {
    std::lock_guard lock(m_lock);
    if (isOpenLocked())
        closeSystem();
    // Cleared before the attempt, so that a failed open leaves no path of an earlier log behind.
    m_path.clear();
    const std::string path = captureLogPath().str();
    std::string failedFolder;
    if (captureLogSystem::makeFolders(path, failedFolder) != 0 || openSystem(path, true) != 0)
        return FALSE;
    m_path = path;
    return TRUE;
}

void CaptureLog::EnsureOpenForAppend() {
    std::lock_guard lock(m_lock);
    if (!isOpenLocked())
        openForAppendLocked(captureLogPath().str());
}

// The caller holds m_lock. m_path is set last, so a throw from either step leaves it unchanged.
void CaptureLog::openForAppendLocked(const std::string& path) {
    std::string failedFolder;
    if (const int err = captureLogSystem::makeFolders(path, failedFolder))
        throw folderFailure(err, failedFolder, path);
    if (const int err = openSystem(path, false))
        throw openFailure(err, path);
    m_path = path;
}

void CaptureLog::Close() {
    std::lock_guard lock(m_lock);
    closeLocked();
}

void CaptureLog::closeLocked() {
    if (!isOpenLocked())
        return;
    // The path is taken out before the close, so that m_path is empty even when the close fails,
    // while the exception can still name the file.
    const std::string path = std::move(m_path);
    m_path.clear();
    if (const int err = closeSystem())
        throw CFileException(err, path.c_str(), "The capture log " + path + " cannot be closed");
}

// Returns an empty string unless the log had to be reopened. The lock is held from the path check
// to the write, so no other thread can close or switch the file in between.
std::string CaptureLog::appendRecord(std::string_view record) {
    std::lock_guard lock(m_lock);
    if (!isOpenLocked())
        openForAppendLocked(captureLogPath().str());
    std::string notice;
    AtPath at = AtPath::Held;
    if (const int err = atPathSystem(at))
        throw CFileException(err, m_path.c_str(), "The capture log " + m_path + " cannot be found");
    if (at != AtPath::Held) {
        // The held file is no longer the log that the operator reads: the
        // records go to the file at the log's path.
        const std::string path = m_path;
        // closeLocked empties m_path, hence the copy above. If it throws, the record is not
        // written, and the next call starts from a log without a path.
        closeLocked();
        openForAppendLocked(path);
        notice =
            at == AtPath::Missing
                ? "The capture log " + path +
                      " was deleted or moved away by another program; the records go on in a new file there."
                : "The capture log " + path +
                      " was replaced by another program; the records go on at the end of the new file.";
    }
    if (const int err = appendSystem(record))
        throw CFileException(
            err, m_path.c_str(),
            "The capture log " + m_path +
                " could not take the packet's record whole and was cut back to the last whole record");
    return notice;
}
