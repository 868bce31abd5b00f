#include "PortRecording.h"

#include <chrono>
#include <cstring>

SessionRecorder g_Recorder;

RecordStamp PortRecording::stampOf(TimePoint moment) const {
    const RecordStamp now = m_recorder.now();
    const std::int64_t ns =
        std::chrono::duration_cast<std::chrono::nanoseconds>(moment.time_since_epoch()).count();
    // Rounded towards the earlier microsecond: a moment is never dated
    // after it.
    const std::int64_t behindNs = now.monotonicNs - ns;
    const std::int64_t behindUs = behindNs >= 0 ? (behindNs + 999) / 1000 : behindNs / 1000;
    return {ns, now.wallUs - behindUs};
}

void PortRecording::received(const unsigned char* bytes, std::size_t count, TimePoint arrival) {
    m_recorder.received(bytes, count, stampOf(arrival));
}

void PortRecording::sent(const unsigned char* bytes, std::size_t count, TimePoint accepted) {
    m_recorder.sent(bytes, count, stampOf(accepted));
}

void PortRecording::opened(int port, const std::string& device, std::uint32_t rate) {
    m_recorder.event(recordEvent::open(port, device, rate));
}

void PortRecording::openFailed(int port, const std::string& device, const std::string& text) {
    m_recorder.event(recordEvent::openFailed(port, device, text));
}

void PortRecording::closed(int port) {
    m_recorder.event(recordEvent::close(port));
}

void PortRecording::lineSet(PortLine line, bool level) {
    m_recorder.event(line == PortLine::Dtr ? recordEvent::dtr(level) : recordEvent::rts(level));
}

void PortRecording::breakSent(std::uint32_t ms) {
    m_recorder.event(recordEvent::breakSent(ms));
}

void PortRecording::breakFailed(const std::string& text) {
    m_recorder.event(recordEvent::breakFailed(text));
}

void PortRecording::dropped(PortDrop why, std::size_t count) {
    // The dropped bytes are the last ones received: the port tells of them
    // before any other take.
    const std::uint64_t total = m_recorder.receivedTotal();
    const std::uint64_t first = total >= count ? total - count : 0;
    // A device gone drops what is queued as a Close does.
    const DropReason reason = why == PortDrop::Purge ? DropReason::Purge : DropReason::Close;
    m_recorder.event(recordEvent::dropped(reason, first, count));
}

void PortRecording::inputLost(std::uint64_t lostBytes, bool overran, bool queueFilled) {
    // The driver counts what an overrun lost; the queue filling up loses
    // bytes in the system's buffer, uncounted.
    RecordEvent e = recordEvent::bytesLost(lostBytes);
    if (overran)
        e.fields.push_back({"why", "overrun"});
    if (queueFilled)
        e.fields.push_back({"why", "queue-full"});
    m_recorder.event(e);
}

void PortRecording::deviceGone(const std::string& device, const std::string& text) {
    m_recorder.event(recordEvent::deviceGone(device, text));
}

std::string recordNoticeText(const RecordNotice& notice) {
    switch (notice.kind) {
    case NoticeKind::FileFailed:
        return "The session record cannot be written: " + notice.path +
               (notice.text.empty() ? std::string() : "\n\n" + notice.text) +
               "\n\nThe program goes on without recording this session.";
    case NoticeKind::BoundReached:
        return "The session records have reached their bound of " +
               std::to_string(kDefaultRecordFolderBound >> 20) + " MiB, and this run's record " +
               notice.path +
               " alone fills it: from now on it records the line's events only, not its bytes (" +
               std::to_string(notice.bytes) + " bytes not recorded so far).";
    case NoticeKind::Overflow:
        return "The session record fell behind the line: " + std::to_string(notice.bytes) +
               " bytes were not recorded in " + notice.path + " (the record says where).";
    }
    return {};
}

bool takeRecordOption(int& argc, char** argv) {
    bool record = true;
    int kept = 0;
    for (int i = 0; i < argc; ++i) {
        if (i > 0 && std::strcmp(argv[i], "--no-record") == 0) {
            record = false;
            continue;
        }
        argv[kept++] = argv[i];
    }
    if (kept < argc)
        argv[kept] = nullptr;
    argc = kept;
    return record;
}
