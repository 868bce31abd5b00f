// The session recorder: a run's bytes and events in its own file, in order,
// with their times on a simulated clock; the buffer's bound and its overflow
// line, held by the test and released by it (never by time); the folder's
// bound; a folder that cannot be written; several producer threads; and the
// file of a program killed with SIGKILL.
#include <gtest/gtest.h>

#include <condition_variable>
#include <mutex>
#include <thread>

#include "RecordReader.h"
#include "RecordTestSupport.h"
#include "SessionRecorder.h"

#ifndef _WIN32
#include <signal.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>
#endif

namespace {

constexpr std::int64_t kWall = 1'799'024'523'456'789; // 2027-01-04T01:02:03.456789Z
constexpr std::int64_t kMono = 5'000'000'000;         // the monotonic clock's own origin is far away

std::string pattern(std::size_t count, unsigned seed) {
    std::string bytes(count, '\0');
    for (std::size_t i = 0; i < count; ++i)
        bytes[i] = static_cast<char>((i * 131 + seed * 17 + (i >> 8)) & 0xFF);
    return bytes;
}

const RecordLine* findEvent(const ReadRecord& record, const std::string& name) {
    for (const RecordLine& line : record.lines)
        if (line.direction == RecordDirection::Event && line.event == name)
            return &line;
    return nullptr;
}

std::string field(const RecordLine& line, const std::string& key) {
    const RecordEvent event = eventOf(line);
    const std::string* value = fieldOf(event, key);
    return value ? *value : "(none)";
}

// The writer held at its first take until the test lets it go.
class WriterHold {
public:
    std::function<void()> hook() {
        return [this] {
            std::unique_lock lock(m_lock);
            if (m_used)
                return;
            m_used = true;
            m_entered = true;
            m_changed.notify_all();
            m_changed.wait(lock, [&] { return m_released; });
        };
    }
    void waitHeld() {
        std::unique_lock lock(m_lock);
        m_changed.wait(lock, [&] { return m_entered; });
    }
    void release() {
        std::lock_guard lock(m_lock);
        m_released = true;
        m_changed.notify_all();
    }

private:
    std::mutex m_lock;
    std::condition_variable m_changed;
    bool m_used = false;
    bool m_entered = false;
    bool m_released = false;
};

class SessionRecorderTest : public ::testing::Test {
protected:
    RecorderOptions options() {
        RecorderOptions o;
        o.folder = (m_temp.path() / "sessions").string();
        o.clock = &m_clock;
        return o;
    }
    std::filesystem::path onlyRecord() {
        const auto names = filesIn(m_temp.path() / "sessions");
        EXPECT_EQ(names.size(), 1u);
        return m_temp.path() / "sessions" / (names.empty() ? "" : names.front());
    }

    TempFolder m_temp{"recorder"};
    SimClock m_clock{kMono, kWall, 60};
};

TEST_F(SessionRecorderTest, KeepsBytesAndEventsInOrderWithBothTimes) {
#ifndef _WIN32
    const mode_t oldMask = ::umask(0);
#endif
    const std::string rx1 = pattern(3, 1);
    const std::string tx = "AT\r";
    const std::string rx2 = pattern(150, 2);
    {
        SessionRecorder recorder(options());
        recorder.start();
        recorder.event(recordEvent::open(5, "/dev/pts/9", 115200), m_clock.at(100));
        recorder.received(rx1.data(), rx1.size(), m_clock.at(1'000));
        recorder.sent(tx.data(), tx.size(), m_clock.at(2'000));
        recorder.event(recordEvent::dtr(true), m_clock.at(3'000));
        recorder.received(rx2.data(), rx2.size(), m_clock.at(4'000'001));
        EXPECT_EQ(recorder.receivedTotal(), 153u);
        recorder.stop();
        EXPECT_TRUE(recorder.takeNotices().empty());
    }
#ifndef _WIN32
    ::umask(oldMask);
#endif
    const auto path = onlyRecord();
    EXPECT_EQ(path.filename().string(), sessionFileName(kWall, currentProcessId()));
#ifndef _WIN32
    // The user's alone, whatever the umask.
    struct stat st {};
    ASSERT_EQ(::stat(path.parent_path().c_str(), &st), 0);
    EXPECT_EQ(st.st_mode & 07777, 0700u);
    ASSERT_EQ(::stat(path.c_str(), &st), 0);
    EXPECT_EQ(st.st_mode & 07777, 0600u);
#endif
    const ReadRecord record = readRecord(path);
    ASSERT_TRUE(record.wellFormed) << record.firstBad;
    ASSERT_TRUE(record.complete);
    EXPECT_EQ(record.header,
              "# varnolink session record, format 1, started 2027-01-04T02:02:03.456789+01:00, "
              "process " +
                  std::to_string(currentProcessId()));
    ASSERT_EQ(record.lines.size(), 8u);
    struct Expected {
        RecordDirection direction;
        std::int64_t sinceUs;
        std::uint64_t offset;
        std::string bytes;
    };
    const std::vector<Expected> expected = {
        {RecordDirection::Event, 100, 0, ""},
        {RecordDirection::Received, 1'000, 0, rx1},
        {RecordDirection::Sent, 2'000, 0, tx},
        {RecordDirection::Event, 3'000, 0, ""},
        {RecordDirection::Received, 4'000'001, 3, rx2.substr(0, 64)},
        {RecordDirection::Received, 4'000'001, 67, rx2.substr(64, 64)},
        {RecordDirection::Received, 4'000'001, 131, rx2.substr(128)},
    };
    for (std::size_t i = 0; i < expected.size(); ++i) {
        const RecordLine& line = record.lines[i];
        SCOPED_TRACE(i);
        EXPECT_EQ(line.direction, expected[i].direction);
        EXPECT_EQ(line.time.sinceStartUs, expected[i].sinceUs);
        EXPECT_EQ(line.time.wallUs, kWall + expected[i].sinceUs);
        EXPECT_EQ(line.time.utcOffsetMinutes, 60);
        EXPECT_EQ(line.offset, expected[i].offset);
        EXPECT_EQ(std::string(line.bytes.begin(), line.bytes.end()), expected[i].bytes);
    }
    EXPECT_EQ(eventOf(record.lines[0]), recordEvent::open(5, "/dev/pts/9", 115200));
    EXPECT_EQ(eventOf(record.lines[3]), recordEvent::dtr(true));
    EXPECT_EQ(record.lines.back().event, "end");
}

// The session window reads a record while its run writes it: the reader
// shares the file with the writer (and its lock), and sees each line once it
// is whole.
TEST_F(SessionRecorderTest, ARunningRecordIsReadAsItGrows) {
    SessionRecorder recorder(options());
    recorder.start();
    recorder.received("one", 3, m_clock.at(10));
    recorder.waitWritten();
    RecordFileSource source;
    ASSERT_EQ(source.open(recorder.status().path), 0);
    RecordReader reader(source);
    const std::uint64_t first = reader.completeEnd();
    const auto before = reader.lineBefore(first);
    ASSERT_TRUE(before && before->line);
    EXPECT_EQ(std::string(before->line->bytes.begin(), before->line->bytes.end()), "one");
    EXPECT_FALSE(reader.lineAt(first));
    recorder.sent("two", 3, m_clock.at(20));
    recorder.waitWritten();
    const auto next = reader.lineAt(first);
    ASSERT_TRUE(next && next->line);
    EXPECT_EQ(next->line->direction, RecordDirection::Sent);
    EXPECT_EQ(reader.firstLineAtOrAfter(15), first);
    recorder.stop();
    EXPECT_EQ(source.error(), 0);
}

// With the system's clocks, a line's times are those of its stamp: both lie
// between readings of the clocks taken before and after it, and the offset is
// the system's for that moment.
TEST_F(SessionRecorderTest, SystemClocksGiveTheLinesTheirTimes) {
    RecorderOptions o = options();
    o.clock = nullptr;
    const RecordClock& clock = systemRecordClock();
    const RecordStamp before = clock.now();
    RecordStamp stamp;
    RecordStamp after;
    {
        SessionRecorder recorder(o);
        recorder.start();
        stamp = recorder.now();
        recorder.received("time", 4, stamp);
        after = clock.now();
        recorder.stop();
    }
    const ReadRecord record = readRecord(onlyRecord());
    ASSERT_TRUE(record.wellFormed) << record.firstBad;
    ASSERT_FALSE(record.lines.empty());
    const RecordLine& line = record.lines.front();
    EXPECT_EQ(line.time.wallUs, stamp.wallUs);
    EXPECT_GE(line.time.wallUs, before.wallUs);
    EXPECT_LE(line.time.wallUs, after.wallUs);
    EXPECT_GE(line.time.sinceStartUs, 0);
    EXPECT_LE(line.time.sinceStartUs, (after.monotonicNs - before.monotonicNs) / 1000);
    EXPECT_EQ(line.time.utcOffsetMinutes, clock.utcOffsetMinutesAt(stamp.wallUs));
    // The file is named by the start, between the same readings.
    const std::string name = onlyRecord().filename().string();
    EXPECT_GE(name, sessionFileName(before.wallUs, currentProcessId()));
    EXPECT_LE(name, sessionFileName(after.wallUs, currentProcessId()));
}

// A stamp taken on one thread before another thread's line went in never
// makes the record's time go back; the wall clock stays as the system gave it.
TEST_F(SessionRecorderTest, TimesNeverGoBack) {
    {
        SessionRecorder recorder(options());
        recorder.start();
        recorder.received("a", 1, m_clock.at(5'000));
        recorder.sent("b", 1, m_clock.at(4'000));
        recorder.received("c", 1, m_clock.at(6'000));
        recorder.stop();
    }
    const ReadRecord record = readRecord(onlyRecord());
    ASSERT_GE(record.lines.size(), 3u);
    EXPECT_EQ(record.lines[0].time.sinceStartUs, 5'000);
    EXPECT_EQ(record.lines[1].time.sinceStartUs, 5'000);
    EXPECT_EQ(record.lines[1].time.wallUs, kWall + 4'000);
    EXPECT_EQ(record.lines[2].time.sinceStartUs, 6'000);
}

TEST_F(SessionRecorderTest, NothingBeforeStartNorAfterStop) {
    SessionRecorder recorder(options());
    recorder.received("x", 1, m_clock.at(1));
    recorder.waitWritten();
    EXPECT_FALSE(std::filesystem::exists(m_temp.path() / "sessions"));
    recorder.start();
    recorder.received("y", 1, m_clock.at(2));
    recorder.stop();
    recorder.received("z", 1, m_clock.at(3));
    recorder.stop();
    const ReadRecord record = readRecord(onlyRecord());
    EXPECT_EQ(streamOf(record, RecordDirection::Received), "y");
}

// Held, the writer lets the buffer fill: what does not fit is counted, one
// line says how much where it was missed, and the operator is told once.
TEST_F(SessionRecorderTest, OverflowIsOneLineWithTheCountAndOneNotice) {
    WriterHold hold;
    RecorderOptions o = options();
    o.bufferBound = 1000;
    o.beforeTake = hold.hook();
    const std::string a = pattern(600, 3), b = pattern(600, 4), c = pattern(10, 5);
    SessionRecorder recorder(o);
    recorder.start();
    hold.waitHeld();
    recorder.received(a.data(), a.size(), m_clock.at(10));
    recorder.received(b.data(), b.size(), m_clock.at(20));
    recorder.sent("TX", 2, m_clock.at(25));
    recorder.received(b.data(), b.size(), m_clock.at(30));
    recorder.event(recordEvent::rts(true), m_clock.at(40));
    recorder.received(c.data(), c.size(), m_clock.at(50));
    const auto notices = recorder.takeNotices();
    ASSERT_EQ(notices.size(), 1u);
    EXPECT_EQ(notices[0].kind, NoticeKind::Overflow);
    EXPECT_EQ(notices[0].bytes, 600u);
    EXPECT_EQ(recorder.status().notRecordedOverflow, 1200u);
    hold.release();
    recorder.waitWritten();
    // A second episode: another line, no second notice.
    recorder.received(pattern(2000, 6).data(), 2000, m_clock.at(60));
    recorder.stop();
    EXPECT_TRUE(recorder.takeNotices().empty());

    const ReadRecord record = readRecord(onlyRecord());
    ASSERT_TRUE(record.wellFormed) << record.firstBad;
    // Each run of bytes by its first line, each event by its name.
    std::vector<std::string> summary;
    const RecordLine* previous = nullptr;
    for (const RecordLine& line : record.lines) {
        if (line.direction == RecordDirection::Event)
            summary.push_back(line.event + (line.event == "not-recorded"
                                                ? " " + field(line, "why") + " " + field(line, "bytes") +
                                                      " at " + std::to_string(line.time.sinceStartUs)
                                                : ""));
        else if (!previous || previous->direction != line.direction ||
                 previous->offset + previous->bytes.size() != line.offset)
            summary.push_back(std::string(line.direction == RecordDirection::Received ? "RX @" : "TX @") +
                              std::to_string(line.offset));
        previous = &line;
    }
    // The two bytes sent fitted between the refused batches.
    EXPECT_EQ(summary, (std::vector<std::string>{"RX @0", "not-recorded overflow 600 at 20", "TX @0",
                                                 "not-recorded overflow 600 at 30", "rts", "RX @1800",
                                                 "not-recorded overflow 2000 at 60", "end"}));
    EXPECT_EQ(streamOf(record, RecordDirection::Received), a + c);
}

// Events too are bounded while the writer is held: those refused are
// counted on the same line as the bytes refused with them.
TEST_F(SessionRecorderTest, RefusedEventsAreCountedWithTheBytes) {
    WriterHold hold;
    RecorderOptions o = options();
    o.bufferBound = 100;
    o.eventBound = 2;
    o.beforeTake = hold.hook();
    SessionRecorder recorder(o);
    recorder.start();
    hold.waitHeld();
    recorder.event(recordEvent::dtr(true), m_clock.at(1));
    recorder.event(recordEvent::dtr(false), m_clock.at(2));
    recorder.event(recordEvent::rts(true), m_clock.at(3));
    recorder.received(pattern(200, 8).data(), 200, m_clock.at(4));
    recorder.event(recordEvent::rts(false), m_clock.at(5));
    EXPECT_EQ(recorder.status().notRecordedEvents, 2u);
    EXPECT_EQ(recorder.status().notRecordedOverflow, 200u);
    EXPECT_EQ(recorder.takeNotices().size(), 1u);
    hold.release();
    recorder.stop();
    const ReadRecord record = readRecord(onlyRecord());
    ASSERT_TRUE(record.wellFormed) << record.firstBad;
    ASSERT_EQ(record.lines.size(), 4u);
    EXPECT_EQ(eventOf(record.lines[0]), recordEvent::dtr(true));
    EXPECT_EQ(eventOf(record.lines[1]), recordEvent::dtr(false));
    EXPECT_EQ(record.lines[2].event, "not-recorded");
    EXPECT_EQ(field(record.lines[2], "bytes"), "200");
    EXPECT_EQ(field(record.lines[2], "events"), "2");
    EXPECT_EQ(record.lines[2].time.sinceStartUs, 3);
    EXPECT_EQ(record.lines[3].event, "end");
}

// Older records go to keep the folder within its bound, oldest first, never
// one that its run still holds; once this record alone reaches the bound it
// keeps events only and says how many bytes it did not record.
TEST_F(SessionRecorderTest, FolderBoundRemovesTheOldestThenStopsTheBytes) {
    const auto folder = m_temp.path() / "sessions";
    std::filesystem::create_directories(folder);
    const std::string held = sessionFileName(kWall - 4'000'000, 11);
    const std::string oldest = sessionFileName(kWall - 3'000'000, 12);
    const std::string older = sessionFileName(kWall - 2'000'000, 13);
    const std::string old = sessionFileName(kWall - 1'000'000, 14);
    SessionFile other;
    ASSERT_EQ(other.create((folder / held).string()), 0);
    ASSERT_EQ(other.write(std::string(300, 'h').data(), 300), 0);
    for (const auto& name : {oldest, older, old})
        std::ofstream(folder / name, std::ios::binary) << std::string(1000, 'o');
    std::ofstream(folder / "notes.txt") << "not a record";

    RecorderOptions o = options();
    o.folderBound = 2500;
    SessionRecorder recorder(o);
    recorder.start();
    recorder.waitWritten();
    // 300 held + 2 * 1000 + the header fit; the oldest idle record went.
    EXPECT_EQ(filesIn(folder), (std::vector<std::string>{"notes.txt", held, older, old,
                                                         sessionFileName(kWall, currentProcessId())}));
    const std::string bytes = pattern(64 * 40, 7);
    for (int i = 0; i < 40; ++i) {
        recorder.received(bytes.data() + 64 * i, 64, m_clock.at(1000 + i));
        recorder.waitWritten();
    }
    recorder.event(recordEvent::capture(true), m_clock.at(2000));
    const auto notices = recorder.takeNotices();
    ASSERT_EQ(notices.size(), 1u);
    EXPECT_EQ(notices[0].kind, NoticeKind::BoundReached);
    EXPECT_EQ(notices[0].path, (folder / sessionFileName(kWall, currentProcessId())).string());
    recorder.stop();
    EXPECT_TRUE(recorder.takeNotices().empty());
    EXPECT_EQ(filesIn(folder),
              (std::vector<std::string>{"notes.txt", held, sessionFileName(kWall, currentProcessId())}));

    const ReadRecord record = readRecord(folder / sessionFileName(kWall, currentProcessId()));
    ASSERT_TRUE(record.wellFormed) << record.firstBad;
    const std::string kept = streamOf(record, RecordDirection::Received);
    ASSERT_GT(kept.size(), 0u);
    ASSERT_LT(kept.size(), bytes.size());
    EXPECT_EQ(kept, bytes.substr(0, kept.size()));
    const RecordLine* reached = findEvent(record, "bound-reached");
    const RecordLine* missed = findEvent(record, "not-recorded");
    ASSERT_TRUE(reached && missed && findEvent(record, "capture"));
    EXPECT_EQ(field(*reached, "bound"), "2500");
    EXPECT_EQ(field(*missed, "why"), "bound");
    EXPECT_EQ(std::stoull(field(*missed, "bytes")), bytes.size() - kept.size());
    EXPECT_EQ(recorder.status().notRecordedBound, bytes.size() - kept.size());
    EXPECT_EQ(record.lines.back().event, "end");
}

struct FailRow {
    const char* name;
    bool folderIsAFile; // else the record's own name is taken already
};

class SessionRecorderFails : public SessionRecorderTest, public ::testing::WithParamInterface<FailRow> {};

// The operator is told once, with the path; the producers go on, and an
// earlier file is left as it was.
TEST_P(SessionRecorderFails, TellsOnceWithThePathAndGoesOn) {
    const auto folder = m_temp.path() / "sessions";
    std::string expectedPath;
    if (GetParam().folderIsAFile) {
        std::ofstream(folder) << "kept";
        expectedPath = folder.string();
    } else {
        std::filesystem::create_directories(folder);
        std::ofstream(folder / sessionFileName(kWall, currentProcessId())) << "kept";
        expectedPath = (folder / sessionFileName(kWall, currentProcessId())).string();
    }
    SessionRecorder recorder(options());
    recorder.start();
    recorder.received("abc", 3, m_clock.at(1));
    recorder.event(recordEvent::close(1), m_clock.at(2));
    recorder.waitWritten();
    const auto notices = recorder.takeNotices();
    ASSERT_EQ(notices.size(), 1u);
    EXPECT_EQ(notices[0].kind, NoticeKind::FileFailed);
    EXPECT_EQ(notices[0].path, expectedPath);
    EXPECT_FALSE(notices[0].text.empty());
    EXPECT_TRUE(recorder.status().failed);
    EXPECT_FALSE(recorder.status().recording);
    recorder.received("def", 3, m_clock.at(3));
    recorder.stop();
    EXPECT_TRUE(recorder.takeNotices().empty());
    EXPECT_EQ(readWholeFile(expectedPath), "kept");
}

INSTANTIATE_TEST_SUITE_P(Paths, SessionRecorderFails,
                         ::testing::Values(FailRow{"FolderIsAFile", true}, FailRow{"NameTaken", false}),
                         [](const auto& info) { return std::string(info.param.name); });

// The port's reader, the dialog and the capture worker append at once: each
// one's bytes stay whole and in its order, and the offsets of each direction
// follow each other.
TEST_F(SessionRecorderTest, ProducersOnSeveralThreads) {
    constexpr int kBatches = 2000;
    RecorderOptions o = options();
    o.clock = nullptr; // the system's clock, read by every thread
    SessionRecorder recorder(o);
    recorder.start();
    auto produce = [&](int id) {
        for (int i = 0; i < kBatches; ++i) {
            const unsigned char batch[3] = {static_cast<unsigned char>(id),
                                            static_cast<unsigned char>(i >> 8),
                                            static_cast<unsigned char>(i)};
            if (id == 0)
                recorder.received(batch, sizeof batch, recorder.now());
            else
                recorder.sent(batch, sizeof batch, recorder.now());
            if (i % 100 == 0)
                recorder.event(recordEvent::packet(PacketOutcome::Logged, static_cast<std::uint64_t>(i),
                                                   id == 1 ? "dialog" : "worker"));
        }
    };
    std::thread reader(produce, 0), dialog(produce, 1), worker(produce, 2);
    reader.join();
    dialog.join();
    worker.join();
    recorder.stop();
    const ReadRecord record = readRecord(onlyRecord());
    ASSERT_TRUE(record.wellFormed) << record.firstBad;
    int next[3] = {0, 0, 0};
    std::uint64_t offsets[2] = {0, 0};
    std::int64_t last = 0;
    for (const RecordLine& line : record.lines) {
        ASSERT_GE(line.time.sinceStartUs, last);
        last = line.time.sinceStartUs;
        if (line.direction == RecordDirection::Event)
            continue;
        ASSERT_EQ(line.bytes.size(), 3u);
        const int id = line.bytes[0];
        ASSERT_LT(id, 3);
        EXPECT_EQ(line.bytes[1] << 8 | line.bytes[2], next[id]++);
        std::uint64_t& offset = offsets[line.direction == RecordDirection::Received ? 0 : 1];
        EXPECT_EQ(line.offset, offset);
        offset += 3;
    }
    EXPECT_EQ(next[0], kBatches);
    EXPECT_EQ(next[1], kBatches);
    EXPECT_EQ(next[2], kBatches);
}

#ifndef _WIN32
// A program killed with SIGKILL leaves every byte that had been written out,
// in whole lines: a child records batches, says when the first 200 are
// written and goes on; the parent kills it at that moment.
TEST_F(SessionRecorderTest, KilledProgramLeavesWhatWasWritten) {
    const std::string folder = (m_temp.path() / "sessions").string();
    int ready[2];
    ASSERT_EQ(::pipe(ready), 0);
    const pid_t child = ::fork();
    ASSERT_GE(child, 0);
    if (child == 0) {
        ::close(ready[0]);
        RecorderOptions o;
        o.folder = folder;
        SessionRecorder recorder(o);
        recorder.start();
        const std::string bytes = pattern(100, 9);
        for (unsigned i = 0;; ++i) {
            recorder.received(bytes.data(), bytes.size(), recorder.now());
            if (i == 199) {
                recorder.waitWritten();
                const char one = 1;
                if (::write(ready[1], &one, 1) != 1)
                    ::_exit(2);
            }
        }
    }
    ::close(ready[1]);
    char one = 0;
    const ssize_t got = ::read(ready[0], &one, 1);
    ::kill(child, SIGKILL);
    int status = 0;
    ::waitpid(child, &status, 0);
    ::close(ready[0]);
    ASSERT_EQ(got, 1);
    ASSERT_TRUE(WIFSIGNALED(status) && WTERMSIG(status) == SIGKILL);

    const auto names = filesIn(folder);
    ASSERT_EQ(names.size(), 1u);
    EXPECT_EQ(names[0].find(sessionFileName(0, static_cast<std::uint64_t>(child)).substr(31)), 31u);
    const ReadRecord record = readRecord(std::filesystem::path(folder) / names[0]);
    ASSERT_TRUE(record.wellFormed) << record.firstBad;
    EXPECT_FALSE(record.header.empty());
    const std::string received = streamOf(record, RecordDirection::Received);
    ASSERT_GE(received.size(), 200u * 100);
    std::string expected;
    while (expected.size() < received.size())
        expected += pattern(100, 9);
    EXPECT_EQ(received, expected.substr(0, received.size()));
    EXPECT_EQ(findEvent(record, "end"), nullptr);
}
#endif

} // namespace
