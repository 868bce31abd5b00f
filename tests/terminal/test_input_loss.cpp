// Bytes lost on the way in reach the operator: the receive display's tick
// shows one box per episode, with the count and the cause.

#include <chrono>
#include <string>

#include "SerialPort.h"
#include "test_send_receive_support.h"

namespace {

using namespace std::chrono_literals;

class InputLossTest : public PortDialogTest {};

// No timer runs: every tick() is one tick, without continuations.
TEST_F(InputLossTest, AFilledReceiveQueueIsToldOnceWithItsCause) {
    openPort();
    ASSERT_TRUE(m_peer->write(std::string(CSerialPort::kReceiveQueueSize, 'q'), 60s));
    ASSERT_TRUE(g_Port.WaitForReceived(static_cast<DWORD>(CSerialPort::kReceiveQueueSize), 60s));
    tick();
    ASSERT_EQ(m_boxes.size(), 1u);
    CSerialPort::InputLoss filled;
    filled.queueFilled = true;
    EXPECT_EQ(m_boxes[0].text, describeInputLoss(filled));
    EXPECT_EQ(m_boxes[0].icon(), MB_ICONEXCLAMATION);
    EXPECT_EQ(m_boxes[0].buttons(), MB_OK);
    EXPECT_TRUE(m_boxes[0].notice) << "the ticks must not wait for the operator to close it";
    // The tick read what came; nothing more is lost, so nothing more is told.
    tick();
    tick();
    EXPECT_EQ(m_boxes.size(), 1u);
}

} // namespace
