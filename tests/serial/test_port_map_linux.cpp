// The port map's lookup on Linux, in a temporary configuration home.
#include <gtest/gtest.h>

#include <sys/stat.h>
#include <unistd.h>

#include <fstream>

#include "PortMap.h"
#include "PtyPair.h"

namespace {

// Runs lookupPort on real directory entries that PortLinks keeps in a temporary configuration
// home. A test first puts a regular file, a link or nothing in the place of a port, then looks the
// port up by number and checks the kind of target and its details. The fixture is built anew for
// each test, so no entry passes from one to the next.
class PortLookup : public ::testing::Test {
protected:
    void write(int port, const std::string& content) {
        // Must come first: opening a path that is still a link would write into the link's target.
        links.remove(port);
        std::ofstream(links.linkPath(port), std::ios::binary) << content;
    }
    PortLinks links;
};

TEST_F(PortLookup, UrlFileIsNetworkPort) {
    write(4, "rfc2217://127.0.0.1:2217\n");
    const PortTarget got = lookupPort(4);
    ASSERT_EQ(got.kind, PortTarget::Kind::Network) << got.error;
    EXPECT_EQ(got.url.scheme, NetworkScheme::Rfc2217);
    EXPECT_EQ(got.url.port, 2217);
    EXPECT_EQ(got.entryFile, links.linkPath(4));
}

TEST_F(PortLookup, LinkToUrlFileStaysDevice) {
    write(4, "tcp://127.0.0.1:1\n");
    // The target holds a valid URL, so a lookup that followed the link would report Network.
    links.link(5, links.linkPath(4));
    const PortTarget got = lookupPort(5);
    EXPECT_EQ(got.kind, PortTarget::Kind::Device);
    EXPECT_EQ(got.devicePath, links.linkPath(5));
}

TEST_F(PortLookup, BadFileNamesItself) {
    write(6, "tcp://127.0.0.1\n");
    const PortTarget got = lookupPort(6);
    EXPECT_EQ(got.kind, PortTarget::Kind::Invalid);
    EXPECT_EQ(got.error, links.linkPath(6) + ": \"tcp://127.0.0.1\" names no port (HOST:PORT expected)");
}

TEST_F(PortLookup, LargeFileIsCutAndRefused) {
    write(7, std::string(100000, 'x'));
    const PortTarget got = lookupPort(7);
    EXPECT_EQ(got.kind, PortTarget::Kind::Invalid);
    EXPECT_NE(got.error.find("too large"), std::string::npos) << got.error;
}

TEST_F(PortLookup, NoEntryIsTheSerialDevice) {
    links.remove(9);
    const PortTarget got = lookupPort(9);
    EXPECT_EQ(got.kind, PortTarget::Kind::Device);
    // Device numbers start at 0 and port numbers at 1, so port 9 is ttyS8 and port 0 has no
    // device.
    EXPECT_EQ(got.devicePath, "/dev/ttyS8");
    EXPECT_EQ(lookupPort(0).kind, PortTarget::Kind::None);
}

TEST_F(PortLookup, UnreadableFileSaysWhy) {
    if (::geteuid() == 0)
        GTEST_SKIP() << "root reads every file";
    // The URL is valid, which leaves the file mode as the only cause of failure.
    write(8, "tcp://127.0.0.1:1\n");
    ::chmod(links.linkPath(8).c_str(), 0);
    const PortTarget got = lookupPort(8);
    EXPECT_EQ(got.kind, PortTarget::Kind::Invalid);
    EXPECT_EQ(got.error, links.linkPath(8) + ": Permission denied");
}

} // namespace
