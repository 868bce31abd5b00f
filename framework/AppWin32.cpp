// The program's start on Windows, and its icons.

#include <string>

#include "Dialog.h"
#include "TextCodec.h"
#include "WndWin32.h"

namespace {
// The executable's main icon: the first in its resources, as the shell shows it.
constexpr WORD kMainIconId = 128;
} // namespace

// The icon resource of that name, or else the executable's main icon; the
// system keeps it (LR_SHARED) for the life of the program.
HICON AfxLoadIcon(const char* pszName) {
    HINSTANCE instance = GetModuleHandleW(nullptr);
    const std::u16string name = bytesToUtf16(pszName ? pszName : "", false);
    auto load = [&](const wchar_t* resource) {
        return static_cast<HICON>(
            LoadImageW(instance, resource, IMAGE_ICON, 0, 0, LR_DEFAULTSIZE | LR_SHARED));
    };
    HICON icon = name.empty() ? nullptr : load(reinterpret_cast<const wchar_t*>(name.c_str()));
    return icon ? icon : load(MAKEINTRESOURCEW(kMainIconId));
}

// Windows always has a desktop to show the dialog on; the desktop entry is
// Linux's.
int AfxRunApplication(int /*argc*/, char** /*argv*/, const char* /*pszAppName*/, const char* /*pszDesktopId*/,
                      const std::function<void()>& run) {
    AfxInitDialogLayer();
    run();
    return 0;
}
