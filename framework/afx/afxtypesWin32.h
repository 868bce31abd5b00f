#pragma once
// The plain types and constants of afxtypes.h on Windows: the system's own,
// with <windows.h> as every file of the program includes it.

#ifndef NOMINMAX
#define NOMINMAX
#endif
#ifndef WIN32_LEAN_AND_MEAN
#define WIN32_LEAN_AND_MEAN
#endif
#include <windows.h>
