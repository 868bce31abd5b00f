// The packet framer fed a stream of whole packets, possibly followed by a
// packet cut off by a Close, in pieces of any size, with reads that bring
// nothing (the port's time-out) anywhere. Every packet comes out once, in
// order, with its 15 + N bytes and its N; none is skipped, none is made of
// bytes of two packets, and no read asks for bytes past the end of the
// packet being read. A read that brings nothing inside a header or trailer
// is a framing error, reported with the bytes of the packet so far; one
// between packets is no packet. The cut packet at the end comes out as a
// stop with its bytes. Each packet's log record is its bytes in the Hex
// byte form. While a packet comes in, the framer's count of the bytes it
// still lacks is right.
//
// Input: the read buffer's size, the packets (count, N, header bytes, a
// fill byte for the payload), whether a cut packet follows and where it is
// cut, and then the sizes of the pieces in which the line delivers the
// stream, used in turn and over again.

#include <fuzzer/FuzzedDataProvider.h>

#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <string>
#include <string_view>
#include <vector>

#include "CaptureText.h"
#include "FuzzCheck.h"
#include "PacketFramer.h"

namespace {

struct Packet {
    std::size_t offset = 0;
    std::size_t payload = 0;
    std::size_t size() const { return packetSize(payload); }
};

// Mostly short payloads; some around the read buffer's size, where a payload
// takes more than one full read; rarely, and once per input, any length up
// to the largest (such inputs run a hundred times longer than the rest).
std::size_t choosePayload(FuzzedDataProvider& fdp, std::size_t bufferSize, bool& longOneTaken) {
    switch (fdp.ConsumeIntegralInRange<int>(0, 4)) {
    case 0:
        return 0;
    case 1:
        return fdp.ConsumeIntegralInRange<std::size_t>(0, 64);
    case 2:
        return fdp.ConsumeIntegralInRange<std::size_t>(0, 600);
    case 3:
        return fdp.ConsumeIntegralInRange<std::size_t>(bufferSize - kPacketHeaderSize, bufferSize + 20);
    default:
        if (longOneTaken || fdp.ConsumeIntegral<std::uint8_t>() != 0xA5)
            return fdp.ConsumeIntegralInRange<std::size_t>(0, 64);
        longOneTaken = true;
        return fdp.ConsumeIntegralInRange<std::size_t>(0, kMaxPayloadSize);
    }
}

// Payload bytes: a run of this pattern from a chosen start, so that a byte
// out of place shows.
const std::vector<std::uint8_t>& payloadPattern() {
    static const std::vector<std::uint8_t> pattern = [] {
        std::vector<std::uint8_t> p(kMaxPayloadSize + 256);
        for (std::size_t i = 0; i < p.size(); ++i)
            p[i] = static_cast<std::uint8_t>(i * 7 + i / 251);
        return p;
    }();
    return pattern;
}

void appendPacket(std::vector<std::uint8_t>& stream, FuzzedDataProvider& fdp, std::size_t payload) {
    for (std::size_t i = 0; i < kPacketLengthOffset; ++i)
        stream.push_back(fdp.ConsumeIntegral<std::uint8_t>());
    stream.push_back(static_cast<std::uint8_t>(payload >> 8));
    stream.push_back(static_cast<std::uint8_t>(payload & 0xFF));
    const auto from = payloadPattern().begin() + fdp.ConsumeIntegral<std::uint8_t>();
    stream.insert(stream.end(), from, from + static_cast<std::ptrdiff_t>(payload));
    for (std::size_t i = 0; i < kPacketTrailerSize; ++i)
        stream.push_back(fdp.ConsumeIntegral<std::uint8_t>());
}

std::string expectedRecord(std::span<const std::uint8_t> bytes) {
    static constexpr char kDigits[] = "0123456789abcdef";
    std::string text;
    text.reserve(5 * bytes.size());
    for (const std::uint8_t b : bytes) {
        const char form[] = {'0', 'x', kDigits[b >> 4], kDigits[b & 15], ' '};
        text.append(form, sizeof form);
    }
    return text;
}

std::string_view asText(std::span<const std::uint8_t> bytes) {
    return {reinterpret_cast<const char*>(bytes.data()), bytes.size()};
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    FuzzedDataProvider fdp(data, size);
    const std::size_t bufferSize = fdp.ConsumeIntegralInRange<std::size_t>(kPacketHeaderSize, 4112);

    std::vector<std::uint8_t> stream;
    std::vector<Packet> packets;
    bool longOneTaken = false;
    const int count = fdp.ConsumeIntegralInRange<int>(0, 6);
    for (int i = 0; i < count; ++i) {
        const std::size_t payload = choosePayload(fdp, bufferSize, longOneTaken);
        packets.push_back(Packet{stream.size(), payload});
        appendPacket(stream, fdp, payload);
    }
    // A packet cut short: the rest never comes, as when Close cuts a read.
    // It stays in the list, behind the whole ones, for the bounds of reads.
    const std::size_t wholeEnd = stream.size();
    const std::size_t whole = packets.size();
    if (fdp.ConsumeBool()) {
        const std::size_t payload = choosePayload(fdp, bufferSize, longOneTaken);
        std::vector<std::uint8_t> cut;
        appendPacket(cut, fdp, payload);
        const std::size_t keep = fdp.ConsumeIntegralInRange<std::size_t>(1, cut.size() - 1);
        packets.push_back(Packet{stream.size(), payload});
        stream.insert(stream.end(), cut.begin(), cut.begin() + static_cast<std::ptrdiff_t>(keep));
    }

    // Piece sizes: 0 is a read that times out; the largest ask for tens of
    // kilobytes, more than any read can take.
    std::vector<std::size_t> pieces;
    for (const std::uint8_t s : fdp.ConsumeRemainingBytes<std::uint8_t>())
        pieces.push_back(s < 200 ? s : static_cast<std::size_t>(s - 199) * 1000);
    if (std::none_of(pieces.begin(), pieces.end(), [](std::size_t s) { return s > 0; }))
        pieces.push_back(stream.size() + 1);

    std::vector<std::uint8_t> readBuffer(bufferSize);
    std::size_t pos = 0;
    std::size_t nextPiece = 0;
    std::size_t current = 0; // the packet being read
    bool lastReadEmpty = false;
    bool ended = false; // a read found the stream at its end
    auto read = [&](std::uint8_t* buffer, std::size_t want) -> std::size_t {
        FUZZ_CHECK(buffer == readBuffer.data(), "a read went elsewhere than the read buffer's start");
        FUZZ_CHECK(want >= 1 && want <= bufferSize, "a read asked for " + std::to_string(want) + " bytes");
        if (current < packets.size()) {
            const Packet& p = packets[current];
            FUZZ_CHECK(pos + want <= p.offset + p.size(),
                       "a read at offset " + std::to_string(pos - p.offset) + " of packet " +
                           std::to_string(current) + " (N " + std::to_string(p.payload) + ") asked for " +
                           std::to_string(want) + " bytes, past its end");
        }
        if (pos == stream.size()) {
            ended = true;
            lastReadEmpty = true;
            return 0;
        }
        const std::size_t piece = pieces[nextPiece++ % pieces.size()];
        const std::size_t n = std::min({piece, want, stream.size() - pos});
        std::memcpy(buffer, stream.data() + pos, n);
        pos += n;
        lastReadEmpty = n == 0;
        return n;
    };
    // While an attempt runs, the framer tells whether it holds bytes of a
    // packet and how many the packet still lacks (the rest of the header
    // and the trailer while N is not known yet).
    const PacketFramer* framerSeen = nullptr;
    std::size_t start = 0;
    auto keepGoing = [&] {
        if (framerSeen && current < packets.size()) {
            const std::size_t have = pos - start;
            const std::size_t missing = have < kPacketHeaderSize
                                            ? kPacketHeaderSize - have + kPacketTrailerSize
                                            : packets[current].size() - have;
            FUZZ_CHECK(framerSeen->inPacket() == (have > 0),
                       "inPacket() with " + std::to_string(have) + " bytes of the packet read");
            FUZZ_CHECK(framerSeen->bytesMissing() == missing,
                       "bytesMissing() gave " + std::to_string(framerSeen->bytesMissing()) + " with " +
                           std::to_string(have) + " bytes of packet " + std::to_string(current) + " (N " +
                           std::to_string(packets[current].payload) + ") read");
        }
        return !ended;
    };
    PacketFramer framer(readBuffer, read, keepGoing);
    framerSeen = &framer;

    for (;;) {
        start = pos;
        const FrameResult result = framer.readPacket();
        const std::string_view bytes = asText(result.bytes);
        const std::string_view consumed(reinterpret_cast<const char*>(stream.data()) + start, pos - start);
        switch (result.status) {
        case FrameStatus::Packet: {
            FUZZ_CHECK(current < whole, "a packet beyond the " + std::to_string(whole) +
                                            " whole ones sent, at offset " + std::to_string(start));
            const Packet& p = packets[current];
            FUZZ_CHECK(start == p.offset && pos == p.offset + p.size(),
                       "packet " + std::to_string(current) + " came from stream bytes " +
                           std::to_string(start) + " to " + std::to_string(pos));
            FUZZ_CHECK(bytes.size() == p.size() && bytes == consumed,
                       "packet " + std::to_string(current) + " has " + std::to_string(bytes.size()) +
                           " bytes, not its " + std::to_string(p.size()));
            FUZZ_CHECK(result.payloadSize && *result.payloadSize == p.payload, "the packet's N");
            std::string record;
            appendPacketText(record, result.bytes);
            FUZZ_CHECK(record == expectedRecord(result.bytes),
                       "the log record of packet " + std::to_string(current));
            ++current;
            break;
        }
        case FrameStatus::NoPacket:
            FUZZ_CHECK(pos == start && lastReadEmpty, "no packet, yet bytes were read");
            if (ended) {
                FUZZ_CHECK(current == whole && pos == wholeEnd && pos == stream.size(),
                           "the stream ended with " + std::to_string(whole - current) +
                               " whole packets never reported");
                return 0;
            }
            break;
        case FrameStatus::FramingError: {
            FUZZ_CHECK(current < packets.size() && lastReadEmpty && !ended,
                       "a framing error without a read that timed out inside a packet");
            const Packet& p = packets[current];
            const std::size_t at = pos - p.offset;
            const bool inHeader = at >= 1 && at < kPacketHeaderSize;
            const bool inTrailer = at >= kPacketHeaderSize + p.payload && at < p.size();
            FUZZ_CHECK(start == p.offset && (inHeader || inTrailer),
                       "a framing error at offset " + std::to_string(at) + " of packet " +
                           std::to_string(current) + " (N " + std::to_string(p.payload) + ")");
            FUZZ_CHECK(bytes == consumed, "a framing error's bytes are not the packet's so far");
            // Capture mode stops at a framing error; what follows is no
            // longer on a packet boundary.
            return 0;
        }
        case FrameStatus::Skipped:
            // The framer starts in step and leaves it only at a framing error
            // or a stop, which end this run.
            FUZZ_CHECK(false, "bytes skipped at offset " + std::to_string(start) + " by a framer in step");
            return 0;
        case FrameStatus::Stopped:
            FUZZ_CHECK(ended && current == whole && whole < packets.size() && start == wholeEnd &&
                           pos == stream.size(),
                       "a stop before the stream's end, at offset " + std::to_string(pos));
            FUZZ_CHECK(bytes == consumed, "a stopped packet's bytes are not the bytes read");
            return 0;
        }
    }
}
