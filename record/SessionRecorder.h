#pragma once
// SessionRecorder, by function:
//   start, stop        open this run's record and start its writer; end both
//   now                a stamp of the recorder's clock
//   received, sent     bytes that crossed the line, with their stamp
//   event              an event of the line or of the program
//   receivedTotal      the received bytes so far (the offset of the next)
//   status             what the recorder holds now (any thread)
//   takeNotices        what the operator must be told, each thing once
//   waitWritten        wait until what came before is in the file
//
// The record of one run (RecordFormat.h), written as it happens to a file of
// its own in the sessions folder (RecordStore.h). Producers (the port's
// reader thread, the dialog thread, the capture worker) append to a bounded
// buffer and return; the recorder's writer thread takes everything in it at
// once (woken by the first append after a quiet spell, then looking by itself
// every 5 ms while bytes flow, so that producers rarely pay for a wake-up)
// and hands the lines to the system in writes of up to 256 KiB, so that a
// program killed at any moment leaves in the file every line already handed
// over: every byte appended up to a few milliseconds before (the kernel
// keeps what was written when the process dies; no fsync is made, so a
// power cut may lose more).
//
// Threads. received, sent, event, now, receivedTotal, status, takeNotices
// and waitWritten may come from any thread at any time, also before start
// and after stop (then they record nothing); start and stop come from the
// owner alone, which starts the writer thread at start and joins it at stop
// (and in the destructor). One lock (m_lock) guards the buffer, the counts
// and the notices; a producer holds it for a copy of its bytes, the writer
// to swap the buffer with an empty one and, briefly, for a notice or the
// counts. What the writer alone touches (the
// file, its size, the folder's total) is written by the writer thread only,
// and by the owner only before start and after the join.
//
// Bounds. The buffer holds at most bufferBound bytes of runs and eventBound
// events: a batch that does not fit is not recorded, the line
// "EV not-recorded why=overflow bytes=N" (with events=N when events were
// refused too) says how many were missed where they were, and the operator
// is told once (NoticeKind::Overflow). The folder holds at most folderBound
// bytes: the oldest other records are removed to make room (never one that
// its run still writes); when this record alone reaches the bound it records
// events only (a line "EV bound-reached", at its end
// "EV not-recorded why=bound bytes=N"), and the operator is told once
// (NoticeKind::BoundReached). A folder or file that cannot be written is
// told once with its path (NoticeKind::FileFailed), and what comes after is
// dropped; the producers never see a failure.
//
// Times. A line's time since the start is its stamp less the start's, from
// the monotonic clock, but never less than the line's above: a stamp taken
// on one thread before another thread's line went in is raised to it, so
// that the times of a record never go back.

#include <climits>
#include <condition_variable>
#include <cstddef>
#include <cstdint>
#include <functional>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "RecordClock.h"
#include "RecordEvents.h"
#include "RecordStore.h"

inline constexpr std::uint64_t kDefaultRecordFolderBound = std::uint64_t{1} << 30; // 1 GiB
inline constexpr std::size_t kDefaultRecordBufferBound = std::size_t{8} << 20;     // 8 MiB
inline constexpr std::size_t kDefaultRecordEventBound = 65536;

struct RecorderOptions {
    // The sessions folder; sessionsFolderPath() when empty.
    std::string folder;
    std::uint64_t folderBound = kDefaultRecordFolderBound;
    std::size_t bufferBound = kDefaultRecordBufferBound;
    // Events waiting for the writer, at most.
    std::size_t eventBound = kDefaultRecordEventBound;
    // The clock of the stamps and of now(); the system's when null. It must
    // outlive the recorder.
    const RecordClock* clock = nullptr;
    // A test's hold on the writer: called on the writer thread each time
    // before it takes the buffer; while it does not return, the buffer fills.
    std::function<void()> beforeTake;
};

enum class NoticeKind { FileFailed, BoundReached, Overflow };

struct RecordNotice {
    NoticeKind kind = NoticeKind::FileFailed;
    std::string path;        // the record's file, or the folder that failed
    std::string text;        // the system's text (FileFailed)
    std::uint64_t bytes = 0; // bytes not recorded when it was noticed
};

struct RecorderStatus {
    bool recording = false; // started, not stopped, its file written
    std::string path;       // this run's record ("" before start)
    std::uint64_t receivedBytes = 0;
    std::uint64_t sentBytes = 0;
    std::uint64_t notRecordedOverflow = 0; // bytes the buffer could not take
    std::uint64_t notRecordedBound = 0;    // bytes not written past the bound
    std::uint64_t notRecordedEvents = 0;   // events the buffer could not take
    bool failed = false;                   // a FileFailed was noticed
};

class SessionRecorder {
public:
    explicit SessionRecorder(RecorderOptions options = {});
    SessionRecorder(const SessionRecorder&) = delete;
    SessionRecorder& operator=(const SessionRecorder&) = delete;
    ~SessionRecorder();

    // Opens a new record named by now's wall time and the process id, and
    // starts the writer. A failure is a notice; the recorder then drops
    // what comes. Once only.
    void start();
    // Writes what is in the buffer and the end line, closes the file and
    // joins the writer. Does nothing when not started or already stopped.
    void stop();

    RecordStamp now() const;
    // Bytes taken from the driver (RX) or accepted by it (TX), in the order
    // of the calls, with the moment they arrived or were handed over.
    void received(const void* bytes, std::size_t count, RecordStamp arrival);
    void sent(const void* bytes, std::size_t count, RecordStamp accepted);
    void event(const RecordEvent& event, RecordStamp when);
    void event(const RecordEvent& e) { event(e, now()); }
    std::uint64_t receivedTotal() const;

    RecorderStatus status() const;
    // The notices raised since the last call; each kind is raised once a run.
    std::vector<RecordNotice> takeNotices();
    // Returns once the file is open with its header and everything appended
    // before the call has been written (or dropped after a failure); at once
    // when the writer is not running.
    void waitWritten();

private:
    enum class EntryKind : unsigned char { Received, Sent, Event, Missed };
    struct Entry {
        EntryKind kind;
        RecordStamp stamp;
        std::uint64_t offset; // Received, Sent: in the direction's stream; Missed: events
        std::size_t begin;    // Received, Sent: in bytes; Event: in events
        std::size_t size;     // Received, Sent, Missed: byte count
    };
    struct Batch {
        std::vector<Entry> entries;
        std::vector<unsigned char> bytes;
        std::vector<RecordEvent> events;
        void clear();
    };

    void append(EntryKind kind, const void* bytes, std::size_t count, RecordStamp stamp);
    void noticeLocked(RecordNotice notice);
    // Puts the line that counts what was refused, if anything was.
    void flushMissedLocked();
    // Whether the producer that just appended must wake the writer.
    bool wakeWriterLocked();
    void writerLoop();
    // Writer thread only.
    void openFile();
    void writeBatch(const Batch& batch);
    void formatEntry(const Batch& batch, const Entry& entry, std::string& out);
    void flushText(std::string& text);
    void fail(const std::string& path, int error);
    void makeRoom();
    RecordTime timeOf(RecordStamp stamp);

    RecorderOptions m_options;
    const RecordClock& m_clock;
    std::thread m_writer;

    // Guarded by m_lock.
    mutable std::mutex m_lock;
    std::condition_variable m_wake;    // the writer: work or stop
    std::condition_variable m_written; // waitWritten: m_takenSeq moved
    bool m_started = false;
    bool m_stopping = false;
    bool m_running = false;      // the writer thread runs
    bool m_opened = false;       // the writer has opened the file (or failed to)
    bool m_writerAsleep = false; // the writer waits for a producer to wake it
    Batch m_pending;
    std::uint64_t m_rxTotal = 0;
    std::uint64_t m_txTotal = 0;
    std::uint64_t m_appendedSeq = 0;  // entries appended
    std::uint64_t m_writtenSeq = 0;   // entries written or dropped
    std::uint64_t m_missedRun = 0;    // bytes refused since the last Missed entry
    std::uint64_t m_missedEvents = 0; // events refused since then
    RecordStamp m_missedStamp{};
    std::vector<RecordNotice> m_notices;
    bool m_toldOverflow = false;
    bool m_toldBound = false;
    bool m_toldFailed = false;
    RecorderStatus m_status;
    RecordStamp m_start{};

    // The writer thread's own (the owner's before start and after the join).
    SessionFile m_file;
    std::string m_fileName;
    std::string m_path;
    std::uint64_t m_fileSize = 0;
    std::uint64_t m_othersSize = 0; // the other records of the folder, as last counted
    bool m_boundReached = false;
    std::uint64_t m_boundSkipped = 0;
    std::int64_t m_lastSinceUs = 0;
    bool m_broken = false;                   // the file failed: drop what comes
    std::uint64_t m_nextRoomCheck = 0;       // the file size at which to look for room again
    std::int64_t m_offsetSecond = INT64_MIN; // the wall second whose offset is cached
    std::int32_t m_offsetMinutes = 0;
};
