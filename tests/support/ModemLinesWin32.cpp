/*
 * Answers each escapeCommFunction request with TRUE, whatever handle or function code it gets.
 */
#include "ModemLines.h"

namespace {

class SucceedingModemLines : public SerialSys {
public:
    BOOL escapeCommFunction(HANDLE, DWORD) override { return TRUE; }
};

} // namespace

SerialSys& modemLinesThatSucceed() {
    static SucceedingModemLines sys;
    return sys;
}
