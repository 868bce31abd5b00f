// The port as a byte source over a real pty: arrival batches with their
// times, the quiet between them, each generation's cut, and a hang-up seen
// at once. Times are compared as orders of events on the steady clock,
// never as durations.
#include <gtest/gtest.h>

#include <chrono>
#include <string>
#include <thread>

#include "test_serial_support.h"

namespace {

using namespace std::chrono_literals;
using Clock = std::chrono::steady_clock;

// Adds two ways to take batches from the port of PortOnPty. next makes a single ReadBatch call,
// for tests that have already waited for the bytes. nextBytes repeats it, for tests that have not.
class PortBatches : public PortOnPty {
protected:
    LineBatch next(std::string& bytes, std::chrono::milliseconds wait = 0ms) {
        unsigned char buf[256];
        const LineBatch batch = port.ReadBatch(buf, sizeof buf, wait);
        // bytes is replaced, not appended to, so after a batch with a count of 0 it is empty. The
        // batches in these tests are far shorter than the 256 bytes of buf, so none is split by
        // accident.
        bytes.assign(reinterpret_cast<const char*>(buf), batch.count);
        return batch;
    }
    // The next batch that is not Quiet, within 5 s.
    LineBatch nextBytes(std::string& bytes) {
        // Gone and Closed end the loop too, so a caller must check kind before using bytes. Once
        // the deadline has passed, the last Quiet batch is returned.
        const auto deadline = Clock::now() + 5s;
        LineBatch batch;
        do
            batch = next(bytes, 50ms);
        while (batch.kind == LineBatch::Kind::Quiet && Clock::now() < deadline);
        return batch;
    }
};

TEST_F(PortBatches, EachTakeFromTheDriverKeepsItsArrivalAndTheQuietFollowsIt) {
    const auto beforeOpen = Clock::now();
    openPort();
    const auto beforeFirst = Clock::now();
    ASSERT_TRUE(pty.write("abc"));
    ASSERT_TRUE(port.WaitForReceived(3, 5s));
    const auto afterFirst = Clock::now();
    // A pause on the line longer than the port merges takes over (a busy
    // machine only makes it longer).
    std::this_thread::sleep_for(5ms);
    ASSERT_TRUE(pty.write("de"));
    // Nothing has been read yet, so the count includes the first batch: 3 + 2 = 5.
    ASSERT_TRUE(port.WaitForReceived(5, 5s));

    std::string bytes;
    const LineBatch first = next(bytes);
    ASSERT_EQ(first.kind, LineBatch::Kind::Bytes);
    EXPECT_EQ(bytes, "abc");
    // The arrival times are checked against clock readings taken around the write and the wait:
    // beforeFirst <= first.first and first.last <= afterFirst.
    EXPECT_GE(first.first, beforeFirst);
    EXPECT_LE(first.last, afterFirst);
    EXPECT_EQ(first.generation, port.OpenGeneration());
    EXPECT_EQ(first.rate, 115200u);
    EXPECT_FALSE(first.cut.lastBefore) << "nothing had ever arrived before the first opening";
    EXPECT_GE(first.cut.heardFrom, beforeOpen);

    const LineBatch second = next(bytes);
    ASSERT_EQ(second.kind, LineBatch::Kind::Bytes);
    EXPECT_EQ(bytes, "de");
    EXPECT_GE(second.first, afterFirst);
    EXPECT_GE(second.first, first.last);

    // Both batches are taken, so this call has nothing to return and reports the quiet stretch
    // itself, from the last arrival up to last.
    const LineBatch quiet = next(bytes, 1ms);
    ASSERT_EQ(quiet.kind, LineBatch::Kind::Quiet);
    EXPECT_EQ(quiet.first, second.last) << "quiet since the last arrival";
    EXPECT_GE(quiet.last, quiet.first);
}

TEST_F(PortBatches, AReadOfLessThanABatchLeavesItsRestWithTheSameTimes) {
    openPort();
    ASSERT_TRUE(pty.write("abcdef"));
    ASSERT_TRUE(port.WaitForReceived(6, 5s));
    unsigned char buf[4];
    // Takes four of the six queued bytes. The two left over must keep the times of the arrival
    // they came with, not the time of the second read.
    const LineBatch head = port.ReadBatch(buf, 4, 0ms);
    ASSERT_EQ(head.count, 4u);
    std::string rest;
    const LineBatch tail = next(rest);
    EXPECT_EQ(rest, "ef");
    EXPECT_EQ(tail.first, head.first);
    EXPECT_EQ(tail.last, head.last);
}

TEST_F(PortBatches, APurgeStartsAGenerationWhoseCutKnowsTheLastArrival) {
    openPort();
    ASSERT_TRUE(pty.write("xy"));
    ASSERT_TRUE(port.WaitForReceived(2, 5s));
    std::string bytes;
    const LineBatch before = next(bytes);
    const auto beforePurge = Clock::now();
    port.PurgeReceive();
    ASSERT_TRUE(pty.write("z"));
    // There was no wait for "z" to arrive, so a single read might still find the line quiet.
    const LineBatch after = nextBytes(bytes);
    ASSERT_EQ(after.kind, LineBatch::Kind::Bytes);
    EXPECT_EQ(bytes, "z");
    EXPECT_NE(after.generation, before.generation);
    EXPECT_GE(after.cut.at, beforePurge);
    ASSERT_TRUE(after.cut.lastBefore);
    EXPECT_EQ(*after.cut.lastBefore, before.last);
    // The port went on listening through the purge, so hearing starts again at the very moment of
    // the cut. After a Close and a new Open there is a gap between the two, as the next test
    // shows.
    EXPECT_EQ(after.cut.heardFrom, after.cut.at);
}

TEST_F(PortBatches, AnOpeningsCutIsTheCloseBeforeIt) {
    openPort();
    ASSERT_TRUE(pty.write("xy"));
    ASSERT_TRUE(port.WaitForReceived(2, 5s));
    std::string bytes;
    const LineBatch before = next(bytes);
    const auto beforeClose = Clock::now();
    port.Close();
    const auto afterClose = Clock::now();
    // Unlike Read, which raises on a closed port, ReadBatch reports it as a kind of batch.
    EXPECT_EQ(next(bytes).kind, LineBatch::Kind::Closed);
    openPort();
    const LineBatch quiet = next(bytes, 1ms);
    ASSERT_EQ(quiet.kind, LineBatch::Kind::Quiet);
    EXPECT_GE(quiet.cut.at, beforeClose);
    EXPECT_LE(quiet.cut.at, afterClose);
    ASSERT_TRUE(quiet.cut.lastBefore);
    EXPECT_EQ(*quiet.cut.lastBefore, before.last);
    EXPECT_GE(quiet.cut.heardFrom, afterClose) << "what came while closed was not heard";
    // Nothing has arrived in this opening yet, so the quiet is counted from when the port began to
    // listen and not from the last byte of the opening before.
    EXPECT_EQ(quiet.first, quiet.cut.heardFrom);
}

TEST_F(PortBatches, AHangUpIsGoneAtOnceWithTheQueuedBytesDroppedAndCounted) {
    openPort();
    ASSERT_TRUE(pty.write("tail"));
    ASSERT_TRUE(port.WaitForReceived(4, 5s));
    pty.closeMaster();
    // Returns once the reader has seen the hang-up (the queue is unchanged).
    EXPECT_FALSE(port.WaitForReceived(5, 5s));
    std::string bytes;
    const LineBatch gone = next(bytes);
    ASSERT_EQ(gone.kind, LineBatch::Kind::Gone);
    EXPECT_EQ(gone.error, static_cast<std::uint32_t>(EIO));
    // ReadBatch gives up the four queued bytes and reports their number, where Read would hand
    // them out before raising. The second call finds none left, so its count is 0 and no byte is
    // counted twice.
    EXPECT_EQ(gone.dropped, 4u);
    const LineBatch again = next(bytes);
    EXPECT_EQ(again.kind, LineBatch::Kind::Gone);
    EXPECT_EQ(again.dropped, 0u);
    EXPECT_TRUE(port.IsOpen()) << "the one who reads it closes it";
}

} // namespace
