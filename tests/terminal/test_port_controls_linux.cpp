// The port controls on Linux: which line call each button makes, shown
// through a recording double of the port's system-call layer (a pty has no
// modem lines); the termios settings read through the pty's master; opening
// a port linked to a missing device; a port held by another opener, and the
// peer hanging up. Linux alone: the double and the pty's side are termios
// things, and a Wine COM pair neither refuses a second opener nor hangs up.

#include <termios.h>
#include <unistd.h>

#include "DialogTest.h"
#include "PortTexts.h"
#include "PtyPair.h"
#include "RecordingSerialSys.h"
#include "resource.h"

namespace {

const Texts kAtStart{"Open", "", "", "DTR: ", "RTS: "};
const Texts kOpened{"Setting", "Clear", "Set", "DTR: 1", "RTS: 0"};
const Texts kClosed{"Open", "", "", "DTR:", "RTS:"};

using Call = RecordingSerialSys::ModemCall;

} // namespace

class PortControlsTest : public DialogTest {
protected:
    void SetUp() override {
        DialogTest::SetUp();
        m_links->link(3, m_pty.slavePath());
        setText(IDC_COMPORT, "3");
    }
    void TearDown() override {
        DialogTest::TearDown();
        g_Port.SetSys(SerialSys::Real());
    }
    Texts texts() {
        return {text(IDC_OPEN), text(IDC_TOGGLE_DTR), text(IDC_TOGGLE_RTS), text(IDC_DTR_LABEL),
                text(IDC_RTS_LABEL)};
    }
    // The modem-line calls recorded since the last look, as (raise, bits).
    std::vector<std::pair<bool, int>> newCalls() {
        std::vector<std::pair<bool, int>> out;
        const auto calls = m_sys.modemCalls();
        for (size_t i = m_seenCalls; i < calls.size(); ++i)
            out.emplace_back(calls[i].raise, calls[i].bits);
        m_seenCalls = calls.size();
        return out;
    }
    void useRecordingDouble() { g_Port.SetSys(m_sys); }

    PtyPair m_pty;
    RecordingSerialSys m_sys;
    size_t m_seenCalls = 0;
};

TEST_F(PortControlsTest, StateTableRowsWithTheirLineCalls) {
    useRecordingDouble();
    EXPECT_EQ(texts(), kAtStart);

    click(IDC_OPEN);
    ASSERT_TRUE(g_Port.IsOpen());
    EXPECT_EQ(texts(), kOpened);
    EXPECT_TRUE(g_bDTR);
    EXPECT_FALSE(g_bRTS);
    EXPECT_TRUE(newCalls().empty()) << "Open drives no line";

    struct Step {
        int button;
        std::pair<bool, int> call;
        Texts after;
        bool dtr, rts;
    } steps[] = {
        {IDC_TOGGLE_DTR, {false, TIOCM_DTR}, {"Setting", "Set", "Set", "DTR: 0", "RTS: 0"}, false, false},
        {IDC_TOGGLE_DTR, {true, TIOCM_DTR}, {"Setting", "Clear", "Set", "DTR: 1", "RTS: 0"}, true, false},
        {IDC_TOGGLE_RTS, {true, TIOCM_RTS}, {"Setting", "Clear", "Clear", "DTR: 1", "RTS: 1"}, true, true},
        {IDC_TOGGLE_RTS, {false, TIOCM_RTS}, {"Setting", "Clear", "Set", "DTR: 1", "RTS: 0"}, true, false},
    };
    for (const Step& step : steps) {
        click(step.button);
        EXPECT_EQ(newCalls(), (std::vector<std::pair<bool, int>>{step.call})) << "button " << step.button;
        EXPECT_EQ(texts(), step.after);
        EXPECT_EQ(g_bDTR, step.dtr);
        EXPECT_EQ(g_bRTS, step.rts);
    }

    click(IDC_CLOSE_PORT);
    EXPECT_FALSE(g_Port.IsOpen());
    EXPECT_EQ(texts(), kClosed);
    EXPECT_TRUE(m_boxes.empty());

    // Closed: the toggles do nothing at all.
    click(IDC_TOGGLE_DTR);
    click(IDC_TOGGLE_RTS);
    EXPECT_TRUE(newCalls().empty());
    EXPECT_EQ(texts(), kClosed);
    EXPECT_TRUE(m_boxes.empty());
}

TEST_F(PortControlsTest, TogglesAtStartDoNothing) {
    useRecordingDouble();
    click(IDC_TOGGLE_DTR);
    click(IDC_TOGGLE_RTS);
    EXPECT_TRUE(m_boxes.empty());
    EXPECT_TRUE(newCalls().empty());
    EXPECT_EQ(texts(), kAtStart);
    EXPECT_FALSE(g_bDTR);
}

TEST_F(PortControlsTest, SettingReopensAtTheNewRateAndResetsTheLevels) {
    useRecordingDouble();
    click(IDC_OPEN);
    click(IDC_TOGGLE_DTR);
    click(IDC_TOGGLE_RTS);
    ASSERT_FALSE(g_bDTR);
    ASSERT_TRUE(g_bRTS);

    setText(IDC_BAUDRATE, "250000");
    click(IDC_OPEN);
    ASSERT_TRUE(g_Port.IsOpen());
    EXPECT_EQ(texts(), kOpened);
    EXPECT_TRUE(g_bDTR);
    EXPECT_FALSE(g_bRTS);
    ASSERT_TRUE(m_sys.applied());
    EXPECT_EQ(m_sys.applied()->c_ospeed, 250000u);
    EXPECT_EQ(m_sys.openedPaths().size(), 2u);

    // Close, then Open: the levels start again from DTR high, RTS low.
    click(IDC_TOGGLE_DTR);
    click(IDC_CLOSE_PORT);
    EXPECT_FALSE(g_bDTR) << "Close leaves the remembered levels";
    click(IDC_OPEN);
    EXPECT_TRUE(g_bDTR);
    EXPECT_EQ(texts(), kOpened);
}

TEST_F(PortControlsTest, OpenOnAMissingDeviceReportsAndChangesNothing) {
    m_links->link(3, "/nonexistent/tty");
    click(IDC_OPEN);
    EXPECT_FALSE(g_Port.IsOpen());
    ASSERT_EQ(m_boxes.size(), 1u);
    // The system's text first, then which device COM3 means.
    EXPECT_EQ(m_boxes[0].text.substr(0, m_boxes[0].text.find('\n')), "No such file or directory");
    EXPECT_NE(m_boxes[0].text.find("\n\nCOM3 is the link "), std::string::npos) << m_boxes[0].text;
    EXPECT_EQ(m_boxes[0].icon(), MB_ICONSTOP);
    EXPECT_EQ(texts(), kAtStart);
    EXPECT_FALSE(g_bDTR);
}

TEST_F(PortControlsTest, PortHeldElsewhereIsRefusedWithTheSystemTextAndItsHolder) {
    CSerialPort other;
    other.Open(3, 9600);
    click(IDC_OPEN);
    EXPECT_FALSE(g_Port.IsOpen());
    ASSERT_EQ(m_boxes.size(), 1u);
    // The system's text, then who holds the device.
    const std::string start = "Device or resource busy\n\nCOM3 is the link " + serialDevicePath(3) + " to ";
    EXPECT_EQ(m_boxes[0].text.substr(0, start.size()), start);
    EXPECT_NE(m_boxes[0].text.find(".\nHeld open by this program, pid " + std::to_string(::getpid()) + ": "),
              std::string::npos)
        << m_boxes[0].text;
    EXPECT_EQ(texts(), kAtStart);
}

TEST_F(PortControlsTest, ValidationFailureStillOpensWithTheFieldsAsTheyStand) {
    // The port field fails; the exchange stops there, so the baud rate
    // typed after it is not taken in either.
    setText(IDC_BAUDRATE, "9600");
    setText(IDC_COMPORT, "300");
    dlg().m_nComPort = 3;
    useRecordingDouble();
    click(IDC_OPEN);
    ASSERT_EQ(m_boxes.size(), 1u);
    EXPECT_EQ(m_boxes[0].icon(), MB_ICONEXCLAMATION);
    ASSERT_TRUE(g_Port.IsOpen());
    EXPECT_EQ(m_sys.applied()->c_ospeed, 115200u);
    EXPECT_EQ(texts(), kOpened);
}

TEST_F(PortControlsTest, OpenAppliesRaw8N1AtTheRequestedRate) {
    setText(IDC_BAUDRATE, "1000000");
    click(IDC_OPEN);
    ASSERT_TRUE(g_Port.IsOpen()) << (m_boxes.empty() ? "" : m_boxes[0].text);
    termios t{};
    ASSERT_EQ(::tcgetattr(m_pty.master(), &t), 0);
    EXPECT_EQ(t.c_cflag & CSIZE, static_cast<tcflag_t>(CS8));
    EXPECT_FALSE(t.c_cflag & (PARENB | CSTOPB | CRTSCTS));
    EXPECT_FALSE(t.c_lflag & (ECHO | ICANON | ISIG));
    EXPECT_FALSE(t.c_iflag & (IXON | IXOFF | ICRNL | INLCR));
    EXPECT_FALSE(t.c_oflag & OPOST);
}

TEST_F(PortControlsTest, PeerGoneGivesTheSystemTextNotAHang) {
    click(IDC_OPEN);
    ASSERT_TRUE(g_Port.IsOpen());
    m_pty.closeMaster();
    // The vanished pty's number is free for the next pty that any process
    // opens, a test running beside this one included: the link is pointed
    // where no device appears, as an unplugged adaptor's name vanishes.
    m_links->link(3, "/nonexistent/tty");
    setText(IDC_SEND_TEXT, "x");
    click(IDC_OPEN); // reopening the vanished device
    EXPECT_FALSE(m_boxes.empty());
    for (const RecordedBox& box : m_boxes)
        EXPECT_EQ(box.icon(), MB_ICONSTOP);
}

TEST_F(PortControlsTest, PortFieldToolTipNamesTheDevice) {
    auto tip = [&] { return controlToolTip(dlg(), IDC_COMPORT); };
    EXPECT_NE(tip().find(m_pty.slavePath()), std::string::npos) << tip();
    setText(IDC_COMPORT, "7");
    EXPECT_NE(tip().find("/dev/ttyS6"), std::string::npos) << tip();
    setText(IDC_COMPORT, "0");
    EXPECT_NE(tip().find("no device"), std::string::npos) << tip();
}

// The tip names a device exactly where opening would read the field as that
// port's number, and none where opening refuses the field.
TEST_F(PortControlsTest, PortFieldToolTipReadsTheNumberAsOpenDoes) {
    const struct {
        const char* text;
        bool accepted; // as port 3, the pty
    } cases[] = {
        {"3", true},   {" 3\t", true}, {"+3", true},   {"003", true}, {"-0", false},
        {"-3", false}, {"259", false}, {"3 x", false}, {"", false},   {" ", false},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(std::string("field \"") + c.text + "\"");
        setText(IDC_COMPORT, c.text);
        const std::string tip = controlToolTip(dlg(), IDC_COMPORT);
        if (c.accepted)
            EXPECT_NE(tip.find(m_pty.slavePath()), std::string::npos) << tip;
        else
            EXPECT_EQ(tip, "");
        m_boxes.clear();
        EXPECT_EQ(dlg().UpdateData(TRUE) != FALSE, c.accepted);
        EXPECT_EQ(m_boxes.empty(), c.accepted);
    }
}
