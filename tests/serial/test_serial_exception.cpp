// CSerialException's text and ThrowSerialException's choice of code.
#include <gtest/gtest.h>

#include <cerrno>
#include <cstring>
#include <string>

#include "SerialPort.h"
#include "TableTest.h"

namespace {

// One call of GetErrorMessage and its outcome. The capacity counts the terminating null, so the
// text can be at most one character shorter.
struct MessageRow {
    const char* name;
    DWORD code;
    UINT capacity;
    BOOL expectedResult;
    const char* expectedText;
};

class ErrorMessage : public ::testing::TestWithParam<MessageRow> {};

TEST_P(ErrorMessage, GivesTheSystemsTextCutToCapacity) {
    const MessageRow& row = GetParam();
    // Guard bytes after the capacity show that nothing is written past it.
    std::string buffer(row.capacity + 8, '#');
    // A value other than 0, so that the 0 checked below must have been written by the call.
    UINT helpContext = 77;
    const CSerialException e(row.code);
    EXPECT_EQ(e.GetErrorMessage(buffer.data(), row.capacity, &helpContext), row.expectedResult);
    // Comparing up to the first null also proves the terminator: in the rows that return FALSE, an
    // untouched buffer would show its guard characters instead of an empty text.
    EXPECT_STREQ(buffer.c_str(), row.expectedText);
    EXPECT_EQ(helpContext, 0u);
    EXPECT_EQ(buffer.substr(row.capacity), std::string(8, '#'));
}

// "No such file or directory" has 25 characters, so a capacity of 26 just holds it with its null,
// 6 leaves "No su" and 1 leaves only the null. 0x80000002 would turn negative as an int, and it
// too must give no text.
INSTANTIATE_TEST_SUITE_P(
    Codes, ErrorMessage,
    ::testing::Values(MessageRow{"KnownCode", ENOENT, 512, TRUE, "No such file or directory"},
                      MessageRow{"BusyDevice", EBUSY, 512, TRUE, "Device or resource busy"},
                      MessageRow{"NoModemLinesOnPty", ENOTTY, 512, TRUE, "Inappropriate ioctl for device"},
                      MessageRow{"ExactFit", ENOENT, 26, TRUE, "No such file or directory"},
                      MessageRow{"CutToCapacityLessOne", ENOENT, 6, TRUE, "No su"},
                      MessageRow{"CapacityOneGivesEmptyText", ENOENT, 1, TRUE, ""},
                      MessageRow{"CodeWithoutTextIsFalseAndEmpty", 4000, 64, FALSE, ""},
                      MessageRow{"ZeroHasNoText", 0, 64, FALSE, ""},
                      MessageRow{"CodeAboveIntMaxHasNoText", 0x80000002u, 64, FALSE, ""}),
    RowName());

// The help context argument can be left out, and the text is then filled in as usual.
TEST(ErrorMessage, WithoutHelpContextPointer) {
    char text[64];
    EXPECT_TRUE(CSerialException(EIO).GetErrorMessage(text, sizeof text));
    EXPECT_STREQ(text, "Input/output error");
}

// Returns the code carried by the exception, or 0 if none was raised. The callers expect codes
// other than 0, so a missing exception fails their checks.
DWORD codeThrownBy(DWORD argument) {
    try {
        ThrowSerialException(argument);
    } catch (const CSerialException& e) {
        return e.m_dwError;
    }
    return 0;
}

TEST(ThrowSerialException, ZeroTakesTheCallingThreadsErrno) {
    errno = EACCES;
    EXPECT_EQ(codeThrownBy(0), static_cast<DWORD>(EACCES));
}

TEST(ThrowSerialException, ACodeIsUsedAsGivenWhateverErrnoHolds) {
    // errno holds a different code on purpose: if it were preferred to the argument, EACCES would
    // come back.
    errno = EACCES;
    EXPECT_EQ(codeThrownBy(EPIPE), static_cast<DWORD>(EPIPE));
    EXPECT_EQ(codeThrownBy(4000), 4000u);
}

TEST(ThrowSerialException, IsCaughtAsTheFrameworksException) {
    // Code that knows only the base class must still get the system's text, so the handler takes
    // CException by reference. Leaving the try block normally means nothing was raised and ends in
    // the failure below.
    try {
        ThrowSerialException(ENOENT);
    } catch (const CException& e) {
        char text[64];
        EXPECT_TRUE(e.GetErrorMessage(text, sizeof text));
        EXPECT_STREQ(text, "No such file or directory");
        return;
    }
    FAIL() << "nothing was raised";
}

} // namespace

namespace {

struct GoneRow {
    const char* name;
    DWORD code;
    bool gone;
};

class DeviceGone : public ::testing::TestWithParam<GoneRow> {};

TEST_P(DeviceGone, OnlyTheCodesOfAVanishedDeviceSayItHasGone) {
    EXPECT_EQ(IsDeviceGoneError(GetParam().code), GetParam().gone);
}

// The false rows are errors that can occur while the device is still there, such as a stalled
// write or a busy line, along with 0 for no error. Treating one of them as a vanished device would
// mislead the caller.
INSTANTIATE_TEST_SUITE_P(
    Codes, DeviceGone,
    ::testing::Values(GoneRow{"HungUp", EIO, true}, GoneRow{"NoSuchDeviceOrAddress", ENXIO, true},
                      GoneRow{"NoSuchDevice", ENODEV, true}, GoneRow{"ClosedByTheOperator", EBADF, false},
                      GoneRow{"WriteStalled", ETIMEDOUT, false}, GoneRow{"Busy", EBUSY, false},
                      GoneRow{"NoModemLines", ENOTTY, false}, GoneRow{"Interrupted", EINTR, false},
                      GoneRow{"None", 0, false}),
    RowName());

} // namespace
