// The capture worker over a simulated line: arrivals with their times, cuts,
// closes and a device gone, on a clock that only the script moves. No
// thread, no sleep: each row plays a line and looks at what was logged,
// answered, told and shown.

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <cstring>
#include <deque>
#include <optional>
#include <set>
#include <string>
#include <vector>

#include "CException.h"
#include "CaptureWorker.h"
#include "TableTest.h"
#include "test_capture_support.h"

namespace {

using namespace std::chrono_literals;
using Clock = std::chrono::steady_clock;
using Duration = Clock::duration;

// A line played from a timeline. Arrivals come in the order given, each at
// its time; next gives the first arrival due within its wait (moving the
// clock there), or Quiet up to the end of the wait. After the timeline the
// line stays quiet until capture is switched off by the line itself, once
// it has been quiet for kTail.
class SimulatedLine : public ByteSource {
public:
    static constexpr Duration kTail = 10s;

    SimulatedLine(std::uint32_t rate, std::atomic<std::uint8_t>& capturing)
        : m_rate(rate), m_capturing(capturing) {
        m_generation = 1;
        m_cut.at = m_now;
        m_cut.heardFrom = m_now;
    }

    Clock::time_point now() const { return m_now; }
    // Bytes arriving one by one at the line's pace from at on; returns the
    // arrival of the last.
    Clock::time_point paced(const std::string& bytes, Clock::time_point at) {
        const Duration byte = std::chrono::duration_cast<Duration>(lineTime(1, m_rate));
        for (std::size_t i = 0; i < bytes.size(); ++i) {
            arrive(bytes.substr(i, 1), at);
            if (i + 1 < bytes.size())
                at += byte;
        }
        return at;
    }
    // Bytes that the reader takes at once.
    void arrive(const std::string& bytes, Clock::time_point at) {
        m_events.push_back({Event::Kind::Bytes, bytes, at, {}, 0});
    }
    // An operator's cut at `at`: a purge, or a Setting (Close then Open
    // with nothing heard for `closed`).
    void cut(Clock::time_point at, Duration closed = {}) {
        m_events.push_back({Event::Kind::Cut, {}, at, closed, 0});
    }
    // The device goes at `at` with dropped bytes still queued.
    void gone(Clock::time_point at, std::size_t dropped) {
        m_events.push_back({Event::Kind::Gone, {}, at, {}, dropped});
    }
    // The operator switches capture off at `at`.
    void off(Clock::time_point at) { m_events.push_back({Event::Kind::Off, {}, at, {}, 0}); }
    void loss(Clock::time_point at, LineLoss what) {
        m_events.push_back({Event::Kind::Loss, {}, at, {}, 0});
        m_losses.push_back(what);
    }

    LineBatch next(std::span<std::uint8_t> into, std::chrono::milliseconds wait) override {
        const Clock::time_point until = m_now + wait;
        LineBatch batch;
        if (m_closedUntil && m_now < *m_closedUntil) {
            m_now = std::min(until, *m_closedUntil);
            if (m_now < *m_closedUntil)
                return batch; // Closed
            m_closedUntil.reset();
            ++m_generation;
            m_cut.heardFrom = m_now;
        }
        fill(batch);
        while (!m_events.empty() && m_events.front().at <= until) {
            Event& e = m_events.front();
            m_now = std::max(m_now, e.at);
            switch (e.kind) {
            case Event::Kind::Bytes: {
                const std::size_t n = std::min(into.size(), e.bytes.size());
                std::memcpy(into.data(), e.bytes.data(), n);
                batch.kind = LineBatch::Kind::Bytes;
                batch.count = n;
                batch.first = e.at;
                batch.last = e.at;
                m_last = e.at;
                e.bytes.erase(0, n);
                if (e.bytes.empty())
                    m_events.pop_front();
                return batch;
            }
            case Event::Kind::Cut:
                m_cut.at = e.at;
                m_cut.lastBefore = m_last;
                m_cut.heardFrom = e.at;
                if (e.closed > Duration{}) {
                    m_closedUntil = e.at + e.closed;
                    m_events.pop_front();
                    batch = {};
                    return batch; // Closed
                }
                ++m_generation;
                m_events.pop_front();
                fill(batch);
                continue;
            case Event::Kind::Gone:
                batch.kind = LineBatch::Kind::Gone;
                batch.error = EIO;
                batch.dropped = e.dropped;
                m_events.pop_front();
                m_gone = true;
                return batch;
            case Event::Kind::Off:
                m_capturing.store(0);
                m_events.pop_front();
                fill(batch);
                batch.kind = LineBatch::Kind::Quiet;
                batch.first = std::max(m_last.value_or(m_cut.heardFrom), m_cut.heardFrom);
                batch.last = m_now;
                return batch;
            case Event::Kind::Loss:
                m_pendingLoss = m_losses.front();
                m_losses.pop_front();
                m_events.pop_front();
                continue;
            }
        }
        m_now = until;
        if (m_gone) {
            // Closed by the host from now on.
            if (m_events.empty() && m_now - m_last.value_or(m_cut.heardFrom) >= kTail)
                m_capturing.store(0);
            batch = {};
            return batch;
        }
        batch.kind = LineBatch::Kind::Quiet;
        batch.first = std::max(m_last.value_or(m_cut.heardFrom), m_cut.heardFrom);
        batch.last = m_now;
        if (m_events.empty() && m_now - batch.first >= kTail)
            m_capturing.store(0);
        return batch;
    }

    LineLoss takeLoss() override {
        const LineLoss loss = m_pendingLoss;
        m_pendingLoss = {};
        return loss;
    }

    void write(std::span<const std::uint8_t> bytes, std::uint64_t generation) override {
        m_replies.push_back({std::string(bytes.begin(), bytes.end()), generation});
    }

    struct Reply {
        std::string bytes;
        std::uint64_t generation;
    };
    std::vector<Reply> m_replies;

private:
    struct Event {
        enum class Kind { Bytes, Cut, Gone, Loss, Off };
        Kind kind;
        std::string bytes;
        Clock::time_point at;
        Duration closed;
        std::size_t dropped;
    };
    void fill(LineBatch& batch) const {
        batch.generation = m_generation;
        batch.rate = m_rate;
        batch.cut = m_cut;
    }

    std::uint32_t m_rate;
    std::atomic<std::uint8_t>& m_capturing;
    Clock::time_point m_now{1000s};
    std::optional<Clock::time_point> m_last;
    std::optional<Clock::time_point> m_closedUntil;
    std::uint64_t m_generation = 0;
    LineCut m_cut;
    bool m_gone = false;
    std::deque<Event> m_events;
    std::deque<LineLoss> m_losses;
    LineLoss m_pendingLoss;
};

class RecordingLog : public PacketLog {
public:
    std::string appendRecord(std::string_view record) override {
        if (m_failAt && m_records.size() == *m_failAt)
            throw CFileException(ENOSPC, "save.txt");
        m_records.emplace_back(record);
        return {};
    }
    std::vector<std::string> m_records;
    std::optional<std::size_t> m_failAt;
};

class RecordingHost : public CaptureHost {
public:
    std::optional<std::vector<std::uint8_t>> sendBytes(std::uint64_t) override {
        ++m_asked;
        return std::vector<std::uint8_t>(m_send.begin(), m_send.end());
    }
    void status(const CaptureStatus& status) override { m_statuses.push_back(status); }
    void counted(const CaptureStatus& status) override { m_statuses.push_back(status); }
    void notice(const std::string& text) override { m_notices.push_back(text); }
    void replyCut() override { ++m_replyCuts; }
    void failure(std::exception_ptr) override { ++m_failures; }
    void deviceGone(std::uint32_t error) override { m_gone.push_back(error); }
    void packet(CapturePacketOutcome outcome, std::size_t bytes, const char* why) override {
        static const char* const names[] = {"logged", "answered", "dropped", "broken"};
        m_packets.push_back(std::string(names[static_cast<int>(outcome)]) + " " + std::to_string(bytes) +
                            (*why ? std::string(" ") + why : std::string()));
    }

    std::string m_send;
    std::vector<std::string> m_packets;
    int m_asked = 0;
    std::vector<CaptureStatus> m_statuses;
    std::vector<std::string> m_notices;
    int m_replyCuts = 0;
    int m_failures = 0;
    std::vector<std::uint32_t> m_gone;
};

// One worker over one simulated line.
struct Rig {
    explicit Rig(std::uint32_t rate) : line(rate, capturing), gap(lineGap(rate)) {}

    void run() {
        CaptureWorker worker(line, log, host, capturing, abandon, 0);
        worker.run();
        stalled = worker.stalled();
    }
    // The packets logged, as their bytes.
    std::vector<std::string> logged() const {
        std::vector<std::string> packets;
        for (const std::string& record : log.m_records) {
            const auto parsed = parseLog(record);
            EXPECT_TRUE(parsed && parsed->size() == 1) << "not one whole record: " << record;
            if (parsed && parsed->size() == 1)
                packets.push_back(parsed->front());
        }
        return packets;
    }
    const CaptureStatus& lastStatus() const { return host.m_statuses.back(); }
    bool everWaitedForPause() const {
        for (const CaptureStatus& s : host.m_statuses)
            if (s.phase == CaptureStatus::Phase::WaitingForPause)
                return true;
        return false;
    }

    std::atomic<std::uint8_t> capturing{1};
    std::atomic<bool> abandon{false};
    SimulatedLine line;
    RecordingLog log;
    RecordingHost host;
    Duration gap;
    bool stalled = false;
};

Duration scaled(Duration d, double factor) {
    return std::chrono::duration_cast<Duration>(d * factor);
}

constexpr std::uint32_t kRates[] = {50, 300, 1200, 115200, 4000000};

std::string rateName(std::uint32_t rate) {
    return "Baud" + std::to_string(rate);
}

// ---------------------------------------------------------------------------
// The gap.

TEST(LineGap, IsThreeAndAHalfByteTimesOrTheFloor) {
    EXPECT_EQ(lineGap(50), std::chrono::microseconds(700000));
    EXPECT_EQ(lineGap(300), std::chrono::microseconds(116667));
    EXPECT_EQ(lineGap(1200), std::chrono::microseconds(29167));
    EXPECT_EQ(lineGap(9600), std::chrono::microseconds(kGapFloor));
    EXPECT_EQ(lineGap(4000000), std::chrono::microseconds(kGapFloor));
    EXPECT_EQ(lineGap(0), std::chrono::microseconds(kGapFloor));
    EXPECT_GE(kGapFloor, 20ms);
}

// ---------------------------------------------------------------------------
// A pause inside a packet, in step: just below G never breaks it; G or more
// in the header or trailer is a framing error, in the payload is waited for.

enum class Part { Header, Payload, Trailer };

struct PauseRow {
    const char* name;
    std::uint32_t rate;
    Part part;
    bool bAboveGap;
};

std::vector<PauseRow> pauseRows() {
    static std::vector<std::string> names;
    std::vector<PauseRow> rows;
    for (const std::uint32_t rate : kRates)
        for (const Part part : {Part::Header, Part::Payload, Part::Trailer})
            for (const bool above : {false, true}) {
                names.push_back(rateName(rate) +
                                (part == Part::Header    ? "Header"
                                 : part == Part::Payload ? "Payload"
                                                         : "Trailer") +
                                (above ? "JustAboveGap" : "JustBelowGap"));
                rows.push_back({nullptr, rate, part, above});
            }
    for (std::size_t i = 0; i < rows.size(); ++i)
        rows[i].name = names[i].c_str();
    return rows;
}

class CapturePause : public ::testing::TestWithParam<PauseRow> {};

TEST_P(CapturePause, BreaksAPacketOnlyWhereTheRulesSay) {
    const PauseRow& row = GetParam();
    Rig rig(row.rate);
    const std::string packet = makePacket(20, 7);
    const std::size_t at = row.part == Part::Header ? 5 : row.part == Part::Payload ? 20 : 33;
    const Duration pause = scaled(rig.gap, row.bAboveGap ? 1.02 : 0.98);
    // The line is quiet before the packet: framing is in step.
    auto t = rig.line.now() + 2 * rig.gap;
    t = rig.line.paced(packet.substr(0, at), t);
    t = rig.line.paced(packet.substr(at), t + pause);
    rig.line.paced(makePacket(3, 8), t + 2 * rig.gap);
    rig.run();

    const bool broken = row.bAboveGap && row.part != Part::Payload;
    if (broken) {
        EXPECT_EQ(rig.host.m_notices, std::vector<std::string>{"error"});
        EXPECT_TRUE(rig.stalled);
        EXPECT_TRUE(rig.logged().empty());
        EXPECT_TRUE(rig.line.m_replies.empty());
        EXPECT_EQ(rig.lastStatus().phase, CaptureStatus::Phase::Stalled);
        EXPECT_GT(rig.lastStatus().notCaptured, 0u) << "what came while stalled is counted";
    } else {
        EXPECT_TRUE(rig.host.m_notices.empty());
        EXPECT_EQ(rig.logged(), (std::vector<std::string>{packet, makePacket(3, 8)}));
        EXPECT_EQ(rig.line.m_replies.size(), 2u);
    }
}

INSTANTIATE_TEST_SUITE_P(Rows, CapturePause, ::testing::ValuesIn(pauseRows()), RowName());

// What became of each packet, as the session record is told: logged, then
// answered; broken by a framing error; dropped when its record fails.
enum class OutcomeCase { TwoPackets, FramingError, LogFails };

struct OutcomeRow {
    const char* name;
    OutcomeCase kind;
    std::vector<std::string> outcomes; // "{N}" stands for the first packet's size
};

class CapturePacketOutcomes : public ::testing::TestWithParam<OutcomeRow> {};

TEST_P(CapturePacketOutcomes, EachPacketIsToldWithWhatBecameOfIt) {
    const OutcomeRow& row = GetParam();
    Rig rig(115200);
    const std::string first = makePacket(20, 7);
    const std::string second = makePacket(3, 8);
    auto t = rig.line.now() + 2 * rig.gap;
    if (row.kind == OutcomeCase::FramingError) {
        t = rig.line.paced(first.substr(0, 5), t);
        t = rig.line.paced(first.substr(5), t + scaled(rig.gap, 1.02));
    } else {
        t = rig.line.paced(first, t);
    }
    rig.line.paced(second, t + 2 * rig.gap);
    if (row.kind == OutcomeCase::LogFails)
        rig.log.m_failAt = 0;
    rig.run();

    std::vector<std::string> want;
    for (std::string outcome : row.outcomes) {
        if (const auto at = outcome.find("{N}"); at != std::string::npos)
            outcome.replace(at, 3, std::to_string(first.size()));
        if (const auto at = outcome.find("{M}"); at != std::string::npos)
            outcome.replace(at, 3, std::to_string(second.size()));
        want.push_back(outcome);
    }
    if (row.kind == OutcomeCase::FramingError) {
        // The broken packet's count is the framer's; the rest is as told.
        ASSERT_FALSE(rig.host.m_packets.empty());
        EXPECT_EQ(rig.host.m_packets.front().rfind("broken ", 0), 0u) << rig.host.m_packets.front();
        EXPECT_EQ(rig.host.m_packets.front().substr(rig.host.m_packets.front().rfind(' ')), " framing");
        return;
    }
    EXPECT_EQ(rig.host.m_packets, want);
}

INSTANTIATE_TEST_SUITE_P(
    Rows, CapturePacketOutcomes,
    ::testing::Values(OutcomeRow{"TwoPackets",
                                 OutcomeCase::TwoPackets,
                                 {"logged {N}", "answered {N}", "logged {M}", "answered {M}"}},
                      OutcomeRow{"FramingError", OutcomeCase::FramingError, {}},
                      OutcomeRow{"LogFails", OutcomeCase::LogFails, {"dropped {N} log-failed"}}),
    RowName());

// ---------------------------------------------------------------------------
// A cut inside a packet (N = 20), its rest after a pause, then 30 packets
// each followed by a pause of 2G: at least 29 logged and answered, nothing
// made from the rest, and the operator was told that capture waited.

enum class CutKind { Purge, Setting };

struct CutRow {
    const char* name;
    std::uint32_t rate;
    CutKind kind;
    std::size_t after; // bytes of the packet before the cut
    double restPause;  // the rest's pause, in G
};

std::vector<CutRow> cutRows() {
    static std::vector<std::string> names;
    std::vector<CutRow> rows;
    for (const std::uint32_t rate : kRates)
        for (const CutKind kind : {CutKind::Purge, CutKind::Setting})
            for (const std::size_t after : {3, 8, 11, 15})
                for (const double rest : {0.5, 2.0}) {
                    names.push_back(rateName(rate) + (kind == CutKind::Purge ? "Purge" : "Setting") +
                                    "After" + std::to_string(after) +
                                    (rest < 1 ? "RestAfterHalfGap" : "RestAfterTwoGaps"));
                    rows.push_back({nullptr, rate, kind, after, rest});
                }
    for (std::size_t i = 0; i < rows.size(); ++i)
        rows[i].name = names[i].c_str();
    return rows;
}

class CaptureCut : public ::testing::TestWithParam<CutRow> {};

TEST_P(CaptureCut, NothingIsMadeUpAndThePacketsAfterAPauseAreCaptured) {
    const CutRow& row = GetParam();
    Rig rig(row.rate);
    const Duration byte = std::chrono::duration_cast<Duration>(lineTime(1, row.rate));
    const std::string cutPacket = makePacket(20, 99);
    auto t = rig.line.now() + 2 * rig.gap;
    t = rig.line.paced(cutPacket.substr(0, row.after), t);
    // The cut comes while the packet is under way.
    const auto cutAt = t + byte / 2;
    rig.line.cut(cutAt, row.kind == CutKind::Setting ? Duration(5ms) : Duration{});
    const auto restFrom = std::max(t + scaled(rig.gap, row.restPause), cutAt + 10ms);
    t = rig.line.paced(cutPacket.substr(row.after), restFrom);
    std::vector<std::string> sent;
    for (unsigned i = 0; i < 30; ++i) {
        sent.push_back(makePacket(i % 3 == 0 ? 0 : 20 + i, 200 + i));
        t = rig.line.paced(sent.back(), t + 2 * rig.gap);
    }
    rig.run();

    const std::vector<std::string> logged = rig.logged();
    EXPECT_GE(logged.size(), 29u);
    const std::set<std::string> real(sent.begin(), sent.end());
    for (const std::string& packet : logged)
        EXPECT_TRUE(real.count(packet)) << "made up: " << hexDump(packet);
    EXPECT_EQ(rig.line.m_replies.size(), logged.size());
    EXPECT_TRUE(rig.host.m_notices.empty()) << "an operator's cut drops the packet quietly";
    EXPECT_FALSE(rig.stalled);
    EXPECT_TRUE(rig.everWaitedForPause());
    EXPECT_GT(rig.lastStatus().skippedAfterCut, 0u) << "the cut packet's bytes are told";
}

INSTANTIATE_TEST_SUITE_P(Rows, CaptureCut, ::testing::ValuesIn(cutRows()), RowName());

// ---------------------------------------------------------------------------
// After a cut, a stream with pauses shorter than G: nothing is logged or
// made up, and the operator is told that capture waits for a pause. With
// pauses of 2G the stream is captured.

struct StreamRow {
    const char* name;
    std::uint32_t rate;
    double pause; // between packets, in G
};

std::vector<StreamRow> streamRows() {
    static std::vector<std::string> names;
    std::vector<StreamRow> rows;
    for (const std::uint32_t rate : kRates)
        for (const double pause : {0.0, 0.5, 2.0}) {
            names.push_back(rateName(rate) + (pause == 0 ? "BackToBack" : pause < 1 ? "HalfGap" : "TwoGaps"));
            rows.push_back({nullptr, rate, pause});
        }
    for (std::size_t i = 0; i < rows.size(); ++i)
        rows[i].name = names[i].c_str();
    return rows;
}

class CaptureStreamAfterCut : public ::testing::TestWithParam<StreamRow> {};

TEST_P(CaptureStreamAfterCut, IsCapturedOnlyWhenItPauses) {
    const StreamRow& row = GetParam();
    Rig rig(row.rate);
    const std::string cutPacket = makePacket(20, 5);
    auto t = rig.line.now() + 2 * rig.gap;
    t = rig.line.paced(cutPacket.substr(0, 8), t);
    rig.line.cut(t);
    t = rig.line.paced(cutPacket.substr(8), t);
    std::set<std::string> real;
    for (unsigned i = 0; i < 30; ++i) {
        const std::string packet = makePacket(10 + i, 300 + i);
        real.insert(packet);
        t = rig.line.paced(packet, t + scaled(rig.gap, row.pause));
    }
    rig.run();

    const std::vector<std::string> logged = rig.logged();
    for (const std::string& packet : logged)
        EXPECT_TRUE(real.count(packet)) << "made up: " << hexDump(packet);
    if (row.pause >= 1) {
        EXPECT_GE(logged.size(), 29u);
    } else {
        // The stream's last packet is followed by the line's end of script,
        // a pause: that one alone may be confirmed.
        EXPECT_LE(logged.size(), 1u);
        EXPECT_TRUE(rig.everWaitedForPause());
        EXPECT_GT(rig.lastStatus().skippedAfterCut, 0u);
    }
    EXPECT_TRUE(rig.host.m_notices.empty());
}

INSTANTIATE_TEST_SUITE_P(Rows, CaptureStreamAfterCut, ::testing::ValuesIn(streamRows()), RowName());

// ---------------------------------------------------------------------------
// In step: packets back to back, or with pauses shorter than G, are each
// logged and answered once; a cut on a quiet line leaves framing in step.

struct InStepRow {
    const char* name;
    std::uint32_t rate;
    double pause;   // between packets, in G
    bool bQuietCut; // a purge on the quiet line before them
};

std::vector<InStepRow> inStepRows() {
    static std::vector<std::string> names;
    std::vector<InStepRow> rows;
    for (const std::uint32_t rate : kRates)
        for (const double pause : {0.0, 0.9})
            for (const bool cut : {false, true}) {
                names.push_back(rateName(rate) + (pause == 0 ? "BackToBack" : "JustBelowGap") +
                                (cut ? "AfterQuietCut" : ""));
                rows.push_back({nullptr, rate, pause, cut});
            }
    for (std::size_t i = 0; i < rows.size(); ++i)
        rows[i].name = names[i].c_str();
    return rows;
}

class CaptureInStep : public ::testing::TestWithParam<InStepRow> {};

TEST_P(CaptureInStep, EveryPacketIsLoggedAndAnsweredOnce) {
    const InStepRow& row = GetParam();
    Rig rig(row.rate);
    auto t = rig.line.now() + 2 * rig.gap;
    if (row.bQuietCut) {
        const auto end = rig.line.paced(makePacket(1, 1), t);
        rig.line.cut(end + rig.gap + rig.gap / 10);
        t = end + 3 * rig.gap;
    }
    std::vector<std::string> sent;
    if (row.bQuietCut)
        sent.push_back(makePacket(1, 1));
    for (unsigned i = 0; i < 20; ++i) {
        sent.push_back(makePacket(i * 7 % 40, 400 + i));
        t = rig.line.paced(sent.back(), t + scaled(rig.gap, row.pause));
    }
    rig.host.m_send = "AB";
    rig.run();

    EXPECT_EQ(rig.logged(), sent);
    ASSERT_EQ(rig.line.m_replies.size(), sent.size());
    EXPECT_EQ(hexDump(rig.line.m_replies.back().bytes), "03 0C F1 03 0C");
    EXPECT_TRUE(rig.host.m_notices.empty());
    EXPECT_EQ(rig.lastStatus().packets, sent.size());
    EXPECT_EQ(rig.lastStatus().skippedAfterCut, 0u);
}

INSTANTIATE_TEST_SUITE_P(Rows, CaptureInStep, ::testing::ValuesIn(inStepRows()), RowName());

// ---------------------------------------------------------------------------
// Switching on: a busy line is skipped until it pauses; a quiet one is in
// step at once.

TEST(CaptureStart, OnABusyLineWaitsForAPauseAndTellsWhatItSkipped) {
    Rig rig(115200);
    const std::string packet = makePacket(30, 3);
    // The line is in the middle of a packet when capture comes on.
    auto t = rig.line.paced(packet.substr(20), rig.line.now());
    const std::string next = makePacket(4, 4);
    rig.line.paced(next, t + 2 * rig.gap);
    rig.run();
    EXPECT_EQ(rig.logged(), std::vector<std::string>{next});
    EXPECT_EQ(rig.host.m_statuses.back().skippedAtStart, packet.size() - 20);
    EXPECT_TRUE(rig.everWaitedForPause());
}

// ---------------------------------------------------------------------------
// Off while a packet is under way: the finish window, measured with G.

struct OffRow {
    const char* name;
    std::uint32_t rate;
    bool bRestComes;
};

class CaptureOff : public ::testing::TestWithParam<OffRow> {};

TEST_P(CaptureOff, APacketUnderWayFinishesOnlyWhileItsBytesKeepComing) {
    const OffRow& row = GetParam();
    Rig rig(row.rate);
    const std::string packet = makePacket(10, 6);
    auto t = rig.line.paced(packet.substr(0, 12), rig.line.now() + 2 * rig.gap);
    rig.line.off(t + rig.gap / 4);
    if (row.bRestComes)
        rig.line.paced(packet.substr(12), t + rig.gap / 2);
    else
        rig.line.paced(packet.substr(12), t + 5 * rig.gap); // after the window
    rig.run();
    if (row.bRestComes) {
        EXPECT_EQ(rig.logged(), std::vector<std::string>{packet});
        EXPECT_EQ(rig.line.m_replies.size(), 1u);
    } else {
        EXPECT_TRUE(rig.logged().empty());
        EXPECT_TRUE(rig.line.m_replies.empty());
    }
    EXPECT_TRUE(rig.host.m_notices.empty()) << "a pause after Off only ends the packet";
}

INSTANTIATE_TEST_SUITE_P(Rows, CaptureOff,
                         ::testing::Values(OffRow{"Baud300RestComes", 300, true},
                                           OffRow{"Baud300RestTooLate", 300, false},
                                           OffRow{"Baud115200RestComes", 115200, true},
                                           OffRow{"Baud115200RestTooLate", 115200, false}),
                         RowName());

// Stalled, then Off and On again before the worker ended: the new period
// frames nothing until the line pauses, as what came while stalled was not
// framed.
TEST(CaptureStalled, ANewPeriodOfTheSameWorkerWaitsForAPause) {
    Rig rig(115200);
    const std::string broken = makePacket(4, 1);
    auto t = rig.line.paced(broken.substr(0, 5), rig.line.now() + 2 * rig.gap);
    t = rig.line.paced(broken.substr(5), t + 2 * rig.gap); // "error": stalled
    const std::string cut = makePacket(20, 2);
    t = rig.line.paced(cut.substr(0, 6), t + 2 * rig.gap);
    rig.line.off(t);
    CaptureWorker worker(rig.line, rig.log, rig.host, rig.capturing, rig.abandon, 0);
    worker.run();
    ASSERT_EQ(rig.host.m_notices, std::vector<std::string>{"error"});
    ASSERT_TRUE(worker.stalled());

    rig.capturing.store(1);
    worker.newPeriod();
    t = rig.line.paced(cut.substr(6), t + rig.gap / 4);
    const std::string next = makePacket(3, 3);
    rig.line.paced(next, t + 2 * rig.gap);
    worker.run();
    EXPECT_FALSE(worker.stalled());
    EXPECT_EQ(rig.logged(), std::vector<std::string>{next});
    EXPECT_EQ(rig.line.m_replies.size(), 1u);
}

// ---------------------------------------------------------------------------
// The reply over 1,024 bytes, the log's failure, the device gone, losses.

TEST(CaptureReply, OverTheSendBufferCarriesItsFirst1024BytesAndTellsOncePerPeriod) {
    Rig rig(115200);
    rig.host.m_send = std::string(1500, 'x');
    rig.host.m_send[1023] = 'y';
    auto t = rig.line.now() + 2 * rig.gap;
    for (unsigned i = 0; i < 3; ++i)
        t = rig.line.paced(makePacket(2, i), t + 2 * rig.gap);
    rig.run();
    ASSERT_EQ(rig.line.m_replies.size(), 3u);
    const std::string& reply = rig.line.m_replies[0].bytes;
    ASSERT_EQ(reply.size(), 3u + 1024u);
    EXPECT_EQ(hexDump(reply.substr(0, 6)), "03 0C F1 03 0C F1");
    EXPECT_EQ(reply.substr(6, 1017), std::string(1017, 'x'));
    EXPECT_EQ(reply.back(), 'y');
    EXPECT_EQ(rig.host.m_replyCuts, 1);
}

TEST(CaptureLog, AFailedRecordIsNeitherCountedNorAnsweredAndStalls) {
    Rig rig(115200);
    rig.log.m_failAt = 1;
    auto t = rig.line.now() + 2 * rig.gap;
    for (unsigned i = 0; i < 3; ++i)
        t = rig.line.paced(makePacket(2, i), t + 2 * rig.gap);
    rig.run();
    EXPECT_EQ(rig.log.m_records.size(), 1u);
    EXPECT_EQ(rig.line.m_replies.size(), 1u);
    EXPECT_EQ(rig.host.m_failures, 1);
    EXPECT_EQ(rig.lastStatus().packets, 1u);
    EXPECT_EQ(rig.lastStatus().phase, CaptureStatus::Phase::Stalled);
    EXPECT_TRUE(rig.stalled);
}

TEST(CaptureGone, IsToldOnceWithWhatWasDroppedAndCaptureGoesOnAfterTheNextOpening) {
    Rig rig(115200);
    auto t = rig.line.now() + 2 * rig.gap;
    t = rig.line.paced(makePacket(2, 1), t);
    rig.line.gone(t + 2 * rig.gap, 40);
    rig.run();
    EXPECT_EQ(rig.host.m_gone, std::vector<std::uint32_t>{EIO});
    EXPECT_EQ(rig.logged().size(), 1u);
    bool told = false;
    for (const CaptureStatus& s : rig.host.m_statuses)
        told = told || (s.phase == CaptureStatus::Phase::DeviceGone && s.droppedAtGone == 40);
    EXPECT_TRUE(told);
}

TEST(CaptureLoss, IsShownWhileCaptureRuns) {
    Rig rig(115200);
    auto t = rig.line.now() + 2 * rig.gap;
    rig.line.loss(t, LineLoss{12, true, false});
    rig.line.paced(makePacket(2, 1), t + 2 * rig.gap);
    rig.run();
    EXPECT_EQ(rig.lastStatus().lostBytes, 12u);
    EXPECT_TRUE(rig.lastStatus().overran);
    EXPECT_EQ(rig.logged().size(), 1u);
}

} // namespace
