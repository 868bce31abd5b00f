#pragma once
// The capture log's record of a packet and the reply to it, as plain bytes.
//
// Log record: the packet's bytes in the order received, each in the codec's
// Hex byte form ("0x", two lower-case digits and a blank), then kRecordEnd. Reply: kReplyHead, then the send
// box's bytes with their first three (as many as there are) replaced by kReplyHead.

#include <array>
#include <cstdint>
#include <span>
#include <string>
#include <string_view>

inline constexpr std::string_view kRecordEnd = "\r\n\r\n\r\n";
inline constexpr std::array<std::uint8_t, 3> kReplyHead = {0x03, 0x0C, 0xF1};

// Appends the packet text of bytes to out: five characters per byte.
void appendPacketText(std::string& out, std::span<const std::uint8_t> bytes);

// Turns the bytes of the send box into the reply's second part: their
// first three, or as many as there are, become those of kReplyHead.
void putReplyHead(std::span<std::uint8_t> sendBytes);
