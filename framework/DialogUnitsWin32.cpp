/*
 * Chooses the face name for a dialog template: the requested one if the system has or substitutes
 * it, else the first installed fallback, else the requested one again. Each answer is cached by
 * requested name, so a font installed later goes unnoticed until the program restarts.
 */
#include "DialogUnitsWin32.h"

#include <map>

#include "TextCodec.h"
#include "WndWin32.h"

namespace {

bool installed(const std::u16string& face) {
    LOGFONTW lf{};
    lf.lfCharSet = DEFAULT_CHARSET;
    // Copies at most LF_FACESIZE - 1 characters, so the zeroed last one still ends the name; a
    // longer name is cut.
    face.copy(reinterpret_cast<char16_t*>(lf.lfFaceName), LF_FACESIZE - 1);
    bool found = false;
    HDC dc = GetDC(nullptr);
    EnumFontFamiliesExW(
        dc, &lf,
        [](const LOGFONTW*, const TEXTMETRICW*, DWORD, LPARAM found) -> int {
            *reinterpret_cast<bool*>(found) = true;
            // Zero stops the enumeration, as one match is enough.
            return 0;
        },
        reinterpret_cast<LPARAM>(&found), 0);
    ReleaseDC(nullptr, dc);
    return found;
}

bool substituted(const std::u16string& face) {
    // With no output buffers this only tests that a string value of that name exists.
    return RegGetValueW(HKEY_LOCAL_MACHINE,
                        L"Software\\Microsoft\\Windows NT\\CurrentVersion\\FontSubstitutes",
                        reinterpret_cast<const wchar_t*>(face.c_str()), RRF_RT_REG_SZ, nullptr, nullptr,
                        nullptr) == ERROR_SUCCESS;
}

} // namespace

std::u16string dialogFontFace(const char* face) {
    static std::map<std::string, std::u16string> chosen; // dialog thread only
    auto it = chosen.find(face);
    if (it != chosen.end())
        return it->second;
    std::u16string result = bytesToUtf16(face, false);
    if (!installed(result) && !substituted(result)) {
        for (const char16_t* ming : {u"PMingLiU", u"MingLiU", u"AR PL UMing TW", u"AR PL New Sung",
                                     u"Noto Serif CJK TC", u"Noto Sans CJK TC"})
            if (installed(ming)) {
                result = ming;
                break;
            }
    }
    chosen.emplace(face, result);
    return result;
}
