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

namespace {

// The average width of "A".."Z" and "a".."z" in font, in pixels, as the
// dialog manager measures it for its base unit (without its rounding).
double averageLetterWidth(HFONT font) {
    static const wchar_t letters[] = L"ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz";
    HDC dc = GetDC(nullptr);
    HGDIOBJ old = SelectObject(dc, font);
    SIZE size{};
    GetTextExtentPoint32W(dc, letters, 52, &size);
    SelectObject(dc, old);
    ReleaseDC(nullptr, dc);
    return size.cx / 52.0;
}

} // namespace

HFONT controlFont(HWND hDlg) {
    static std::map<LONG, HFONT> fonts; // by the dialog font's height
    LOGFONTW lf{};
    const auto hFont = reinterpret_cast<HFONT>(SendMessageW(hDlg, WM_GETFONT, 0, 0));
    if (!hFont || !GetObjectW(hFont, sizeof lf, &lf))
        return nullptr;
    const std::u16string face(reinterpret_cast<const char16_t*>(lf.lfFaceName));
    if (face != u"AR PL UMing TW" && face != u"AR PL New Sung")
        return nullptr;
    auto it = fonts.find(lf.lfHeight);
    if (it != fonts.end())
        return it->second;
    // GDI gives whole-pixel advances: from 7/9 of the height down, the
    // first height whose letters are at most 7/9 as wide as the dialog
    // font's (9 pixels gives 5-pixel letters beside 6, too wide; 8 gives 4).
    const LONG height = lf.lfHeight;
    const double widest = averageLetterWidth(hFont) * 7 / 9;
    HFONT chosen = nullptr;
    for (LONG h = MulDiv(height, 7, 9); !chosen && h != 0; h += height < 0 ? 1 : -1) {
        lf.lfHeight = h;
        lf.lfWidth = 0;
        HFONT candidate = CreateFontIndirectW(&lf);
        if (!candidate)
            break;
        if (averageLetterWidth(candidate) <= widest + 1e-9 || h == (height < 0 ? -1 : 1))
            chosen = candidate;
        else
            DeleteObject(candidate);
    }
    fonts.emplace(height, chosen);
    return chosen;
}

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
