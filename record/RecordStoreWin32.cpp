// The record folder on Win32 calls. The folder lies in the user's own
// profile (%LOCALAPPDATA%), whose permissions it and its files inherit. A
// record is created new (CREATE_NEW) and shared for reading only, so that a
// viewer may read it while no other run can delete it.
#include "RecordStore.h"

#include <windows.h>

#include "RecordReader.h"
#include "Utf8Win32.h"

namespace {

// Asks for the length first, which counts the closing null, then reads the value. Unset, empty and
// failed all give an empty string, and so does a value that grew between the two calls (got >= n).
std::string environmentPath(const wchar_t* name) {
    const DWORD n = GetEnvironmentVariableW(name, nullptr, 0);
    if (n == 0)
        return {};
    std::wstring value(n, L'\0');
    const DWORD got = GetEnvironmentVariableW(name, value.data(), n);
    if (got == 0 || got >= n)
        return {};
    // On success got leaves out the null, so this cuts it off the string.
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
    // The system allocated the text, so it is copied before LocalFree gives it back.
    std::wstring message(text, n);
    LocalFree(text);
    // System messages usually end in a line break, which would split the line they are shown in.
    while (!message.empty() && (message.back() == L'\n' || message.back() == L'\r' || message.back() == L' '))
        message.pop_back();
    return toUtf8(message);
}

int prepareSessionsFolder(const std::string& folder) {
    // The search starts at 3 to step over a drive root: for C:\Users\me the first folder made is
    // C:\Users. Failures are passed over here, as most of these folders exist already; a real one
    // shows when the last folder is made.
    for (std::size_t at = folder.find_first_of("\\/", 3); at != std::string::npos;
         at = folder.find_first_of("\\/", at + 1))
        CreateDirectoryW(toWide(folder.substr(0, at)).c_str(), nullptr);
    if (!CreateDirectoryW(toWide(folder).c_str(), nullptr) && GetLastError() != ERROR_ALREADY_EXISTS)
        return static_cast<int>(GetLastError());
    // ERROR_ALREADY_EXISTS also comes back when a plain file has the name, so the attributes
    // decide.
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
        // A folder without a match is an empty list, not an error; a folder that does not exist
        // gives another code, which is returned.
        return error == ERROR_FILE_NOT_FOUND ? 0 : static_cast<int>(error);
    }
    do {
        if (found.dwFileAttributes & (FILE_ATTRIBUTE_DIRECTORY | FILE_ATTRIBUTE_REPARSE_POINT))
            continue;
        // The search pattern is only a coarse filter; the exact check is made on the name itself.
        std::string name = toUtf8(found.cFileName);
        if (!isSessionFileName(name))
            continue;
        // The size comes in two 32-bit halves: high 1 and low 0 is 4294967296 bytes.
        files.push_back(
            {std::move(name), (static_cast<std::uint64_t>(found.nFileSizeHigh) << 32) | found.nFileSizeLow});
    } while (FindNextFileW(search, &found));
    FindClose(search);
    return 0;
}

// The deletion is itself the test for use: it fails with a sharing violation while a handle that
// shares no deletion is open, so nothing can come between a check and the removal. A file already
// gone counts as Removed, though error then keeps the not-found code.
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
    // FILE_APPEND_DATA without the general write right makes every write land at the end of the
    // file. CREATE_NEW fails if the name exists.
    const HANDLE h = CreateFileW(toWide(path).c_str(), FILE_APPEND_DATA, FILE_SHARE_READ, nullptr, CREATE_NEW,
                                 FILE_ATTRIBUTE_NORMAL, nullptr);
    if (h == INVALID_HANDLE_VALUE)
        return static_cast<int>(GetLastError());
    // Stored only on success: CreateFileW reports failure as INVALID_HANDLE_VALUE, while null
    // means closed throughout this class.
    m_handle = h;
    return 0;
}

int SessionFile::write(const char* data, std::size_t size) {
    while (size > 0) {
        // WriteFile takes a 32-bit count, so a larger buffer goes out in pieces of at most 1 GiB.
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

// A record is read while its run may still be writing it: the reader shares
// writing, and not deletion, so that no run removes a record being read.
RecordFileSource::~RecordFileSource() {
    close();
}

int RecordFileSource::open(const std::string& path) {
    close();
    // Without FILE_SHARE_WRITE this open would fail while the run still holds its handle for
    // appending.
    const HANDLE h = CreateFileW(toWide(path).c_str(), GENERIC_READ, FILE_SHARE_READ | FILE_SHARE_WRITE,
                                 nullptr, OPEN_EXISTING, FILE_ATTRIBUTE_NORMAL, nullptr);
    if (h == INVALID_HANDLE_VALUE)
        return static_cast<int>(GetLastError());
    m_handle = h;
    m_error = 0;
    return 0;
}

void RecordFileSource::close() {
    if (m_handle)
        CloseHandle(static_cast<HANDLE>(m_handle));
    m_handle = nullptr;
}

std::uint64_t RecordFileSource::size() {
    LARGE_INTEGER size{};
    // An empty record gives 0 as well; error() tells a failure apart, and a later success does not
    // reset it.
    if (!m_handle || !GetFileSizeEx(static_cast<HANDLE>(m_handle), &size)) {
        m_error = m_handle ? static_cast<int>(GetLastError()) : ERROR_INVALID_HANDLE;
        return 0;
    }
    return static_cast<std::uint64_t>(size.QuadPart);
}

std::size_t RecordFileSource::readAt(std::uint64_t offset, char* buffer, std::size_t count) {
    std::size_t got = 0;
    while (got < count) {
        // Each read names its own position, so no seek is needed. The offset is split in halves:
        // 5368709120 becomes high 1 and low 1073741824.
        OVERLAPPED at{};
        const std::uint64_t position = offset + got;
        at.Offset = static_cast<DWORD>(position);
        at.OffsetHigh = static_cast<DWORD>(position >> 32);
        const std::size_t left = count - got;
        const DWORD chunk = left > (1u << 30) ? (1u << 30) : static_cast<DWORD>(left);
        DWORD n = 0;
        if (!ReadFile(static_cast<HANDLE>(m_handle), buffer + got, chunk, &n, &at)) {
            const DWORD error = GetLastError();
            // Reading at the end of the file with an explicit offset can fail with this code; that
            // is an ordinary short read, so m_error stays as it was.
            if (error != ERROR_HANDLE_EOF)
                m_error = static_cast<int>(error);
            break;
        }
        // A read that succeeds with no bytes is the end too; without this break the loop would
        // never finish.
        if (n == 0)
            break;
        got += n;
    }
    return got;
}
