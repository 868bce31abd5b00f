#pragma once
// The edit that CSerialPort::Open makes on Windows to the DCB that the device
// reported, and the time-outs it gives the device.

#include "LineOptions.h"
#include "afxtypes.h"

// Sets BaudRate and ByteSize as given, Parity and StopBits from their
// arguments, fDsrSensitivity 0 and the flow-control fields of fc. A parity,
// stop-bits or flow-control argument outside its enumeration leaves the
// matching fields as reported; every other field (fBinary, fParity,
// fTXContinueOnXoff, the special characters and, but for XonXoff, the
// XON/XOFF characters and limits) keeps the reported value.
void prepareOpenDcb(DCB& dcb, DWORD baudRate, Parity parity, BYTE dataBits, StopBits stopBits,
                    FlowControl fc);

// A Read returns at once with what is waiting, or waits up to 30 ms for its
// count. A Write may take as long as the bytes need at baudRate with a
// margin, plus writeStallMs; a write that the line holds longer (flow
// control, a peer that never reads) returns short.
COMMTIMEOUTS openTimeouts(DWORD baudRate, DWORD writeStallMs);
