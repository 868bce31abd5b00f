/*
 * Registers a control and its direct children as tools of a tip window that is shared by the whole
 * top-level window and found again through a window property. Setting a text adds, updates or
 * deletes each tool, depending on whether the tip window already knows it. Reading asks for the
 * control's own tool alone, since its children carry the same text.
 */
#include "ToolTipsWin32.h"

#include <commctrl.h>

#include <vector>

#include "TextCodec.h"

namespace {

const wchar_t* const kToolTipProp = L"vlToolTips";

// wchar_t is 16 bits wide on Windows, so the units are copied one for one, surrogate pairs
// included.
std::wstring wide(std::string_view bytes) {
    const std::u16string text = bytesToUtf16(bytes, false);
    return std::wstring(text.begin(), text.end());
}

// With bCreate false this is a pure lookup, null when the window has had no tip yet.
HWND toolTipsOf(HWND hTop, bool bCreate) {
    auto hTips = static_cast<HWND>(GetPropW(hTop, kToolTipProp));
    if (hTips || !bCreate)
        return hTips;
    // Owned by the top-level window, so destroyed with it.
    hTips = CreateWindowExW(WS_EX_TOPMOST, TOOLTIPS_CLASSW, nullptr, WS_POPUP | TTS_ALWAYSTIP | TTS_NOPREFIX,
                            CW_USEDEFAULT, CW_USEDEFAULT, CW_USEDEFAULT, CW_USEDEFAULT, hTop, nullptr,
                            GetModuleHandleW(nullptr), nullptr);
    if (!hTips)
        return nullptr;
    // Tips of several lines (a port's description) break at their line ends.
    SendMessageW(hTips, TTM_SETMAXTIPWIDTH, 0, 480);
    // Stored only after creation succeeded; a failed attempt leaves no property, and the next call
    // tries again.
    SetPropW(hTop, kToolTipProp, hTips);
    return hTips;
}

TTTOOLINFOW toolInfo(HWND hTop, HWND hWnd) {
    TTTOOLINFOW ti = {};
    ti.cbSize = sizeof ti;
    // TTF_IDISHWND makes uId a window handle instead of a number, and TTF_SUBCLASS lets the tip
    // window watch that window's mouse messages itself, so the dialog need not relay them. The
    // pair of hwnd and uId identifies the tool in later messages.
    ti.uFlags = TTF_IDISHWND | TTF_SUBCLASS;
    ti.hwnd = hTop;
    ti.uId = reinterpret_cast<UINT_PTR>(hWnd);
    return ti;
}

// The control and the windows inside it, which get the pointer's messages
// where they cover it.
std::vector<HWND> toolWindows(HWND hControl) {
    std::vector<HWND> windows{hControl};
    for (HWND child = GetWindow(hControl, GW_CHILD); child; child = GetWindow(child, GW_HWNDNEXT))
        windows.push_back(child);
    return windows;
}

} // namespace

void setControlToolTip(HWND hControl, std::string_view text) {
    HWND hTop = GetAncestor(hControl, GA_ROOT);
    if (!hTop)
        return;
    // Clearing a tip does not create a tip window: with none there, there is nothing to delete.
    HWND hTips = toolTipsOf(hTop, !text.empty());
    if (!hTips)
        return;
    std::wstring tip = wide(text);
    for (HWND hWnd : toolWindows(hControl)) {
        TTTOOLINFOW ti = toolInfo(hTop, hWnd);
        const bool bKnown = SendMessageW(hTips, TTM_GETTOOLINFOW, 0, reinterpret_cast<LPARAM>(&ti)) != 0;
        // The query fills the structure in with the tool's stored data, so it is built afresh
        // before the text is set.
        ti = toolInfo(hTop, hWnd);
        ti.lpszText = tip.data();
        if (text.empty()) {
            if (bKnown)
                SendMessageW(hTips, TTM_DELTOOLW, 0, reinterpret_cast<LPARAM>(&ti));
        } else if (bKnown) {
            SendMessageW(hTips, TTM_UPDATETIPTEXTW, 0, reinterpret_cast<LPARAM>(&ti));
        } else {
            SendMessageW(hTips, TTM_ADDTOOLW, 0, reinterpret_cast<LPARAM>(&ti));
        }
    }
}

std::string controlToolTip(HWND hControl) {
    HWND hTop = GetAncestor(hControl, GA_ROOT);
    HWND hTips = hTop ? toolTipsOf(hTop, false) : nullptr;
    if (!hTips)
        return {};
    // A tip's text is at most this long when the system hands it back.
    std::wstring text(1024, L'\0');
    TTTOOLINFOW ti = toolInfo(hTop, hControl);
    ti.lpszText = text.data();
    if (!SendMessageW(hTips, TTM_GETTOOLINFOW, 0, reinterpret_cast<LPARAM>(&ti)))
        return {};
    SendMessageW(hTips, TTM_GETTEXTW, text.size(), reinterpret_cast<LPARAM>(&ti));
    // The buffer is 1024 units long; cutting at the terminator keeps the padding zeros out of the
    // result.
    text.resize(text.find(L'\0'));
    return utf16ToBytes(std::u16string_view(reinterpret_cast<const char16_t*>(text.data()), text.size()),
                        false);
}
