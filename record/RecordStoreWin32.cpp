// The record folder on Win32 calls. The folder lies in the user's own
// profile (%LOCALAPPDATA%), whose permissions it and its files inherit. A
// record is created new (CREATE_NEW) and shared for reading only, so that a
// viewer may read it while no other run can delete it.
#include "RecordStore.h"

#include <windows.h>

#include "Utf8Win32.h"

namespace {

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

} // namespace

std::string sessionsFolderPath() {
    std::string base = environmentPath(L"LOCALAPPDATA");
    if (base.empty()) {
        // A stripped environment: the profile's own local application data.
        const std::string profile = environmentPath(L"USERPROFILE");
        base = profile.empty() ? std::string(".") : profile + "\\AppData\\Local";
    }
    return base + "\\varnolink\\sessions";
}

std::string sessionFilePath(const std::string& folder, const std::string& name) {
    return folder + "\\" + name;
}

std::uint64_t currentProcessId() {
    return GetCurrentProcessId();
}

std::string systemErrorText(int code) {
    wchar_t* text = nullptr;
    const DWORD n = FormatMessageW(
        FORMAT_MESSAGE_ALLOCATE_BUFFER | FORMAT_MESSAGE_FROM_SYSTEM | FORMAT_MESSAGE_IGNORE_INSERTS, nullptr,
        static_cast<DWORD>(code), 0, reinterpret_cast<wchar_t*>(&text), 0, nullptr);
    if (n == 0 || !text)
        return "Error " + std::to_string(code);
    std::wstring message(text, n);
    LocalFree(text);
    while (!message.empty() && (message.back() == L'\n' || message.back() == L'\r' || message.back() == L' '))
        message.pop_back();
    return toUtf8(message);
}

int prepareSessionsFolder(const std::string& folder) {
    for (std::size_t at = folder.find_first_of("\\/", 3); at != std::string::npos;
         at = folder.find_first_of("\\/", at + 1))
        CreateDirectoryW(toWide(folder.substr(0, at)).c_str(), nullptr);
    if (!CreateDirectoryW(toWide(folder).c_str(), nullptr) && GetLastError() != ERROR_ALREADY_EXISTS)
        return static_cast<int>(GetLastError());
    const DWORD attributes = GetFileAttributesW(toWide(folder).c_str());
    if (attributes == INVALID_FILE_ATTRIBUTES)
        return static_cast<int>(GetLastError());
    if (!(attributes & FILE_ATTRIBUTE_DIRECTORY))
        return ERROR_DIRECTORY;
    return 0;
}

int listSessionFiles(const std::string& folder, std::vector<SessionFileInfo>& files) {
    WIN32_FIND_DATAW found{};
    const HANDLE search = FindFirstFileW(toWide(folder + "\\session-*.txt").c_str(), &found);
    if (search == INVALID_HANDLE_VALUE) {
        const DWORD error = GetLastError();
        return error == ERROR_FILE_NOT_FOUND ? 0 : static_cast<int>(error);
    }
    do {
        if (found.dwFileAttributes & (FILE_ATTRIBUTE_DIRECTORY | FILE_ATTRIBUTE_REPARSE_POINT))
            continue;
        std::string name = toUtf8(found.cFileName);
        if (!isSessionFileName(name))
            continue;
        files.push_back(
            {std::move(name), (static_cast<std::uint64_t>(found.nFileSizeHigh) << 32) | found.nFileSizeLow});
    } while (FindNextFileW(search, &found));
    FindClose(search);
    return 0;
}

RemoveOutcome removeIdleSessionFile(const std::string& path, int& error) {
    if (DeleteFileW(toWide(path).c_str())) {
        error = 0;
        return RemoveOutcome::Removed;
    }
    error = static_cast<int>(GetLastError());
    if (error == ERROR_FILE_NOT_FOUND)
        return RemoveOutcome::Removed;
    // The run that writes it shares no deletion.
    return error == ERROR_SHARING_VIOLATION ? RemoveOutcome::InUse : RemoveOutcome::Failed;
}

SessionFile::~SessionFile() {
    close();
}

int SessionFile::create(const std::string& path) {
    close();
    const HANDLE h = CreateFileW(toWide(path).c_str(), FILE_APPEND_DATA, FILE_SHARE_READ, nullptr, CREATE_NEW,
                                 FILE_ATTRIBUTE_NORMAL, nullptr);
    if (h == INVALID_HANDLE_VALUE)
        return static_cast<int>(GetLastError());
    m_handle = h;
    return 0;
}

int SessionFile::write(const char* data, std::size_t size) {
    while (size > 0) {
        const DWORD chunk = size > (1u << 30) ? (1u << 30) : static_cast<DWORD>(size);
        DWORD put = 0;
        if (!WriteFile(static_cast<HANDLE>(m_handle), data, chunk, &put, nullptr))
            return static_cast<int>(GetLastError());
        data += put;
        size -= put;
    }
    return 0;
}

void SessionFile::close() {
    if (m_handle)
        CloseHandle(static_cast<HANDLE>(m_handle));
    m_handle = nullptr;
}

bool SessionFile::isOpen() const {
    return m_handle != nullptr;
}
