#pragma once
// The choices of a serial line that Open takes on every system: parity, stop
// bits and flow control. Their values are the indexes the dialog's fields
// hold; each system's settings edit (LineSettingsLinux.h, CommSettingsWin32.h)
// turns them into its own flags.

enum class Parity : int { Even = 0, Mark = 1, None = 2, Odd = 3, Space = 4 };
enum class StopBits : int { One = 0, OnePointFive = 1, Two = 2 };
enum class FlowControl : int { None = 0, CtsRts = 1, CtsDtr = 2, DsrRts = 3, DsrDtr = 4, XonXoff = 5 };
