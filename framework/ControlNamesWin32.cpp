#include "ControlNamesWin32.h"

#include <initguid.h> // the property GUIDs below, defined here once

#include <objbase.h>
#include <oleacc.h>

#include <string>

#include "ControlLabels.h"
#include "TextCodec.h"
#include "WndWin32.h"

namespace {

// A control named together with its text keeps its template name in a
// property of its window, as a local atom, which goes with the window.
const wchar_t* const kNameProp = L"vlAccName";
const wchar_t* const kNameFirstProp = L"vlAccNameFirst"; // the name, then the text

IAccPropServices* services() {
    static IAccPropServices* const s = [] {
        // The dialog thread is a single-threaded apartment; a second
        // initialisation of it only counts up.
        CoInitializeEx(nullptr, COINIT_APARTMENTTHREADED);
        IAccPropServices* p = nullptr;
        if (FAILED(CoCreateInstance(CLSID_AccPropServices, nullptr, CLSCTX_INPROC_SERVER,
                                    IID_IAccPropServices, reinterpret_cast<void**>(&p))))
            return static_cast<IAccPropServices*>(nullptr);
        return p;
    }();
    return s;
}

std::wstring wide(const char* utf8) {
    const std::u16string text = bytesToUtf16(utf8 ? utf8 : "", false);
    return std::wstring(text.begin(), text.end());
}

// The text a control shows: without the '&' that marks its access key, and
// without blanks around it.
std::wstring shownText(HWND hWnd) {
    std::wstring raw(static_cast<size_t>(GetWindowTextLengthW(hWnd)) + 1, L'\0');
    raw.resize(static_cast<size_t>(GetWindowTextW(hWnd, raw.data(), static_cast<int>(raw.size()))));
    std::wstring text;
    for (size_t i = 0; i < raw.size(); ++i) {
        if (raw[i] == L'&' && i + 1 < raw.size())
            ++i;
        text += raw[i];
    }
    const size_t first = text.find_first_not_of(L" \t");
    if (first == std::wstring::npos)
        return {};
    return text.substr(first, text.find_last_not_of(L" \t") - first + 1);
}

void setProperty(HWND hWnd, const MSAAPROPID& id, const std::wstring& value) {
    if (IAccPropServices* s = services())
        s->SetHwndPropStr(hWnd, static_cast<DWORD>(OBJID_CLIENT), CHILDID_SELF, id, value.c_str());
}

void follow(HWND hWnd, const char* name, bool bNameFirst) {
    const ATOM atom = AddAtomW(wide(name).c_str());
    if (!atom)
        return;
    SetPropW(hWnd, kNameProp, reinterpret_cast<HANDLE>(static_cast<ULONG_PTR>(atom)));
    if (bNameFirst)
        SetPropW(hWnd, kNameFirstProp, reinterpret_cast<HANDLE>(1));
    followControlText(hWnd);
}

} // namespace

void nameControls(const std::vector<CDialog::Control>& controls) {
    for (const CDialog::Control& c : controls) {
        HWND hWnd = Win32Handle(c.wnd);
        if (!hWnd)
            continue;
        if (const char* description = c.tmpl->accessibleDescription)
            setProperty(hWnd, PROPID_ACC_DESCRIPTION, wide(description));
        if (const char* name = c.tmpl->accessibleName) {
            switch (c.tmpl->kind) {
            case ControlKind::PushButton:
            case ControlKind::DefPushButton:
                follow(hWnd, name, false);
                break;
            case ControlKind::Label:
                follow(hWnd, name, true);
                break;
            case ControlKind::ComboBox:
                // The field has the focus while the operator types: it
                // carries the list's name too.
                for (HWND child = GetWindow(hWnd, GW_CHILD); child; child = GetWindow(child, GW_HWNDNEXT))
                    setProperty(child, PROPID_ACC_NAME, wide(name));
                setProperty(hWnd, PROPID_ACC_NAME, wide(name));
                break;
            case ControlKind::Edit:
            case ControlKind::AutoRadioButton:
            case ControlKind::AutoCheckBox:
            case ControlKind::GroupBox:
            case ControlKind::Icon:
                setProperty(hWnd, PROPID_ACC_NAME, wide(name));
                break;
            }
            continue;
        }
        if (c.tmpl->kind != ControlKind::Edit && c.tmpl->kind != ControlKind::ComboBox)
            continue;
        if (const CDialog::Control* label = labelOnLeft(c, controls))
            setProperty(hWnd, PROPID_ACC_NAME, shownText(Win32Handle(label->wnd)));
    }
}

void followControlText(HWND hControl) {
    const auto atom = static_cast<ATOM>(reinterpret_cast<ULONG_PTR>(GetPropW(hControl, kNameProp)));
    if (!atom)
        return;
    wchar_t name[256] = {};
    if (!GetAtomNameW(atom, name, 256))
        return;
    const std::wstring text = shownText(hControl);
    std::wstring spoken = name;
    if (!text.empty())
        spoken = GetPropW(hControl, kNameFirstProp) ? spoken + L" " + text : text + L" " + spoken;
    setProperty(hControl, PROPID_ACC_NAME, spoken);
}
