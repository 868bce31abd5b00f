#pragma once
// The COM ports that the Wine stage of the test command links to host
// pseudo-terminals: VARNOLINK_WINE_PORT and VARNOLINK_WINE_PEER are the two
// ends of one line, VARNOLINK_WINE_PORT_WIDE and VARNOLINK_WINE_PEER_WIDE
// those of a second line whose first port has a two-digit number. A socat
// process on the host joins each pair's ptys.

#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <cstdlib>
#include <string>

#include "SerialPort.h"
#include "Utf8Win32.h"

namespace winetest {

inline int portFromEnv(const char* name) {
    const char* value = std::getenv(name);
    return value && *value ? std::atoi(value) : 0;
}

// True in a process that Wine runs.
inline bool underWine() {
    const HMODULE ntdll = GetModuleHandleA("ntdll.dll");
    return ntdll && GetProcAddress(ntdll, "wine_get_version") != nullptr;
}

// The system's text for a code, as FormatMessageW gives it, in UTF-8.
inline std::string systemText(DWORD code) {
    wchar_t* text = nullptr;
    const DWORD n = FormatMessageW(FORMAT_MESSAGE_ALLOCATE_BUFFER | FORMAT_MESSAGE_FROM_SYSTEM, nullptr, code,
                                   LANG_SYSTEM_DEFAULT, reinterpret_cast<LPWSTR>(&text), 0, nullptr);
    std::string result = text ? toUtf8(std::wstring_view(text, n)) : "";
    if (text)
        LocalFree(text);
    return result;
}

inline void writeAll(CSerialPort& port, const std::string& bytes) {
    EXPECT_EQ(port.Write(bytes.data(), static_cast<DWORD>(bytes.size())), bytes.size());
}

// Reads from port until want bytes have come or time runs out.
inline std::string readAtLeast(CSerialPort& port, size_t want,
                               std::chrono::milliseconds limit = std::chrono::seconds(20)) {
    std::string got;
    const auto deadline = std::chrono::steady_clock::now() + limit;
    char buf[4096];
    while (got.size() < want && std::chrono::steady_clock::now() < deadline) {
        const DWORD n = port.Read(buf, static_cast<DWORD>(std::min(sizeof buf, want - got.size())));
        got.append(buf, n);
    }
    return got;
}

class WinePortTest : public ::testing::Test {
protected:
    void SetUp() override {
        m_nPort = portFromEnv("VARNOLINK_WINE_PORT");
        m_nPeer = portFromEnv("VARNOLINK_WINE_PEER");
        ASSERT_GT(m_nPort, 0) << "VARNOLINK_WINE_PORT names no COM port (run through scripts/test-wine)";
        ASSERT_GT(m_nPeer, 0) << "VARNOLINK_WINE_PEER names no COM port (run through scripts/test-wine)";
    }

    // Opens the port under test and its peer at the same settings, and
    // drops whatever an earlier test left on the line.
    void openBoth(DWORD baud = 115200) {
        m_port.Open(m_nPort, baud);
        m_peer.Open(m_nPeer, baud);
        m_port.PurgeReceive();
        m_peer.PurgeReceive();
        // Bytes still on their way (held in the ptys and socat while the
        // line was full) come after the purge: read until both sides have
        // been quiet for a 30 ms read.
        char buf[4096];
        for (int i = 0; i < 10000; ++i)
            if (m_port.Read(buf, sizeof buf) == 0 && m_peer.Read(buf, sizeof buf) == 0)
                break;
    }

    int m_nPort = 0;
    int m_nPeer = 0;
    CSerialPort m_port;
    CSerialPort m_peer;
};

} // namespace winetest
