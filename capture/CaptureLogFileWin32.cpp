// The capture log's system calls on Windows: a file handle that other
// programs may read through but never write, rename or delete (share mode
// FILE_SHARE_READ alone), so that the file at the log's path is always the
// held one and nobody else changes its end. Each record is written at the
// file's length as it is then.
#include <windows.h>

#include "CaptureLogFile.h"
#include "Utf8Win32.h"

namespace {

HANDLE handleOf(void* h) {
    return static_cast<HANDLE>(h);
}

int lastError() {
    return static_cast<int>(GetLastError());
}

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

int cutTo(HANDLE h, ULONGLONG length) {
    FILE_END_OF_FILE_INFO info{};
    info.EndOfFile.QuadPart = static_cast<LONGLONG>(length);
    return SetFileInformationByHandle(h, FileEndOfFileInfo, &info, sizeof info) ? 0 : lastError();
}

} // namespace

namespace captureLogSystem {

std::string folderBase() {
    if (std::string dir = environmentPath(L"LOCALAPPDATA"); !dir.empty())
        return dir;
    // Without LOCALAPPDATA (a stripped environment), the profile's own
    // local application data folder.
    if (const std::string profile = environmentPath(L"USERPROFILE"); !profile.empty())
        return profile + "\\AppData\\Local";
    return ".";
}

char separator() {
    return '\\';
}

int makeFolders(const std::string& path, std::string& failedFolder) {
    // From after the drive ("C:\"); each folder that is there already is
    // passed over.
    for (size_t at = path.find_first_of("\\/", 3); at != std::string::npos;
         at = path.find_first_of("\\/", at + 1)) {
        const std::string folder = path.substr(0, at);
        const std::wstring wide = toWide(folder);
        if (CreateDirectoryW(wide.c_str(), nullptr))
            continue;
        const int err = lastError();
        const DWORD attributes = GetFileAttributesW(wide.c_str());
        if (err == ERROR_ALREADY_EXISTS && attributes != INVALID_FILE_ATTRIBUTES &&
            (attributes & FILE_ATTRIBUTE_DIRECTORY))
            continue;
        failedFolder = folder;
        return err == ERROR_ALREADY_EXISTS ? ERROR_DIRECTORY : err;
    }
    return 0;
}

bool isHeldError(int code) {
    return code == ERROR_SHARING_VIOLATION || code == ERROR_LOCK_VIOLATION;
}

} // namespace captureLogSystem

bool CaptureLog::isOpenLocked() const {
    return m_hFile != nullptr;
}

int CaptureLog::openSystem(const std::string& path, bool bEmpty) {
    const HANDLE h = CreateFileW(toWide(path).c_str(), GENERIC_WRITE, FILE_SHARE_READ, nullptr, OPEN_ALWAYS,
                                 FILE_ATTRIBUTE_NORMAL, nullptr);
    if (h == INVALID_HANDLE_VALUE)
        return lastError();
    // Emptied only once it is held: another holder's log is left whole.
    if (bEmpty)
        if (const int err = cutTo(h, 0)) {
            CloseHandle(h);
            return err;
        }
    m_hFile = h;
    return 0;
}

int CaptureLog::appendSystem(std::string_view record) {
    const HANDLE h = handleOf(m_hFile);
    LARGE_INTEGER size{};
    if (!GetFileSizeEx(h, &size))
        return lastError();
    const auto start = static_cast<ULONGLONG>(size.QuadPart);
    ULONGLONG offset = start;
    size_t done = 0;
    int err = 0;
    while (done < record.size()) {
        OVERLAPPED o{};
        o.Offset = static_cast<DWORD>(offset & 0xFFFFFFFFu);
        o.OffsetHigh = static_cast<DWORD>(offset >> 32);
        DWORD n = 0;
        if (!WriteFile(h, record.data() + done, static_cast<DWORD>(record.size() - done), &n, &o)) {
            err = lastError();
            break;
        }
        if (n == 0) {
            err = ERROR_WRITE_FAULT;
            break;
        }
        done += n;
        offset += n;
    }
    if (err == 0)
        return 0;
    // What a full disk took of the record is taken back: the log ends with
    // the last whole record.
    cutTo(h, start);
    return err;
}

int CaptureLog::atPathSystem(AtPath& at) const {
    // The share mode lets nobody delete or replace the held file.
    at = AtPath::Held;
    return 0;
}

int CaptureLog::closeSystem() {
    const HANDLE h = handleOf(m_hFile);
    m_hFile = nullptr;
    return CloseHandle(h) ? 0 : lastError();
}
