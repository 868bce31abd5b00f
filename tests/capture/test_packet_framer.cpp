// The packet framer over scripted reads: what each read asks for, how a
// packet is completed from pieces, and where an attempt ends.

#include <gtest/gtest.h>

#include <algorithm>
#include <array>
#include <cstring>
#include <deque>
#include <random>
#include <stdexcept>
#include <string>
#include <vector>

#include "PacketFramer.h"
#include "TableTest.h"
#include "test_capture_support.h"

namespace {

constexpr std::size_t kRecvBufSize = 4112; // the program's receive buffer

// A line played from a script. Each step is what has arrived by the time of
// one read: a read returns as much of the front step as it asks for, and
// what it leaves stays for the next read. An empty step is a read that
// brings nothing (the read time-out passed). Past the end, reads bring
// nothing. Every count asked for is recorded.
class ScriptedLine {
public:
    explicit ScriptedLine(std::deque<std::string> steps) : m_steps(std::move(steps)) {}

    std::size_t read(std::uint8_t* buffer, std::size_t count) {
        m_asked.push_back(count);
        if (m_steps.empty())
            return 0;
        std::string& front = m_steps.front();
        if (front.empty()) {
            m_steps.pop_front();
            return 0;
        }
        const std::size_t n = std::min(count, front.size());
        std::memcpy(buffer, front.data(), n);
        front.erase(0, n);
        if (front.empty())
            m_steps.pop_front();
        return n;
    }
    bool exhausted() const { return m_steps.empty(); }
    const std::vector<std::size_t>& asked() const { return m_asked; }

private:
    std::deque<std::string> m_steps;
    std::vector<std::size_t> m_asked;
};

std::string bytesOf(const FrameResult& r) {
    return std::string(r.bytes.begin(), r.bytes.end());
}

class PacketFramerTest : public ::testing::Test {
protected:
    // A framer over line whose keep-going predicate is m_keepGoing.
    PacketFramer framerOver(ScriptedLine& line) {
        return PacketFramer(
            m_buffer, [&line](std::uint8_t* b, std::size_t n) { return line.read(b, n); },
            [this] { return m_keepGoing(); });
    }

    std::vector<std::uint8_t> m_buffer = std::vector<std::uint8_t>(kRecvBufSize);
    // Keeps going, but not for ever: a framer that keeps reading a quiet
    // line fails its test instead of hanging it.
    std::function<bool()> m_keepGoing = [calls = 0]() mutable { return ++calls < 100000; };
};

// ---------------------------------------------------------------------------
// Whole packets.

class WholePacket : public PacketFramerTest, public ::testing::WithParamInterface<unsigned> {};

TEST_P(WholePacket, IsReadHeaderPayloadTrailerAskingOnlyForEachPart) {
    const unsigned n = GetParam();
    const std::string packet = makePacket(n);
    ScriptedLine line({packet});
    PacketFramer framer = framerOver(line);

    const FrameResult r = framer.readPacket();
    ASSERT_EQ(r.status, FrameStatus::Packet);
    EXPECT_EQ(hexDump(bytesOf(r)), hexDump(packet));
    ASSERT_TRUE(r.payloadSize.has_value());
    EXPECT_EQ(*r.payloadSize, n);

    std::vector<std::size_t> expected = {11};
    for (std::size_t left = n; left > 0; left -= std::min(left, kRecvBufSize))
        expected.push_back(std::min(left, kRecvBufSize));
    expected.push_back(4);
    EXPECT_EQ(line.asked(), expected);
}

INSTANTIATE_TEST_SUITE_P(PayloadLengths, WholePacket,
                         ::testing::Values(0u, 1u, 255u, 256u, 4112u, 4113u, 65535u),
                         [](const auto& info) { return "N" + std::to_string(info.param); });

TEST_F(PacketFramerTest, BackToBackPacketsInOneBurstAreFramedOneByOne) {
    const std::vector<unsigned> lengths = {0, 7, 300, 0, 5000, 1};
    std::string burst;
    for (std::size_t i = 0; i < lengths.size(); ++i)
        burst += makePacket(lengths[i], static_cast<unsigned>(i + 1));
    ScriptedLine line({burst});
    PacketFramer framer = framerOver(line);

    for (std::size_t i = 0; i < lengths.size(); ++i) {
        const FrameResult r = framer.readPacket();
        ASSERT_EQ(r.status, FrameStatus::Packet) << "packet " << i;
        EXPECT_EQ(hexDump(bytesOf(r)), hexDump(makePacket(lengths[i], static_cast<unsigned>(i + 1))))
            << "packet " << i;
    }
    EXPECT_TRUE(line.exhausted());
    EXPECT_EQ(framer.readPacket().status, FrameStatus::NoPacket);
}

// ---------------------------------------------------------------------------
// Packets in pieces.

TEST_F(PacketFramerTest, ShortFirstHeaderReadIsCompletedBeforeTheLengthIsTaken) {
    // The length bytes arrive only with the header's second read; the read
    // buffer holds stale bytes where they will go.
    const std::string packet = makePacket(3);
    std::fill(m_buffer.begin(), m_buffer.end(), std::uint8_t{0xFF});
    ScriptedLine line({packet.substr(0, 5), packet.substr(5)});
    PacketFramer framer = framerOver(line);

    const FrameResult r = framer.readPacket();
    ASSERT_EQ(r.status, FrameStatus::Packet);
    EXPECT_EQ(hexDump(bytesOf(r)), hexDump(packet));
    EXPECT_EQ(r.payloadSize, std::optional<std::uint16_t>(3));
    EXPECT_EQ(line.asked(), (std::vector<std::size_t>{11, 6, 3, 4}));
}

TEST_F(PacketFramerTest, HeaderInSingleBytesAt2400BaudIsFramed) {
    const std::string packet = makePacket(2);
    std::deque<std::string> steps;
    for (const char c : packet)
        steps.emplace_back(1, c);
    ScriptedLine line(steps);
    PacketFramer framer = framerOver(line);

    const FrameResult r = framer.readPacket();
    ASSERT_EQ(r.status, FrameStatus::Packet);
    EXPECT_EQ(hexDump(bytesOf(r)), hexDump(packet));
    // Each read asks for what its part still misses.
    EXPECT_EQ(line.asked(), (std::vector<std::size_t>{11, 10, 9, 8, 7, 6, 5, 4, 3, 2, 1, 2, 1, 4, 3, 2, 1}));
}

TEST_F(PacketFramerTest, PayloadInPiecesWithQuietReadsBetweenNeverTakesTheNextPacket) {
    const std::string first = makePacket(10, 1);
    const std::string second = makePacket(2, 2);
    // The payload's last piece arrives together with the trailer and the
    // whole next packet.
    ScriptedLine line({first.substr(0, 11), first.substr(11, 3), "", "", first.substr(14, 4), "",
                       first.substr(18) + second});
    PacketFramer framer = framerOver(line);

    const FrameResult r1 = framer.readPacket();
    ASSERT_EQ(r1.status, FrameStatus::Packet);
    EXPECT_EQ(hexDump(bytesOf(r1)), hexDump(first));
    EXPECT_EQ(line.asked(), (std::vector<std::size_t>{11, 10, 7, 7, 7, 3, 3, 4}));

    const FrameResult r2 = framer.readPacket();
    ASSERT_EQ(r2.status, FrameStatus::Packet);
    EXPECT_EQ(hexDump(bytesOf(r2)), hexDump(second));
}

TEST_F(PacketFramerTest, PayloadLongerThanTheReadBufferIsReadInPiecesThatFit) {
    const std::string packet = makePacket(65535);
    // Pieces of an awkward size, so that reads end inside the payload.
    std::deque<std::string> steps;
    for (std::size_t at = 0; at < packet.size(); at += 3001)
        steps.push_back(packet.substr(at, 3001));
    ScriptedLine line(steps);
    PacketFramer framer = framerOver(line);

    const FrameResult r = framer.readPacket();
    ASSERT_EQ(r.status, FrameStatus::Packet);
    EXPECT_EQ(r.bytes.size(), packet.size());
    EXPECT_TRUE(bytesOf(r) == packet);
    EXPECT_EQ(r.payloadSize, std::optional<std::uint16_t>(65535));
    for (const std::size_t asked : line.asked())
        EXPECT_LE(asked, kRecvBufSize);
}

// ---------------------------------------------------------------------------
// Where an attempt ends without a packet.

TEST_F(PacketFramerTest, FirstHeaderReadBringingNothingIsNoPacket) {
    ScriptedLine line({""});
    PacketFramer framer = framerOver(line);
    const FrameResult r = framer.readPacket();
    EXPECT_EQ(r.status, FrameStatus::NoPacket);
    EXPECT_TRUE(r.bytes.empty());
    EXPECT_EQ(line.asked(), (std::vector<std::size_t>{11}));
}

struct ShortRow {
    const char* name;
    std::size_t keep; // bytes of a packet with N = 6 that arrive before the line goes quiet
    bool headerComplete;
};

class ShortPacket : public PacketFramerTest, public ::testing::WithParamInterface<ShortRow> {};

TEST_P(ShortPacket, IsAFramingErrorAndTheNextPacketStartsAfterTheQuietLine) {
    const std::string packet = makePacket(6, 1);
    const std::string next = makePacket(1, 2);
    ScriptedLine line({packet.substr(0, GetParam().keep), "", "", next});
    PacketFramer framer = framerOver(line);

    const FrameResult r = framer.readPacket();
    EXPECT_EQ(r.status, FrameStatus::FramingError);
    EXPECT_EQ(hexDump(bytesOf(r)), hexDump(packet.substr(0, GetParam().keep)));
    EXPECT_EQ(r.payloadSize.has_value(), GetParam().headerComplete);
    EXPECT_FALSE(framer.inStep());

    EXPECT_EQ(framer.readPacket().status, FrameStatus::NoPacket); // the quiet read
    EXPECT_TRUE(framer.inStep());
    const FrameResult r2 = framer.readPacket();
    ASSERT_EQ(r2.status, FrameStatus::Packet);
    EXPECT_EQ(hexDump(bytesOf(r2)), hexDump(next));
}

INSTANTIATE_TEST_SUITE_P(Cases, ShortPacket,
                         ::testing::Values(ShortRow{"HeaderOneByte", 1, false},
                                           ShortRow{"HeaderWithoutLengthLowByte", 10, false},
                                           ShortRow{"TrailerMissing", 17, true},
                                           ShortRow{"TrailerThreeOfFour", 20, true}),
                         RowName());

TEST_F(PacketFramerTest, PayloadWaitsThroughQuietReads) {
    const std::string packet = makePacket(4);
    std::deque<std::string> steps = {packet.substr(0, 13)};
    for (int i = 0; i < 50; ++i)
        steps.emplace_back();
    steps.push_back(packet.substr(13));
    ScriptedLine line(steps);
    PacketFramer framer = framerOver(line);

    const FrameResult r = framer.readPacket();
    ASSERT_EQ(r.status, FrameStatus::Packet);
    EXPECT_EQ(hexDump(bytesOf(r)), hexDump(packet));
}

struct StopRow {
    const char* name;
    std::size_t arrived; // bytes of a packet with N = 20 on the line
    int readsBeforeStop; // keep-going answers true this many times
};

class StopInPacket : public PacketFramerTest, public ::testing::WithParamInterface<StopRow> {};

TEST_P(StopInPacket, EndsTheAttemptAsStoppedWithTheBytesReadSoFar) {
    const std::string packet = makePacket(20);
    ScriptedLine line({packet.substr(0, GetParam().arrived)});
    int answers = 0;
    m_keepGoing = [&] { return ++answers <= GetParam().readsBeforeStop; };
    PacketFramer framer = framerOver(line);

    const FrameResult r = framer.readPacket();
    EXPECT_EQ(r.status, FrameStatus::Stopped);
    EXPECT_TRUE(packet.starts_with(bytesOf(r)));
    EXPECT_LT(r.bytes.size(), packet.size());
}

INSTANTIATE_TEST_SUITE_P(Cases, StopInPacket,
                         ::testing::Values(
                             // Quiet payload reads go on until the stop.
                             StopRow{"DuringPayloadWait", 15, 40},
                             // The header's completing read brings nothing: a
                             // stop by then is no framing error.
                             StopRow{"DuringHeader", 5, 2}, StopRow{"DuringTrailer", 33, 4},
                             StopRow{"BeforeFirstRead", 35, 0}),
                         RowName());

TEST_F(PacketFramerTest, AReadThatThrowsLeavesNoPartOfItsPacketBehind) {
    const std::string packet = makePacket(8, 1);
    const std::string next = makePacket(0, 2);
    int reads = 0;
    ScriptedLine line({packet.substr(0, 14), "", next});
    PacketFramer framer(
        m_buffer,
        [&](std::uint8_t* b, std::size_t n) -> std::size_t {
            if (++reads == 3)
                throw std::runtime_error("line failed");
            return line.read(b, n);
        },
        [this] { return m_keepGoing(); });

    EXPECT_THROW(framer.readPacket(), std::runtime_error);
    EXPECT_FALSE(framer.inStep());
    EXPECT_EQ(framer.readPacket().status, FrameStatus::NoPacket); // the quiet read
    const FrameResult r = framer.readPacket();
    ASSERT_EQ(r.status, FrameStatus::Packet);
    EXPECT_EQ(hexDump(bytesOf(r)), hexDump(next));
}

// ---------------------------------------------------------------------------
// Out of step: after a cut, nothing is framed before the line is quiet.

struct StepRow {
    const char* name;
    bool startInStep;              // as the caller set it (a cut it knows of)
    std::deque<std::string> steps; // the line
    std::vector<FrameStatus> statuses;
    std::vector<std::string> packets; // the bytes of each Packet, in order
};

class OutOfStep : public PacketFramerTest, public ::testing::WithParamInterface<StepRow> {};

TEST_P(OutOfStep, SkipsUntilAQuietReadAndNeverMakesUpALength) {
    const StepRow& row = GetParam();
    ScriptedLine line(row.steps);
    PacketFramer framer = framerOver(line);
    framer.setInStep(row.startInStep);
    std::vector<FrameStatus> statuses;
    std::vector<std::string> packets;
    for (std::size_t i = 0; i < row.statuses.size(); ++i) {
        const FrameResult r = framer.readPacket();
        statuses.push_back(r.status);
        if (r.status == FrameStatus::Packet)
            packets.push_back(hexDump(bytesOf(r)));
    }
    EXPECT_EQ(statuses, row.statuses);
    std::vector<std::string> expected;
    for (const std::string& p : row.packets)
        expected.push_back(hexDump(p));
    EXPECT_EQ(packets, expected);
    EXPECT_TRUE(line.exhausted());
}

using FS = FrameStatus;
const std::string kCut = makePacket(30, 1);
const std::string kWhole = makePacket(5, 2);
const std::string kNext = makePacket(0, 3);

INSTANTIATE_TEST_SUITE_P(
    Cases, OutOfStep,
    ::testing::Values(
        // The tail of a cut packet, then a quiet line, then a whole one: the
        // tail is skipped, never taken for a header.
        StepRow{"TailThenQuietThenPacket",
                false,
                {kCut.substr(14), "", kWhole},
                {FS::Skipped, FS::NoPacket, FS::Packet},
                {kWhole}},
        // Without the quiet line between, the whole packet is no packet
        // either: nothing shows where it starts.
        StepRow{"TailRunningIntoAPacket",
                false,
                {kCut.substr(14) + kWhole, "", kNext},
                {FS::Skipped, FS::NoPacket, FS::Packet},
                {kNext}},
        // A quiet line from the start: in step at once.
        StepRow{"QuietAtOnce", false, {"", kWhole}, {FS::NoPacket, FS::Packet}, {kWhole}},
        // In step, a tail of a cut packet is taken for a header: what the
        // caller's setInStep(false) is for. Its made-up length is waited for,
        // and the whole packet after it is swallowed.
        StepRow{"InStepTheTailIsAHeader",
                true,
                {kCut.substr(14, 9) + std::string("\x00\x03", 2) + "abc" + "wxyz", "", kWhole},
                {FS::Packet, FS::NoPacket, FS::Packet},
                {kCut.substr(14, 9) + std::string("\x00\x03", 2) + "abc" + "wxyz", kWhole}},
        // After a framing error, the rest is skipped until the line is quiet.
        StepRow{"AfterAFramingError",
                true,
                {kWhole.substr(0, 5), "", kWhole.substr(5), "", kNext},
                {FS::FramingError, FS::Skipped, FS::NoPacket, FS::Packet},
                {kNext}}),
    RowName());

TEST_F(PacketFramerTest, AStopInAPacketPutsTheFramerOutOfStep) {
    const std::string packet = makePacket(20, 1);
    ScriptedLine line({packet.substr(0, 15), packet.substr(15), "", kNext});
    int answers = 0;
    m_keepGoing = [&] { return ++answers != 3; };
    PacketFramer framer = framerOver(line);
    EXPECT_EQ(framer.readPacket().status, FrameStatus::Stopped);
    EXPECT_FALSE(framer.inStep());
    EXPECT_EQ(framer.readPacket().status, FrameStatus::Skipped);
    EXPECT_EQ(framer.readPacket().status, FrameStatus::NoPacket);
    const FrameResult r = framer.readPacket();
    ASSERT_EQ(r.status, FrameStatus::Packet);
    EXPECT_EQ(hexDump(bytesOf(r)), hexDump(kNext));
}

// ---------------------------------------------------------------------------
// Any bytes from the peer.

TEST_F(PacketFramerTest, AnyBytesInAnyPiecesGiveWholePacketsOrFramingErrorsAndLoseNothing) {
    std::mt19937 rng(20240601);
    for (int round = 0; round < 300; ++round) {
        // Noise, truncated packets, absurd lengths and good packets mixed.
        std::string stream;
        const int parts = 1 + static_cast<int>(rng() % 6);
        for (int i = 0; i < parts; ++i) {
            switch (rng() % 4) {
            case 0:
                for (unsigned k = rng() % 40; k > 0; --k)
                    stream.push_back(static_cast<char>(rng()));
                break;
            case 1:
                stream += makePacket(rng() % 300, rng()).substr(0, rng() % 20);
                break;
            case 2: {
                std::string p = makePacket(rng() % 50, rng());
                p[9] = static_cast<char>(rng());
                p[10] = static_cast<char>(rng());
                stream += p;
                break;
            }
            default:
                stream += makePacket(rng() % 5000, rng());
                break;
            }
        }
        std::deque<std::string> steps;
        for (std::size_t at = 0; at < stream.size();) {
            if (rng() % 5 == 0)
                steps.emplace_back();
            const std::size_t n = 1 + rng() % 700;
            steps.push_back(stream.substr(at, n));
            at += n;
        }
        ScriptedLine line(steps);
        // The line gone quiet for good ends a payload's wait.
        m_keepGoing = [&] { return !line.exhausted(); };
        PacketFramer framer = framerOver(line);

        std::string consumed;
        for (int attempts = 0; !line.exhausted(); ++attempts) {
            ASSERT_LT(attempts, 100000) << "round " << round << ": no progress";
            const FrameResult r = framer.readPacket();
            consumed += bytesOf(r);
            if (r.status == FrameStatus::Packet) {
                ASSERT_GE(r.bytes.size(), 15u);
                const unsigned n = r.bytes[9] << 8 | r.bytes[10];
                EXPECT_EQ(r.bytes.size(), 15u + n) << "round " << round;
            }
        }
        EXPECT_TRUE(consumed == stream) << "round " << round << ": bytes lost or taken twice";
    }
}

} // namespace
