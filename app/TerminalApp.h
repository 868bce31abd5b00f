#pragma once
// The application object: runs the main dialog modally and ends the program
// when it closes.

#include "afxtypes.h"

class CTerminalApp {
public:
    CTerminalApp() = default;
    // Runs the whole program; returns FALSE, so no loop of its own follows.
    virtual BOOL InitInstance();
    virtual ~CTerminalApp() = default;

    // The main dialog while it runs. Kept because the program's documented
    // start-up sets it; nothing reads it.
    class CTerminalDlg* m_pMainWnd = nullptr;
    // Whether this run keeps a session record (PortRecording.h); main
    // clears it for --no-record before InitInstance. Nothing of it is kept
    // between runs.
    bool m_bRecord = true;
};

extern CTerminalApp theApp;

// Process-wide settings that main makes once, before the application
// object runs (and a benchmark of the dialog before it starts).
void applyProcessPolicy();
