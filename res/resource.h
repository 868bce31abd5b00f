#pragma once
// Resource and control IDs of the program, and its templates and strings.

#include "afxtypes.h"

struct DialogTemplate;

// The template with the given ID, or null.
const DialogTemplate* findDialogTemplate(UINT id);

// Text of the program's string table; empty when the ID has none.
const char* loadResourceString(UINT id);

inline constexpr UINT IDD_ABOUTBOX = 100;
inline constexpr UINT IDS_ABOUTBOX = 101;
inline constexpr UINT IDD_TERMINAL_DIALOG = 102;
inline constexpr UINT IDR_MAINFRAME = 128;
// The name of the application's icon among the resources (varnolink.svg).
inline constexpr const char kAppIconName[] = "varnolink";

inline constexpr UINT IDM_ABOUTBOX = 0x0010;
inline constexpr UINT IDM_SENDBREAK = 0x0020;
inline constexpr UINT IDS_SENDBREAK = 103;

inline constexpr int IDC_RECEIVE = 1000;
inline constexpr int IDC_CLEAR_RECEIVE = 1001;
inline constexpr int IDC_RECV_ASCII = 1002;
inline constexpr int IDC_RECV_DEC = 1003;
inline constexpr int IDC_RECV_HEX = 1004;
inline constexpr int IDC_CLOSE_PORT = 1007;
inline constexpr int IDC_OPEN = 1008;
inline constexpr int IDC_COMPORT = 1009;
inline constexpr int IDC_BAUDRATE = 1010;
inline constexpr int IDC_SEND_TEXT = 1011;
inline constexpr int IDC_SEND = 1012;
inline constexpr int IDC_SEND_ASCII = 1014;
inline constexpr int IDC_SEND_DEC = 1015;
inline constexpr int IDC_SEND_HEX = 1016;
inline constexpr int IDC_COMMAND_LIST = 1017;
inline constexpr int IDC_FILE = 1018;
inline constexpr int IDC_PACKET_COUNT = 1020;
inline constexpr int IDC_TIMEOUT_SEC = 1021;
inline constexpr int IDC_TIMEOUT_MS = 1022;
inline constexpr int IDC_TRANSFORM = 1023;
inline constexpr int IDC_LOAD_SCRIPT = 1024;
inline constexpr int IDC_SEND_LINE = 1025;
inline constexpr int IDC_SCRIPT_PATH = 1027;
inline constexpr int IDC_SCRIPT_POS = 1028;
inline constexpr int IDC_CLEAR_LIST = 1029;
inline constexpr int IDC_TOGGLE_DTR = 1030;
inline constexpr int IDC_TOGGLE_RTS = 1031;
inline constexpr int IDC_DTR_LABEL = 1032;
inline constexpr int IDC_RTS_LABEL = 1033;
inline constexpr int IDC_STATIC = -1;
