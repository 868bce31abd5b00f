#pragma once
// A system-call layer for the port whose modem-line calls (DTR, RTS)
// succeed, everything else going to the system: a pty, and Wine's COM pair
// of ptys, has no modem lines, and a test that drives the toggles among
// other work needs them to work (ModemLinesPosix.cpp, ModemLinesWin32.cpp).
// Set it on a closed port (CSerialPort::SetSys); it lives for the program.

#include "SerialPort.h"

SerialSys& modemLinesThatSucceed();
