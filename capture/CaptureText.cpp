/*
 * Builds the bytes of log records and replies and the text of the caption, from the arguments and
 * the header's constants, with no state kept between calls.
 */
#include "CaptureText.h"

#include <algorithm>

#include "Codec.h"

void appendPacketText(std::string& out, std::span<const std::uint8_t> bytes) {
    out.reserve(out.size() + 5 * bytes.size());
    for (const std::uint8_t b : bytes)
        appendByteForm(out, b, Hex);
}

void makePacketRecord(std::string& out, std::span<const std::uint8_t> packet) {
    out.clear();
    out.reserve(5 * packet.size() + kRecordEnd.size());
    appendPacketText(out, packet);
    out.append(kRecordEnd);
}

// The smaller size bounds the copy: two send bytes become 03 0C, and an empty span stays empty.
void putReplyHead(std::span<std::uint8_t> sendBytes) {
    std::copy_n(kReplyHead.begin(), std::min(sendBytes.size(), kReplyHead.size()), sendBytes.begin());
}

std::vector<std::uint8_t> makeReply(std::span<const std::uint8_t> sendBytes) {
    std::vector<std::uint8_t> reply(kReplyHead.begin(), kReplyHead.end());
    reply.insert(reply.end(), sendBytes.begin(), sendBytes.end());
    // Skips the leading head: send bytes 41 42 43 44 give 03 0C F1 03 0C F1 44.
    putReplyHead(std::span(reply).subspan(kReplyHead.size()));
    return reply;
}

std::string captureCaption(std::string_view caption, unsigned packets) {
    std::string text(caption);
    text += " \u2014 capture on: ";
    text += std::to_string(packets);
    text += packets == 1 ? " packet" : " packets";
    return text;
}
