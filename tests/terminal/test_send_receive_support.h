#pragma once
// Fixture of the send path and receive display tests: the main dialog with
// a line whose far end the test plays (LinePeer.h: a pty on Linux, the Wine
// stage's COM pair under Wine). Timer 1 is stopped, so
// ticks come only from tick() and never race with a test's own reads; tests
// that need the real timer start it again.

#include <chrono>
#include <cstdio>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "AppProbe.h"
#include "DialogTest.h"
#include "resource.h"

// The operator types text at the end of the dialog's box id.
inline void typeAtTheEndOf(CDialog& dialog, int id, std::string_view typed) {
    focusControl(dialog, id);
    caretTo(dialog, id, CaretAt::End);
    typeText(dialog, id, typed);
}

class PortDialogTest : public DialogTest {
protected:
    void SetUp() override {
        DialogTest::SetUp();
        dlg().KillTimer(1);
        m_peer = std::make_unique<LinePeer>(*m_links);
    }
    void TearDown() override {
        // The port closes before its line goes.
        g_Port.Close();
        m_peer.reset();
        DialogTest::TearDown();
    }

    // Opens the line's port through the port field and the Open button.
    void openPort() {
        setText(IDC_COMPORT, m_peer->portText());
        click(IDC_OPEN);
        ASSERT_TRUE(g_Port.IsOpen());
        ASSERT_TRUE(m_boxes.empty());
    }

    // The peer sends bytes; returns once the port has received them all, so
    // that the next tick finds them waiting.
    void peerSends(std::string_view bytes) {
        ASSERT_TRUE(m_peer->write(bytes));
        ASSERT_TRUE(g_Port.WaitForReceived(static_cast<DWORD>(bytes.size()), std::chrono::seconds(5)));
    }

    // What the peer has been sent within the wait (it waits the whole time
    // when fewer bytes come).
    std::string peerReads(size_t count, std::chrono::milliseconds wait = std::chrono::milliseconds(5000)) {
        return m_peer->readExactly(count, wait);
    }
    // Nothing more reaches the peer within a short wait.
    bool peerGetsNothingMore() { return m_peer->quietFor(std::chrono::milliseconds(150)); }

    // One tick of timer 1 through the message map and the exception boundary.
    void tick() { dlg().SendNotify(MsgKind::Timer, 1); }

    // A click on a radio button or check box, as the operator makes it: the
    // control changes state and sends its notification.
    void press(int id) { clickButton(dlg(), id); }

    std::string received() { return text(IDC_RECEIVE); }
    // The operator types text at the end of a box.
    void typeAtTheEnd(int id, std::string_view typed) { typeAtTheEndOf(dlg(), id, typed); }

    std::unique_ptr<LinePeer> m_peer;
};

// The byte forms as the receive display writes them, built independently of
// the codec.
inline std::string hexForms(std::string_view bytes) {
    std::string out;
    char form[8];
    for (unsigned char b : bytes) {
        std::snprintf(form, sizeof form, "0x%02x ", b);
        out += form;
    }
    return out;
}

inline std::string decForms(std::string_view bytes) {
    std::string out;
    for (unsigned char b : bytes)
        out += std::to_string(b) + " ";
    return out;
}

inline std::string allBytes(int first, int last) {
    std::string out;
    for (int b = first; b <= last; ++b)
        out += static_cast<char>(b);
    return out;
}

// The bytes of hex lines ("0xNN 0xNN \r\n..."), one string per line; a
// malformed token fails the current test.
inline std::vector<std::string> parseHexLines(std::string_view text) {
    std::vector<std::string> lines;
    size_t at = 0;
    while (at < text.size()) {
        const size_t end = text.find("\r\n", at);
        if (end == std::string_view::npos) {
            ADD_FAILURE() << "a line without its line break at " << at;
            break;
        }
        std::string line;
        for (size_t i = at; i < end; i += 5) {
            if (end - i < 5 || text.substr(i, 2) != "0x" || text[i + 4] != ' ') {
                ADD_FAILURE() << "not a hex form at " << i;
                return lines;
            }
            line += static_cast<char>(std::stoi(std::string(text.substr(i + 2, 2)), nullptr, 16));
        }
        lines.push_back(line);
        at = end + 2;
    }
    return lines;
}

// A byte pattern in which a lost, repeated or reordered run shows: byte n
// depends on n's low, middle and high bits.
inline char patternByte(size_t n) {
    return static_cast<char>(n + (n >> 8) + (n >> 16));
}

inline std::string pattern(size_t count, size_t from = 0) {
    std::string out(count, '\0');
    for (size_t i = 0; i < count; ++i)
        out[i] = patternByte(from + i);
    return out;
}
