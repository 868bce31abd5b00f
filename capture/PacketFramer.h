#pragma once
// Framing of the packets that capture mode reads from the line:
//
//   offset 0       11-byte header; bytes 9 and 10 are N, unsigned, high first
//   offset 11      N bytes of payload, 0 <= N <= 65535
//   offset 11 + N  4-byte trailer
//
// Nothing but the two length bytes is interpreted, and the packets carry no
// mark of their start: a packet is known to start only at a byte that
// follows a quiet line (a read that brought nothing). After an attempt that
// did not end whole (a framing error, a stop, a read that threw) the framer
// is out of step: it skips what arrives until the line is quiet, so that
// the tail of a cut packet is never taken for a header with a made-up
// length. The framer knows no port:
// it pulls bytes through a read function and asks a predicate whether to go
// on, so that it runs the same over a serial port and over scripted reads.

#include <cstddef>
#include <cstdint>
#include <functional>
#include <optional>
#include <span>
#include <vector>

#include "LineFramer.h"

// The packet's sizes (kPacketHeaderSize and the rest) are LineFramer's.

enum class FrameStatus {
    Packet,       // a whole packet was read
    NoPacket,     // the first read of the header brought nothing
    FramingError, // the header or the trailer stopped short (a read brought nothing)
    Stopped,      // the predicate said stop before the packet was complete
    Skipped       // out of step: the bytes of one read were skipped
};

struct FrameResult {
    FrameStatus status = FrameStatus::NoPacket;
    // Packet: the packet's 15 + N bytes. Otherwise the bytes read before the
    // attempt ended (Skipped: the bytes skipped), which belong to no packet.
    // Valid until the next readPacket.
    std::span<const std::uint8_t> bytes;
    // N, once the whole header has been read.
    std::optional<std::uint16_t> payloadSize;
};

class PacketFramer {
public:
    // Reads up to count bytes into buffer and returns how many arrived; 0
    // means that none came within the read's own time-out. An exception
    // passes through readPacket, and the attempt's bytes are dropped.
    using ReadFn = std::function<std::size_t(std::uint8_t* buffer, std::size_t count)>;
    using KeepGoingFn = std::function<bool()>;

    // Every read goes to the start of readBuffer and asks for at most its
    // size; readBuffer must hold at least a header.
    PacketFramer(std::span<std::uint8_t> readBuffer, ReadFn read, KeepGoingFn keepGoing);

    // One packet attempt. Each read asks only for the bytes still missing
    // from the part being read (never more than the read buffer holds), so
    // a packet's reads never take in bytes of the next one. The header's
    // first read returning nothing is NoPacket; once it has brought bytes, a
    // header or trailer read that brings nothing is FramingError. Payload
    // reads that bring nothing are repeated: a payload is waited for. Before
    // every read but the first, keepGoing is asked; false ends the attempt
    // as Stopped. keepGoing is also asked before a FramingError is given, so
    // a read cut short by a stop is reported as Stopped.
    // Out of step, an attempt is one read of as much as the buffer holds:
    // bytes are Skipped, nothing is NoPacket and puts the framer in step.
    FrameResult readPacket();

    // Whether the next byte read may start a packet. A new framer is in
    // step; setInStep(false) says that the line may be in the middle of a
    // packet (the caller knows of a cut: a new opening of the port, bytes
    // dropped by a purge).
    bool inStep() const { return m_bInStep; }
    void setInStep(bool bInStep) { m_bInStep = bInStep; }

    // While readPacket runs (keepGoing may ask): whether the attempt has
    // bytes of a packet, and how many bytes the packet still lacks as far as
    // it is known (before the whole header is in, its length is not: the
    // rest of the header and the trailer).
    bool inPacket() const { return !m_packet.empty(); }
    std::size_t bytesMissing() const;

private:
    enum class Part { Header, Payload, Trailer };
    // Reads until m_packet holds target bytes. Returns Packet when it does.
    FrameStatus readUntil(std::size_t target, Part part);

    std::span<std::uint8_t> m_readBuffer;
    ReadFn m_read;
    KeepGoingFn m_keepGoing;
    std::vector<std::uint8_t> m_packet;
    std::optional<std::size_t> m_payloadSize; // N, once the header is in
    bool m_bInStep = true;
};
