/*
 * Cuts a byte stream into packets by the length in their header. In step, readPacket gathers
 * header, payload and trailer in m_packet, mostly through readUntil; out of step, it takes one
 * read and hands those bytes back as skipped. m_packet and m_payloadSize also feed bytesMissing,
 * which keepGoing may ask while an attempt runs.
 */
#include "PacketFramer.h"

#include <algorithm>
#include <cassert>
#include <utility>

PacketFramer::PacketFramer(std::span<std::uint8_t> readBuffer, ReadFn read, KeepGoingFn keepGoing)
    : m_readBuffer(readBuffer), m_read(std::move(read)), m_keepGoing(std::move(keepGoing)) {
    assert(m_readBuffer.size() >= kPacketHeaderSize && "PacketFramer: the read buffer must hold a header");
    // The largest packet, once: no reallocation while a packet comes in.
    m_packet.reserve(packetSize(kMaxPayloadSize));
}

std::size_t PacketFramer::bytesMissing() const {
    // Until the length is known the payload counts as 0: with 4 header bytes in, 15 - 4 = 11 are
    // missing.
    const std::size_t whole =
        m_payloadSize ? packetSize(*m_payloadSize) : kPacketHeaderSize + kPacketTrailerSize;
    return whole > m_packet.size() ? whole - m_packet.size() : 0;
}

FrameResult PacketFramer::readPacket() {
    m_packet.clear();
    m_payloadSize.reset();
    FrameResult result;
    auto finish = [&](FrameStatus status) {
        result.status = status;
        result.bytes = m_packet;
        return result;
    };
    if (!m_keepGoing())
        return finish(FrameStatus::Stopped);

    if (!m_bInStep) {
        const std::size_t got =
            std::min(m_read(m_readBuffer.data(), m_readBuffer.size()), m_readBuffer.size());
        if (got == 0) {
            m_bInStep = true;
            return finish(FrameStatus::NoPacket);
        }
        m_packet.assign(m_readBuffer.begin(), m_readBuffer.begin() + static_cast<std::ptrdiff_t>(got));
        return finish(FrameStatus::Skipped);
    }

    // In step again only when the attempt ends whole: a stop, a framing
    // error or a read that throws leaves the line in the middle of a packet.
    m_bInStep = false;
    // Read here and not in readUntil, because an empty read at this point means a quiet line, not
    // a cut header.
    const std::size_t first = std::min(m_read(m_readBuffer.data(), kPacketHeaderSize), kPacketHeaderSize);
    if (first == 0) {
        m_bInStep = true;
        return finish(FrameStatus::NoPacket);
    }
    m_packet.insert(m_packet.end(), m_readBuffer.begin(), m_readBuffer.begin() + first);
    if (const FrameStatus status = readUntil(kPacketHeaderSize, Part::Header); status != FrameStatus::Packet)
        return finish(status);

    // High byte first: 0x01 0x02 gives 258, so the whole packet is 11 + 258 + 4 = 273 bytes.
    const std::size_t payload =
        std::size_t{m_packet[kPacketLengthOffset]} << 8 | std::size_t{m_packet[kPacketLengthOffset + 1]};
    result.payloadSize = static_cast<std::uint16_t>(payload);
    // Set before the payload is read, so that bytesMissing counts the payload when keepGoing asks.
    m_payloadSize = payload;
    // With a payload of 0 the target is already met, and readUntil returns Packet without a read.
    if (const FrameStatus status = readUntil(kPacketHeaderSize + payload, Part::Payload);
        status != FrameStatus::Packet)
        return finish(status);
    const FrameStatus status = readUntil(packetSize(payload), Part::Trailer);
    m_bInStep = status == FrameStatus::Packet;
    return finish(status);
}

FrameStatus PacketFramer::readUntil(std::size_t target, Part part) {
    while (m_packet.size() < target) {
        if (!m_keepGoing())
            return FrameStatus::Stopped;
        // A part larger than the buffer takes several reads: 10000 bytes through a 4096-byte
        // buffer need at least three.
        const std::size_t want = std::min(target - m_packet.size(), m_readBuffer.size());
        std::size_t got = m_read(m_readBuffer.data(), want);
        assert(got <= want && "PacketFramer: the read function returned more than it was asked for");
        // With NDEBUG the assert is gone; this limit still keeps the insert below inside the read
        // buffer.
        got = std::min(got, want);
        if (got == 0) {
            switch (part) {
            case Part::Payload:
                // Continues the while loop, so keepGoing is asked again before the next read and
                // can end the wait for a silent payload.
                continue;
            case Part::Header:
            case Part::Trailer:
                // A stop can cut a read short; that is not the peer's fault.
                return m_keepGoing() ? FrameStatus::FramingError : FrameStatus::Stopped;
            }
        }
        m_packet.insert(m_packet.end(), m_readBuffer.begin(),
                        m_readBuffer.begin() + static_cast<std::ptrdiff_t>(got));
    }
    return FrameStatus::Packet;
}
