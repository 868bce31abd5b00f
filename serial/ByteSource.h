#pragma once
// The line as a reader of its received bytes sees it: batches of bytes, each
// with the time it arrived, and the cuts between them. The capture worker
// reads through it; PortByteSource (PortByteSource.h) is the serial port's,
// tests hand their own with a simulated clock.
//
// Contract:
// - Times are of one monotonic clock (std::chrono::steady_clock, or a
//   simulated one that a test advances). A batch's first and last are when
//   the port's reader took its bytes from the driver; bytes taken at once
//   share one time. A pause on the line is the time between one batch's last
//   and the next one's first, never the time between two calls of next.
// - A Quiet answer says that nothing arrived from its `first` (the last
//   arrival) up to its `last`: the source looked at the queue and at the
//   driver then. It comes only when next's wait passed with nothing to
//   give, so a reader learns of a pause by the time it asked to wait.
// - Every batch belongs to one generation of the line (an opening, or the
//   part of an opening after a purge); a new generation is a cut: bytes from
//   before it are never given after it. Each batch carries its generation's
//   cut: when it happened and when the line's last byte before it arrived
//   (or none when nothing had ever arrived), so that a reader can tell a cut
//   on a quiet line from one inside a packet.
// - Closed: no generation is current; next returns after its wait at most.
// - Gone: the device has gone (its error code given); the bytes still queued
//   were dropped at once and are counted in `dropped`. The port reports it
//   the first time next is asked after the hang-up, without giving the
//   queued bytes first.
// - One thread reads a source at a time; write may come from that thread
//   while other threads write too (the port keeps writers apart).

#include <chrono>
#include <cstddef>
#include <cstdint>
#include <optional>
#include <span>

struct LineCut {
    // When the line was cut: a purge, or the Close before an Open.
    std::chrono::steady_clock::time_point at{};
    // The last arrival before the cut, none when nothing had arrived.
    std::optional<std::chrono::steady_clock::time_point> lastBefore;
    // From when the generation's line is heard: the purge, or the Open
    // (what came between a Close and the next Open is unknown).
    std::chrono::steady_clock::time_point heardFrom{};
};

struct LineBatch {
    enum class Kind { Bytes, Quiet, Closed, Gone };
    Kind kind = Kind::Closed;
    std::size_t count = 0; // Bytes: at the start of next's buffer
    // Bytes: the arrival of the batch's first and last byte. Quiet: the
    // line was quiet from first (its last arrival in this generation, or
    // the cut's heardFrom) up to last.
    std::chrono::steady_clock::time_point first{};
    std::chrono::steady_clock::time_point last{};
    std::uint64_t generation = 0;
    // The output rate of the generation's opening, bits per second.
    std::uint32_t rate = 0;
    LineCut cut;
    std::uint32_t error = 0; // Gone: the system's code
    std::size_t dropped = 0; // Gone: queued bytes dropped
};

// Input lost on its way in: a full queue, a driver's overrun.
struct LineLoss {
    std::uint64_t lostBytes = 0; // as far as the driver counts them
    bool overran = false;
    bool queueFilled = false;
    bool any() const { return overran || queueFilled; }
};

class ByteSource {
public:
    virtual ~ByteSource() = default;
    // Up to into.size() bytes of one batch, or Quiet, Closed or Gone after
    // waiting at most wait for bytes.
    virtual LineBatch next(std::span<std::uint8_t> into, std::chrono::milliseconds wait) = 0;
    // The loss that begins a new episode since the last call, or none.
    virtual LineLoss takeLoss() = 0;
    // Writes bytes to the generation's opening whole. Raises the port's
    // CSerialException: EBADF when that opening has ended, a device-gone
    // code when the device has gone.
    virtual void write(std::span<const std::uint8_t> bytes, std::uint64_t generation) = 0;
};
