// A port that another opener holds: the failed Open names who holds it, a
// program of its own (a real second opener, cat, holding the pty) or this
// program itself, and says nothing more when nobody could be found.
#include <fcntl.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <string>

#include "PortFinder.h"
#include "PtyPair.h"
#include "SerialPort.h"
#include "TableTest.h"

extern char** environ;

namespace {

using rows::PrintTo;

// cat with its output on the pty's slave and its input on a pipe: it holds
// the device until the pipe is closed.
class CatHoldingTheDevice {
public:
    explicit CatHoldingTheDevice(const std::string& device) {
        if (::pipe2(m_input, O_CLOEXEC) != 0)
            throw std::system_error(errno, std::generic_category(), "pipe2");
        posix_spawn_file_actions_t actions;
        posix_spawn_file_actions_init(&actions);
        posix_spawn_file_actions_adddup2(&actions, m_input[0], 0);
        posix_spawn_file_actions_addopen(&actions, 1, device.c_str(), O_RDWR | O_NOCTTY, 0);
        char* argv[] = {const_cast<char*>("cat"), nullptr};
        const int error = ::posix_spawnp(&m_pid, "cat", &actions, nullptr, argv, environ);
        posix_spawn_file_actions_destroy(&actions);
        ::close(m_input[0]);
        if (error != 0)
            throw std::system_error(error, std::generic_category(), "posix_spawnp cat");
    }
    CatHoldingTheDevice(const CatHoldingTheDevice&) = delete;
    CatHoldingTheDevice& operator=(const CatHoldingTheDevice&) = delete;
    ~CatHoldingTheDevice() { stop(); }

    // A byte through cat to the master: once it arrives, cat runs (its
    // command line is cat's) and holds the device.
    bool running(PtyPair& pty) { return ::write(m_input[1], "x", 1) == 1 && pty.readExactly(1) == "x"; }
    void stop() {
        if (m_input[1] >= 0)
            ::close(m_input[1]);
        m_input[1] = -1;
        if (m_pid > 0) {
            int status = 0;
            ::waitpid(m_pid, &status, 0);
        }
        m_pid = -1;
    }
    pid_t pid() const { return m_pid; }

private:
    int m_input[2] = {-1, -1};
    pid_t m_pid = -1;
};

enum class Holder { OtherProgram, ThisProgram, Nobody };

struct BusyRow {
    const char* name;
    Holder holder;
};

class BusyPort : public ::testing::TestWithParam<BusyRow> {
protected:
    PortLinks links;
    PtyPair pty;
};

TEST_P(BusyPort, TheFailedOpenNamesWhoHoldsTheDevice) {
    links.link(2, pty.slavePath());
    const std::string head = "COM2 is the link " + links.linkPath(2) + " to " + pty.slavePath() + ".";
    switch (GetParam().holder) {
    case Holder::OtherProgram: {
        CatHoldingTheDevice cat(pty.slavePath());
        ASSERT_TRUE(cat.running(pty));
        CSerialPort port;
        try {
            port.Open(2, 9600);
            ADD_FAILURE() << "opened a device that cat holds";
        } catch (const CSerialException& e) {
            EXPECT_EQ(e.m_dwError, static_cast<DWORD>(EBUSY));
            EXPECT_EQ(e.m_strHelp, head + "\nHeld open by pid " + std::to_string(cat.pid()) + ": cat");
        }
        EXPECT_FALSE(port.IsOpen());
        // The holder gone, the same port opens.
        cat.stop();
        port.Open(2, 9600);
        EXPECT_TRUE(port.IsOpen());
        break;
    }
    case Holder::ThisProgram: {
        CSerialPort first;
        first.Open(2, 9600);
        CSerialPort second;
        try {
            second.Open(2, 9600);
            ADD_FAILURE() << "opened a device that another port holds";
        } catch (const CSerialException& e) {
            EXPECT_EQ(e.m_dwError, static_cast<DWORD>(EBUSY));
            const std::string start =
                head + "\nHeld open by this program, pid " + std::to_string(::getpid()) + ": ";
            EXPECT_EQ(e.m_strHelp.substr(0, start.size()), start);
            EXPECT_NE(e.m_strHelp.find("test_serial_port", start.size()), std::string::npos) << e.m_strHelp;
        }
        EXPECT_FALSE(second.IsOpen());
        break;
    }
    case Holder::Nobody:
        EXPECT_EQ(portOpenHelp(2, EBUSY), "");
        break;
    }
}

INSTANTIATE_TEST_SUITE_P(Holders, BusyPort,
                         ::testing::Values(BusyRow{"AnotherProgram", Holder::OtherProgram},
                                           BusyRow{"AnotherPortOfThisProgram", Holder::ThisProgram},
                                           BusyRow{"NobodyToName", Holder::Nobody}),
                         RowName());

} // namespace
