// Which device a port number names. Nothing here opens a device.
#include <gtest/gtest.h>

#include <cstdlib>
#include <optional>
#include <string>

#include "PtyPair.h"
#include "SerialPort.h"

namespace {

// Sets an environment variable for the life of the object.
class EnvOverride {
public:
    // Only the pointer to the name is kept, so the name must outlive the object; the string
    // literals and table entries used here do.
    EnvOverride(const char* name, const char* value) : m_name(name) {
        // The old value is copied before the variable changes, because setenv and unsetenv may
        // invalidate what getenv returned.
        if (const char* old = std::getenv(name))
            m_old = old;
        if (value)
            ::setenv(name, value, 1);
        else
            ::unsetenv(name);
    }
    // Overrides of the same variable must end in reverse order of creation, as nested scopes
    // ensure, or an outer value would come back too late.
    ~EnvOverride() {
        if (m_old)
            ::setenv(m_name, m_old->c_str(), 1);
        else
            ::unsetenv(m_name);
    }

private:
    const char* m_name;
    // Empty means the variable was not set at all, which differs from being set to an empty string
    // and is restored differently.
    std::optional<std::string> m_old;
};

class DevicePath : public ::testing::Test {
protected:
    PortLinks links;
};

TEST_F(DevicePath, ALinkNamesThePortsDeviceWhateverTheNumberOfDigits) {
    links.link(12, "/dev/null");
    links.link(255, "/dev/null");
    // Port 0 has no ttyS to fall back on, yet an explicit link is enough to give it a device.
    links.link(0, "/dev/null");
    EXPECT_EQ(serialDevicePath(12), links.linkPath(12));
    EXPECT_EQ(serialDevicePath(255), links.linkPath(255));
    EXPECT_EQ(serialDevicePath(0), links.linkPath(0));
    EXPECT_EQ(serialDevicePath(1), links.linkPath(1)) << "the helper links COM1 somewhere harmless";
}

TEST_F(DevicePath, ALinkThatPointsNowhereStillNamesTheDevice) {
    // The lookup goes by the link itself, not its target, so a later open fails on the path the
    // operator configured and not on some other device.
    links.link(5, "/nonexistent/varnolink-device");
    EXPECT_EQ(serialDevicePath(5), links.linkPath(5));
}

TEST_F(DevicePath, WithoutALinkPortNIsTtySNMinusOne) {
    // The helper links COM1 from the start, and that link would hide the fallback.
    links.remove(1);
    EXPECT_EQ(serialDevicePath(1), "/dev/ttyS0");
    EXPECT_EQ(serialDevicePath(12), "/dev/ttyS11");
    EXPECT_EQ(serialDevicePath(255), "/dev/ttyS254");
}

TEST_F(DevicePath, PortZeroOrBelowWithoutALinkHasNoDevice) {
    EXPECT_EQ(serialDevicePath(0), "");
    EXPECT_EQ(serialDevicePath(-1), "");
}

TEST_F(DevicePath, WithoutXdgConfigHomeTheLinksLiveUnderHomeDotConfig) {
    // Two levels above the helper's ports folder, so the made-up home lies outside the map that
    // the other tests use.
    const std::string home = links.portsDir().parent_path().parent_path().string() + "/home";
    const std::string ports = home + "/.config/varnolink/ports";
    std::filesystem::create_directories(ports);
    // COM3 is linked only under this home. A lookup that missed it would give /dev/ttyS2 instead.
    std::filesystem::create_symlink("/dev/null", ports + "/COM3");
    // HOME stays overridden for all three blocks, while each block sets and restores its own
    // XDG_CONFIG_HOME.
    const EnvOverride homeOverride("HOME", home.c_str());
    {
        const EnvOverride xdg("XDG_CONFIG_HOME", nullptr);
        EXPECT_EQ(serialDevicePath(3), ports + "/COM3");
    }
    {
        const EnvOverride xdg("XDG_CONFIG_HOME", "");
        EXPECT_EQ(serialDevicePath(3), ports + "/COM3");
    }
    {
        // A relative XDG_CONFIG_HOME is invalid and ignored.
        const EnvOverride xdg("XDG_CONFIG_HOME", "relative/config");
        EXPECT_EQ(serialDevicePath(3), ports + "/COM3");
    }
}

} // namespace

// ---------------------------------------------------------------------------
// The XDG base folders: one rule for the port map and the capture log.

#include <pwd.h>
#include <unistd.h>

#include "TableTest.h"
#include "UserDirs.h"

namespace {

// Works out the account's home without the code under test. The result is copied into a string
// because getpwuid returns storage that a later call may overwrite; no entry gives an empty
// string.
std::string passwordHome() {
    const passwd* entry = ::getpwuid(::getuid());
    return entry && entry->pw_dir ? entry->pw_dir : "";
}

struct BaseDirRow {
    const char* name;
    const char* home;  // nullptr: unset
    const char* xdg;   // nullptr: unset
    const char* under; // expected below the home: nullptr for the XDG value itself
};

class XdgBase : public ::testing::TestWithParam<BaseDirRow> {};

TEST_P(XdgBase, IsTheAbsoluteXdgValueElseTheHomeFromHomeOrThePasswordDatabase) {
    const BaseDirRow& row = GetParam();
    for (const auto& [envName, homeRelative] :
         {std::pair{"XDG_CONFIG_HOME", ".config"}, std::pair{"XDG_STATE_HOME", ".local/state"}}) {
        SCOPED_TRACE(envName);
        // Both overrides live for one pass of the loop, so the next variable starts from the
        // original environment.
        EnvOverride home("HOME", row.home);
        EnvOverride xdg(envName, row.xdg);
        // With HOME at /home/op and no XDG value, the two passes expect /home/op/.config and
        // /home/op/.local/state. An empty HOME has no leading slash, so it leads to the password
        // database just as an unset one does.
        std::string expected;
        if (!row.under)
            expected = row.xdg;
        else
            expected =
                std::string(row.home && row.home[0] == '/' ? row.home : passwordHome()) + "/" + homeRelative;
        EXPECT_EQ(xdgBaseDir(envName, homeRelative), expected);
    }
}

INSTANTIATE_TEST_SUITE_P(
    Environments, XdgBase,
    ::testing::Values(BaseDirRow{"AbsoluteXdg", "/home/op", "/var/xdg", nullptr},
                      BaseDirRow{"XdgUnset", "/home/op", nullptr, ""},
                      BaseDirRow{"XdgEmpty", "/home/op", "", ""},
                      BaseDirRow{"RelativeXdgIsIgnored", "/home/op", "xdg/relative", ""},
                      BaseDirRow{"HomeUnsetUsesThePasswordDatabase", nullptr, nullptr, ""},
                      BaseDirRow{"HomeEmptyUsesThePasswordDatabase", "", nullptr, ""},
                      BaseDirRow{"HomeUnsetAndRelativeXdg", nullptr, "relative", ""},
                      BaseDirRow{"HomeUnsetAndAbsoluteXdg", nullptr, "/var/xdg", nullptr}),
    RowName());

} // namespace
