#pragma once
// The capture log's record of a packet, the reply to it and the window's
// caption while capture is on, as plain text and bytes.
//
// Log record: the packet's bytes in the order received, each in the codec's
// Hex byte form ("0x", two lower-case digits and a blank), then kRecordEnd.
// Reply: kReplyHead, then the send box's bytes (at most the first 1,024)
// with their first three (as many as there are) replaced by kReplyHead; it
// goes out in one write.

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

// How much of the send box the reply carries after its head; the rest is
// dropped.
inline constexpr std::size_t kMaxReplySendBytes = 1024;

// The whole reply to a packet for the send box's bytes: kReplyHead, then
// the first kMaxReplySendBytes of sendBytes with their head put in.
std::vector<std::uint8_t> makeReply(std::span<const std::uint8_t> sendBytes);

// Capture's status line, shown as the window's caption while capture is on.
struct CaptureStatus {
    enum class Phase {
        Capturing,       // in step
        WaitingForPause, // out of step or starting: nothing framed until the line pauses
        PortClosed,      // nothing to read until the port is open again
        DeviceGone,      // the device went; nothing to read until the port is open again
        Stalled          // a framing error or a failure: nothing captured until Off
    };
    Phase phase = Phase::Capturing;
    // Losses since the switch to On, in bytes.
    std::uint64_t skippedAtStart = 0;  // before the line first paused
    std::uint64_t skippedAfterCut = 0; // after a cut, until framing was in step
    std::uint64_t notCaptured = 0;     // read while stalled
    std::uint64_t droppedAtGone = 0;   // queued when the device went
    std::uint64_t lostBytes = 0;       // lost on the way in, as the driver counts them
    bool overran = false;              // the driver reported an overrun
    bool queueFilled = false;          // the port's receive queue filled up
    // Packets logged since program start.
    unsigned packets = 0;
    bool operator==(const CaptureStatus&) const = default;
};

// The window's caption while capture is on, in one order: the dialog's own
// caption, "capture on:", what capture is doing when it is not capturing,
// then each loss, then the packet count ("Varnolink (Benchrig) — capture
// on: waiting for a pause in the line, 40 bytes skipped after a cut, 12
// packets").
std::string captureCaption(std::string_view caption, const CaptureStatus& status);
std::string captureCaption(std::string_view caption, unsigned packets);
// The part of the status line that tells what capture is doing and what it
// lost, without the count: what a screen reader is told when it changes.
std::string captureStateText(const CaptureStatus& status);
