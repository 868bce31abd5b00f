/*
 * Passes each device call on to its Win32 function, filling in the arguments the port has no use
 * for; only the count of waiting input is put together here, from the status that ClearCommError
 * returns.
 */
#include "SerialSysWin32.h"

SerialSys& SerialSys::Real() {
    static SerialSys real;
    return real;
}

HANDLE SerialSys::createFile(const char* name, DWORD access, DWORD shareMode, DWORD disposition,
                             DWORD flags) {
    // Null security attributes: child processes do not inherit the handle.
    return CreateFileA(name, access, shareMode, nullptr, disposition, flags, nullptr);
}

BOOL SerialSys::closeHandle(HANDLE h) {
    return CloseHandle(h);
}

BOOL SerialSys::readFile(HANDLE h, void* buf, DWORD count, DWORD* done) {
    // The null OVERLAPPED makes the call synchronous, which needs a handle opened without
    // FILE_FLAG_OVERLAPPED.
    return ReadFile(h, buf, count, done, nullptr);
}

BOOL SerialSys::writeFile(HANDLE h, const void* buf, DWORD count, DWORD* done) {
    return WriteFile(h, buf, count, done, nullptr);
}

BOOL SerialSys::getCommState(HANDLE h, DCB* dcb) {
    return GetCommState(h, dcb);
}

BOOL SerialSys::setCommState(HANDLE h, DCB* dcb) {
    return SetCommState(h, dcb);
}

BOOL SerialSys::setupComm(HANDLE h, DWORD inQueue, DWORD outQueue) {
    return SetupComm(h, inQueue, outQueue);
}

BOOL SerialSys::setCommTimeouts(HANDLE h, COMMTIMEOUTS* timeouts) {
    return SetCommTimeouts(h, timeouts);
}

BOOL SerialSys::escapeCommFunction(HANDLE h, DWORD function) {
    return EscapeCommFunction(h, function);
}

BOOL SerialSys::setCommBreak(HANDLE h) {
    return SetCommBreak(h);
}

BOOL SerialSys::clearCommBreak(HANDLE h) {
    return ClearCommBreak(h);
}

BOOL SerialSys::purgeComm(HANDLE h, DWORD flags) {
    return PurgeComm(h, flags);
}

BOOL SerialSys::queuedInput(HANDLE h, DWORD* count, DWORD* errors) {
    DWORD found = 0;
    COMSTAT stat{};
    // On failure neither output is written.
    if (!ClearCommError(h, &found, &stat))
        return FALSE;
    *count = stat.cbInQue;
    // The call above has cleared the flags in the driver, so a caller that passes no errors loses
    // them.
    if (errors)
        *errors = found;
    return TRUE;
}

BOOL SerialSys::cancelIo(HANDLE h) {
    return CancelIoEx(h, nullptr);
}
