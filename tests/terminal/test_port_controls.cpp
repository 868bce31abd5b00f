// The port controls: Open/Setting, Close and the DTR and RTS toggles, and
// the texts that show them, against a peer on the line (a pty on Linux, the
// Wine stage's COM pair on Windows). What needs the port's system-call layer
// recorded or the pty's own side is in test_port_controls_linux.cpp.

#include "DialogTest.h"
#include "PortTexts.h"
#include "resource.h"

namespace {

const Texts kAtStart{"Open", "", "", "DTR: ", "RTS: "};
const Texts kOpened{"Setting", "Clear", "Set", "DTR: 1", "RTS: 0"};
const Texts kClosed{"Open", "", "", "DTR:", "RTS:"};

} // namespace

class PortControlsTest : public DialogTest {
protected:
    void SetUp() override {
        DialogTest::SetUp();
        m_peer = std::make_unique<LinePeer>(*m_links, 3);
        setText(IDC_COMPORT, m_peer->portText());
    }
    void TearDown() override {
        DialogTest::TearDown();
        m_peer.reset();
    }
    Texts texts() {
        return {text(IDC_OPEN), text(IDC_TOGGLE_DTR), text(IDC_TOGGLE_RTS), text(IDC_DTR_LABEL),
                text(IDC_RTS_LABEL)};
    }

    std::unique_ptr<LinePeer> m_peer;
};

// Open and Close with their texts; closed, the toggles do nothing at all.
// (Which line call each toggle makes: test_port_controls_linux.cpp.)
TEST_F(PortControlsTest, OpenAndCloseShowTheirTexts) {
    EXPECT_EQ(texts(), kAtStart);
    click(IDC_OPEN);
    ASSERT_TRUE(g_Port.IsOpen()) << (m_boxes.empty() ? "" : m_boxes[0].text);
    EXPECT_EQ(texts(), kOpened);
    EXPECT_TRUE(g_bDTR);
    EXPECT_FALSE(g_bRTS);

    click(IDC_CLOSE_PORT);
    EXPECT_FALSE(g_Port.IsOpen());
    EXPECT_EQ(texts(), kClosed);

    click(IDC_TOGGLE_DTR);
    click(IDC_TOGGLE_RTS);
    EXPECT_EQ(texts(), kClosed);
    EXPECT_TRUE(m_boxes.empty()) << m_boxes.front().text;
}

TEST_F(PortControlsTest, CloseWhileClosedSaysSo) {
    click(IDC_CLOSE_PORT);
    ASSERT_EQ(m_boxes.size(), 1u);
    EXPECT_EQ(m_boxes[0].text, "Serial ComPort is not opening!!");
    EXPECT_EQ(m_boxes[0].icon(), 0u);
    EXPECT_EQ(m_boxes[0].buttons(), MB_OK);
    EXPECT_EQ(texts(), kAtStart);
}

// The window menu's Send BREAK: on a closed port the box that Close shows;
// on the open line it returns with the port still open (a pty reports
// success and sends nothing).
TEST_F(PortControlsTest, SendBreakNeedsTheOpenPort) {
    dlg().SendNotify(MsgKind::SysCommand, IDM_SENDBREAK, 0);
    ASSERT_EQ(m_boxes.size(), 1u);
    EXPECT_EQ(m_boxes[0].text, "Serial ComPort is not opening!!");
    click(IDC_OPEN);
    ASSERT_TRUE(g_Port.IsOpen());
    m_boxes.clear();
#ifndef _WIN32
    dlg().SendNotify(MsgKind::SysCommand, IDM_SENDBREAK, 0);
    EXPECT_TRUE(m_boxes.empty()) << m_boxes.front().text;
    EXPECT_TRUE(g_Port.IsOpen());
#endif
}

TEST_F(PortControlsTest, FailedReopenLeavesTheOpenTextsAndTheClosedPort) {
    click(IDC_OPEN);
    ASSERT_TRUE(g_Port.IsOpen());
    // Setting on a port that names no line.
    setText(IDC_COMPORT, std::to_string(m_links->deadPort()));
    click(IDC_OPEN);
    EXPECT_FALSE(g_Port.IsOpen());
    ASSERT_EQ(m_boxes.size(), 1u);
    EXPECT_EQ(m_boxes[0].icon(), MB_ICONSTOP);
    EXPECT_EQ(texts(), kOpened);
    // The toggles now do nothing, and Close says the port is not open.
    click(IDC_TOGGLE_DTR);
    EXPECT_TRUE(g_bDTR);
    click(IDC_CLOSE_PORT);
    ASSERT_EQ(m_boxes.size(), 2u);
    EXPECT_EQ(m_boxes[1].text, "Serial ComPort is not opening!!");
}

// On a pty (under Wine too) the line calls fail: the stop-icon box with the system's text,
// the remembered level already changed, the texts not.
TEST_F(PortControlsTest, FailingLineCallOnAPty) {
    click(IDC_OPEN);
    ASSERT_TRUE(g_Port.IsOpen());
    click(IDC_TOGGLE_DTR);
    ASSERT_EQ(m_boxes.size(), 1u);
    EXPECT_EQ(m_boxes[0].icon(), MB_ICONSTOP);
    EXPECT_FALSE(m_boxes[0].text.empty());
    EXPECT_NE(m_boxes[0].text, "內部應用程式錯誤.");
    EXPECT_FALSE(g_bDTR);
    EXPECT_EQ(texts(), kOpened);
    EXPECT_TRUE(g_Port.IsOpen());

    // The next click follows the remembered level: it tries to raise DTR,
    // fails the same way, and the texts still show the old level.
    click(IDC_TOGGLE_DTR);
    EXPECT_EQ(m_boxes.size(), 2u);
    EXPECT_TRUE(g_bDTR);
    EXPECT_EQ(texts(), kOpened);
}
