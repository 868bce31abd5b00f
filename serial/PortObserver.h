#pragma once
// PortObserver: what a serial port tells whoever keeps a record of its line.
// The port calls it on the thread that did the thing: received from the
// thread that took the bytes from the driver (mostly the reader thread),
// sent from the writing thread, the rest from the caller of the port's call.
// A call must return at once (a copy under a lock at most) and must not call
// the port: the reader thread and the writers wait for it, and some calls
// (deviceGone, dropped) come with the port's own locks held. The port makes the calls in the order of what
// they report: received calls in the order of the takes (the device turn held),
// sent calls in the order of the writes (the write lock held).

#include <chrono>
#include <cstddef>
#include <cstdint>
#include <string>

enum class PortLine { Dtr, Rts };
// Why received bytes, already reported, were dropped unread.
enum class PortDrop { Purge, Close, Gone };

class PortObserver {
public:
    using TimePoint = std::chrono::steady_clock::time_point;
    virtual ~PortObserver() = default;

    // Bytes taken from the driver, with the moment of the take.
    virtual void received(const unsigned char* bytes, std::size_t count, TimePoint arrival) = 0;
    // Bytes the driver accepted, with the moment it returned them taken
    // (bytes of a write that then failed included).
    virtual void sent(const unsigned char* bytes, std::size_t count, TimePoint accepted) = 0;
    virtual void opened(int port, const std::string& device, std::uint32_t rate) = 0;
    virtual void openFailed(int port, const std::string& device, const std::string& text) = 0;
    virtual void closed(int port) = 0;
    virtual void lineSet(PortLine line, bool level) = 0;
    // A break of ms milliseconds was sent; or the system refused it.
    virtual void breakSent(std::uint32_t ms) = 0;
    virtual void breakFailed(const std::string& text) = 0;
    // count received bytes, the last ones reported by received, that nobody read.
    virtual void dropped(PortDrop why, std::size_t count) = 0;
    // An episode of input lost on the way in (CSerialPort::TakeInputLoss).
    virtual void inputLost(std::uint64_t lostBytes, bool overran, bool queueFilled) = 0;
    // The device went away; text is the system's.
    virtual void deviceGone(const std::string& device, const std::string& text) = 0;
};
