#pragma once
// The capture log's record of a packet, the reply to it and the window's
// caption while capture is on, as plain text and bytes.
//
// Log record: the packet's bytes in the order received, each in the codec's
// Hex byte form ("0x", two lower-case digits and a blank), then kRecordEnd.
// Reply: kReplyHead, then the send box's bytes with their first three (as
// many as there are) replaced by kReplyHead; it goes out in one write.

#include <array>
#include <cstdint>
#include <span>
#include <string>
#include <string_view>
#include <vector>

inline constexpr std::string_view kRecordEnd = "\r\n\r\n\r\n";
inline constexpr std::array<std::uint8_t, 3> kReplyHead = {0x03, 0x0C, 0xF1};

// Appends the packet text of bytes to out: five characters per byte.
void appendPacketText(std::string& out, std::span<const std::uint8_t> bytes);

// Puts the whole log record of packet into out (replacing what it held).
void makePacketRecord(std::string& out, std::span<const std::uint8_t> packet);

// Turns the bytes of the send box into the reply's second part: their
// first three, or as many as there are, become those of kReplyHead.
void putReplyHead(std::span<std::uint8_t> sendBytes);

// The whole reply to a packet for the send box's bytes: kReplyHead, then
// sendBytes with their head put in.
std::vector<std::uint8_t> makeReply(std::span<const std::uint8_t> sendBytes);

// The window's caption while capture is on: the dialog's own caption, then
// how many packets the log has received ("Varnolink (Benchrig) — capture
// on: 12 packets").
std::string captureCaption(std::string_view caption, unsigned packets);
