#include "SessionRecorder.h"

#include <algorithm>
#include <chrono>
#include <cstring>
#include <utility>

namespace {

// The writer hands the system its text in pieces of about this size, so that
// a large batch reaches the file while the rest is still being formatted.
constexpr std::size_t kWriteChunk = 256 * 1024;
// Over the bound with nothing left to remove (every other record still
// written by its run), the folder is looked at again after this much more.
constexpr std::uint64_t kRoomRecheck = 1 << 20;
// While bytes flow the writer looks at the buffer this often by itself, so
// that a producer need not wake it (a system call) for every batch; after a
// look that finds nothing it sleeps until the next producer wakes it.
constexpr auto kFlowPeriod = std::chrono::milliseconds(5);

} // namespace

void SessionRecorder::Batch::clear() {
    entries.clear();
    bytes.clear();
    events.clear();
}

SessionRecorder::SessionRecorder(RecorderOptions options)
    : m_options(std::move(options)), m_clock(m_options.clock ? *m_options.clock : systemRecordClock()) {
    if (m_options.folder.empty())
        m_options.folder = sessionsFolderPath();
}

SessionRecorder::~SessionRecorder() {
    stop();
}

RecordStamp SessionRecorder::now() const {
    return m_clock.now();
}

void SessionRecorder::start() {
    std::lock_guard lock(m_lock);
    if (m_started)
        return;
    m_started = true;
    m_start = m_clock.now();
    m_fileName = sessionFileName(m_start.wallUs, currentProcessId());
    m_path = sessionFilePath(m_options.folder, m_fileName);
    m_status.path = m_path;
    m_status.recording = true;
    m_running = true;
    // Room for the whole bound at once, its pages touched, so that no append
    // grows the buffer (a copy of megabytes) or faults its pages in while it
    // holds the lock.
    m_pending.bytes.resize(m_options.bufferBound);
    m_pending.bytes.clear();
    m_writer = std::thread([this] { writerLoop(); });
}

void SessionRecorder::stop() {
    {
        std::lock_guard lock(m_lock);
        if (!m_running || m_stopping)
            return;
        m_stopping = true;
    }
    m_wake.notify_one();
    m_writer.join();
    std::lock_guard lock(m_lock);
    m_running = false;
    m_status.recording = false;
    m_written.notify_all();
}

void SessionRecorder::received(const void* bytes, std::size_t count, RecordStamp arrival) {
    append(EntryKind::Received, bytes, count, arrival);
}

void SessionRecorder::sent(const void* bytes, std::size_t count, RecordStamp accepted) {
    append(EntryKind::Sent, bytes, count, accepted);
}

void SessionRecorder::append(EntryKind kind, const void* bytes, std::size_t count, RecordStamp stamp) {
    if (count == 0)
        return;
    {
        std::lock_guard lock(m_lock);
        if (!m_running || m_stopping)
            return;
        std::uint64_t& total = kind == EntryKind::Received ? m_rxTotal : m_txTotal;
        const std::uint64_t offset = total;
        total += count;
        (kind == EntryKind::Received ? m_status.receivedBytes : m_status.sentBytes) = total;
        if (m_pending.bytes.size() + count > m_options.bufferBound) {
            if (m_missedRun == 0 && m_missedEvents == 0)
                m_missedStamp = stamp;
            m_missedRun += count;
            m_status.notRecordedOverflow += count;
            if (!m_toldOverflow) {
                m_toldOverflow = true;
                noticeLocked({NoticeKind::Overflow, m_path, {}, m_status.notRecordedOverflow});
            }
            return;
        }
        flushMissedLocked();
        const std::size_t begin = m_pending.bytes.size();
        m_pending.bytes.resize(begin + count);
        std::memcpy(m_pending.bytes.data() + begin, bytes, count);
        m_pending.entries.push_back({kind, stamp, offset, begin, count});
        ++m_appendedSeq;
        if (!wakeWriterLocked())
            return;
    }
    m_wake.notify_one();
}

void SessionRecorder::flushMissedLocked() {
    if (m_missedRun == 0 && m_missedEvents == 0)
        return;
    m_pending.entries.push_back({EntryKind::Missed, m_missedStamp, m_missedEvents, 0, m_missedRun});
    ++m_appendedSeq;
    m_missedRun = 0;
    m_missedEvents = 0;
}

bool SessionRecorder::wakeWriterLocked() {
    // Asleep, the writer waits for this call; looking by itself, it is woken
    // early only when the buffer is half full.
    if (!m_writerAsleep && m_pending.bytes.size() < m_options.bufferBound / 2)
        return false;
    m_writerAsleep = false;
    return true;
}

void SessionRecorder::event(const RecordEvent& event, RecordStamp when) {
    {
        std::lock_guard lock(m_lock);
        if (!m_running || m_stopping)
            return;
        if (m_pending.events.size() >= m_options.eventBound) {
            // A writer held up for long (a file system that hangs) while the
            // line's state changes fast: the buffer stays bounded.
            if (m_missedRun == 0 && m_missedEvents == 0)
                m_missedStamp = when;
            ++m_missedEvents;
            ++m_status.notRecordedEvents;
            if (!m_toldOverflow) {
                m_toldOverflow = true;
                noticeLocked({NoticeKind::Overflow, m_path, {}, m_status.notRecordedOverflow});
            }
            return;
        }
        flushMissedLocked();
        m_pending.entries.push_back({EntryKind::Event, when, 0, m_pending.events.size(), 0});
        m_pending.events.push_back(event);
        ++m_appendedSeq;
        if (!wakeWriterLocked())
            return;
    }
    m_wake.notify_one();
}

std::uint64_t SessionRecorder::receivedTotal() const {
    std::lock_guard lock(m_lock);
    return m_rxTotal;
}

RecorderStatus SessionRecorder::status() const {
    std::lock_guard lock(m_lock);
    return m_status;
}

std::vector<RecordNotice> SessionRecorder::takeNotices() {
    std::lock_guard lock(m_lock);
    return std::exchange(m_notices, {});
}

void SessionRecorder::waitWritten() {
    std::unique_lock lock(m_lock);
    const std::uint64_t target = m_appendedSeq;
    // The writer may be between two looks: it takes the buffer now.
    m_wake.notify_one();
    // During stop the writer's last batch may still be under way: waited for
    // too, until the join.
    m_written.wait(lock, [&] { return (m_opened && m_writtenSeq >= target) || !m_running; });
}

void SessionRecorder::noticeLocked(RecordNotice notice) {
    m_notices.push_back(std::move(notice));
}

void SessionRecorder::writerLoop() {
    openFile();
    {
        std::lock_guard lock(m_lock);
        m_opened = true;
    }
    m_written.notify_all();
    Batch work;
    // The two batches trade places at every take; each has room for the bound.
    work.bytes.resize(m_options.bufferBound);
    work.bytes.clear();
    bool flowing = false;
    for (;;) {
        if (m_options.beforeTake)
            m_options.beforeTake();
        bool last;
        {
            std::unique_lock lock(m_lock);
            const auto ready = [&] {
                return !m_pending.entries.empty() || m_missedRun > 0 || m_missedEvents > 0 || m_stopping;
            };
            if (flowing && !ready())
                m_wake.wait_for(lock, kFlowPeriod, ready);
            if (!ready()) {
                m_writerAsleep = true;
                m_wake.wait(lock, ready);
                m_writerAsleep = false;
            }
            // What was refused came after everything in the buffer.
            flushMissedLocked();
            std::swap(work, m_pending);
            last = m_stopping;
        }
        flowing = !work.entries.empty();
        writeBatch(work);
        {
            std::lock_guard lock(m_lock);
            m_writtenSeq += work.entries.size();
            m_status.notRecordedBound = m_boundSkipped;
        }
        m_written.notify_all();
        work.clear();
        if (last)
            break;
    }
    std::string text;
    const RecordStamp end = m_clock.now();
    if (m_boundSkipped > 0) {
        RecordLine line{timeOf(end), RecordDirection::Event, 0, {}, {}, {}};
        const RecordEvent e = recordEvent::notRecorded(NotRecordedReason::Bound, m_boundSkipped);
        line.event = e.name;
        line.fields = e.fields;
        appendRecordLine(text, line);
    }
    RecordLine line{timeOf(end), RecordDirection::Event, 0, {}, "end", {}};
    appendRecordLine(text, line);
    flushText(text);
    m_file.close();
}

void SessionRecorder::openFile() {
    if (const int error = prepareSessionsFolder(m_options.folder); error != 0) {
        fail(m_options.folder, error);
        return;
    }
    if (const int error = m_file.create(m_path); error != 0) {
        fail(m_path, error);
        return;
    }
    RecordTime start = timeOf(m_start);
    std::string header = recordHeader(start, currentProcessId());
    flushText(header);
    makeRoom();
}

void SessionRecorder::fail(const std::string& path, int error) {
    m_broken = true;
    m_file.close();
    std::lock_guard lock(m_lock);
    m_status.failed = true;
    m_status.recording = false;
    if (!m_toldFailed) {
        m_toldFailed = true;
        noticeLocked({NoticeKind::FileFailed, path, systemErrorText(error), 0});
    }
}

RecordTime SessionRecorder::timeOf(RecordStamp stamp) {
    RecordTime t;
    const std::int64_t since = (stamp.monotonicNs - m_start.monotonicNs) / 1000;
    t.sinceStartUs = std::max(since, m_lastSinceUs);
    m_lastSinceUs = t.sinceStartUs;
    t.wallUs = stamp.wallUs;
    // The offset changes at most a few times a year: asked once a second.
    const std::int64_t second = stamp.wallUs / 1'000'000;
    if (second != m_offsetSecond) {
        m_offsetSecond = second;
        m_offsetMinutes = m_clock.utcOffsetMinutesAt(stamp.wallUs);
    }
    t.utcOffsetMinutes = m_offsetMinutes;
    return t;
}

void SessionRecorder::writeBatch(const Batch& batch) {
    if (m_broken)
        return;
    std::string text;
    text.reserve(std::min<std::size_t>(kWriteChunk * 2, batch.bytes.size() * 5 + batch.entries.size() * 100));
    for (const Entry& entry : batch.entries) {
        formatEntry(batch, entry, text);
        if (text.size() >= kWriteChunk)
            flushText(text);
    }
    flushText(text);
}

void SessionRecorder::formatEntry(const Batch& batch, const Entry& entry, std::string& out) {
    const RecordTime time = timeOf(entry.stamp);
    switch (entry.kind) {
    case EntryKind::Received:
    case EntryKind::Sent: {
        if (!m_boundReached && m_fileSize + out.size() >= m_options.folderBound) {
            m_boundReached = true;
            const RecordEvent e = recordEvent::boundReached(m_options.folderBound);
            appendRecordLine(out, {time, RecordDirection::Event, 0, {}, e.name, e.fields});
            std::lock_guard lock(m_lock);
            if (!m_toldBound) {
                m_toldBound = true;
                noticeLocked({NoticeKind::BoundReached, m_path, {}, 0});
            }
        }
        if (m_boundReached) {
            m_boundSkipped += entry.size;
            return;
        }
        const auto direction =
            entry.kind == EntryKind::Received ? RecordDirection::Received : RecordDirection::Sent;
        const unsigned char* bytes = batch.bytes.data() + entry.begin;
        for (std::size_t at = 0; at < entry.size; at += kRecordBytesPerLine)
            appendRecordBytesLine(out, time, direction, entry.offset + at, bytes + at,
                                  std::min(kRecordBytesPerLine, entry.size - at));
        return;
    }
    case EntryKind::Event: {
        const RecordEvent& e = batch.events[entry.begin];
        appendRecordLine(out, {time, RecordDirection::Event, 0, {}, e.name, e.fields});
        return;
    }
    case EntryKind::Missed: {
        RecordEvent e = recordEvent::notRecorded(NotRecordedReason::Overflow, entry.size);
        if (entry.offset > 0)
            e.fields.push_back({"events", std::to_string(entry.offset)});
        appendRecordLine(out, {time, RecordDirection::Event, 0, {}, e.name, e.fields});
        return;
    }
    }
}

void SessionRecorder::flushText(std::string& text) {
    if (text.empty() || m_broken) {
        text.clear();
        return;
    }
    if (const int error = m_file.write(text.data(), text.size()); error != 0) {
        text.clear();
        fail(m_path, error);
        return;
    }
    m_fileSize += text.size();
    text.clear();
    if (m_othersSize + m_fileSize > m_options.folderBound && m_fileSize >= m_nextRoomCheck)
        makeRoom();
}

void SessionRecorder::makeRoom() {
    std::vector<SessionFileInfo> files;
    if (listSessionFiles(m_options.folder, files) != 0)
        return;
    const std::string& own = m_fileName;
    std::sort(files.begin(), files.end(),
              [](const SessionFileInfo& a, const SessionFileInfo& b) { return a.name < b.name; });
    std::uint64_t others = 0;
    for (const SessionFileInfo& f : files)
        if (f.name != own)
            others += f.size;
    for (const SessionFileInfo& f : files) {
        if (others + m_fileSize <= m_options.folderBound)
            break;
        if (f.name == own)
            continue;
        int error = 0;
        if (removeIdleSessionFile(sessionFilePath(m_options.folder, f.name), error) == RemoveOutcome::Removed)
            others -= f.size;
    }
    m_othersSize = others;
    // Still over the bound, the rest are written by their runs: looked at
    // again after a while, not at every write.
    m_nextRoomCheck = others + m_fileSize > m_options.folderBound ? m_fileSize + kRoomRecheck : 0;
}
