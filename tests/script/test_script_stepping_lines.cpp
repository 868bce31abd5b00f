// Script stepping with a recording system-call layer behind the port: the
// bytes still cross a real pty, while the DTR line calls (which a pty
// refuses) succeed and every purge, write and line call is logged in order.

#include <sys/ioctl.h>

#include <mutex>

#include "RecordingSerialSys.h"
#include "TableTest.h"
#include "test_script_stepping_support.h"

using namespace std::chrono_literals;

namespace {

using rows::PrintTo;

// One call on the port's device, as the dialog's handlers cause them.
struct LineEvent {
    enum class Kind { Purge, Write, DtrOn, DtrOff };
    Kind kind;
    std::string bytes; // Write: the bytes of that one call
    friend bool operator==(const LineEvent&, const LineEvent&) = default;
};

void PrintTo(const LineEvent& e, std::ostream* os) {
    switch (e.kind) {
    case LineEvent::Kind::Purge:
        *os << "purge";
        return;
    case LineEvent::Kind::DtrOn:
        *os << "DTR on";
        return;
    case LineEvent::Kind::DtrOff:
        *os << "DTR off";
        return;
    case LineEvent::Kind::Write:
        *os << "write{";
        for (unsigned char c : e.bytes)
            *os << ' ' << std::hex << static_cast<int>(c) << std::dec;
        *os << " }";
        return;
    }
}

LineEvent purge() {
    return {LineEvent::Kind::Purge, {}};
}
LineEvent dtrOn() {
    return {LineEvent::Kind::DtrOn, {}};
}
LineEvent dtrOff() {
    return {LineEvent::Kind::DtrOff, {}};
}
// One write call per byte of bytes.
std::vector<LineEvent> writes(std::string_view bytes) {
    std::vector<LineEvent> out;
    for (char c : bytes)
        out.push_back({LineEvent::Kind::Write, std::string(1, c)});
    return out;
}
std::vector<LineEvent> purgeThenWrites(std::string_view bytes) {
    std::vector<LineEvent> out{purge()};
    const auto w = writes(bytes);
    out.insert(out.end(), w.begin(), w.end());
    return out;
}

class LineLog : public RecordingSerialSys {
public:
    ssize_t write(int fd, const void* buf, size_t count) override {
        const ssize_t n = RecordingSerialSys::write(fd, buf, count);
        if (n > 0)
            add({LineEvent::Kind::Write, std::string(static_cast<const char*>(buf), static_cast<size_t>(n))});
        return n;
    }
    int flushInput(int fd) override {
        add(purge());
        return RecordingSerialSys::flushInput(fd);
    }
    int setModemLines(int fd, int bits) override {
        if (bits & TIOCM_DTR)
            add(dtrOn());
        return RecordingSerialSys::setModemLines(fd, bits);
    }
    int clearModemLines(int fd, int bits) override {
        if (bits & TIOCM_DTR)
            add(dtrOff());
        return RecordingSerialSys::clearModemLines(fd, bits);
    }

    // The events since the last take.
    std::vector<LineEvent> take() {
        std::lock_guard lock(m_eventLock);
        return std::exchange(m_events, {});
    }

private:
    void add(LineEvent e) {
        std::lock_guard lock(m_eventLock);
        m_events.push_back(std::move(e));
    }
    std::mutex m_eventLock;
    std::vector<LineEvent> m_events;
};

class LineTest : public ScriptSteppingTest {
protected:
    void SetUp() override {
        ScriptSteppingTest::SetUp();
        g_Port.SetSys(m_sys);
    }
    void TearDown() override {
        g_Port.Close();
        g_Port.SetSys(SerialSys::Real());
        ScriptSteppingTest::TearDown();
    }
    void openLoggedPort(LinePeer& pty) {
        openPort(pty);
        m_sys.take();
    }

    LineLog m_sys;
};

} // namespace

// The four entries of the wake-up script, stepped through from Load: the
// first Send finds the field empty, the last one moves past the end.
TEST_F(LineTest, WakeScriptStepsThroughBytesAndDtrCommands) {
    load(writeScript("wake.qsf", kWakeScript));
    EXPECT_EQ(label(), "0 / 4");
    LinePeer pty(*m_links, 2);
    openLoggedPort(pty);
    // DTR low first, so that the script's "DTR->1" shows a change.
    click(IDC_TOGGLE_DTR);
    ASSERT_EQ(m_sys.take(), std::vector<LineEvent>{dtrOff()});
    ASSERT_EQ(text(IDC_TOGGLE_DTR), "Set");

    sendLine();
    EXPECT_EQ(m_sys.take(), std::vector<LineEvent>{purge()});
    EXPECT_EQ(label(), "1 / 4");
    EXPECT_EQ(field(), "\"55 AA 01\"");

    sendLine();
    EXPECT_EQ(m_sys.take(), purgeThenWrites("\x55\xAA\x01"));
    EXPECT_EQ(pty.readExactly(3), "\x55\xAA\x01");
    EXPECT_EQ(label(), "2 / 4");
    EXPECT_EQ(field(), "DTR->1");

    sendLine();
    EXPECT_EQ(m_sys.take(), std::vector<LineEvent>{dtrOn()});
    EXPECT_TRUE(g_bDTR);
    EXPECT_EQ(text(IDC_TOGGLE_DTR), "Clear");
    EXPECT_EQ(text(IDC_DTR_LABEL), "DTR: 1");
    EXPECT_EQ(label(), "3 / 4");

    sendLine();
    EXPECT_EQ(m_sys.take(), purgeThenWrites("\x55\xAA\x02"));
    EXPECT_EQ(pty.readExactly(3), "\x55\xAA\x02");
    EXPECT_EQ(label(), "4 / 4");
    EXPECT_EQ(field(), "DTR->0");

    sendLine();
    EXPECT_EQ(m_sys.take(), std::vector<LineEvent>{dtrOff()});
    EXPECT_FALSE(g_bDTR);
    EXPECT_EQ(text(IDC_TOGGLE_DTR), "Set");
    EXPECT_EQ(text(IDC_DTR_LABEL), "DTR: 0");
    EXPECT_EQ(label(), "0 / 4");
    EXPECT_EQ(field(), "");

    EXPECT_TRUE(m_boxes.empty());
    expectLineThenNothing(pty, "");
}

struct LoggedLineRow {
    const char* name;
    std::string line;
    std::vector<LineEvent> events;
    bool dtrAfter;   // g_bDTR after the Send; the port opens with it true
    const char* box; // the message, or nullptr
};

class LoggedLineTest : public LineTest, public ::testing::WithParamInterface<LoggedLineRow> {};

// Purges come only before bytes, each byte is its own write, a DTR command
// is one line call and nothing else, and a refused line touches nothing.
TEST_P(LoggedLineTest, CallsOnTheDeviceInOrder) {
    const LoggedLineRow& row = GetParam();
    LinePeer pty(*m_links, 2);
    openLoggedPort(pty);
    ASSERT_TRUE(pty.write("zz"));
    ASSERT_TRUE(g_Port.WaitForReceived(2, 5000ms));
    m_sys.take();

    setText(IDC_COMMAND_LIST, row.line);
    sendLine();

    EXPECT_EQ(m_sys.take(), row.events);
    EXPECT_EQ(g_bDTR, row.dtrAfter);
    if (row.box) {
        ASSERT_EQ(m_boxes.size(), 1u);
        EXPECT_EQ(m_boxes[0].text, row.box);
    } else {
        EXPECT_TRUE(m_boxes.empty()) << m_boxes.front().text;
    }
    const bool purged = !row.events.empty() && row.events.front() == purge();
    char unread[8];
    EXPECT_EQ(g_Port.Read(unread, sizeof unread), purged ? 0u : 2u);
}

std::string sevens(int count) {
    std::string s = "\"";
    for (int i = 0; i < count; ++i)
        s += i + 1 < count ? "7 " : "7";
    return s + "\"";
}

INSTANTIATE_TEST_SUITE_P(
    Lines, LoggedLineTest,
    ::testing::Values(LoggedLineRow{"QuotedHexPair", "\"41 42\"", purgeThenWrites("\x41\x42"), true, nullptr},
                      LoggedLineRow{"TwoQuotesPurgeOnly", "\"\"", {purge()}, true, nullptr},
                      LoggedLineRow{"LongestLineIs1024Writes", sevens(1024),
                                    purgeThenWrites(std::string(1024, '\x07')), true, nullptr},
                      LoggedLineRow{"DtrOff", "DTR->0", {dtrOff()}, false, nullptr},
                      LoggedLineRow{"DtrOnWithTrailingText", "DTR->1 and more", {dtrOn()}, true, nullptr},
                      LoggedLineRow{"DtrBadValue", "DTR->x", {}, true, "Error"},
                      LoggedLineRow{"TooLong", sevens(1025), {}, true, kSendTooLong}),
    RowName());
