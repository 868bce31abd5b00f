// The receive loop without a dialog: one slice over a scripted port and box
// on a simulated clock. Each row is a line's state at the start of a slice
// (what is queued, how slow the box is, what happens between steps) and what
// the slice must do: the batches it shows in each step, the reads it makes,
// whether it asks for a continuation and which failure it returns.

#include <gtest/gtest.h>

#include <chrono>
#include <deque>
#include <functional>
#include <stdexcept>
#include <string>
#include <vector>

#include "ReceiveLoop.h"
#include "ReceiveText.h"
#include "TableTest.h"

namespace {

using rows::PrintTo;
using Time = std::chrono::steady_clock::time_point;
using std::chrono::milliseconds;

// One read's outcome: a batch of `size` bytes, or the port's failure.
struct Batch {
    std::size_t size;
    bool fails = false;
};

std::vector<Batch> full(std::size_t count) {
    return std::vector<Batch>(count, Batch{kReceiveBatch});
}

std::vector<Batch> operator+(std::vector<Batch> a, const std::vector<Batch>& b) {
    a.insert(a.end(), b.begin(), b.end());
    return a;
}

const Batch kFailure{0, true};

// A port whose queue is the script: waiting() while a batch is left, read()
// takes the next one (an empty batch when none is left, as a read whose
// time-out passed). The bytes run on from batch to batch, so that the text
// shown tells their order.
class ScriptedPort : public ReceivePort {
public:
    explicit ScriptedPort(const std::vector<Batch>& script) : m_queue(script.begin(), script.end()) {}

    bool waiting() override { return !m_queue.empty(); }
    bool taken() override { return m_taken; }
    std::span<const BYTE> read() override {
        ++reads;
        if (m_queue.empty())
            return {};
        const Batch batch = m_queue.front();
        m_queue.pop_front();
        if (batch.fails)
            throw std::runtime_error("the line failed");
        m_bytes.resize(batch.size);
        for (BYTE& b : m_bytes)
            b = static_cast<BYTE>('a' + m_next++ % 26);
        m_read.append(reinterpret_cast<const char*>(m_bytes.data()), m_bytes.size());
        m_read += '|';
        return m_bytes;
    }

    void purge() { m_queue.clear(); }
    void take() { m_taken = true; }
    // The bytes read, each batch followed by '|'.
    const std::string& bytesRead() const { return m_read; }

    int reads = 0;

private:
    std::deque<Batch> m_queue;
    std::vector<BYTE> m_bytes;
    std::string m_read;
    std::size_t m_next = 0;
    bool m_taken = false;
};

// What happens on the line once a step is shown.
enum class Between { Nothing, Purge, CaptureTakesOver };

// A box whose every step takes `stepCost` of the simulated clock; it keeps
// the text of each step and counts its calls.
class ScriptedBox : public ReceiveBox {
public:
    ScriptedBox(Notation notation, Time& clock, milliseconds stepCost, std::function<void()> afterStep)
        : m_notation(notation), m_clock(clock), m_stepCost(stepCost), m_afterStep(std::move(afterStep)) {}

    Notation begin() override {
        ++begins;
        return m_notation;
    }
    void follow() override { ++follows; }
    void show(std::string_view added) override {
        steps.emplace_back(added);
        m_clock += m_stepCost;
        m_afterStep();
    }
    void end() override { ++ends; }

    std::vector<std::string> steps;
    int begins = 0;
    int follows = 0;
    int ends = 0;

private:
    Notation m_notation;
    Time& m_clock;
    milliseconds m_stepCost;
    std::function<void()> m_afterStep;
};

struct SliceRow {
    const char* name;
    std::vector<Batch> queued;
    bool continuation = false;
    milliseconds stepCost{1};
    Between between = Between::Nothing;
    std::size_t betweenAfterStep = 0; // 1 for after the first step, 0 for never
    bool capturing = false;           // capture mode holds the port from the start
    // What the slice does:
    std::vector<std::size_t> batchesPerStep;
    int reads;
    bool more;
    bool fails = false;
};

// How many batches one step's text holds: each ends in a line break.
std::size_t batchesIn(const std::string& text) {
    std::size_t count = 0;
    for (std::size_t at = text.find("\r\n"); at != std::string::npos; at = text.find("\r\n", at + 2))
        ++count;
    return count;
}

// The text the batches read add to the receive text, all at once.
std::string expectedText(Notation notation, const std::string& bytesRead) {
    std::string buffer;
    ReceiveText text(notation, buffer);
    for (std::size_t from = 0, bar; (bar = bytesRead.find('|', from)) != std::string::npos; from = bar + 1)
        text.add(reinterpret_cast<const BYTE*>(bytesRead.data() + from), bar - from);
    return text.text();
}

class ReceiveSliceTest : public ::testing::TestWithParam<SliceRow> {};

TEST_P(ReceiveSliceTest, ShowsInStepsWithinTheBudget) {
    const SliceRow& row = GetParam();
    for (const Notation notation : {Notation::Ascii, Notation::Hex}) {
        SCOPED_TRACE(notation == Notation::Ascii ? "Ascii" : "Hex");
        // The steps fill by text, which Hex makes three times as long: the
        // rows' steps are written for Ascii; Hex checks what does not
        // depend on the step's size.
        const bool ascii = notation == Notation::Ascii;
        Time clock{};
        ScriptedPort port(row.queued);
        if (row.capturing)
            port.take();
        std::size_t stepsShown = 0;
        ScriptedBox box(notation, clock, row.stepCost, [&] {
            if (++stepsShown == row.betweenAfterStep) {
                if (row.between == Between::Purge)
                    port.purge();
                else if (row.between == Between::CaptureTakesOver)
                    port.take();
            }
        });
        std::string buffer = "left over from the last slice";
        const ReceiveSlice slice = runReceiveSlice(
            port, box, [&] { return clock; }, row.continuation, buffer);

        std::string shown;
        std::vector<std::size_t> perStep;
        for (const std::string& step : box.steps) {
            shown += step;
            perStep.push_back(batchesIn(step));
        }
        if (ascii) {
            EXPECT_EQ(perStep, row.batchesPerStep);
            EXPECT_EQ(port.reads, row.reads);
            EXPECT_EQ(slice.more, row.more);
        }
        // Every byte read is shown, in order, in the box's notation.
        EXPECT_EQ(shown, expectedText(notation, port.bytesRead()));
        const bool anyShown = !box.steps.empty();
        EXPECT_EQ(slice.shown, anyShown);
        EXPECT_EQ(box.begins, anyShown ? 1 : 0);
        EXPECT_EQ(box.ends, anyShown ? 1 : 0);
        EXPECT_EQ(box.follows, anyShown ? static_cast<int>(box.steps.size()) - 1 : 0);
        EXPECT_EQ(static_cast<bool>(slice.failure), row.fails);
        if (slice.failure) {
            EXPECT_THROW(std::rethrow_exception(slice.failure), std::runtime_error);
        }
        // A continuation is asked for only when a full batch was the last
        // and more is waiting.
        if (slice.more) {
            EXPECT_TRUE(port.waiting());
        }
    }
}

// In Ascii a full batch adds 1026 characters, so a step (96 KiB of text)
// holds 96 of them.
INSTANTIATE_TEST_SUITE_P(
    Slices, ReceiveSliceTest,
    ::testing::Values(
        SliceRow{
            .name = "QuietLineShowsNothing", .queued = {}, .batchesPerStep = {}, .reads = 1, .more = false},
        SliceRow{.name = "OneShortBatch", .queued = {{10}}, .batchesPerStep = {1}, .reads = 1, .more = false},
        SliceRow{.name = "ShortBatchEndsTheSliceThoughMoreIsWaiting",
                 .queued = {{10}, {10}},
                 .batchesPerStep = {1},
                 .reads = 1,
                 .more = false},
        SliceRow{.name = "FullBatchesUntilTheQueueIsEmpty",
                 .queued = full(3),
                 .batchesPerStep = {3},
                 .reads = 3,
                 .more = false},
        SliceRow{.name = "BurstDrainedInStepsByAFastBox",
                 .queued = full(200) + std::vector<Batch>{{5}},
                 .batchesPerStep = {96, 96, 9},
                 .reads = 201,
                 .more = false},
        SliceRow{.name = "SlowBoxLeavesTheRestToAContinuation",
                 .queued = full(300),
                 .stepCost = milliseconds(6),
                 .batchesPerStep = {96, 96},
                 .reads = 192,
                 .more = true},
        SliceRow{.name = "BoxSlowerThanTheBudgetShowsOneStep",
                 .queued = full(300),
                 .stepCost = milliseconds(25),
                 .batchesPerStep = {96},
                 .reads = 96,
                 .more = true},
        SliceRow{.name = "BudgetReachedWithNothingLeft",
                 .queued = full(96),
                 .stepCost = milliseconds(10),
                 .batchesPerStep = {96},
                 .reads = 96,
                 .more = false},
        SliceRow{.name = "PurgeBetweenStepsEndsTheSlice",
                 .queued = full(300),
                 .between = Between::Purge,
                 .betweenAfterStep = 1,
                 .batchesPerStep = {96},
                 .reads = 96,
                 .more = false},
        SliceRow{.name = "CaptureTakingThePortStopsTheReads",
                 .queued = full(300),
                 .between = Between::CaptureTakesOver,
                 .betweenAfterStep = 1,
                 .batchesPerStep = {96},
                 .reads = 96,
                 .more = true},
        SliceRow{.name = "CaptureHoldingThePortShowsNothing",
                 .queued = full(3),
                 .capturing = true,
                 .batchesPerStep = {},
                 .reads = 0,
                 .more = false},
        SliceRow{.name = "FailureAfterSomeBatchesShowsThemFirst",
                 .queued = full(5) + std::vector<Batch>{kFailure, {10}},
                 .batchesPerStep = {5},
                 .reads = 6,
                 .more = false,
                 .fails = true},
        SliceRow{.name = "FailureAtAStepBoundary",
                 .queued = full(96) + std::vector<Batch>{kFailure},
                 .batchesPerStep = {96},
                 .reads = 97,
                 .more = false,
                 .fails = true},
        SliceRow{.name = "FailureAfterAStepThatFilledTheBudget",
                 .queued = full(96) + std::vector<Batch>{kFailure},
                 .stepCost = milliseconds(10),
                 .batchesPerStep = {96},
                 .reads = 96,
                 .more = true},
        SliceRow{.name = "ContinuationFindsItsBytesPurged",
                 .queued = {},
                 .continuation = true,
                 .batchesPerStep = {},
                 .reads = 0,
                 .more = false},
        SliceRow{.name = "ContinuationShowsWhatIsWaiting",
                 .queued = full(2) + std::vector<Batch>{{7}},
                 .continuation = true,
                 .batchesPerStep = {3},
                 .reads = 3,
                 .more = false}),
    RowName());

// Only the first read's failure ends a slice before anything is shown: it is
// raised, and the box is not touched.
TEST(ReceiveSlice, FirstReadFailureIsRaisedBeforeTheBox) {
    Time clock{};
    ScriptedPort port({kFailure, {10}});
    ScriptedBox box(Notation::Ascii, clock, milliseconds(1), [] {});
    std::string buffer;
    EXPECT_THROW(runReceiveSlice(
                     port, box, [&] { return clock; }, false, buffer),
                 std::runtime_error);
    EXPECT_EQ(port.reads, 1);
    EXPECT_EQ(box.begins, 0);
    EXPECT_TRUE(box.steps.empty());
}

} // namespace
