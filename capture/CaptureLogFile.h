#pragma once
// Where the capture log lives, and its opening at start-up.

#include "CFile.h"
#include "CString.h"
#include "afxtypes.h"

// The capture log's path: on Linux
// ${XDG_STATE_HOME:-~/.local/state}/varnolink/save.txt (see xdgBaseDir); on
// Windows %LOCALAPPDATA%\varnolink\save.txt, a folder the user may write,
// unlike the root of drive C:.
CString captureLogPath();
// Opens the capture log as at start-up: created, or emptied, for writing
// only; its folder is created when missing. The result is not reported.
BOOL openCaptureLog(CFile& file);
