// The process's settings on Windows (applyProcessPolicy, TerminalApp.h):
// the system's heap needs none.
#include "TerminalApp.h"

void applyProcessPolicy() {}
