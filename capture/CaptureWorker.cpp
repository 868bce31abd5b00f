#include "CaptureWorker.h"

#include <algorithm>
#include <exception>
#include <new>

#include "CException.h"
#include "SerialPort.h"

namespace {

// The buffer of one take from the source: the largest packet, so that a
// batch of a fast line comes in few takes.
constexpr std::size_t kTakeSize = packetSize(kMaxPayloadSize);

std::chrono::milliseconds ceilMs(std::chrono::microseconds d) {
    return std::chrono::ceil<std::chrono::milliseconds>(d);
}

} // namespace

CaptureWorker::CaptureWorker(ByteSource& source, PacketLog& log, CaptureHost& host,
                             const std::atomic<std::uint8_t>& capturing, const std::atomic<bool>& abandon,
                             unsigned packets)
    : m_source(source), m_log(log), m_host(host), m_capturing(capturing), m_abandon(abandon),
      m_buffer(kTakeSize) {
    m_status.packets = packets;
    m_status.phase = CaptureStatus::Phase::PortClosed;
}

void CaptureWorker::newPeriod() {
    const unsigned packets = m_status.packets;
    const CaptureStatus::Phase phase = m_status.phase;
    m_status = {};
    m_status.packets = packets;
    m_status.phase = phase;
    if (m_stalled.load()) {
        // Stalled, the framer heard nothing of what came: it starts again,
        // waiting for the line to pause.
        m_framer = LineFramer(lineGap(m_rate));
        m_status.phase = CaptureStatus::Phase::WaitingForPause;
    }
    m_stalled.store(false);
    m_bToldTooLong = false;
    m_bPublished = false;
}

bool CaptureWorker::finishing(std::chrono::steady_clock::time_point now) {
    if (m_stalled.load() || !m_framer.inPacket())
        return false;
    if (!m_finish)
        m_finish.emplace(m_rate, ceilMs(m_framer.gap()));
    return m_finish->mayGoOn(now, m_framer.bytesMissing(), m_bPauseSeen);
}

void CaptureWorker::run() {
    publish();
    for (;;) {
        if (m_abandon.load()) {
            m_framer.dropPacket();
            m_framer.events().clear();
            return;
        }
        if (m_capturing.load() != 1) {
            // Off: a packet under way may finish within its window.
            if (!finishing(m_now)) {
                m_framer.dropPacket();
                m_framer.events().clear();
                m_finish.reset();
                return;
            }
        } else {
            m_finish.reset();
        }
        noteLoss(m_source.takeLoss());
        const LineBatch batch = m_source.next(m_buffer, ceilMs(m_framer.gap()));
        handle(batch);
        publish();
        // After the status line: whoever sees the worker in step sees the
        // status that says so.
        const bool bLive = (batch.kind == LineBatch::Kind::Bytes || batch.kind == LineBatch::Kind::Quiet) &&
                           batch.generation != m_goneGeneration;
        m_inStepGeneration.store(m_generation);
        m_inStep.store(bLive && m_framer.readyForPacket() && !m_stalled.load());
    }
}

void CaptureWorker::handle(const LineBatch& batch) {
    m_bPauseSeen = false;
    switch (batch.kind) {
    case LineBatch::Kind::Closed:
        if (m_status.phase != CaptureStatus::Phase::DeviceGone && !m_stalled.load())
            m_status.phase = CaptureStatus::Phase::PortClosed;
        return;
    case LineBatch::Kind::Gone:
        m_status.droppedAtGone += batch.dropped;
        if (batch.generation != m_goneGeneration) {
            m_goneGeneration = batch.generation;
            m_framer.dropPacket();
            m_framer.events().clear();
            if (!m_stalled.load())
                m_status.phase = CaptureStatus::Phase::DeviceGone;
            m_host.deviceGone(batch.error);
        }
        return;
    case LineBatch::Kind::Bytes:
    case LineBatch::Kind::Quiet:
        break;
    }
    if (batch.generation == m_goneGeneration)
        return; // the host is closing it
    const bool bStarting = m_framer.step() == LineFramer::Step::Starting;
    if (batch.generation != m_generation) {
        m_rate = batch.rate;
        m_framer.setGap(lineGap(batch.rate));
        // The first generation that this worker hears is no cut of its own:
        // the framer is still starting and waits for the line to pause.
        if (m_generation != 0)
            m_framer.cut(batch.cut);
        m_generation = batch.generation;
    }
    m_now = std::max(m_now, batch.last);
    if (m_stalled.load()) {
        m_status.notCaptured += batch.kind == LineBatch::Kind::Bytes ? batch.count : 0;
        return;
    }
    if (batch.kind == LineBatch::Kind::Bytes) {
        m_framer.bytes(std::span<const std::uint8_t>(m_buffer.data(), batch.count), batch.first, batch.last);
    } else {
        m_framer.quiet(batch.first, batch.last);
        m_bPauseSeen = batch.last - batch.first >= m_framer.gap();
    }
    takeEvents(batch.generation, bStarting);
    if (!m_stalled.load())
        m_status.phase =
            m_framer.inStep() ? CaptureStatus::Phase::Capturing : CaptureStatus::Phase::WaitingForPause;
}

void CaptureWorker::takeEvents(std::uint64_t generation, bool bStarting) {
    // Taken out first: answering may stall, which drops the rest.
    std::vector<LineFramer::Event> events;
    events.swap(m_framer.events());
    for (LineFramer::Event& event : events) {
        if (m_stalled.load()) {
            if (event.kind == LineFramer::Event::Kind::Packet ||
                event.kind == LineFramer::Event::Kind::FramingError) {
                m_status.notCaptured += event.count;
                m_host.packet(CapturePacketOutcome::Dropped, event.count, "stalled");
            }
            continue;
        }
        switch (event.kind) {
        case LineFramer::Event::Kind::Packet:
            answer(event.bytes, generation);
            break;
        case LineFramer::Event::Kind::FramingError:
            if (m_capturing.load() != 1) {
                // Off while it finished: the line's pause only ends it.
                m_framer.dropPacket();
                m_host.packet(CapturePacketOutcome::Dropped, event.count, "off");
                break;
            }
            m_host.packet(CapturePacketOutcome::Broken, event.count, "framing");
            m_host.notice("error");
            stall();
            break;
        case LineFramer::Event::Kind::Dropped:
            m_status.skippedAfterCut += event.count;
            break;
        case LineFramer::Event::Kind::Skipped:
            if (bStarting)
                m_status.skippedAtStart += event.count;
            else
                m_status.skippedAfterCut += event.count;
            break;
        }
    }
}

void CaptureWorker::uncount() {
    --m_status.packets;
    m_published = m_status;
    m_host.status(m_status);
}

void CaptureWorker::stall() {
    m_stalled.store(true);
    m_inStep.store(false);
    m_framer.dropPacket();
    m_framer.events().clear();
    m_status.phase = CaptureStatus::Phase::Stalled;
}

void CaptureWorker::answer(std::span<const std::uint8_t> packet, std::uint64_t generation) {
    const std::optional<std::vector<std::uint8_t>> send = m_host.sendBytes(generation);
    if (!send) {
        // its opening has ended: dropped with the rest of it
        m_host.packet(CapturePacketOutcome::Dropped, packet.size(), "closed");
        return;
    }
    if (send->size() > kMaxReplySendBytes && !m_bToldTooLong) {
        m_bToldTooLong = true;
        m_host.replyCut();
    }
    const std::vector<std::uint8_t> reply = makeReply(*send);
    // The program is ending: the reply could no longer go out, and the
    // count would come after the dialog's last look.
    if (m_abandon.load()) {
        m_host.packet(CapturePacketOutcome::Dropped, packet.size(), "ending");
        return;
    }
    makePacketRecord(m_record, packet);
    // Counted before the record is written, so that a dialog that ends in
    // between (its call raises) leaves no record without its count; a record
    // that cannot be written takes its count back.
    ++m_status.packets;
    m_published = m_status;
    m_bPublished = true;
    m_host.counted(m_status);
    try {
        const std::string note = m_log.appendRecord(m_record);
        if (!note.empty())
            m_host.notice(note);
    } catch (const CException&) {
        uncount();
        m_host.packet(CapturePacketOutcome::Dropped, packet.size(), "log-failed");
        m_host.failure(std::current_exception());
        stall();
        return;
    } catch (const std::bad_alloc&) {
        uncount();
        m_host.packet(CapturePacketOutcome::Dropped, packet.size(), "no-memory");
        m_host.failure(std::current_exception());
        stall();
        return;
    }
    m_host.packet(CapturePacketOutcome::Logged, packet.size(), "");
    try {
        m_source.write(reply, generation);
    } catch (const CSerialException& e) {
        // Logged, not answered.
        if (IsPortClosedError(e.m_dwError)) {
            m_host.packet(CapturePacketOutcome::Dropped, packet.size(), "closed");
            return; // closed under it: the operator's doing
        }
        if (IsDeviceGoneError(e.m_dwError)) {
            m_host.packet(CapturePacketOutcome::Dropped, packet.size(), "gone");
            return; // the source reports the loss at its next read
        }
        m_host.packet(CapturePacketOutcome::Dropped, packet.size(), "reply-failed");
        m_host.failure(std::current_exception());
        stall();
        return;
    }
    m_host.packet(CapturePacketOutcome::Answered, packet.size(), "");
}

void CaptureWorker::noteLoss(const LineLoss& loss) {
    if (!loss.any())
        return;
    m_status.lostBytes += loss.lostBytes;
    m_status.overran = m_status.overran || loss.overran;
    m_status.queueFilled = m_status.queueFilled || loss.queueFilled;
}

void CaptureWorker::publish() {
    if (m_bPublished && m_status == m_published)
        return;
    m_published = m_status;
    m_bPublished = true;
    m_host.status(m_status);
}
