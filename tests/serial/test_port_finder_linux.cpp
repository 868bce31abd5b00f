// Where is my port: the serial devices found under a made-up root (dev/ and
// sys/ in a temporary folder, so the host's own devices are never touched),
// the help a failed Open adds, the command it gives, and the field's tip.
#include <grp.h>
#include <gtest/gtest.h>
#include <pwd.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <optional>
#include <string>
#include <vector>

#include "PortFinder.h"
#include "PtyPair.h"
#include "SerialPort.h"
#include "TableTest.h"
#include "UserDirs.h"

void PrintTo(const SerialDevice& device, std::ostream* out) {
    *out << '{' << device.path << ", " << device.target << '}';
}

namespace {

namespace fs = std::filesystem;
using rows::PrintTo;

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

struct TreeRow {
    const char* name;
    std::vector<std::string> usb; // ttyUSB*/ttyACM* nodes
    std::vector<std::pair<std::string, int>> uarts;
    std::vector<std::pair<std::string, std::string>> byId;
    std::vector<SerialDevice> expected;
};

class SerialDeviceTree : public ::testing::TestWithParam<TreeRow> {};

TEST_P(SerialDeviceTree, ListsStableNamesFirstEachDeviceOnceAndOnlyUartsThatExist) {
    const TreeRow& row = GetParam();
    FakeRoot root;
    for (const auto& name : row.usb)
        root.device(name);
    for (const auto& [name, type] : row.uarts)
        root.uart(name, type);
    for (const auto& [name, target] : row.byId)
        root.byId(name, target);
    EXPECT_EQ(presentSerialDevices(root.path()), row.expected);
}

INSTANTIATE_TEST_SUITE_P(
    Trees, SerialDeviceTree,
    ::testing::Values(
        TreeRow{"Nothing", {}, {}, {}, {}},
        TreeRow{"LegacyPortsWithoutUartAreLeftOut", {}, {{"ttyS0", 0}, {"ttyS1", 0}}, {}, {}},
        TreeRow{"UartsInNumberOrder",
                {},
                {{"ttyS10", 4}, {"ttyS2", 4}, {"ttyS1", 0}, {"ttyS0", 4}},
                {},
                {{"/dev/ttyS0", ""}, {"/dev/ttyS2", ""}, {"/dev/ttyS10", ""}}},
        TreeRow{"UsbAdaptorsBeforeUarts",
                {"ttyACM0", "ttyUSB1", "ttyUSB0"},
                {{"ttyS0", 4}},
                {},
                {{"/dev/ttyUSB0", ""}, {"/dev/ttyUSB1", ""}, {"/dev/ttyACM0", ""}, {"/dev/ttyS0", ""}}},
        TreeRow{"ByIdFirstWithItsDeviceWhichIsNotListedAgain",
                {"ttyUSB0"},
                {},
                {{"usb-FTDI_FT232R_A1-if00-port0", "ttyUSB0"}},
                {{"/dev/serial/by-id/usb-FTDI_FT232R_A1-if00-port0", "/dev/ttyUSB0"}}},
        TreeRow{"OnlyTheLinkedDevicesAreFoldedIntoTheirByIdNames",
                {"ttyUSB0", "ttyUSB1", "ttyACM0"},
                {},
                {{"usb-B-if00", "ttyACM0"}, {"usb-A-if00", "ttyUSB1"}},
                {{"/dev/serial/by-id/usb-A-if00", "/dev/ttyUSB1"},
                 {"/dev/serial/by-id/usb-B-if00", "/dev/ttyACM0"},
                 {"/dev/ttyUSB0", ""}}},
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
    EXPECT_EQ(portOpenHelp(5, ENOENT, root.path()),
              "COM5 is /dev/ttyS4, which does not exist.\n"
              "Serial devices present:\n"
              "/dev/serial/by-id/usb-FTDI-if00 (/dev/ttyUSB0)\n"
              "/dev/ttyS0\n"
              "To open the first as COM5:\n"
              "mkdir -p " +
                  ports() + " && ln -sfn /dev/serial/by-id/usb-FTDI-if00 " + ports() + "/COM5");
}

// An environment variable set for the life of a test, given back afterwards.
class ScopedEnv {
public:
    ScopedEnv(const char* name, const std::string& value) : m_name(name) {
        if (const char* old = std::getenv(name))
            m_old = old;
        ::setenv(name, value.c_str(), 1);
    }
    ScopedEnv(const ScopedEnv&) = delete;
    ScopedEnv& operator=(const ScopedEnv&) = delete;
    ~ScopedEnv() {
        if (m_old)
            ::setenv(m_name, m_old->c_str(), 1);
        else
            ::unsetenv(m_name);
    }

private:
    const char* m_name;
    std::optional<std::string> m_old;
};

// The configuration where it usually is, ~/.config, with HOME a folder of
// the test's own (home), or outside HOME (the test's port map).
class ConfigHome {
public:
    ConfigHome(const PortLinks& links, bool underHome)
        : m_home(links.portsDir().parent_path().parent_path().string()),
          m_homeEnv("HOME", underHome ? m_home : "/nonexistent/varnolink-home"),
          m_config("XDG_CONFIG_HOME", underHome ? m_home + "/.config" : m_home) {}
    // The ports folder, and as the command writes it.
    std::string ports() const { return xdgBaseDir("XDG_CONFIG_HOME", ".config") + "/varnolink/ports"; }
    std::string written() const {
        const std::string p = ports();
        return p.rfind(m_home + "/.config/", 0) == 0 ? "~" + p.substr(m_home.size()) : p;
    }

private:
    std::string m_home;
    ScopedEnv m_homeEnv;
    ScopedEnv m_config;
};

struct CommandRow {
    const char* name;
    bool configUnderHome;
    const char* written; // how the command writes the ports folder: "~" or "full"
};

class LinkCommand : public PortHelp, public ::testing::WithParamInterface<CommandRow> {};

// The command, run by the shell as the operator would paste it, makes the
// port open the first device present.
TEST_P(LinkCommand, MakesThePortOpenThatDevice) {
    const CommandRow& row = GetParam();
    const ConfigHome config(links, row.configUnderHome);
    root.device("ttyACM3");
    fs::remove_all(config.ports());
    const std::string help = portOpenHelp(9, ENOENT, root.path());
    const std::string command = help.substr(help.rfind('\n') + 1);
    EXPECT_EQ(command.substr(0, 10), std::string("mkdir -p ") + row.written[0]) << command;
    EXPECT_EQ(command,
              "mkdir -p " + config.written() + " && ln -sfn /dev/ttyACM3 " + config.written() + "/COM9");
    ASSERT_EQ(std::system(command.c_str()), 0) << command;
    EXPECT_EQ(serialDevicePath(9), config.ports() + "/COM9");
    EXPECT_EQ(fs::read_symlink(config.ports() + "/COM9"), "/dev/ttyACM3");
}

INSTANTIATE_TEST_SUITE_P(Homes, LinkCommand,
                         ::testing::Values(CommandRow{"ConfigOutsideHomeByItsFullPath", false, "/"},
                                           CommandRow{"ConfigUnderHomeFromTheTilde", true, "~"}),
                         RowName());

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

INSTANTIATE_TEST_SUITE_P(Errors, PresentDeviceHelp,
                         ::testing::Values(ErrorRow{"NoSuchDevice", ENXIO,
                                                    "COM1 is the link PORT to /dev/null."},
                                           ErrorRow{"BadRateIsLeftToTheSystemText", EINVAL, ""}),
                         RowName());

struct AccessRow {
    const char* name;
    int error;
    bool inItsGroup; // the device's group is one of this process's
    unsigned mode;
    std::string expected; // after the line that names the device; OWNER and GROUP for the names
};

class AccessHelp : public PortHelp, public ::testing::WithParamInterface<AccessRow> {};

// A user in the device's group already is told what keeps it out (owner,
// group, mode), not to join the group again.
TEST_P(AccessHelp, SaysWhatKeepsTheDeviceShutOrHowToJoinItsGroup) {
    const AccessRow& row = GetParam();
    const std::string device = root.path() + "/device";
    std::ofstream(device).put('\n');
    gid_t gid = ::getegid();
    if (!row.inItsGroup) {
        std::vector<gid_t> ours(static_cast<std::size_t>(std::max(::getgroups(0, nullptr), 0)) + 1);
        ours.resize(
            static_cast<std::size_t>(std::max(::getgroups(static_cast<int>(ours.size()), ours.data()), 0)));
        ours.push_back(::getegid());
        for (gid = 65534; gid > 1000 && std::find(ours.begin(), ours.end(), gid) != ours.end(); --gid) {
        }
        if (::geteuid() != 0)
            GTEST_SKIP() << "giving a file a group of which this process is no member needs root";
    }
    ASSERT_EQ(::chown(device.c_str(), static_cast<uid_t>(-1), gid), 0);
    ASSERT_EQ(::chmod(device.c_str(), row.mode), 0);
    links.link(3, device);

    std::string expected = row.expected;
    const passwd* user = ::getpwuid(::geteuid());
    const group* grp = ::getgrgid(gid);
    for (const auto& [word, name] : {std::pair<std::string, std::string>{"OWNER", user ? user->pw_name : ""},
                                     std::pair<std::string, std::string>{"GROUP", grp ? grp->gr_name : ""}})
        for (auto at = expected.find(word); at != std::string::npos; at = expected.find(word))
            expected.replace(at, word.size(), name);
    EXPECT_EQ(portOpenHelp(3, static_cast<DWORD>(row.error), root.path()),
              "COM3 is the link " + links.linkPath(3) + " to " + device + ".\n" + expected);
}

INSTANTIATE_TEST_SUITE_P(
    Modes, AccessHelp,
    ::testing::Values(
        AccessRow{"InItsGroupWithGroupAccess", EACCES, true, 0660,
                  "The device is owned by OWNER, group GROUP, mode -rw-rw----; this program is in "
                  "the group GROUP already."},
        AccessRow{"InItsGroupWithoutGroupAccess", EPERM, true, 0604,
                  "The device is owned by OWNER, group GROUP, mode -rw----r--; this program is in "
                  "the group GROUP already, but the mode does not let the group read and write "
                  "it."},
        AccessRow{"NotInItsGroup", EACCES, false, 0660,
                  "The device is open to the group GROUP: sudo adduser $USER GROUP, then log in "
                  "again."}),
    RowName());

TEST_F(PortHelp, ManyDevicesKeepTheHelpWithinItsBoundAndTheTipListsThemAll) {
    std::vector<std::string> all;
    for (int i = 0; i < 12; ++i) {
        const std::string name =
            "usb-Some_Long_Vendor_Name_Serial_Adaptor_" + std::to_string(100 + i) + "-if00";
        root.device("ttyUSB" + std::to_string(i));
        root.byId(name, "ttyUSB" + std::to_string(i));
        all.push_back("/dev/serial/by-id/" + name);
    }
    const std::string help = portOpenHelp(5, ENOENT, root.path());
    EXPECT_LE(help.size(), kPortHelpMax);
    EXPECT_NE(help.find(" more (see the ComPort field's tip)"), std::string::npos) << help;
    EXPECT_NE(help.find("ln -sfn " + all.front()), std::string::npos) << help;

    const std::string tip = portFieldTip(5, root.path());
    EXPECT_EQ(tip.substr(0, tip.find('\n')), "COM5 is /dev/ttyS4, which does not exist");
    for (int i = 0; i < 12; ++i)
        EXPECT_NE(tip.find("\n" + all[i] + " (/dev/ttyUSB" + std::to_string(i) + ")"), std::string::npos)
            << i;
    EXPECT_EQ(tip.find("\n/dev/ttyUSB"), std::string::npos) << "each device once:\n" << tip;
}

// Names of the lengths common adaptors give (udev's by-id names); kCp2102
// and kCp2102b are of the 70 bytes that the budget is made for.
const char* const kCp2102 = "usb-Silicon_Labs_CP2102N_USB_to_UART_Bridge_Controller_8a4c-if00-port0";
const char* const kCp2102b = "usb-Silicon_Labs_CP2102N_USB_to_UART_Bridge_Controller_8a4d-if00-port0";
const char* const kFtdi = "usb-FTDI_FT232R_USB_UART_A50285BI-if00-port0";
const char* const kCh340 = "usb-1a86_USB2.0-Serial-if00-port0";

struct ListRow {
    const char* name;
    std::vector<std::string> byId; // linked to ttyUSB0, ttyUSB1, ...
    int bareUsb;                   // ttyUSB devices behind those without a by-id name
    bool configUnderHome;          // the command writes the ports folder from "~"
    std::size_t listedAtLeast;     // devices the help must list
};

class DeviceList : public PortHelp, public ::testing::WithParamInterface<ListRow> {};

// The text the operator reads: the first devices listed whole, each once,
// then how many are left out, then the command, whole, as the last line,
// and all of it within the budget and the message box with the system's
// text before it.
TEST_P(DeviceList, ListsTheFirstDevicesWholeThenTheCommand) {
    const ListRow& row = GetParam();
    const ConfigHome config(links, row.configUnderHome);
    std::vector<std::string> lines;
    int usb = 0;
    for (const std::string& name : row.byId) {
        const std::string device = "ttyUSB" + std::to_string(usb++);
        root.device(device);
        root.byId(name, device);
    }
    for (std::size_t i = 0; i < row.byId.size(); ++i)
        lines.push_back("/dev/serial/by-id/" + row.byId[i] + " (/dev/ttyUSB" + std::to_string(i) + ")");
    for (int i = 0; i < row.bareUsb; ++i) {
        root.device("ttyUSB" + std::to_string(usb));
        lines.push_back("/dev/ttyUSB" + std::to_string(usb++));
    }
    std::sort(lines.begin(), lines.begin() + static_cast<std::ptrdiff_t>(row.byId.size()));

    const std::string help = portOpenHelp(5, ENOENT, root.path());
    EXPECT_LE(help.size(), kPortHelpMax) << help;
    std::vector<std::string> got;
    for (std::size_t at = 0, next; at <= help.size(); at = next + 1) {
        next = std::min(help.find('\n', at), help.size());
        got.push_back(help.substr(at, next - at));
    }
    ASSERT_GE(got.size(), 5u) << help;
    EXPECT_EQ(got[0], "COM5 is /dev/ttyS4, which does not exist.");
    EXPECT_EQ(got[1], "Serial devices present:");
    std::size_t listed = 0;
    while (2 + listed < got.size() && listed < lines.size() && got[2 + listed] == lines[listed])
        ++listed;
    EXPECT_GE(listed, row.listedAtLeast) << help;
    std::size_t at = 2 + listed;
    if (listed < lines.size()) {
        ASSERT_LT(at, got.size());
        EXPECT_EQ(got[at++],
                  "and " + std::to_string(lines.size() - listed) + " more (see the ComPort field's tip)");
    }
    ASSERT_EQ(got.size(), at + 2) << help;
    EXPECT_EQ(got[at], "To open the first as COM5:");
    const std::string first = lines.front().substr(0, lines.front().find(' '));
    const std::string written = config.written();
    EXPECT_EQ(got[at + 1], "mkdir -p " + written + " && ln -sfn " + first + " " + written + "/COM5");

    // As the message box gets it, after the longest system text of the
    // errors that bring the list: nothing of the help is cut.
    CSerialException e(ELOOP);
    e.m_strHelp = help;
    char text[512];
    ASSERT_TRUE(e.GetErrorMessage(text, sizeof text));
    EXPECT_EQ(std::string(text), "Too many levels of symbolic links\n\n" + help);
}

INSTANTIATE_TEST_SUITE_P(
    Lists, DeviceList,
    ::testing::Values(ListRow{"OneAdaptorIsOneLine", {kCp2102}, 0, true, 1},
                      ListRow{"TwoLongNamesUnderHome", {kCp2102, kCp2102b}, 0, true, 2},
                      ListRow{"ThreeCommonNames", {kFtdi, kCh340}, 1, true, 3},
                      ListRow{"LongNamesWithTheConfigElsewhere", {kCp2102, kFtdi, kCh340}, 0, false, 1},
                      ListRow{"ManyShortNames", {}, 14, true, 2}),
    RowName());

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
