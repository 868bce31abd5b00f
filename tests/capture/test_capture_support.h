#pragma once
// Helpers shared by the capture tests: packets built from a payload length,
// the log record a packet must give (formatted here independently of the
// code under test), a parser that checks a whole log, and a hex dump for
// readable failures.

#include <cstdint>
#include <cstdio>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "TableTest.h"

// A packet with payload length n; every byte but the two length bytes comes
// from seed, so that packets built with different seeds differ throughout.
inline std::string makePacket(unsigned n, unsigned seed = 1) {
    std::string p;
    p.reserve(15 + n);
    std::uint32_t x = seed * 2654435761u + 1;
    auto next = [&] {
        x = x * 1103515245u + 12345u;
        return static_cast<char>(x >> 16);
    };
    for (int i = 0; i < 9; ++i)
        p.push_back(next());
    p.push_back(static_cast<char>(n >> 8));
    p.push_back(static_cast<char>(n & 0xFF));
    for (unsigned i = 0; i < n + 4; ++i)
        p.push_back(next());
    return p;
}

// The log record of one packet: "0x", two lower-case digits and a blank per
// byte, then CR LF CR LF CR LF.
inline std::string expectedRecord(std::string_view packet) {
    std::string text;
    char form[8];
    for (const char c : packet) {
        std::snprintf(form, sizeof form, "0x%02x ", static_cast<unsigned char>(c));
        text += form;
    }
    return text + "\r\n\r\n\r\n";
}

// Splits a log into the packets it records; nullopt when any part of it is
// not the whole record of a well-framed packet.
inline std::optional<std::vector<std::string>> parseLog(std::string_view log) {
    std::vector<std::string> packets;
    while (!log.empty()) {
        const size_t end = log.find("\r\n\r\n\r\n");
        if (end == std::string_view::npos || end % 5 != 0)
            return std::nullopt;
        std::string bytes;
        for (size_t at = 0; at < end; at += 5) {
            const std::string_view form = log.substr(at, 5);
            const auto digit = [](char c) -> int {
                if (c >= '0' && c <= '9')
                    return c - '0';
                if (c >= 'a' && c <= 'f')
                    return c - 'a' + 10;
                return -1; // upper case is not a digit of the log
            };
            const int high = digit(form[2]);
            const int low = digit(form[3]);
            if (form[0] != '0' || form[1] != 'x' || form[4] != ' ' || high < 0 || low < 0)
                return std::nullopt;
            bytes.push_back(static_cast<char>(high << 4 | low));
        }
        if (bytes.size() < 15)
            return std::nullopt;
        const unsigned n = static_cast<unsigned char>(bytes[9]) << 8 | static_cast<unsigned char>(bytes[10]);
        if (bytes.size() != 15 + n)
            return std::nullopt;
        packets.push_back(std::move(bytes));
        log.remove_prefix(end + 6);
    }
    return packets;
}
