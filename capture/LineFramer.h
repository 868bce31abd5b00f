#pragma once
// Packet framing by the line's own pauses. The framer is handed the line's
// arrival batches with their times and the quiet stretches between them,
// and gives what it framed: packets, framing errors, and the bytes it
// dropped or skipped. It knows no port, thread or clock of its own.
//
// Packet on the line:
//   offset 0       9-byte header, not examined
//   offset 9       payload length N, high byte, then low byte
//   offset 11      N bytes of payload, 0 <= N <= 65535
//   offset 11 + N  4-byte trailer
//
// A pause is the time between two arrivals (the last byte of one batch, the
// first of the next), or the quiet stretch that the source reports. The
// gap G (lineGap) is the shortest pause that counts:
// - In step, a packet ends by its length and the next byte starts the next
//   packet, back to back or not. A pause shorter than G never breaks a
//   packet. A pause of G or more inside its payload is waited for; inside
//   its header or trailer it is a framing error: the line broke the packet.
// - A cut while a packet is under way, or less than G after the line's last
//   byte, puts the framer out of step and drops the packet under way
//   quietly. Out of step, every byte is skipped until the line has been
//   quiet for G; the packet framed after that is a candidate, given only
//   once a pause of G or more follows its end. A byte less than G after the
//   candidate's end, or a pause of G or more inside the candidate, drops it
//   quietly (the rest of a cut packet can look like the start of one with a
//   made-up length; its end cannot look like a pause unless it is one). The
//   packets carry no mark, so a rest that is itself a whole packet, with
//   pauses of G around it, is taken for one.
// - A cut on a line already quiet for G leaves the step as it was.
// - Starting: a framer that has not heard the line yet (capture switched
//   on) skips bytes until it has seen the line quiet for G, and is then in
//   step.

#include <chrono>
#include <cstddef>
#include <cstdint>
#include <optional>
#include <span>
#include <vector>

#include "ByteSource.h"

inline constexpr std::size_t kPacketHeaderSize = 11;
inline constexpr std::size_t kPacketLengthOffset = 9;
inline constexpr std::size_t kPacketTrailerSize = 4;
inline constexpr std::size_t kMaxPayloadSize = 0xFFFF;

constexpr std::size_t packetSize(std::size_t payloadSize) {
    return kPacketHeaderSize + payloadSize + kPacketTrailerSize;
}

// The floor of the gap. USB serial adaptors hand the host what they have
// received in bursts up to 16 ms apart (the common latency timer), so a
// pause of that length may be no pause on the line at all; 25 ms leaves
// 9 ms beyond it for the reader thread of a busy machine to take a burst
// late.
inline constexpr std::chrono::milliseconds kGapFloor{25};

// The gap at rate bits per second: 3.5 byte times of ten bits each, or
// kGapFloor when that is longer (also at rate 0, unknown).
std::chrono::microseconds lineGap(std::uint32_t rate);

class LineFramer {
public:
    using TimePoint = std::chrono::steady_clock::time_point;
    enum class Step { Starting, InStep, OutOfStep, Confirming };

    struct Event {
        enum class Kind {
            Packet,       // a whole packet: bytes
            FramingError, // a pause of G in a header or trailer: the broken packet's bytes
            Dropped,      // dropped quietly: a cut inside it, an unconfirmed candidate
            Skipped       // out of step (or starting): bytes that no packet took
        };
        Kind kind = Kind::Packet;
        std::vector<std::uint8_t> bytes; // Packet and FramingError only
        std::size_t count = 0;           // bytes concerned, all kinds
    };

    // Starting, with gap gap and no time heard yet.
    explicit LineFramer(std::chrono::microseconds gap = lineGap(0)) : m_gap(gap) {}

    // A new gap (a new opening's rate).
    void setGap(std::chrono::microseconds gap) { m_gap = gap; }
    std::chrono::microseconds gap() const { return m_gap; }

    // Bytes that arrived between first and last.
    void bytes(std::span<const std::uint8_t> data, TimePoint first, TimePoint last);
    // Nothing arrived from `from` up to `until`.
    void quiet(TimePoint from, TimePoint until);
    // The line was cut (see LineCut): the packet under way and the step, as
    // the rules above say; pauses are measured from the cut's heardFrom on.
    void cut(const LineCut& lineCut);
    // Drops the packet under way quietly (the finish window after Off has
    // passed, the worker stops).
    void dropPacket();

    Step step() const { return m_step; }
    bool inStep() const { return m_step == Step::InStep; }
    // Whether the next byte would start a packet (in step, or a candidate
    // after the line paused), no packet being under way.
    bool readyForPacket() const {
        return (m_step == Step::InStep || m_step == Step::Confirming) && m_packet.empty();
    }
    // Bytes of a packet (or a candidate) are held.
    bool inPacket() const { return !m_packet.empty(); }
    // The bytes the packet under way lacks as far as known (before its
    // header is in: the rest of the header and the trailer).
    std::size_t bytesMissing() const;

    // What the calls above framed, oldest first; the caller takes them.
    std::vector<Event>& events() { return m_events; }

private:
    void pauseOf(std::chrono::steady_clock::duration pause);
    void pauseSeen();
    void feed(std::span<const std::uint8_t> data);
    void emit(Event::Kind kind, bool withBytes, std::size_t count);
    void skip(std::size_t count);
    bool inHeaderOrTrailer() const;

    std::chrono::microseconds m_gap;
    Step m_step = Step::Starting;
    std::vector<std::uint8_t> m_packet;
    std::optional<std::size_t> m_total; // 15 + N once the header is in
    bool m_bPending = false;            // Confirming: m_packet is a whole candidate
    std::optional<TimePoint> m_last;    // the last arrival heard
    std::vector<Event> m_events;
};
