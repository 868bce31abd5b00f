/*
 * Points LOCALAPPDATA at a test's folder and puts the old state back through the process's
 * environment block.
 */
#include "TestHost.h"

#include <windows.h>

namespace {

constexpr const wchar_t* kVariable = L"LOCALAPPDATA";

std::wstring environment(const wchar_t* name, bool& found) {
    // Without a buffer the call returns the size including the terminator: 1 for an empty
    // variable, 0 for a missing one.
    const DWORD n = GetEnvironmentVariableW(name, nullptr, 0);
    found = n != 0;
    if (!found)
        return {};
    std::wstring value(n, L'\0');
    const DWORD got = GetEnvironmentVariableW(name, value.data(), n);
    // Success returns the length without the terminator; n or more means the value no longer fits.
    value.resize(got < n ? got : 0);
    return value;
}

} // namespace

std::string processTag() {
    return std::to_string(GetCurrentProcessId());
}

bool underWine() {
    const HMODULE ntdll = GetModuleHandleW(L"ntdll.dll");
    return ntdll && GetProcAddress(ntdll, "wine_get_version") != nullptr;
}

// The capture log reads LOCALAPPDATA with GetEnvironmentVariableW, so the
// process's own environment block is what counts.
ScopedLogHome::ScopedLogHome(const std::filesystem::path& home) {
    bool found = false;
    const std::wstring old = environment(kVariable, found);
    m_hadOld = found;
    m_old = old;
    SetEnvironmentVariableW(kVariable, home.wstring().c_str());
}

ScopedLogHome::~ScopedLogHome() {
    // A null value deletes the variable.
    SetEnvironmentVariableW(kVariable, m_hadOld ? m_old.c_str() : nullptr);
}
