// Every port number the dialog can pass (0 to 255), with a device behind it,
// with a link that points nowhere and with no link at all: each opens, or
// fails with the system's text, and never crashes or hangs. (A peer that
// hangs up while the port is open: SerialPortTest.)
#include <gtest/gtest.h>

#include <cerrno>
#include <string>

#include "test_serial_support.h"

namespace {

enum class Behind { Pty, DanglingLink, NoLink };

class EveryPortNumber : public ::testing::TestWithParam<Behind> {
protected:
    PortLinks links;
    // The double refuses /dev/ttyS*, so the no-link rows never reach a real
    // serial port.
    RecordingSerialSys sys;
};

TEST_P(EveryPortNumber, OpensOrRaisesWithTheSystemsText) {
    for (int n = 0; n <= 255; ++n) {
        SCOPED_TRACE("port " + std::to_string(n));
        if (n == 1)
            links.remove(1);
        CSerialPort port(sys);
        switch (GetParam()) {
        case Behind::Pty: {
            PtyPair pty;
            links.link(n, pty.slavePath());
            port.Open(n, 115200);
            ASSERT_TRUE(port.IsOpen());
            ASSERT_EQ(port.Write("n", 1), 1u);
            ASSERT_EQ(pty.readExactly(1), "n");
            port.Close();
            break;
        }
        case Behind::DanglingLink: {
            links.link(n, "/nonexistent/varnolink-device");
            const Raised r = raisedBy([&] { port.Open(n, 115200); });
            EXPECT_EQ(r.code, static_cast<DWORD>(ENOENT));
            EXPECT_EQ(r.text, "No such file or directory");
            EXPECT_FALSE(port.IsOpen());
            EXPECT_EQ(sys.openedPaths().back(), links.linkPath(n));
            break;
        }
        case Behind::NoLink: {
            const size_t opensBefore = sys.openedPaths().size();
            const Raised r = raisedBy([&] { port.Open(n, 115200); });
            EXPECT_EQ(r.code, static_cast<DWORD>(ENOENT));
            EXPECT_EQ(r.text, "No such file or directory");
            EXPECT_FALSE(port.IsOpen());
            const auto paths = sys.openedPaths();
            if (n == 0) {
                EXPECT_EQ(paths.size(), opensBefore) << "port 0 has no device to try";
            } else {
                ASSERT_EQ(paths.size(), opensBefore + 1);
                EXPECT_EQ(paths.back(), "/dev/ttyS" + std::to_string(n - 1));
            }
            break;
        }
        }
        links.remove(n);
    }
    EXPECT_TRUE(sys.openFds().empty());
}

INSTANTIATE_TEST_SUITE_P(Devices, EveryPortNumber,
                         ::testing::Values(Behind::Pty, Behind::DanglingLink, Behind::NoLink),
                         [](const ::testing::TestParamInfo<Behind>& info) {
                             switch (info.param) {
                             case Behind::Pty:
                                 return std::string("Pty");
                             case Behind::DanglingLink:
                                 return std::string("DanglingLink");
                             case Behind::NoLink:
                                 return std::string("NoLink");
                             }
                             return std::string();
                         });

} // namespace
