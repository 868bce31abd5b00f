/*
 * Answers the probe's questions from Win32: Win32Handle gives the HWND behind a CWnd, which is
 * then asked through API calls and window messages, or drawn into a memory bitmap where pixels
 * matter. The two watches share one pattern: the function waits in a static slot (pendingModal,
 * pendingMenu) while a thread timer, its id in a global, searches the thread's windows, then stops
 * itself and runs the function. The timers fire only while the thread serves messages, and the
 * search sees only the calling thread's windows, so a watch must be set on the dialog thread
 * before the window or menu opens.
 */
#include "AppProbe.h"

#include <windows.h>

#include <oleacc.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>

#include "DialogPump.h"
#include "TestHost.h"
#include "TextCodec.h"
#include "WndWin32.h"

namespace probe {

namespace {

std::string textOf(HWND h) {
    // One unit more than the length, because GetWindowTextW counts the terminator in its buffer
    // size but not in its result. The reported length may exceed the real one, so the string is
    // cut to what was copied.
    std::u16string text(static_cast<size_t>(GetWindowTextLengthW(h)) + 1, u'\0');
    const int n = GetWindowTextW(h, reinterpret_cast<wchar_t*>(text.data()), static_cast<int>(text.size()));
    text.resize(static_cast<size_t>(n > 0 ? n : 0));
    return utf16ToBytes(text, false);
}

bool hasClass(HWND h, const wchar_t* name) {
    wchar_t cls[64] = {};
    GetClassNameW(h, cls, 64);
    // Window class names ignore case, so the comparison does too: a class reported as "STATIC"
    // matches "Static".
    return lstrcmpiW(cls, name) == 0;
}

LONG styleOf(HWND h) {
    return GetWindowLongW(h, GWL_STYLE);
}

} // namespace

PixelRect controlRect(CWnd* control) {
    HWND h = Win32Handle(control);
    RECT rc{};
    GetWindowRect(h, &rc);
    // The rectangle is converted as two points, its corners, from the screen to the client area of
    // the root window. A control at screen x 100 in a window whose client area starts at 80 gets x
    // 20.
    MapWindowPoints(HWND_DESKTOP, GetAncestor(h, GA_ROOT), reinterpret_cast<POINT*>(&rc), 2);
    return {rc.left, rc.top, rc.right - rc.left, rc.bottom - rc.top};
}

PixelRect clientRect(CWnd* window) {
    RECT rc{};
    GetClientRect(Win32Handle(window), &rc);
    return {0, 0, rc.right, rc.bottom};
}

PixelRect dialogUnitsToPixels(CWnd* window, PixelRect units) {
    // MapDialogRect converts each of the four numbers on its own, as the
    // dialog manager converts a control's position and size.
    RECT rc{units.x, units.y, units.width, units.height};
    // MapDialogRect works only on a dialog box's window. The width and height travel in the right
    // and bottom members and come back the same way.
    MapDialogRect(Win32Handle(window), &rc);
    return {rc.left, rc.top, rc.right, rc.bottom};
}

std::pair<int, int> baseUnits(CWnd* window) {
    // A horizontal dialog unit is a quarter of the base unit and a vertical one an eighth, so 4 by
    // 8 units map to the base units themselves: with base units 6 and 13 the result is {6, 13}.
    RECT rc{0, 0, 4, 8};
    MapDialogRect(Win32Handle(window), &rc);
    return {rc.right, rc.bottom};
}

bool isWindowShown(CWnd* window) {
    HWND h = Win32Handle(window);
    return IsWindow(h) && IsWindowVisible(h);
}

Frame frameOf(CWnd* window) {
    HWND h = Win32Handle(window);
    const LONG style = styleOf(h);
    HWND owner = GetWindow(h, GW_OWNER);
    Frame f;
    f.topLevel = !(style & WS_CHILD) && !owner;
    // The dialog manager disables the owner of a modal window.
    f.modal = owner && !IsWindowEnabled(owner);
    f.resizable = style & WS_THICKFRAME;
    f.minimizeButton = style & WS_MINIMIZEBOX;
    f.maximizeButton = style & WS_MAXIMIZEBOX;
    // A window class can disable the close box with CS_NOCLOSE even though the window has a system
    // menu, so both styles are checked.
    f.closeButton = (style & WS_SYSMENU) && !(GetClassLongPtrW(h, GCL_STYLE) & CS_NOCLOSE);
    // The window's own icons are asked for first, then the icon of its class; one of them is
    // enough.
    f.icon = SendMessageW(h, WM_GETICON, ICON_BIG, 0) || SendMessageW(h, WM_GETICON, ICON_SMALL, 0) ||
             GetClassLongPtrW(h, GCLP_HICON);
    return f;
}

CWnd* ownerOf(CWnd* window) {
    return WndOf(GetWindow(Win32Handle(window), GW_OWNER));
}

std::vector<std::string> labelTexts(CWnd* window) {
    std::vector<std::string> out;
    for (HWND c = GetWindow(Win32Handle(window), GW_CHILD); c; c = GetWindow(c, GW_HWNDNEXT)) {
        // The static control's type is a number in the low bits, not a set of flags, so it is
        // masked and compared whole. Testing the bits of SS_ICON (3) alone would also catch
        // centred (1) and right-aligned (2) texts.
        if (!hasClass(c, L"Static") || (styleOf(c) & SS_TYPEMASK) == SS_ICON)
            continue;
        out.push_back(textOf(c));
    }
    return out;
}

namespace {

// Holds the function that waits for a modal window; it is empty when no watch is set.
std::function<void(CWnd*)>& pendingModal() {
    static std::function<void(CWnd*)> fn;
    return fn;
}

// The id of the running timer, 0 when there is none. For a timer without a window, SetTimer
// chooses the id itself, so it has to be kept for KillTimer.
UINT_PTR g_modalTimer = 0;

BOOL CALLBACK findModal(HWND h, LPARAM found) {
    HWND owner = GetWindow(h, GW_OWNER);
    // Recognises a modal window by the same sign as frameOf: it is visible and its owner is
    // disabled. Returning FALSE ends the enumeration, so the first match is the one reported.
    if (IsWindowVisible(h) && owner && !IsWindowEnabled(owner)) {
        *reinterpret_cast<HWND*>(found) = h;
        return FALSE;
    }
    return TRUE;
}

// A thread timer: its procedure runs in whatever loop serves the thread,
// the modal window's own included.
void CALLBACK lookForModal(HWND, UINT, UINT_PTR, DWORD) {
    HWND box = nullptr;
    EnumThreadWindows(GetCurrentThreadId(), findModal, reinterpret_cast<LPARAM>(&box));
    if (!box)
        return;
    // The timer is stopped and its id cleared before fn runs. fn may serve messages, which would
    // bring this procedure in again, and it may set a new watch, which starts a timer only when
    // the id is 0.
    KillTimer(nullptr, g_modalTimer);
    g_modalTimer = 0;
    // Moved into a local so that the running function stays alive when it puts another one into
    // the slot.
    auto fn = std::move(pendingModal());
    pendingModal() = nullptr;
    fn(WndOf(box));
}

} // namespace

void whenModalShows(std::function<void(CWnd* box)> fn) {
    // Only one function waits at a time: a second call before the window shows replaces the first
    // and goes on using the running timer.
    pendingModal() = std::move(fn);
    if (!g_modalTimer)
        g_modalTimer = SetTimer(nullptr, 0, 1, lookForModal);
}

void closeWithEscape(CWnd* window) {
    HWND box = Win32Handle(window);
    // A real key goes to the control with the focus, so that one is used when it lies in this
    // window; otherwise the window itself gets the key.
    HWND target = GetFocus();
    if (!target || (target != box && !IsChild(box, target)))
        target = box;
    // Posted, not sent: Escape closes a dialog through its message loop, which turns the key into
    // a cancel command, and a sent message would bypass that loop.
    PostMessageW(target, WM_KEYDOWN, VK_ESCAPE, 1);
    PostMessageW(target, WM_KEYUP, VK_ESCAPE, 0xC0000001);
}

namespace {

// What oleacc hands a screen reader for the control's client object.
std::string accessibleText(CWnd* control, bool description) {
    IAccessible* acc = nullptr;
    if (FAILED(AccessibleObjectFromWindow(Win32Handle(control), static_cast<DWORD>(OBJID_CLIENT),
                                          IID_IAccessible, reinterpret_cast<void**>(&acc))) ||
        !acc)
        return "<no interface>";
    VARIANT self;
    VariantInit(&self);
    // CHILDID_SELF in a VT_I4 variant asks about the object itself and not one of its child
    // elements.
    self.vt = VT_I4;
    self.lVal = CHILDID_SELF;
    BSTR text = nullptr;
    const HRESULT hr = description ? acc->get_accDescription(self, &text) : acc->get_accName(self, &text);
    // The returned string belongs to the caller, so the object can be released before the string
    // is read.
    acc->Release();
    std::string out;
    // A call can succeed and still give no string when the control has no such text; the result is
    // then empty, unlike the marker for a missing interface.
    if (SUCCEEDED(hr) && text)
        out =
            utf16ToBytes(std::u16string(reinterpret_cast<const char16_t*>(text), SysStringLen(text)), false);
    SysFreeString(text);
    return out;
}

} // namespace

std::string accessibleName(CWnd* control) {
    return accessibleText(control, false);
}

std::string accessibleDescription(CWnd* control) {
    return accessibleText(control, true);
}

std::string accessibleValue(CWnd* control) {
    IAccessible* acc = nullptr;
    if (FAILED(AccessibleObjectFromWindow(Win32Handle(control), static_cast<DWORD>(OBJID_CLIENT),
                                          IID_IAccessible, reinterpret_cast<void**>(&acc))) ||
        !acc)
        return "<no interface>";
    VARIANT self;
    VariantInit(&self);
    self.vt = VT_I4;
    self.lVal = CHILDID_SELF;
    BSTR text = nullptr;
    // Follows the same steps as accessibleText, with the value in place of the name or
    // description.
    const HRESULT hr = acc->get_accValue(self, &text);
    acc->Release();
    std::string out;
    if (SUCCEEDED(hr) && text)
        out =
            utf16ToBytes(std::u16string(reinterpret_cast<const char16_t*>(text), SysStringLen(text)), false);
    SysFreeString(text);
    return out;
}

// MSAA has no text interface: a screen reader reads an EDIT through its
// own messages.
bool accessibleLineAt(CWnd*, int, std::string&) {
    return false;
}

bool accessibleCaretRoundTrip(CWnd*, int, int&, std::string&) {
    return false;
}

// A BMP: Windows reads it without a codec of ours.
void saveScreenshot(CWnd* window, const char* name) {
    const char* dir = std::getenv("VARNOLINK_SCREENSHOTS");
    if (!dir)
        return;
    // Makes only the last level of the path. The call fails when the directory already exists,
    // which does not matter here, so its result is not looked at.
    CreateDirectoryA(dir, nullptr);
    HWND h = Win32Handle(window);
    RECT rc{};
    GetWindowRect(h, &rc);
    const int w = rc.right - rc.left, ht = rc.bottom - rc.top;
    HDC screen = GetDC(nullptr);
    HDC mem = CreateCompatibleDC(screen);
    HBITMAP bmp = CreateCompatibleBitmap(screen, w, ht);
    HGDIOBJ old = SelectObject(mem, bmp);
    // The window draws itself into the bitmap, so parts covered by other windows are pictured too.
    PrintWindow(h, mem, 0);
    // GetDIBits requires that the bitmap is not selected into a device context, so it is taken out
    // before its pixels are read.
    SelectObject(mem, old);
    BITMAPINFOHEADER info{};
    info.biSize = sizeof info;
    info.biWidth = w;
    // A positive height means that the rows run from bottom to top, the usual order in a BMP file.
    info.biHeight = ht;
    info.biPlanes = 1;
    info.biBitCount = 32;
    info.biCompression = BI_RGB;
    // At four bytes per pixel each row already ends on the four-byte boundary a BMP needs, so
    // there is no padding: 300 by 200 pixels take 240000 bytes.
    std::string pixels(static_cast<size_t>(w) * static_cast<size_t>(ht) * 4, '\0');
    GetDIBits(mem, bmp, 0, static_cast<UINT>(ht), pixels.data(), reinterpret_cast<BITMAPINFO*>(&info),
              DIB_RGB_COLORS);
    DeleteObject(bmp);
    DeleteDC(mem);
    ReleaseDC(nullptr, screen);
    BITMAPFILEHEADER file{};
    file.bfType = 0x4D42;
    // The pixels follow directly after the two headers, at 14 + 40 = 54, since 32-bit BI_RGB needs
    // no colour table.
    file.bfOffBits = sizeof file + sizeof info;
    file.bfSize = static_cast<DWORD>(file.bfOffBits + pixels.size());
    const std::string path = std::string(dir) + "/" + name + ".bmp";
    if (FILE* f = std::fopen(path.c_str(), "wb")) {
        std::fwrite(&file, sizeof file, 1, f);
        std::fwrite(&info, sizeof info, 1, f);
        std::fwrite(pixels.data(), 1, pixels.size(), f);
        std::fclose(f);
    }
}

} // namespace probe

void probe::closeWindow(CWnd* window) {
    // Sent, not posted, so the window has handled the request when this returns.
    SendMessageW(Win32Handle(window), WM_CLOSE, 0, 0);
}

std::vector<std::string> probe::accessibleChildNames(CWnd* window) {
    std::vector<std::string> out;
    for (HWND c = GetWindow(Win32Handle(window), GW_CHILD); c; c = GetWindow(c, GW_HWNDNEXT))
        out.push_back(accessibleName(WndOf(c)));
    return out;
}

CWnd* probe::comboField(CWnd* combo) {
    // The edit field is a child window of the combo box. A drop-down list without one has no
    // child, so WndOf is given null.
    return WndOf(GetWindow(Win32Handle(combo), GW_CHILD));
}

int probe::textWidth(CWnd* control, const std::string& text) {
    HWND h = Win32Handle(control);
    HDC dc = GetDC(h);
    // A fresh device context holds the system font, so the control's own must be selected before
    // measuring. A control that was given no font answers null, and the context then keeps the
    // font it started with.
    HGDIOBJ old = SelectObject(dc, reinterpret_cast<HFONT>(SendMessageW(h, WM_GETFONT, 0, 0)));
    const std::u16string wide = bytesToUtf16(text, false);
    SIZE size{};
    GetTextExtentPoint32W(dc, reinterpret_cast<const wchar_t*>(wide.data()), static_cast<int>(wide.size()),
                          &size);
    SelectObject(dc, old);
    ReleaseDC(h, dc);
    return size.cx;
}

int probe::textHeight(CWnd* control) {
    HWND h = Win32Handle(control);
    HDC dc = GetDC(h);
    HGDIOBJ old = SelectObject(dc, reinterpret_cast<HFONT>(SendMessageW(h, WM_GETFONT, 0, 0)));
    TEXTMETRICW tm{};
    GetTextMetricsW(dc, &tm);
    SelectObject(dc, old);
    ReleaseDC(h, dc);
    return tm.tmHeight;
}

// Where the system's controls draw their texts: a static control in its
// client area; a push button inside its two-pixel frame; a radio button or
// check box beside its mark (13 pixels at 96 dpi) and the gap of half a
// digit's width after it; a group box's title between its corners, one
// character's width in from each side.
probe::PixelRect probe::textRoom(CWnd* control) {
    HWND h = Win32Handle(control);
    RECT rc{};
    GetClientRect(h, &rc);
    PixelRect room{0, 0, rc.right - rc.left, rc.bottom - rc.top};
    if (!hasClass(h, L"Button"))
        return room;
    // The button type is a number in the low bits of the style, so it is masked out and compared
    // as a whole.
    const LONG type = styleOf(h) & BS_TYPEMASK;
    const int digit = textWidth(control, "0");
    switch (type) {
    case BS_PUSHBUTTON:
    case BS_DEFPUSHBUTTON:
        room.width -= 4;
        room.height -= 4;
        break;
    case BS_GROUPBOX:
        room.width -= 2 * textWidth(control, "x");
        room.height = textHeight(control);
        break;
    default: {
        HDC dc = GetDC(h);
        // Scales the mark with the screen's resolution: 12 * 96 / 96 + 1 = 13 pixels at 96 dpi,
        // and 12 * 144 / 96 + 1 = 19 at 144 dpi.
        const int mark = 12 * GetDeviceCaps(dc, LOGPIXELSX) / 96 + 1;
        ReleaseDC(h, dc);
        // With a digit 7 pixels wide at 96 dpi, 13 + 3 = 16 pixels are taken off the width.
        room.width -= mark + digit / 2;
        break;
    }
    }
    return room;
}

namespace {

// text drawn black on white in font, as the bits of a 32-bit image.
std::vector<DWORD> drawnBits(HFONT font, const std::u16string& text) {
    // Each image has the same fixed size, so two results can be compared directly; text that runs
    // past these bounds is clipped and plays no part.
    constexpr int kWidth = 600, kHeight = 64;
    BITMAPINFO info{};
    info.bmiHeader.biSize = sizeof info.bmiHeader;
    info.bmiHeader.biWidth = kWidth;
    info.bmiHeader.biHeight = -kHeight;
    info.bmiHeader.biPlanes = 1;
    info.bmiHeader.biBitCount = 32;
    void* bits = nullptr;
    HDC dc = CreateCompatibleDC(nullptr);
    // A DIB section exposes its pixels in memory through bits, so no separate call is needed to
    // fetch them.
    HBITMAP bmp = CreateDIBSection(dc, &info, DIB_RGB_COLORS, &bits, nullptr, 0);
    HGDIOBJ oldBmp = SelectObject(dc, bmp);
    HGDIOBJ oldFont = SelectObject(dc, font);
    RECT rc{0, 0, kWidth, kHeight};
    FillRect(dc, &rc, static_cast<HBRUSH>(GetStockObject(WHITE_BRUSH)));
    SetTextColor(dc, RGB(0, 0, 0));
    SetBkMode(dc, TRANSPARENT);
    // DT_NOPREFIX draws an '&' as itself instead of underlining the character after it.
    DrawTextW(dc, reinterpret_cast<const wchar_t*>(text.c_str()), static_cast<int>(text.size()), &rc,
              DT_LEFT | DT_TOP | DT_SINGLELINE | DT_NOPREFIX);
    // GDI may batch drawing calls, so they must be flushed before the pixels are read straight
    // from memory.
    GdiFlush();
    const auto* p = static_cast<const DWORD*>(bits);
    // Copied out because the pixels belong to the bitmap and go when it is deleted below.
    std::vector<DWORD> out(p, p + kWidth * kHeight);
    SelectObject(dc, oldFont);
    SelectObject(dc, oldBmp);
    DeleteObject(bmp);
    DeleteDC(dc);
    return out;
}

} // namespace

bool probe::drawsGlyphs(UiFont which, const std::string& text) {
    NONCLIENTMETRICSW metrics{};
    // The structure's size has to be set before the call, which uses it to tell which layout it is
    // given.
    metrics.cbSize = sizeof metrics;
    SystemParametersInfoW(SPI_GETNONCLIENTMETRICS, sizeof metrics, &metrics, 0);
    const LOGFONTW& lf = which == UiFont::BoxText    ? metrics.lfMessageFont
                         : which == UiFont::MenuText ? metrics.lfMenuFont
                                                     : metrics.lfCaptionFont;
    HFONT font = CreateFontIndirectW(&lf);
    const std::u16string wide = bytesToUtf16(text, false);
    const std::vector<DWORD> shown = drawnBits(font, wide);
    // As many private use characters as the text has UTF-16 units, drawn in the same font, show
    // what missing glyphs look like. For empty text both images stay blank and equal, so the
    // answer is false.
    const std::vector<DWORD> missing = drawnBits(font, std::u16string(wide.size(), u'\uE000'));
    DeleteObject(font);
    return shown != missing;
}

std::vector<std::string> probe::screenLines(CWnd* edit) {
    HWND h = Win32Handle(edit);
    std::vector<std::string> lines;
    // Counts the lines as displayed, wrapped ones included. An empty edit box still has one line,
    // so the result then holds one empty string.
    const auto count = static_cast<int>(SendMessageW(h, EM_GETLINECOUNT, 0, 0));
    for (int i = 0; i < count; ++i) {
        // EM_LINELENGTH expects a character position, not a line number, so the line's first
        // character is looked up before.
        const auto start = SendMessageW(h, EM_LINEINDEX, static_cast<WPARAM>(i), 0);
        const auto length = SendMessageW(h, EM_LINELENGTH, static_cast<WPARAM>(start), 0);
        // EM_GETLINE reads the size of its buffer from the buffer's first
        // word.
        std::u16string line(static_cast<size_t>(length) + 1, u'\0');
        line[0] = static_cast<char16_t>(line.size());
        const auto got =
            SendMessageW(h, EM_GETLINE, static_cast<WPARAM>(i), reinterpret_cast<LPARAM>(line.data()));
        // EM_GETLINE writes no terminator, so only its returned count tells where the line ends.
        // For an empty line this also removes the size word stored above.
        line.resize(static_cast<size_t>(got));
        // The characters shown, in UTF-8 (not read back through the
        // byte-text mapping).
        std::string utf8(line.size() * 3, '\0');
        // Three bytes per UTF-16 unit always suffice: a single unit needs at most three in UTF-8,
        // and a surrogate pair needs four for its two units.
        utf8.resize(static_cast<size_t>(WideCharToMultiByte(
            CP_UTF8, 0, reinterpret_cast<const wchar_t*>(line.data()), static_cast<int>(line.size()),
            utf8.data(), static_cast<int>(utf8.size()), nullptr, nullptr)));
        lines.push_back(utf8);
    }
    return lines;
}

bool probe::givenNamesReachScreenReaders() {
    return !underWine();
}

namespace {

std::function<void(const std::vector<std::string>&)>& pendingMenu() {
    static std::function<void(const std::vector<std::string>&)> fn;
    return fn;
}

// The id of the running menu timer, 0 when there is none, used in the same way as g_modalTimer.
UINT_PTR g_menuTimer = 0;

BOOL CALLBACK findMenuWindow(HWND h, LPARAM found) {
    // "#32768" is the system's window class for menus, so this finds any popup menu the thread
    // shows.
    if (IsWindowVisible(h) && probe::hasClass(h, L"#32768")) {
        *reinterpret_cast<HWND*>(found) = h;
        return FALSE;
    }
    return TRUE;
}

// An item's text as shown: without the '&' of its mnemonic (a doubled one
// shows one) and without the shortcut after its tab.
std::string shownItemText(std::u16string text) {
    if (const auto tab = text.find(u'\t'); tab != std::u16string::npos)
        text.erase(tab);
    std::u16string out;
    for (size_t i = 0; i < text.size(); ++i) {
        // The character after an '&' is taken as it is, so "R&&D" becomes "R&D"; an '&' at the
        // very end is kept.
        if (text[i] == u'&' && i + 1 < text.size())
            ++i;
        out += text[i];
    }
    return utf16ToBytes(out, false);
}

// A thread timer, so that it runs inside the menu's own loop.
void CALLBACK lookForMenu(HWND, UINT, UINT_PTR, DWORD) {
    HWND window = nullptr;
    EnumThreadWindows(GetCurrentThreadId(), findMenuWindow, reinterpret_cast<LPARAM>(&window));
    if (!window)
        return;
    // The popup's window is asked which menu it displays. Without an answer the timer goes on
    // running and the next tick tries again.
    auto* menu = reinterpret_cast<HMENU>(SendMessageW(window, MN_GETHMENU, 0, 0));
    if (!menu)
        return;
    KillTimer(nullptr, g_menuTimer);
    g_menuTimer = 0;
    // The slot and the timer id are cleared before the function runs, so it can set the next watch
    // itself.
    auto fn = std::move(pendingMenu());
    pendingMenu() = nullptr;
    if (!fn)
        return;
    std::vector<std::string> items;
    const int count = GetMenuItemCount(menu);
    for (int i = 0; i < count; ++i) {
        MENUITEMINFOW info{};
        info.cbSize = sizeof info;
        info.fMask = MIIM_FTYPE;
        if (!GetMenuItemInfoW(menu, static_cast<UINT>(i), TRUE, &info) || (info.fType & MFT_SEPARATOR))
            continue;
        // Room for 255 characters and the terminator; a longer item text is cut there.
        std::u16string text(256, u'\0');
        const int n = GetMenuStringW(menu, static_cast<UINT>(i), reinterpret_cast<wchar_t*>(text.data()),
                                     static_cast<int>(text.size()), MF_BYPOSITION);
        text.resize(static_cast<size_t>(n > 0 ? n : 0));
        items.push_back(shownItemText(text));
    }
    fn(items);
    // Ends the menu's loop, so the code that opened the menu can go on. It comes after fn because
    // fn is to run while the menu still shows.
    EndMenu();
}

} // namespace

// One watch at a time; a new one, or none, replaces the one waiting.
void probe::whenPopupMenuShows(std::function<void(const std::vector<std::string>& items)> fn) {
    // Stored before the timer is looked at: when one is already running, its next tick finds the
    // new function.
    pendingMenu() = std::move(fn);
    if (!pendingMenu()) {
        if (g_menuTimer)
            KillTimer(nullptr, g_menuTimer);
        g_menuTimer = 0;
        return;
    }
    if (!g_menuTimer)
        g_menuTimer = SetTimer(nullptr, 0, 1, lookForMenu);
}

// Posted as the mouse gives it, then served: the dialog's default handling
// of the release asks for its context menu.
void probe::rightClick(CWnd* window, int x, int y) {
    HWND h = Win32Handle(window);
    const LPARAM at = MAKELPARAM(x, y);
    PostMessageW(h, WM_RBUTTONDOWN, MK_RBUTTON, at);
    PostMessageW(h, WM_RBUTTONUP, 0, at);
    PostMessageW(h, WM_NULL, 0, 0);
    // GetQueueStatus reports both the messages that arrived since the last look and those still
    // queued, so the pump stops only when neither is left. If the click opens a menu with its own
    // loop, this returns only after the menu closes, so set the popup watch first.
    PumpUntil([] { return !GetQueueStatus(QS_POSTMESSAGE); });
}

std::string probe::clipboardText() {
    std::string out;
    // Only one window can have the clipboard open at a time; while another holds it, this fails
    // and the result is empty.
    if (!OpenClipboard(nullptr))
        return out;
    // The handle stays the clipboard's property: the text is copied out under the lock before the
    // clipboard is closed, and the handle is not freed.
    if (HANDLE data = GetClipboardData(CF_UNICODETEXT)) {
        if (const auto* text = static_cast<const char16_t*>(GlobalLock(data))) {
            out = utf16ToBytes(std::u16string(text), false);
            GlobalUnlock(data);
        }
    }
    CloseClipboard();
    return out;
}

void probe::setClipboardText(const std::string& text) {
    const std::u16string wide = bytesToUtf16(text, false);
    if (!OpenClipboard(nullptr))
        return;
    // Drops the old contents in every format and makes the caller the owner, which has to happen
    // before new data is set.
    EmptyClipboard();
    // CF_UNICODETEXT ends at a null character, so the terminator is copied too: "abc" takes (3 +
    // 1) * 2 = 8 bytes.
    const size_t bytes = (wide.size() + 1) * sizeof(char16_t);
    HGLOBAL mem = GlobalAlloc(GMEM_MOVEABLE, bytes);
    std::memcpy(GlobalLock(mem), wide.c_str(), bytes);
    GlobalUnlock(mem);
    // Once this succeeds the memory belongs to the system, so it is not freed here. The clipboard
    // requires it to be allocated as moveable.
    SetClipboardData(CF_UNICODETEXT, mem);
    CloseClipboard();
}
