#pragma once
// Plain types and constants of the dialog framework layer. They keep the
// width and signedness that the system's fields and exchanges rely on.

#include <cstdint>

#ifdef _WIN32
// On Windows the system's own definitions of these types and constants,
// so that code may include <windows.h> beside this header.
#include "afxtypesWin32.h"
#else
using BOOL = int;
using UINT = unsigned int;
using DWORD = std::uint32_t;
using BYTE = std::uint8_t;
using LONG = std::int32_t;
using LONGLONG = long long;
using ULONGLONG = unsigned long long;
// An icon, as the window system holds it; the framework hands it out
// (AfxLoadIcon) and keeps it for the life of the program.
struct HICON__;
using HICON = HICON__*;

#ifndef TRUE
#define TRUE 1
#endif
#ifndef FALSE
#define FALSE 0
#endif

// Message box styles and results.
inline constexpr UINT MB_OK = 0x00000000;
inline constexpr UINT MB_ICONSTOP = 0x00000010;
inline constexpr UINT MB_ICONEXCLAMATION = 0x00000030;
inline constexpr UINT MB_ICONMASK = 0x000000F0;
inline constexpr UINT MB_TYPEMASK = 0x0000000F;

inline constexpr int IDOK = 1;
inline constexpr int IDCANCEL = 2;

// Combo-box message results.
inline constexpr int CB_ERR = -1;
#endif

// Strings of the framework's own string table that the system shows.
inline constexpr UINT AFX_IDP_INTERNAL_FAILURE = 0xF108; // 61704
inline constexpr UINT AFX_IDP_PARSE_INT = 0xF110;
inline constexpr UINT AFX_IDP_PARSE_STRING_SIZE = 0xF114;
inline constexpr UINT AFX_IDP_PARSE_BYTE = 0xF116;
inline constexpr UINT AFX_IDP_PARSE_UINT = 0xF117;
