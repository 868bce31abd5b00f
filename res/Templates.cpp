#include "DialogTemplate.h"
#include "resource.h"

namespace {

using K = ControlKind;

// For what Tab passes over: labels, group boxes, the icon and the later radio buttons of a group.
// Rows that use neither this nor kTab, such as IDC_FILE with WS_TABSTOP alone, lack WS_VISIBLE and
// so are not marked to be shown.
constexpr DWORD kChild = WS_VISIBLE;
constexpr DWORD kTab = WS_VISIBLE | WS_TABSTOP;
// For single-line boxes. Without ES_AUTOHSCROLL a Win32 edit control takes only as much typed text
// as fits its width, too little for a long script path.
constexpr DWORD kEdit = kTab | WS_BORDER | ES_AUTOHSCROLL;

// Dialog 102, the main dialog. A group box keeps its text as its name, and
// its description says what it frames. The first button of each notation group has a
// tab stop: Tab reaches the group at its checked button, and the arrow keys
// move within it, as in any dialog.
constexpr ControlTemplate kMainControls[] = {
    {IDOK, K::DefPushButton, "FW Read", 385, 17, 9, 10, WS_TABSTOP},
    {IDCANCEL, K::PushButton, "取消", 384, 27, 10, 12, WS_TABSTOP},
    {IDC_RECEIVE, K::Edit, "", 65, 80, 323, 100,
     kTab | WS_BORDER | WS_VSCROLL | WS_HSCROLL | ES_MULTILINE | ES_AUTOVSCROLL | ES_AUTOHSCROLL,
     "Received bytes"},
    {IDC_CLEAR_RECEIVE, K::PushButton, "Clear", 7, 133, 50, 14, kTab, nullptr, "Empties the received bytes"},
    {IDC_RECV_ASCII, K::AutoRadioButton, "ASCII", 11, 90, 39, 10, kTab | WS_GROUP, nullptr, nullptr,
     "Receive notation"},
    {IDC_RECV_DEC, K::AutoRadioButton, "DEC.", 11, 105, 44, 10, kChild},
    {IDC_RECV_HEX, K::AutoRadioButton, "HEX. ", 11, 120, 35, 10, kChild},
    {IDC_STATIC, K::Label, "ComPort", 14, 23, 29, 8, kChild | WS_GROUP},
    {IDC_STATIC, K::Label, "BaudRate", 14, 44, 32, 8, kChild | WS_GROUP},
    {IDC_CLOSE_PORT, K::PushButton, "Close", 113, 40, 50, 14, kTab},
    {IDC_STATIC, K::GroupBox, "Static", 7, 7, 167, 60, kChild, nullptr,
     "Holds the port: its number, its baud rate, Open and Close"},
    {IDC_OPEN, K::PushButton, "Open", 113, 19, 50, 14, kTab},
    {IDC_COMPORT, K::Edit, "", 51, 20, 50, 14, kEdit},
    {IDC_BAUDRATE, K::Edit, "", 51, 41, 50, 14, kEdit},
    {IDC_SEND_TEXT, K::Edit, "", 66, 252, 270, 27,
     kTab | WS_BORDER | ES_MULTILINE | ES_AUTOVSCROLL | ES_AUTOHSCROLL, "Bytes to send"},
    {IDC_SEND, K::PushButton, "Send", 344, 260, 50, 14, kTab, nullptr, "Sends the bytes to send"},
    {IDC_SEND_ASCII, K::AutoRadioButton, "ASCII", 7, 251, 36, 10, kTab | WS_GROUP, nullptr, nullptr,
     "Send notation"},
    {IDC_SEND_DEC, K::AutoRadioButton, "DEC. ", 7, 266, 35, 10, kChild},
    {IDC_SEND_HEX, K::AutoRadioButton, "HEX. ", 7, 279, 35, 10, kChild},
    // WS_GROUP ends the send notation's radio group: the arrow keys stay
    // within its three buttons.
    {IDC_COMMAND_LIST, K::ComboBox, "", 107, 207, 232, 94,
     kTab | WS_GROUP | WS_VSCROLL | CBS_DROPDOWN | CBS_SORT | CBS_AUTOHSCROLL, "Command list"},
    {IDC_FILE, K::PushButton, "File", 384, 39, 10, 14, WS_TABSTOP},
    {IDC_PACKET_COUNT, K::Edit, "", 385, 7, 9, 12, WS_TABSTOP | WS_BORDER | ES_AUTOHSCROLL,
     "Captured packets"},
    {IDC_TIMEOUT_SEC, K::Edit, "", 189, 20, 40, 14, kEdit, "Timeout time(s)"},
    {IDC_TIMEOUT_MS, K::Edit, "", 190, 42, 40, 14, kEdit, "Timeout ms"},
    {IDC_STATIC, K::GroupBox, "Timeout", 179, 7, 85, 60, kChild, nullptr,
     "Holds the time-out: seconds and milliseconds"},
    {IDC_STATIC, K::Label, "time(s)", 235, 23, 22, 8, kChild | WS_GROUP},
    {IDC_STATIC, K::Label, "ms", 237, 45, 18, 9, kChild | WS_GROUP},
    {IDC_TRANSFORM, K::AutoCheckBox, "Transform", 9, 237, 49, 10, kTab},
    {IDC_LOAD_SCRIPT, K::PushButton, "Load", 344, 189, 50, 14, kTab},
    {IDC_SEND_LINE, K::PushButton, "Send", 344, 225, 50, 14, kTab, nullptr, "Sends the command list's line"},
    {IDC_SCRIPT_PATH, K::Edit, "", 65, 189, 273, 14, kEdit, "Script file"},
    {IDC_SCRIPT_POS, K::Label, "/", 65, 209, 39, 10,
     kChild | WS_BORDER | WS_GROUP | SS_CENTER | SS_CENTERIMAGE, "List position"},
    {IDC_CLEAR_LIST, K::PushButton, "Clear", 344, 207, 50, 14, kTab, nullptr, "Empties the command list"},
    {IDC_STATIC, K::GroupBox, "Static", 271, 7, 107, 60, kChild, nullptr,
     "Holds the modem lines: the DTR and RTS levels and their buttons"},
    {IDC_DTR_LABEL, K::Label, "DTR: ", 277, 23, 34, 8, kChild | WS_GROUP},
    {IDC_RTS_LABEL, K::Label, "RTS: ", 278, 43, 36, 8, kChild | WS_GROUP},
    {IDC_TOGGLE_DTR, K::PushButton, "", 323, 19, 50, 14, kTab, "DTR", "Sets or clears the DTR line"},
    {IDC_TOGGLE_RTS, K::PushButton, "", 323, 39, 50, 14, kTab, "RTS", "Sets or clears the RTS line"},
};

// Dialog 100, the About box. Its second line is filled in at run time with
// the capture log's path.
constexpr ControlTemplate kAboutControls[] = {
    {IDC_STATIC, K::Icon, "", 11, 17, 20, 20, kChild, "Varnolink"},
    {IDC_STATIC, K::Label, "Varnolink Version 1.0", 40, 10, 119, 8, kChild | WS_GROUP},
    {IDC_STATIC, K::Label, "", 40, 25, 119, 8, kChild | WS_GROUP},
    {IDOK, K::DefPushButton, "確定", 178, 7, 50, 14, kTab | WS_GROUP},
};

// Controls must fit the window size given here: the main dialog's rightmost ones end at 344 + 50 =
// 394, inside its width of 401. The command list's 207 + 94 = 301 passes the height of 297 because
// a combo box's height in a Win32 template includes its dropped-down list.
constexpr DialogTemplate kTemplates[] = {
    {IDD_TERMINAL_DIALOG, "Varnolink (Benchrig)", "新細明體", 9, 401, 297,
     WS_POPUP | WS_VISIBLE | WS_CAPTION | WS_SYSMENU | WS_MINIMIZEBOX | DS_MODALFRAME | DS_SETFONT,
     WS_EX_APPWINDOW, kMainControls},
    {IDD_ABOUTBOX, "關於 Varnolink", "新細明體", 9, 235, 55,
     WS_POPUP | WS_CAPTION | WS_SYSMENU | DS_MODALFRAME | DS_SETFONT, 0, kAboutControls},
};

} // namespace

// The pointer refers to static data: it stays valid for the whole run and the caller must not free
// it. The first match wins, so a second row with the same ID would never be found.
const DialogTemplate* findDialogTemplate(UINT id) {
    // The reference matters: with a copy, the address returned would be that of a loop variable
    // already gone.
    for (const auto& t : kTemplates)
        if (t.id == id)
            return &t;
    // An unknown ID ends here, so callers have to test for null before using the result.
    return nullptr;
}

const char* loadResourceString(UINT id) {
    switch (id) {
    case IDS_ABOUTBOX:
        return "關於 Varnolink(&A)...";
    case IDS_SENDBREAK:
        return "Send BREAK";
    default:
        return "";
    }
}
