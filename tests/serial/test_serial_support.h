#pragma once
// Shared pieces of the serial tests: catching a CSerialException as the
// dialog layer would, and a port linked to a fresh pty.

#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <string>

#include "PtyPair.h"
#include "RecordingSerialSys.h"
#include "SerialPort.h"

// What a statement raised: whether it raised a CSerialException, its code
// and its GetErrorMessage text (from a 512-character buffer, as the
// framework's report uses).
struct Raised {
    bool raised = false;
    DWORD code = 0;
    std::string text;
};

template <typename Statement> Raised raisedBy(Statement statement) {
    Raised result;
    try {
        statement();
    } catch (const CSerialException& e) {
        result.raised = true;
        result.code = e.m_dwError;
        char text[512];
        if (e.GetErrorMessage(text, sizeof text))
            result.text = text;
    }
    return result;
}

// A port (behind a recording double) whose COM<kPort> is the slave of a
// fresh pty; COM1 points at /dev/null. Not opened.
class PortOnPty : public ::testing::Test {
protected:
    static constexpr int kPort = 7;

    void SetUp() override { links.link(kPort, pty.slavePath()); }

    void openPort(DWORD baud = 115200) {
        port.Open(kPort, baud, Parity::None, 8, StopBits::One, FlowControl::None, FALSE);
    }

    PortLinks links;
    PtyPair pty;
    RecordingSerialSys sys;
    CSerialPort port{sys};
};

// Reads from the port until count bytes have come or timeout has passed;
// returns what came.
inline std::string readFromPort(CSerialPort& port, size_t count,
                                std::chrono::milliseconds timeout = std::chrono::seconds(5)) {
    std::string bytes;
    char chunk[4096];
    const auto deadline = std::chrono::steady_clock::now() + timeout;
    while (bytes.size() < count && std::chrono::steady_clock::now() < deadline) {
        const DWORD n = port.Read(chunk, static_cast<DWORD>(std::min(sizeof chunk, count - bytes.size())));
        bytes.append(chunk, n);
    }
    return bytes;
}

// Bytes 0 to 255 in order, repeated to count: every value, the control
// characters (^C, CR, XON, XOFF) included, crosses the line.
inline std::string everyByteValue(size_t count = 256) {
    std::string bytes(count, '\0');
    for (size_t i = 0; i < count; ++i)
        bytes[i] = static_cast<char>(i & 0xFF);
    return bytes;
}
