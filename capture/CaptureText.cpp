#include "CaptureText.h"

#include <algorithm>
#include <vector>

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
    // Index by index, each read against the size it reads: GCC 12 warns
    // (-Warray-bounds) about the inlined copies of insert after a
    // three-byte vector, a false report inside the standard library.
    const std::size_t carried = std::min(sendBytes.size(), kMaxReplySendBytes);
    std::vector<std::uint8_t> reply(kReplyHead.size() + carried);
    for (std::size_t i = 0; i < kReplyHead.size(); ++i)
        reply[i] = kReplyHead[i];
    for (std::size_t i = 0; i < carried; ++i)
        reply[kReplyHead.size() + i] = i < kReplyHead.size() ? kReplyHead[i] : sendBytes[i];
    return reply;
}

namespace {

std::string bytesText(std::uint64_t count) {
    return std::to_string(count) + (count == 1 ? " byte" : " bytes");
}

} // namespace

std::string captureStateText(const CaptureStatus& status) {
    std::vector<std::string> parts;
    switch (status.phase) {
    case CaptureStatus::Phase::Capturing:
        break;
    case CaptureStatus::Phase::WaitingForPause:
        parts.emplace_back("waiting for a pause in the line");
        break;
    case CaptureStatus::Phase::PortClosed:
        parts.emplace_back("waiting for the port to open");
        break;
    case CaptureStatus::Phase::DeviceGone:
        parts.emplace_back("the device has gone, waiting for the port to open");
        break;
    case CaptureStatus::Phase::Stalled:
        parts.emplace_back("stalled (press Enter twice to capture again)");
        break;
    }
    if (status.skippedAtStart)
        parts.push_back(bytesText(status.skippedAtStart) + " skipped before the line paused");
    if (status.skippedAfterCut)
        parts.push_back(bytesText(status.skippedAfterCut) + " skipped after a cut");
    if (status.notCaptured)
        parts.push_back(bytesText(status.notCaptured) + " not captured while stalled");
    if (status.droppedAtGone)
        parts.push_back(bytesText(status.droppedAtGone) + " dropped when the device went");
    if (status.overran)
        parts.push_back(status.lostBytes ? bytesText(status.lostBytes) + " lost to a receive overrun"
                                         : std::string("bytes lost to a receive overrun"));
    if (status.queueFilled)
        parts.emplace_back("the receive queue filled up");
    std::string text;
    for (const std::string& part : parts)
        text += (text.empty() ? "" : ", ") + part;
    return text;
}

std::string captureCaption(std::string_view caption, const CaptureStatus& status) {
    std::string text(caption);
    text += " \u2014 capture on: ";
    const std::string state = captureStateText(status);
    if (!state.empty())
        text += state + ", ";
    text += std::to_string(status.packets);
    text += status.packets == 1 ? " packet" : " packets";
    return text;
}

std::string captureCaption(std::string_view caption, unsigned packets) {
    CaptureStatus status;
    status.packets = packets;
    return captureCaption(caption, status);
}
