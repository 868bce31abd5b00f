// The resources that res/WindowsResources.cmake compiles into an executable,
// read back from this test program's own image: icon 128 with every image
// rendered from the SVG, the version information the shell shows, and the
// manifest's common controls and DPI awareness.

#include <gtest/gtest.h>

#include <windows.h>

#include <commctrl.h>
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <cwchar>
#include <ostream>
#include <string>
#include <vector>

namespace {

constexpr WORD kMainIcon = 128;

// The icon group as stored in the executable (RT_GROUP_ICON).
#pragma pack(push, 2)
struct GroupIconEntry {
    BYTE width;  // 0 for 256
    BYTE height; // 0 for 256
    BYTE colourCount;
    BYTE reserved;
    WORD planes;
    WORD bitCount;
    DWORD bytesInRes;
    WORD id;
};
struct GroupIconHeader {
    WORD reserved;
    WORD type;
    WORD count;
};
#pragma pack(pop)

std::vector<BYTE> resourceBytes(LPCWSTR name, LPCWSTR type) {
    HMODULE module = GetModuleHandleW(nullptr);
    HRSRC found = FindResourceW(module, name, type);
    if (!found)
        return {};
    HGLOBAL loaded = LoadResource(module, found);
    auto* data = static_cast<const BYTE*>(LockResource(loaded));
    return std::vector<BYTE>(data, data + SizeofResource(module, found));
}

std::vector<int> groupSizes() {
    std::vector<BYTE> group = resourceBytes(MAKEINTRESOURCEW(kMainIcon), RT_GROUP_ICON);
    std::vector<int> sizes;
    if (group.size() < sizeof(GroupIconHeader))
        return sizes;
    GroupIconHeader header;
    std::memcpy(&header, group.data(), sizeof header);
    for (WORD i = 0; i < header.count; ++i) {
        GroupIconEntry entry;
        size_t at = sizeof header + i * sizeof entry;
        if (at + sizeof entry > group.size())
            break;
        std::memcpy(&entry, group.data() + at, sizeof entry);
        sizes.push_back(entry.width == 0 ? 256 : entry.width);
    }
    return sizes;
}

TEST(WindowsResources, MainIconHoldsEveryImageSize) {
    EXPECT_EQ(groupSizes(), (std::vector<int>{16, 24, 32, 48, 64, 256}));
}

// The icon at one size as the shell loads it, and the colour of one pixel of
// it: the blue ground of the SVG, at a point left of the connector half way
// down, which is inside the ground at every size.
class MainIconImage : public testing::TestWithParam<int> {};

TEST_P(MainIconImage, LoadsAtItsSizeWithTheDrawingsGround) {
    const int size = GetParam();
    auto icon = static_cast<HICON>(
        LoadImageW(GetModuleHandleW(nullptr), MAKEINTRESOURCEW(kMainIcon), IMAGE_ICON, size, size, 0));
    ASSERT_NE(icon, nullptr) << GetLastError();
    ICONINFO info{};
    ASSERT_TRUE(GetIconInfo(icon, &info));
    BITMAP bitmap{};
    ASSERT_NE(info.hbmColor, nullptr);
    ASSERT_TRUE(GetObjectW(info.hbmColor, sizeof bitmap, &bitmap));
    EXPECT_EQ(bitmap.bmWidth, size);
    EXPECT_EQ(bitmap.bmHeight, size);

    BITMAPINFO format{};
    format.bmiHeader.biSize = sizeof format.bmiHeader;
    format.bmiHeader.biWidth = size;
    format.bmiHeader.biHeight = -size; // top row first
    format.bmiHeader.biPlanes = 1;
    format.bmiHeader.biBitCount = 32;
    format.bmiHeader.biCompression = BI_RGB;
    std::vector<std::uint32_t> pixels(size_t(size) * size);
    HDC screen = GetDC(nullptr);
    int rows = GetDIBits(screen, info.hbmColor, 0, size, pixels.data(), &format, DIB_RGB_COLORS);
    ReleaseDC(nullptr, screen);
    DeleteObject(info.hbmColor);
    DeleteObject(info.hbmMask);
    DestroyIcon(icon);
    ASSERT_EQ(rows, size);

    const int x = 20 * size / 256;
    const int y = 128 * size / 256;
    const std::uint32_t pixel = pixels[size_t(y) * size + x];
    // #1f4e79, opaque.
    EXPECT_EQ(pixel >> 24, 0xffu);
    EXPECT_NEAR(int((pixel >> 16) & 0xff), 0x1f, 2);
    EXPECT_NEAR(int((pixel >> 8) & 0xff), 0x4e, 2);
    EXPECT_NEAR(int(pixel & 0xff), 0x79, 2);
}

INSTANTIATE_TEST_SUITE_P(EverySize, MainIconImage, testing::Values(16, 24, 32, 48, 64, 256),
                         [](const testing::TestParamInfo<int>& row) {
                             return "px" + std::to_string(row.param);
                         });

std::vector<BYTE> ownVersionInfo() {
    wchar_t path[MAX_PATH];
    DWORD length = GetModuleFileNameW(nullptr, path, MAX_PATH);
    if (length == 0 || length == MAX_PATH)
        return {};
    DWORD size = GetFileVersionInfoSizeW(path, nullptr);
    std::vector<BYTE> info(size);
    if (size == 0 || !GetFileVersionInfoW(path, 0, size, info.data()))
        return {};
    return info;
}

TEST(WindowsResources, FixedVersionIsTheProjects) {
    std::vector<BYTE> info = ownVersionInfo();
    ASSERT_FALSE(info.empty());
    VS_FIXEDFILEINFO* fixed = nullptr;
    UINT length = 0;
    ASSERT_TRUE(VerQueryValueW(info.data(), L"\\", reinterpret_cast<void**>(&fixed), &length));
    ASSERT_GE(length, sizeof *fixed);
    EXPECT_EQ(fixed->dwSignature, 0xFEEF04BDu);
    int major = 0, minor = 0;
    ASSERT_EQ(std::sscanf(VARNOLINK_VERSION, "%d.%d", &major, &minor), 2);
    EXPECT_EQ(HIWORD(fixed->dwFileVersionMS), major);
    EXPECT_EQ(LOWORD(fixed->dwFileVersionMS), minor);
    EXPECT_EQ(fixed->dwProductVersionMS, fixed->dwFileVersionMS);
    EXPECT_EQ(fixed->dwFileType, DWORD(VFT_APP));
    EXPECT_EQ(fixed->dwFileFlags & fixed->dwFileFlagsMask, 0u)
        << "a release is neither debug nor pre-release";
}

struct VersionString {
    const wchar_t* key;
    std::wstring value;
};

void PrintTo(const VersionString& row, std::ostream* out) {
    *out << std::string(row.key, row.key + wcslen(row.key));
}

class VersionStrings : public testing::TestWithParam<VersionString> {};

// What Explorer's properties and Task Manager show, in the language block the
// Translation entry names.
TEST_P(VersionStrings, ReadBackThroughTheTranslationBlock) {
    std::vector<BYTE> info = ownVersionInfo();
    ASSERT_FALSE(info.empty());
    struct Translation {
        WORD language;
        WORD codePage;
    }* translation = nullptr;
    UINT length = 0;
    ASSERT_TRUE(VerQueryValueW(info.data(), L"\\VarFileInfo\\Translation",
                               reinterpret_cast<void**>(&translation), &length));
    ASSERT_GE(length, sizeof *translation);
    EXPECT_EQ(translation->codePage, 1200) << "the strings are UTF-16";
    wchar_t key[128];
    swprintf(key, 128, L"\\StringFileInfo\\%04x%04x\\%ls", translation->language, translation->codePage,
             GetParam().key);
    wchar_t* value = nullptr;
    ASSERT_TRUE(VerQueryValueW(info.data(), key, reinterpret_cast<void**>(&value), &length))
        << GetParam().key;
    EXPECT_EQ(std::wstring(value), GetParam().value);
}

std::wstring projectVersion() {
    const std::string version = VARNOLINK_VERSION;
    return std::wstring(version.begin(), version.end());
}

INSTANTIATE_TEST_SUITE_P(Shown, VersionStrings,
                         testing::Values(VersionString{L"FileDescription", L"varnolink"},
                                         VersionString{L"OriginalFilename", L"varnolink.exe"},
                                         VersionString{L"ProductName", L"Varnolink"},
                                         VersionString{L"LegalCopyright",
                                                       L"Copyright 2026 Varnolink developers"},
                                         VersionString{L"FileVersion", projectVersion()},
                                         VersionString{L"ProductVersion", projectVersion()}),
                         [](const testing::TestParamInfo<VersionString>& row) {
                             std::wstring key = row.param.key;
                             return std::string(key.begin(), key.end());
                         });

// The manifest's dependency on the common controls 6 is what gives the
// dialogs themed controls: the loader then takes comctl32 from its
// side-by-side assembly instead of the system folder's version 5.
TEST(WindowsResources, ManifestBringsCommonControlsSix) {
    INITCOMMONCONTROLSEX init{sizeof init, ICC_STANDARD_CLASSES};
    ASSERT_TRUE(InitCommonControlsEx(&init));
    HMODULE comctl = GetModuleHandleW(L"comctl32.dll");
    ASSERT_NE(comctl, nullptr);
    wchar_t path[MAX_PATH];
    DWORD length = GetModuleFileNameW(comctl, path, MAX_PATH);
    ASSERT_GT(length, 0u);
    std::wstring loaded(path, length);
    CharLowerBuffW(loaded.data(), DWORD(loaded.size()));
    EXPECT_NE(loaded.find(L"\\winsxs\\"), std::wstring::npos)
        << "comctl32 from " << std::string(loaded.begin(), loaded.end());
    EXPECT_NE(loaded.find(L"microsoft.windows.common-controls_6595b64144ccf1df_6."), std::wstring::npos)
        << "comctl32 from " << std::string(loaded.begin(), loaded.end());
}

// Per-monitor awareness, version 2 where the system has it: the dialogs are
// laid out anew for each monitor's DPI instead of being stretched as a
// bitmap. The settings are read back as the loader parsed them from the
// manifest (Wine makes every process per-monitor aware, so the awareness
// alone shows nothing there).
struct ManifestSetting {
    const wchar_t* name;
    const wchar_t* space;
    std::wstring value;
};

void PrintTo(const ManifestSetting& row, std::ostream* out) {
    *out << std::string(row.name, row.name + wcslen(row.name));
}

class ManifestSettings : public testing::TestWithParam<ManifestSetting> {};

TEST_P(ManifestSettings, AreThoseTheLoaderRead) {
    wchar_t value[128] = {};
    SIZE_T written = 0;
    ASSERT_TRUE(QueryActCtxSettingsW(0, nullptr, GetParam().space, GetParam().name, value, 128, &written))
        << GetLastError();
    EXPECT_EQ(std::wstring(value), GetParam().value);
}

INSTANTIATE_TEST_SUITE_P(
    Dpi, ManifestSettings,
    testing::Values(ManifestSetting{L"dpiAwareness", L"http://schemas.microsoft.com/SMI/2016/WindowsSettings",
                                    L"PerMonitorV2, PerMonitor"},
                    ManifestSetting{L"dpiAware", L"http://schemas.microsoft.com/SMI/2005/WindowsSettings",
                                    L"true/pm"}),
    [](const testing::TestParamInfo<ManifestSetting>& row) {
        std::wstring name = row.param.name;
        return std::string(name.begin(), name.end());
    });

TEST(WindowsResources, ProcessIsPerMonitorDpiAware) {
    EXPECT_EQ(GetAwarenessFromDpiAwarenessContext(GetThreadDpiAwarenessContext()),
              DPI_AWARENESS_PER_MONITOR_AWARE);
}

} // namespace
