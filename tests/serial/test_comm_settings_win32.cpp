// The DCB edit and time-outs of Open, and the calls Open makes, seen through
// a recording system-call layer in front of Wine's.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "CommSettingsWin32.h"
#include "SerialPort.h"
#include "TableTest.h"
#include "WinePorts.h"

namespace {

// A DCB as a device might report it: every field that Open may keep holds a
// value Open would never write.
DCB reportedDcb() {
    // Value-initialised, so the reserved bits and whatever is not assigned below are zero.
    DCB d{};
    d.DCBlength = sizeof d;
    d.BaudRate = 1200;
    d.fBinary = 1;
    d.fParity = 1;
    d.fOutxCtsFlow = 1;
    d.fOutxDsrFlow = 1;
    d.fDtrControl = DTR_CONTROL_ENABLE;
    d.fDsrSensitivity = 1;
    d.fTXContinueOnXoff = 1;
    d.fOutX = 1;
    d.fInX = 1;
    d.fErrorChar = 1;
    d.fNull = 1;
    d.fRtsControl = RTS_CONTROL_TOGGLE;
    d.fAbortOnError = 1;
    d.XonLim = 7;
    d.XoffLim = 9;
    d.ByteSize = 7;
    d.Parity = MARKPARITY;
    d.StopBits = TWOSTOPBITS;
    // Plain letters, so the 0x11 and 0x13 that the XonXoff row writes cannot be mistaken for
    // characters kept from the device.
    d.XonChar = 'a';
    d.XoffChar = 'b';
    d.ErrorChar = 'c';
    d.EofChar = 'd';
    d.EvtChar = 'e';
    return d;
}

// The expected DCB fields after prepareOpenDcb has edited reportedDcb. fc is a plain int so that
// rows can go outside the enum, and xonFields tells whether the four Xon/Xoff fields are written
// or kept.
struct FlowRow {
    const char* name;
    int fc;
    DWORD cts, dsr, dtrControl, rtsControl, outX, inX;
    bool xonFields;
};

class FlowControlRows : public ::testing::TestWithParam<FlowRow> {};

// Edits a copy and holds the untouched DCB beside it, so that fields Open must leave alone are
// compared with what was reported and not with constants.
TEST_P(FlowControlRows, SetTheRowAndKeepTheRest) {
    const FlowRow& r = GetParam();
    const DCB before = reportedDcb();
    DCB d = before;
    prepareOpenDcb(d, 115200, Parity::None, 8, StopBits::One, static_cast<FlowControl>(r.fc));
    EXPECT_EQ(d.BaudRate, 115200u);
    EXPECT_EQ(d.ByteSize, 8);
    EXPECT_EQ(d.Parity, NOPARITY);
    EXPECT_EQ(d.StopBits, ONESTOPBIT);
    // Reported as 1 and expected as 0 in each row, the two out-of-range ones included: it is
    // cleared whatever the flow control is.
    EXPECT_EQ(d.fDsrSensitivity, 0u);
    EXPECT_EQ(d.fOutxCtsFlow, r.cts);
    EXPECT_EQ(d.fOutxDsrFlow, r.dsr);
    EXPECT_EQ(d.fDtrControl, r.dtrControl);
    EXPECT_EQ(d.fRtsControl, r.rtsControl);
    EXPECT_EQ(d.fOutX, r.outX);
    EXPECT_EQ(d.fInX, r.inX);
    if (r.xonFields) {
        EXPECT_EQ(d.XonChar, 0x11);
        EXPECT_EQ(d.XoffChar, 0x13);
        EXPECT_EQ(d.XonLim, 100);
        EXPECT_EQ(d.XoffLim, 100);
    } else {
        EXPECT_EQ(d.XonChar, before.XonChar);
        EXPECT_EQ(d.XoffChar, before.XoffChar);
        EXPECT_EQ(d.XonLim, before.XonLim);
        EXPECT_EQ(d.XoffLim, before.XoffLim);
    }
    // Never touched by Open.
    EXPECT_EQ(d.fBinary, before.fBinary);
    EXPECT_EQ(d.fParity, before.fParity);
    EXPECT_EQ(d.fTXContinueOnXoff, before.fTXContinueOnXoff);
    EXPECT_EQ(d.fErrorChar, before.fErrorChar);
    EXPECT_EQ(d.fNull, before.fNull);
    EXPECT_EQ(d.fAbortOnError, before.fAbortOnError);
    EXPECT_EQ(d.ErrorChar, before.ErrorChar);
    EXPECT_EQ(d.EofChar, before.EofChar);
    EXPECT_EQ(d.EvtChar, before.EvtChar);
}

// These two are the values reportedDcb holds, so a row that expects kDtr or kRts says that the
// control was left as reported.
constexpr DWORD kDtr = DTR_CONTROL_ENABLE;
constexpr DWORD kRts = RTS_CONTROL_TOGGLE;
constexpr DWORD kHs = 2; // DTR_CONTROL_HANDSHAKE, RTS_CONTROL_HANDSHAKE

// CtsRts, for example, starts with both output-flow bits at 1: CTS stays 1, DSR drops to 0, RTS
// control goes from toggle to handshake, and DTR control keeps its reported enable.
INSTANTIATE_TEST_SUITE_P(Rows, FlowControlRows,
                         ::testing::Values(FlowRow{"None", 0, 0, 0, kDtr, kRts, 0, 0, false},
                                           FlowRow{"CtsRts", 1, 1, 0, kDtr, kHs, 0, 0, false},
                                           FlowRow{"CtsDtr", 2, 1, 0, kHs, kRts, 0, 0, false},
                                           FlowRow{"DsrRts", 3, 0, 1, kDtr, kHs, 0, 0, false},
                                           FlowRow{"DsrDtr", 4, 0, 1, kHs, kRts, 0, 0, false},
                                           FlowRow{"XonXoff", 5, 0, 0, kDtr, kRts, 1, 1, true},
                                           // Out of range: only fDsrSensitivity changes.
                                           FlowRow{"OutOfRange", 6, 1, 1, kDtr, kRts, 1, 1, false},
                                           FlowRow{"Negative", -1, 1, 1, kDtr, kRts, 1, 1, false}),
                         RowName());

// The last row of each table is one past the enum and must leave the reported value: parity 5
// keeps MARKPARITY, stop bits 3 keeps TWOSTOPBITS.
TEST(PrepareOpenDcb, ParityAndStopBitsTablesAndOutOfRangeValues) {
    const std::vector<std::pair<int, BYTE>> parity = {{0, EVENPARITY}, {1, MARKPARITY},  {2, NOPARITY},
                                                      {3, ODDPARITY},  {4, SPACEPARITY}, {5, MARKPARITY}};
    for (const auto& [arg, field] : parity) {
        DCB d = reportedDcb();
        prepareOpenDcb(d, 9600, static_cast<Parity>(arg), 8, StopBits::One, FlowControl::None);
        EXPECT_EQ(d.Parity, field) << "parity argument " << arg;
    }
    const std::vector<std::pair<int, BYTE>> stop = {
        {0, ONESTOPBIT}, {1, ONE5STOPBITS}, {2, TWOSTOPBITS}, {3, TWOSTOPBITS}};
    for (const auto& [arg, field] : stop) {
        DCB d = reportedDcb();
        // The value reportedDcb already gives, stated here because the out-of-range row expects it
        // to survive.
        d.StopBits = TWOSTOPBITS;
        prepareOpenDcb(d, 9600, Parity::None, 8, static_cast<StopBits>(arg), FlowControl::None);
        EXPECT_EQ(d.StopBits, field) << "stop-bits argument " << arg;
    }
    // A rate with no CBR_ constant must go into the DCB as a plain number, neither rounded nor
    // refused, and a size other than 8 must arrive too.
    DCB d = reportedDcb();
    prepareOpenDcb(d, 123457, Parity::None, 5, StopBits::One, FlowControl::None);
    EXPECT_EQ(d.BaudRate, 123457u);
    EXPECT_EQ(d.ByteSize, 5);
}

// The total read time-out is multiplier times bytes asked for plus constant, here 0 * n + 30, so
// the wait is 30 ms however large the buffer is.
TEST(OpenTimeouts, ReadReturnsWhatWaitsOrWaitsThirtyMilliseconds) {
    const COMMTIMEOUTS t = openTimeouts(9600, 10000);
    EXPECT_EQ(t.ReadIntervalTimeout, MAXDWORD);
    EXPECT_EQ(t.ReadTotalTimeoutMultiplier, 0u);
    EXPECT_EQ(t.ReadTotalTimeoutConstant, 30u);
    EXPECT_EQ(t.WriteTotalTimeoutConstant, 10000u);
    // 1024 bytes at 300 baud take 34 s: the write time-out must allow it.
    const COMMTIMEOUTS slow = openTimeouts(300, 10000);
    // A byte takes 10 bits with its start and stop bit, so the bound is 1024 * 10 * 1000 / 300 =
    // 34133 ms. The constant covers 10000 of them, which leaves the multiplier at least 24 ms a
    // byte. The 64-bit cast keeps the product from wrapping in a DWORD.
    EXPECT_GE(static_cast<unsigned long long>(slow.WriteTotalTimeoutMultiplier) * 1024 +
                  slow.WriteTotalTimeoutConstant,
              1024ull * 10 * 1000 / 300);
}

// Forwards to the system and records what Open asked of it.
struct RecordingSys : SerialSys {
    std::string name;
    // share and flags start at 0xFFFF because Open is expected to pass 0 for both: a 0 found later
    // must have come from a createFile call.
    DWORD access = 0, share = 0xFFFF, disposition = 0, flags = 0xFFFF;
    // Call names in order, added before each call is forwarded, so a call that the system fails is
    // listed too. RateChangingSys also counts these entries to tell one getCommState from the
    // next.
    std::vector<std::string> calls;
    DCB applied{};
    COMMTIMEOUTS timeouts{};

    HANDLE createFile(const char* n, DWORD a, DWORD s, DWORD d, DWORD f) override {
        name = n;
        access = a;
        share = s;
        disposition = d;
        flags = f;
        calls.push_back("createFile");
        return SerialSys::createFile(n, a, s, d, f);
    }
    BOOL getCommState(HANDLE h, DCB* dcb) override {
        calls.push_back("getCommState");
        return SerialSys::getCommState(h, dcb);
    }
    BOOL setCommState(HANDLE h, DCB* dcb) override {
        calls.push_back("setCommState");
        // Copied before forwarding, so it holds what Open asked for, whatever the system then
        // makes of it. A later call overwrites it.
        applied = *dcb;
        return SerialSys::setCommState(h, dcb);
    }
    BOOL setCommTimeouts(HANDLE h, COMMTIMEOUTS* t) override {
        calls.push_back("setCommTimeouts");
        timeouts = *t;
        return SerialSys::setCommTimeouts(h, t);
    }
    // Recorded so that driving a modem line would add an entry and break the exact call list that
    // the test below compares.
    BOOL escapeCommFunction(HANDLE h, DWORD f) override {
        calls.push_back("escapeCommFunction");
        return SerialSys::escapeCommFunction(h, f);
    }
    BOOL closeHandle(HANDLE h) override {
        calls.push_back("closeHandle");
        return SerialSys::closeHandle(h);
    }
};

TEST(SerialPortOpenCalls, ExclusiveSynchronousOpenThenStateThenTimeouts) {
    const int n = winetest::portFromEnv("VARNOLINK_WINE_PORT");
    // portFromEnv gives 0 when the variable is unset, empty or not a number; the assertion then
    // ends the test before a port is opened.
    ASSERT_GT(n, 0) << "VARNOLINK_WINE_PORT names no COM port (run through scripts/test-wine)";
    // Declared before the port so that it outlives it: the port goes on calling this object until
    // it is closed.
    RecordingSys sys;
    CSerialPort port(sys);
    port.Open(n, 19200, Parity::None, 8, StopBits::One, FlowControl::None, TRUE);
    EXPECT_EQ(sys.name, "\\\\.\\COM" + std::to_string(n));
    EXPECT_EQ(sys.access, static_cast<DWORD>(GENERIC_READ | GENERIC_WRITE));
    EXPECT_EQ(sys.share, 0u);
    EXPECT_EQ(sys.disposition, static_cast<DWORD>(OPEN_EXISTING));
    EXPECT_EQ(sys.flags, 0u) << "the handle stays synchronous";
    EXPECT_EQ(sys.applied.BaudRate, 19200u);
    EXPECT_EQ(sys.applied.ByteSize, 8);
    EXPECT_EQ(sys.timeouts.ReadIntervalTimeout, MAXDWORD);
    EXPECT_EQ(sys.timeouts.ReadTotalTimeoutConstant, 30u);
    // Open never drives a modem line.
    EXPECT_EQ(sys.calls, (std::vector<std::string>{"createFile", "getCommState", "setCommState",
                                                   "getCommState", "setCommTimeouts"}));
    // The open rate is the one read back by the second getCommState; the next test makes it differ
    // from the rate asked for.
    EXPECT_EQ(port.OpenRate(), 19200u);
    port.Close();
    EXPECT_EQ(sys.calls.back(), "closeHandle");
}

// A driver that reports another rate than the one asked for (a rate it
// cannot make): Open raises ERROR_INVALID_PARAMETER and closes the device.
struct RateChangingSys : RecordingSys {
    // Must be set before Open, as it replaces the rate in the DCB that Open reads back.
    DWORD reportedRate = 0;
    BOOL getCommState(HANDLE h, DCB* dcb) override {
        // The base class adds its own entry first, so the count below includes this call. In
        // Open's order the first getCommState sees 2 entries and passes through; the one after
        // setCommState sees 4 and gets the false rate. Another call added to Open ahead of these
        // would shift that.
        const BOOL ok = RecordingSys::getCommState(h, dcb);
        if (ok && calls.size() > 3)
            dcb->BaudRate = reportedRate;
        return ok;
    }
};

TEST(SerialPortOpenCalls, ARateTheDriverDidNotTakeFailsOpenAndClosesTheDevice) {
    const int n = winetest::portFromEnv("VARNOLINK_WINE_PORT");
    ASSERT_GT(n, 0) << "VARNOLINK_WINE_PORT names no COM port (run through scripts/test-wine)";
    struct Row {
        DWORD reported;
        bool accepted;
    };
    // 2% either side of 100000 is accepted; beyond it is not.
    for (const Row& row : {Row{102000, true}, Row{98000, true}, Row{102001, false}, Row{115200, false}}) {
        // A new layer for each row, because the override counts calls from the start of a single
        // Open.
        RateChangingSys sys;
        sys.reportedRate = row.reported;
        CSerialPort port(sys);
        // Stays 0 when Open does not throw, which is what the accepted rows check.
        DWORD code = 0;
        try {
            port.Open(n, 100000);
        } catch (const CSerialException& e) {
            code = e.m_dwError;
        }
        if (row.accepted) {
            EXPECT_EQ(code, 0u) << row.reported;
            // An accepted deviation is kept as it is: asked for 100000 and told 102000, the port
            // reports 102000.
            EXPECT_EQ(port.OpenRate(), row.reported);
        } else {
            EXPECT_EQ(code, static_cast<DWORD>(ERROR_INVALID_PARAMETER)) << row.reported;
            EXPECT_FALSE(port.IsOpen());
            // Checked before the Close below, so the closeHandle found here was made by the
            // failing Open itself.
            EXPECT_EQ(sys.calls.back(), "closeHandle") << row.reported;
        }
        port.Close();
    }
}

} // namespace
