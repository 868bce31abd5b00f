// Where is my port: the serial devices found under a made-up root (dev/ and
// sys/ in a temporary folder, so the host's own devices are never touched),
// the help a failed Open adds, the command it gives, and the field's tip.
#include <gtest/gtest.h>

#include <cerrno>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "PortFinder.h"
#include "PtyPair.h"
#include "SerialPort.h"
#include "TableTest.h"

namespace {

namespace fs = std::filesystem;

// A root folder with the devices and sysfs entries a row names.
class FakeRoot {
public:
    FakeRoot() {
        // mkdtemp writes the unique ending over the six X's in place, so the pattern has to be a
        // modifiable string that ends in them. The same string then holds the real folder name.
        std::string pattern = (fs::temp_directory_path() / "vl-root-XXXXXX").string();
        if (!::mkdtemp(pattern.data()))
            throw std::runtime_error("mkdtemp");
        m_root = pattern;
    }
    // Each object owns its folder. A copy's destructor would remove the tree while the first
    // object still uses it.
    FakeRoot(const FakeRoot&) = delete;
    FakeRoot& operator=(const FakeRoot&) = delete;
    ~FakeRoot() {
        // The overload with an error code reports failure through ec instead of throwing, which
        // matters in a destructor. A folder that can't be removed is left behind without failing
        // the test.
        std::error_code ec;
        fs::remove_all(m_root, ec);
    }
    // A device node stands in as an empty file: nothing here opens it.
    void device(const std::string& name) { file("dev/" + name, ""); }
    void byId(const std::string& name, const std::string& target) {
        fs::create_directories(m_root / "dev/serial/by-id");
        // The target is relative to the link's own folder: from dev/serial/by-id, "../../ttyUSB0"
        // climbs to dev/ttyUSB0. The link therefore stays inside the made-up root wherever that
        // root lies.
        fs::create_symlink("../../" + target, m_root / "dev/serial/by-id" / name);
    }
    // A ttyS with sysfs's port type (0: no UART found).
    void uart(const std::string& name, int type) {
        device(name);
        // The text ends in a newline as sysfs writes it, so type 4 for ttyS0 puts "4\n" in
        // sys/class/tty/ttyS0/type.
        file("sys/class/tty/" + name + "/type", std::to_string(type) + "\n");
    }
    std::string path() const { return m_root.string(); }

private:
    void file(const std::string& relative, const std::string& text) {
        // The parent folders are made on each call, so a test may add its entries in any order.
        fs::create_directories((m_root / relative).parent_path());
        // The stream is a temporary: it is flushed and closed at the end of this statement, so the
        // file is complete before the search reads it.
        std::ofstream(m_root / relative) << text;
    }
    fs::path m_root;
};

// One tree and the list it must give. Entries are created in the order written here, which some
// rows deliberately scramble to show that the result doesn't depend on it.
struct TreeRow {
    const char* name;
    std::vector<std::string> usb; // ttyUSB*/ttyACM* nodes
    std::vector<std::pair<std::string, int>> uarts;
    std::vector<std::pair<std::string, std::string>> byId;
    std::vector<std::string> expected;
};

class SerialDeviceTree : public ::testing::TestWithParam<TreeRow> {};

TEST_P(SerialDeviceTree, ListsStableNamesFirstAndOnlyUartsThatExist) {
    const TreeRow& row = GetParam();
    FakeRoot root;
    for (const auto& name : row.usb)
        root.device(name);
    for (const auto& [name, type] : row.uarts)
        root.uart(name, type);
    for (const auto& [name, target] : row.byId)
        root.byId(name, target);
    // The expected names start at /dev although the search runs below the temporary root: the root
    // only says where to look and must not appear in the result.
    EXPECT_EQ(presentSerialDevices(root.path()), row.expected);
}

// In UartsInNumberOrder, ttyS1 drops out for its type 0, and the rest sort by number: as text,
// ttyS10 would come before ttyS2. In OtherTtysAreNoSerialDevices, ttyUSB and ttyUSBx have the
// right prefix but no number after it.
INSTANTIATE_TEST_SUITE_P(
    Trees, SerialDeviceTree,
    ::testing::Values(TreeRow{"Nothing", {}, {}, {}, {}},
                      TreeRow{"LegacyPortsWithoutUartAreLeftOut", {}, {{"ttyS0", 0}, {"ttyS1", 0}}, {}, {}},
                      TreeRow{"UartsInNumberOrder",
                              {},
                              {{"ttyS10", 4}, {"ttyS2", 4}, {"ttyS1", 0}, {"ttyS0", 4}},
                              {},
                              {"/dev/ttyS0", "/dev/ttyS2", "/dev/ttyS10"}},
                      TreeRow{"UsbAdaptorsBeforeUarts",
                              {"ttyACM0", "ttyUSB1", "ttyUSB0"},
                              {{"ttyS0", 4}},
                              {},
                              {"/dev/ttyUSB0", "/dev/ttyUSB1", "/dev/ttyACM0", "/dev/ttyS0"}},
                      TreeRow{"ByIdFirst",
                              {"ttyUSB0"},
                              {},
                              {{"usb-FTDI_FT232R_A1-if00-port0", "ttyUSB0"}},
                              {"/dev/serial/by-id/usb-FTDI_FT232R_A1-if00-port0", "/dev/ttyUSB0"}},
                      TreeRow{"OtherTtysAreNoSerialDevices", {"ttyUSBx", "tty0", "ttyUSB"}, {}, {}, {}}),
    RowName());

class PortHelp : public ::testing::Test {
protected:
    // Two separate stores feed the help: links holds the map from port number to device, root
    // holds the devices that can be listed. Tests set them up independently.
    PortLinks links;
    FakeRoot root;
    std::string ports() const { return links.portsDir().string(); }
};

TEST_F(PortHelp, AMissingDeviceNamesItListsThePresentOnesAndTheCommandThatLinksOne) {
    root.device("ttyUSB0");
    root.byId("usb-FTDI-if00", "ttyUSB0");
    root.uart("ttyS0", 4);
    // COM5 has no link here, so it falls back to ttyS with the number less one. The first device
    // of the list, the stable by-id name, becomes the one the command links.
    EXPECT_EQ(portOpenHelp(5, ENOENT, root.path()),
              "COM5 is /dev/ttyS4, which does not exist.\n"
              "Serial devices present:\n"
              "/dev/serial/by-id/usb-FTDI-if00\n"
              "/dev/ttyUSB0\n"
              "/dev/ttyS0\n"
              "To open /dev/serial/by-id/usb-FTDI-if00 as COM5:\n"
              "mkdir -p " +
                  ports() + " && ln -sfn /dev/serial/by-id/usb-FTDI-if00 " + ports() + "/COM5");
}

TEST_F(PortHelp, TheCommandItGivesMakesThePortOpenThatDevice) {
    root.device("ttyACM3");
    // With the ports folder gone, the command succeeds only if its mkdir part creates the folder
    // again.
    fs::remove_all(links.portsDir());
    const std::string help = portOpenHelp(9, ENOENT, root.path());
    // The command is the last line of the help, so it is whatever follows the last newline.
    const std::string command = help.substr(help.rfind('\n') + 1);
    // A search from the end limited to position 0 is a test for a prefix. It is an ASSERT because
    // the next step hands the text to a shell.
    ASSERT_EQ(command.rfind("mkdir -p ", 0), 0u) << help;
    ASSERT_EQ(std::system(command.c_str()), 0) << command;
    EXPECT_EQ(serialDevicePath(9), links.linkPath(9));
    // The link is read, not followed: /dev/ttyACM3 exists only under the made-up root, so the link
    // may well dangle on the host.
    EXPECT_EQ(fs::read_symlink(links.linkPath(9)), "/dev/ttyACM3");
}

TEST_F(PortHelp, ALinkThatPointsNowhereIsNamedWithItsTarget) {
    links.link(4, "/dev/ttyUSB7");
    const std::string help = portOpenHelp(4, ENOENT, root.path());
    EXPECT_EQ(help.substr(0, help.find('\n')),
              "COM4 is the link " + links.linkPath(4) + " to /dev/ttyUSB7, which does not exist.");
    // An empty root has nothing to list or link, so this sentence takes the place of both. The
    // newline in the searched text pins it to the start of a line.
    EXPECT_NE(help.find("\nNo serial device is present"), std::string::npos) << help;
}

struct ErrorRow {
    const char* name;
    int error;
    std::string expected; // with PORT for the link's path
};

class PresentDeviceHelp : public PortHelp, public ::testing::WithParamInterface<ErrorRow> {};

// COM1 is linked to /dev/null by the test's port map: a device that exists.
TEST_P(PresentDeviceHelp, NamesTheDeviceAndOnlyForErrorsAboutReachingIt) {
    const ErrorRow& row = GetParam();
    std::string expected = row.expected;
    // The table is built before any fixture exists, so the link's path can only be put in here.
    // Rows that expect no help contain no PORT and pass through unchanged.
    if (const auto at = expected.find("PORT"); at != std::string::npos)
        expected.replace(at, 4, links.linkPath(1));
    EXPECT_EQ(portOpenHelp(1, static_cast<DWORD>(row.error), root.path()), expected);
}

INSTANTIATE_TEST_SUITE_P(
    Errors, PresentDeviceHelp,
    ::testing::Values(ErrorRow{"NoSuchDevice", ENXIO, "COM1 is the link PORT to /dev/null."},
                      ErrorRow{
                          "PermissionPointsToDialout", EACCES,
                          "COM1 is the link PORT to /dev/null.\nA serial device is usually open to the group "
                          "dialout: sudo adduser $USER dialout, then log in again."},
                      ErrorRow{"BusyIsLeftToTheSystemText", EBUSY, ""},
                      ErrorRow{"BadRateIsLeftToTheSystemText", EINVAL, ""}),
    RowName());

TEST_F(PortHelp, ManyDevicesKeepTheHelpWithinItsBoundAndTheTipListsThemAll) {
    std::vector<std::string> all;
    for (int i = 0; i < 12; ++i) {
        // Counting from 100 keeps each number at three digits, so sorting as text gives the order
        // of creation and all.front() is also the first device listed.
        const std::string name =
            "usb-Some_Long_Vendor_Name_Serial_Adaptor_" + std::to_string(100 + i) + "-if00";
        root.device("ttyUSB" + std::to_string(i));
        root.byId(name, "ttyUSB" + std::to_string(i));
        all.push_back("/dev/serial/by-id/" + name);
    }
    const std::string help = portOpenHelp(5, ENOENT, root.path());
    EXPECT_LE(help.size(), kPortHelpMax);
    // Twelve adaptors give 24 names, since each appears by id and as ttyUSB. The help cuts that
    // list short and points to the tip for the rest.
    EXPECT_NE(help.find(" more (see the ComPort field's tip)"), std::string::npos) << help;
    // Shortening must not reach the command, which still carries the whole name of the first
    // device.
    EXPECT_NE(help.find("ln -sfn " + all.front()), std::string::npos) << help;

    const std::string tip = portFieldTip(5, root.path());
    EXPECT_EQ(tip.substr(0, tip.find('\n')), "COM5 is /dev/ttyS4, which does not exist");
    for (const auto& device : all)
        EXPECT_NE(tip.find("\n" + device), std::string::npos) << device;
    for (int i = 0; i < 12; ++i)
        EXPECT_NE(tip.find("\n/dev/ttyUSB" + std::to_string(i)), std::string::npos) << i;
}

// Port 0 less one would be a negative ttyS number, so the tip explains the numbering instead of
// naming a device.
TEST_F(PortHelp, PortZeroWithoutALinkNamesNoDevice) {
    EXPECT_EQ(portFieldTip(0, root.path()),
              "COM0 names no device: port numbers start at 1\nNo serial device is present.");
}

// What the operator reads: the system's text first, then the help.
TEST_F(PortHelp, AFailedOpenKeepsTheSystemTextFirst) {
    links.link(6, "/nonexistent/varnolink-device");
    CSerialPort port;
    // This stays empty if Open raises nothing, and the prefix check below then fails.
    std::string text;
    try {
        port.Open(6, 9600);
    } catch (const CSerialException& e) {
        char buffer[512];
        ASSERT_TRUE(e.GetErrorMessage(buffer, sizeof buffer));
        text = buffer;
        // Open searches the real root, so the expected help is made the same way, without a root
        // argument. What follows its first line depends on the machine, which is why the check of
        // the text below covers only the beginning.
        EXPECT_EQ(e.m_strHelp, portOpenHelp(6, ENOENT));
    }
    EXPECT_EQ(text.rfind("No such file or directory\n\nCOM6 is the link " + links.linkPath(6) +
                             " to /nonexistent/varnolink-device, which does not exist.\n",
                         0),
              0u)
        << text;
    EXPECT_FALSE(port.IsOpen());
}

} // namespace
