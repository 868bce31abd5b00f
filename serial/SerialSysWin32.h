#pragma once
// The Win32 communications calls that CSerialPort makes on its device, one
// virtual function each, so that a test can stand a double between the port
// and the system. Every function returns what the system call returns, with
// the reason of a failure in GetLastError. Real() forwards straight to the
// system; it has no state of its own and may be used from any thread at once.

#include "afxtypes.h"

class SerialSys {
public:
    static SerialSys& Real();

    virtual ~SerialSys() = default;

    virtual HANDLE createFile(const char* name, DWORD access, DWORD shareMode, DWORD disposition,
                              DWORD flags);
    virtual BOOL closeHandle(HANDLE h);
    virtual BOOL readFile(HANDLE h, void* buf, DWORD count, DWORD* done);
    virtual BOOL writeFile(HANDLE h, const void* buf, DWORD count, DWORD* done);
    virtual BOOL getCommState(HANDLE h, DCB* dcb);
    virtual BOOL setCommState(HANDLE h, DCB* dcb);
    virtual BOOL setupComm(HANDLE h, DWORD inQueue, DWORD outQueue);
    virtual BOOL setCommTimeouts(HANDLE h, COMMTIMEOUTS* timeouts);
    virtual BOOL escapeCommFunction(HANDLE h, DWORD function);
    virtual BOOL purgeComm(HANDLE h, DWORD flags);
    // SetCommBreak, then ClearCommBreak: the line held in the break state
    // between them.
    virtual BOOL setCommBreak(HANDLE h);
    virtual BOOL clearCommBreak(HANDLE h);
    // ClearCommError: the count of received bytes the driver holds unread
    // and, when errors is given, the CE_ flags it reported (and cleared).
    virtual BOOL queuedInput(HANDLE h, DWORD* count, DWORD* errors = nullptr);
    // CancelIoEx on every transfer of the handle, in any thread.
    virtual BOOL cancelIo(HANDLE h);
};
