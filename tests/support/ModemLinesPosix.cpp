/*
 * Overrides the two modem-line calls to return 0, their success value, ignoring descriptor and
 * bits.
 */
#include "ModemLines.h"

namespace {

class SucceedingModemLines : public SerialSys {
public:
    int setModemLines(int, int) override { return 0; }
    int clearModemLines(int, int) override { return 0; }
};

} // namespace

SerialSys& modemLinesThatSucceed() {
    static SucceedingModemLines sys;
    return sys;
}
