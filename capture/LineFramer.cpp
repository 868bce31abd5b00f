#include "LineFramer.h"

#include <algorithm>

std::chrono::microseconds lineGap(std::uint32_t rate) {
    const std::chrono::microseconds floor = kGapFloor;
    if (rate == 0)
        return floor;
    // 3.5 bytes of ten bits: 35 bits, rounded up to the microsecond.
    const auto bytes = std::chrono::microseconds((std::int64_t{35} * 1'000'000 + rate - 1) / rate);
    return std::max(bytes, floor);
}

std::size_t LineFramer::bytesMissing() const {
    const std::size_t whole = m_total ? *m_total : kPacketHeaderSize + kPacketTrailerSize;
    return whole > m_packet.size() ? whole - m_packet.size() : 0;
}

void LineFramer::bytes(std::span<const std::uint8_t> data, TimePoint first, TimePoint last) {
    if (data.empty())
        return;
    if (m_last)
        pauseOf(first - *m_last);
    feed(data);
    m_last = std::max(last, first);
}

void LineFramer::quiet(TimePoint from, TimePoint until) {
    const TimePoint since = m_last ? std::max(*m_last, from) : from;
    if (until > since)
        pauseOf(until - since);
}

void LineFramer::cut(const LineCut& lineCut) {
    const bool bQuietAtCut = !lineCut.lastBefore || lineCut.at - *lineCut.lastBefore >= m_gap;
    if (inPacket() || !bQuietAtCut) {
        if (inPacket())
            emit(Event::Kind::Dropped, false, m_packet.size());
        m_packet.clear();
        m_total.reset();
        m_bPending = false;
        // A framer still starting has not framed anything yet: it only waits
        // as it did.
        if (m_step != Step::Starting)
            m_step = Step::OutOfStep;
    }
    m_last = lineCut.heardFrom;
}

void LineFramer::dropPacket() {
    if (!inPacket())
        return;
    emit(Event::Kind::Dropped, false, m_packet.size());
    m_packet.clear();
    m_total.reset();
    m_bPending = false;
    if (m_step == Step::Confirming)
        m_step = Step::OutOfStep;
}

void LineFramer::pauseOf(std::chrono::steady_clock::duration pause) {
    if (pause >= m_gap)
        pauseSeen();
}

bool LineFramer::inHeaderOrTrailer() const {
    return m_packet.size() < kPacketHeaderSize ||
           (m_total && m_packet.size() + kPacketTrailerSize >= *m_total);
}

void LineFramer::pauseSeen() {
    switch (m_step) {
    case Step::Starting:
        m_step = Step::InStep;
        return;
    case Step::OutOfStep:
        m_step = Step::Confirming;
        return;
    case Step::InStep:
        if (inPacket() && inHeaderOrTrailer()) {
            emit(Event::Kind::FramingError, true, m_packet.size());
            m_packet.clear();
            m_total.reset();
        }
        return;
    case Step::Confirming:
        if (m_bPending) {
            emit(Event::Kind::Packet, true, m_packet.size());
            m_step = Step::InStep;
        } else if (inPacket()) {
            emit(Event::Kind::Dropped, false, m_packet.size());
        }
        m_packet.clear();
        m_total.reset();
        m_bPending = false;
        return;
    }
}

void LineFramer::emit(Event::Kind kind, bool withBytes, std::size_t count) {
    Event event;
    event.kind = kind;
    event.count = count;
    if (withBytes)
        event.bytes = m_packet;
    m_events.push_back(std::move(event));
}

void LineFramer::skip(std::size_t count) {
    if (count == 0)
        return;
    if (!m_events.empty() && m_events.back().kind == Event::Kind::Skipped) {
        m_events.back().count += count;
        return;
    }
    Event event;
    event.kind = Event::Kind::Skipped;
    event.count = count;
    m_events.push_back(std::move(event));
}

void LineFramer::feed(std::span<const std::uint8_t> data) {
    while (!data.empty()) {
        if (m_step == Step::Starting || m_step == Step::OutOfStep) {
            skip(data.size());
            return;
        }
        if (m_bPending) {
            // Less than G after the candidate's end: it was no packet.
            emit(Event::Kind::Dropped, false, m_packet.size());
            m_packet.clear();
            m_total.reset();
            m_bPending = false;
            m_step = Step::OutOfStep;
            continue;
        }
        const std::size_t target = m_total ? *m_total : kPacketHeaderSize;
        const std::size_t take = std::min(target - m_packet.size(), data.size());
        m_packet.insert(m_packet.end(), data.begin(), data.begin() + static_cast<std::ptrdiff_t>(take));
        data = data.subspan(take);
        if (!m_total && m_packet.size() == kPacketHeaderSize) {
            const std::size_t payload = std::size_t{m_packet[kPacketLengthOffset]} << 8 |
                                        std::size_t{m_packet[kPacketLengthOffset + 1]};
            m_total = packetSize(payload);
            continue;
        }
        if (m_total && m_packet.size() == *m_total) {
            if (m_step == Step::Confirming) {
                m_bPending = true;
                continue;
            }
            emit(Event::Kind::Packet, true, m_packet.size());
            m_packet.clear();
            m_total.reset();
        }
    }
}
