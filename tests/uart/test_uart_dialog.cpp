// The main dialog on a real UART in loopback (see RealPort.h): the port
// controls with the modem lines read back, the send path and the receive
// display through the loopback, the worked example script stepped with
// its DTR commands, and capture mode at 115200 and at 2400 baud.

#include <fstream>
#include <iterator>
#include <string>

#include "CaptureLogFile.h"
#include "DialogTest.h"
#include "PortTexts.h"
#include "RealPort.h"
#include "resource.h"
#include "test_capture_support.h"
#include "test_script_stepping_support.h"

namespace {

using namespace std::chrono_literals;

constexpr int kPort = 4;

const Texts kOpened{"Setting", "Clear", "Set", "DTR: 1", "RTS: 0"};
const Texts kClosed{"Open", "", "", "DTR:", "RTS:"};

// The main dialog with g_Port behind LoopbackSys and COM4 linked to the
// real port. F is DialogTest or a fixture derived from it.
template <typename F> class OnRealPort : public F {
protected:
    void SetUp() override {
        SKIP_WITHOUT_REAL_PORT();
        g_Port.SetSys(m_sys);
        F::SetUp();
        this->m_links->link(kPort, realPortPath());
        this->setText(IDC_COMPORT, std::to_string(kPort));
    }
    void TearDown() override {
        if (realPortPath().empty())
            return;
        F::TearDown();
        g_Port.SetSys(SerialSys::Real());
    }

    void openAt(DWORD baud) {
        this->setText(IDC_BAUDRATE, std::to_string(baud));
        this->click(IDC_OPEN);
        ASSERT_TRUE(g_Port.IsOpen()) << (this->m_boxes.empty() ? "" : this->m_boxes.back().text);
    }
    Texts texts() {
        return {this->text(IDC_OPEN), this->text(IDC_TOGGLE_DTR), this->text(IDC_TOGGLE_RTS),
                this->text(IDC_DTR_LABEL), this->text(IDC_RTS_LABEL)};
    }
    // A click on a radio button as the operator makes it.
    void press(int id) { qobject_cast<QAbstractButton*>(this->item(id))->click(); }
    bool dsr(bool high) { return m_sys.waitForInput(TIOCM_DSR, high); }
    bool cts(bool high) { return m_sys.waitForInput(TIOCM_CTS, high); }

    LoopbackSys m_sys;
};

using UartPortControlsTest = OnRealPort<DialogTest>;

// Every toggle is read back on the looped input line. After Open the
// remembered RTS is low ("RTS: 0") while the line is high: Linux raises
// DTR and RTS when the port is opened, and the label is a remembered level,
// not a reading; from the first RTS toggle on the two agree.
TEST_F(UartPortControlsTest, TogglesAreReadBackThroughDsrAndCts) {
    openAt(115200);
    EXPECT_EQ(texts(), kOpened);
    EXPECT_TRUE(dsr(true)) << "DTR: 1 shown, DSR reads low";
    EXPECT_TRUE(cts(true)) << "the kernel's RTS at open is no longer high";

    struct Step {
        int button;
        Texts after;
        int in;
        bool high;
    };
    const Step steps[] = {
        {IDC_TOGGLE_DTR, {"Setting", "Set", "Set", "DTR: 0", "RTS: 0"}, TIOCM_DSR, false},
        {IDC_TOGGLE_RTS, {"Setting", "Set", "Clear", "DTR: 0", "RTS: 1"}, TIOCM_CTS, true},
        {IDC_TOGGLE_RTS, {"Setting", "Set", "Set", "DTR: 0", "RTS: 0"}, TIOCM_CTS, false},
        {IDC_TOGGLE_DTR, {"Setting", "Clear", "Set", "DTR: 1", "RTS: 0"}, TIOCM_DSR, true},
        {IDC_TOGGLE_RTS, {"Setting", "Clear", "Clear", "DTR: 1", "RTS: 1"}, TIOCM_CTS, true},
    };
    int index = 0;
    for (const Step& step : steps) {
        SCOPED_TRACE("step " + std::to_string(index++));
        click(step.button);
        EXPECT_EQ(texts(), step.after);
        EXPECT_TRUE(m_sys.waitForInput(step.in, step.high));
    }
    EXPECT_TRUE(m_boxes.empty());
}

// Setting reopens at the new rate, which the driver then holds, and the
// line settings are 8N1 without flow control; Close frees the device for
// the next opener.
TEST_F(UartPortControlsTest, SettingReopensAtTheNewRateAndCloseFreesTheDevice) {
    openAt(115200);
    openAt(9600);
    LineSettings s;
    ASSERT_TRUE(m_sys.lineSettings(s));
    EXPECT_EQ(s.c_ospeed, 9600u);
    EXPECT_EQ(s.c_cflag & (CSIZE | PARENB | CSTOPB | CRTSCTS), static_cast<std::uint32_t>(CS8));
    EXPECT_EQ(texts(), kOpened);
    EXPECT_TRUE(dsr(true));

    click(IDC_CLOSE_PORT);
    EXPECT_FALSE(g_Port.IsOpen());
    EXPECT_EQ(texts(), kClosed);
    CSerialPort other;
    other.Open(kPort, 115200, Parity::None, 8, StopBits::One, FlowControl::None, FALSE);
    EXPECT_TRUE(other.IsOpen());
    other.Close();
    EXPECT_TRUE(m_boxes.empty());
}

// A second program's port cannot take the device while the dialog holds it.
TEST_F(UartPortControlsTest, PortHeldByTheDialogIsRefusedToAnotherOpener) {
    openAt(115200);
    CSerialPort other;
    DWORD code = 0;
    try {
        other.Open(kPort, 115200, Parity::None, 8, StopBits::One, FlowControl::None, FALSE);
    } catch (const CSerialException& e) {
        code = e.m_dwError;
    }
    EXPECT_EQ(code, static_cast<DWORD>(EBUSY));
    EXPECT_FALSE(other.IsOpen());
}

// The send box's bytes go out and, through the loopback, reach the receive
// display on its 100 ms ticks.
TEST_F(UartPortControlsTest, SentBytesComeBackToTheReceiveDisplay) {
    openAt(115200);
    press(IDC_RECV_HEX);
    press(IDC_SEND_HEX);
    setText(IDC_SEND_TEXT, "55 AA 00 FF 0D 0A");
    click(IDC_SEND);
    // A tick may fall between two bytes: the batches are joined.
    auto shown = [&] {
        std::string all = text(IDC_RECEIVE);
        for (size_t at; (at = all.find("\r\n")) != std::string::npos;)
            all.erase(at, 2);
        return all;
    };
    EXPECT_TRUE(pumpUntil([&] { return shown().size() >= 30; }, 10s));
    EXPECT_EQ(shown(), "0x55 0xaa 0x00 0xff 0x0d 0x0a ");
    EXPECT_TRUE(m_boxes.empty());
}

using UartScriptTest = OnRealPort<ScriptSteppingTest>;

// The worked example, stepped with five Sends: its bytes come back through
// the loopback and its DTR commands show on DSR. DTR is lowered first, so
// that "DTR->1" has something to change.
TEST_F(UartScriptTest, WorkedExampleWalksWithDtrOnTheLine) {
    openAt(115200);
    click(IDC_TOGGLE_DTR);
    ASSERT_TRUE(dsr(false));
    load(writeScript("wake.qsf", kWakeScript));
    EXPECT_EQ(label(), position(0, 4));

    sendLine(); // the empty field: nothing goes out
    EXPECT_EQ(label(), position(1, 4));
    sendLine();
    EXPECT_EQ(readBack(g_Port, 3, 10s), "\x55\xAA\x01");
    EXPECT_EQ(label(), position(2, 4));

    sendLine();
    EXPECT_EQ(text(IDC_TOGGLE_DTR), "Clear");
    EXPECT_EQ(text(IDC_DTR_LABEL), "DTR: 1");
    EXPECT_TRUE(dsr(true));
    EXPECT_EQ(label(), position(3, 4));

    sendLine();
    EXPECT_EQ(readBack(g_Port, 3, 10s), "\x55\xAA\x02");
    EXPECT_EQ(label(), position(4, 4));

    sendLine();
    EXPECT_EQ(text(IDC_TOGGLE_DTR), "Set");
    EXPECT_EQ(text(IDC_DTR_LABEL), "DTR: 0");
    EXPECT_TRUE(dsr(false));
    EXPECT_EQ(label(), position(0, 4));

    // Nothing else went out: the DTR commands sent no byte.
    char extra[16];
    EXPECT_EQ(g_Port.Read(extra, sizeof extra), 0u);
    EXPECT_TRUE(m_boxes.empty());
}

class UartCaptureTest : public OnRealPort<DialogTest>, public ::testing::WithParamInterface<DWORD> {
protected:
    static std::string logText() {
        std::ifstream in(captureLogPath().str(), std::ios::binary);
        return std::string(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
    }
    bool isOff() { return g_bCapturing.load() == 0 && dlg().IsTimerRunning(1) && !dlg().IsCaptureRunning(); }
};

std::string hexText(const std::string& bytes) {
    std::string text;
    char form[4];
    for (const char c : bytes) {
        std::snprintf(form, sizeof form, "%02X ", static_cast<unsigned char>(c));
        text += form;
    }
    return text;
}

// The loopback answers the worker's reply to the worker itself. The first
// packet P goes out through the send box, which keeps P's text; the reply
// to every packet is 03 0C F1 and then P with its first three bytes made
// 03 0C F1: Q = 03 0C F1 03 0C F1 P[3..], eighteen bytes plus P's payload.
// P carries at offsets 6 and 7 the length that makes Q a well-framed packet
// (P's payload plus three), so the worker logs P, then Q, then Q again for
// as long as capture runs: each logged Q is a reply that crossed the line
// intact.
TEST_P(UartCaptureTest, PacketsAndTheirRepliesAreFramedLoggedAndCounted) {
    const DWORD baud = GetParam();
    openAt(baud);
    constexpr unsigned kPayload = 8;
    std::string p = makePacket(kPayload, baud);
    p[6] = static_cast<char>((kPayload + 3) >> 8);
    p[7] = static_cast<char>((kPayload + 3) & 0xFF);
    const std::string q = std::string("\x03\x0C\xF1\x03\x0C\xF1", 6) + p.substr(3);
    ASSERT_EQ(parseLog(expectedRecord(q)).value_or(std::vector<std::string>{}).size(), 1u);

    press(IDC_SEND_HEX);
    setText(IDC_SEND_TEXT, hexText(p));
    click(IDOK); // capture on
    // The worker frames only from a quiet line after the opening: a packet
    // sent before its first quiet read would be skipped as the tail of a cut.
    ASSERT_TRUE(pumpUntil([&] { return dlg().IsCaptureInStep() || !dlg().IsCaptureRunning(); }, 10s));
    ASSERT_TRUE(dlg().IsCaptureRunning());
    click(IDC_SEND);
    constexpr UINT kPackets = 4;
    const auto start = std::chrono::steady_clock::now();
    EXPECT_TRUE(pumpUntil([&] { return dlg().m_nPacketCount >= kPackets || !m_boxes.empty(); }, 60s))
        << "packets counted: " << dlg().m_nPacketCount;
    const double seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
    click(IDOK); // capture off, once the packet under way is finished
    ASSERT_TRUE(pumpUntil([&] { return isOff(); }, 10s));
    REPORT_FIGURE("%u baud: %u packets (%zu bytes on the line) in %.2f s", static_cast<unsigned>(baud),
                  static_cast<unsigned>(dlg().m_nPacketCount),
                  p.size() + (dlg().m_nPacketCount - 1) * q.size(), seconds);

    EXPECT_TRUE(m_boxes.empty()) << m_boxes.front().text;
    const auto records = parseLog(logText());
    ASSERT_TRUE(records.has_value()) << "the log holds something other than whole records";
    ASSERT_GE(records->size(), kPackets);
    EXPECT_EQ(records->size(), dlg().m_nPacketCount);
    EXPECT_EQ(text(IDC_PACKET_COUNT), std::to_string(records->size()));
    EXPECT_EQ(hexDump((*records)[0]), hexDump(p));
    for (size_t i = 1; i < records->size(); ++i)
        EXPECT_EQ(hexDump((*records)[i]), hexDump(q)) << "record " << i;
}

INSTANTIATE_TEST_SUITE_P(Rates, UartCaptureTest, ::testing::Values(115200u, 2400u),
                         [](const auto& info) { return "Baud" + std::to_string(info.param); });

} // namespace
