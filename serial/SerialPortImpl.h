#pragma once
// The inside of CSerialPort. SerialPort.cpp holds everything that does not
// depend on the system: the locks, the generations, the receive queue and
// its reader thread's loop, Close; SerialPortLinux.cpp and SerialPortOpenLinux.cpp
// (termios) or SerialPortWin32.cpp (Win32) hold Open and the system side
// that the loop and the transfers call (CSerialPort's "system side" members).

#include <algorithm>
#include <atomic>
#include <cassert>
#include <condition_variable>
#include <cstring>
#include <deque>
#include <mutex>
#include <shared_mutex>
#include <thread>

#include "SerialPort.h"

#ifndef _WIN32
#include <cerrno>
#endif

// The codes that the port raises on its own account, in the system's terms.
#ifdef _WIN32
inline constexpr DWORD kClosedError = ERROR_INVALID_HANDLE;
inline constexpr DWORD kNoMemoryError = ERROR_NOT_ENOUGH_MEMORY;
#else
inline constexpr DWORD kClosedError = EBADF;
inline constexpr DWORD kNoMemoryError = ENOMEM;
#endif

// Whether the rate that the driver reports lies within the tolerance of the
// one asked for.
inline bool rateWithinTolerance(std::uint64_t reported, DWORD asked) {
    const std::uint64_t difference = reported > asked ? reported - asked : asked - reported;
    return difference * 1000 <= std::uint64_t{asked} * CSerialPort::kRateTolerancePerMille;
}

// Device takes closer together than this are kept as one arrival batch.
inline constexpr std::chrono::milliseconds kBatchMerge{1};

struct CSerialPort::Impl {
    // Held by a Write from before its first byte to after its last.
    std::mutex writeLock;
    // Open and Close hold gate for their whole run and take life
    // exclusively; a transfer passes through gate and then holds life
    // shared. A reader-preferring rwlock (glibc's) would otherwise let
    // threads whose transfers overlap keep Close waiting for as long as they
    // go on. Close tries life again and again, cancelling anew each time
    // what a transfer started just after the last cancellation (Win32).
    std::mutex gate;
    std::shared_mutex life;
    std::atomic<bool> open{false};
    std::atomic<long long> writeStallMs{kWriteStallTimeout.count()};
    // The current generation, 0 from the start of a Close to the end of the
    // next Open. Open and PurgeReceive start a new one (PurgeReceive with
    // the device turn held); openingStart is the one the opening began
    // with, so the generations of the current opening are those from
    // openingStart on. lastGeneration is the latest handed out.
    std::atomic<Generation> generation{0};
    std::atomic<Generation> openingStart{0};
    std::atomic<Generation> lastGeneration{0};
    std::atomic<DWORD> rate{0};
    // The port number and device of the opening (for the observer); written
    // with gate held and life held exclusively.
    int portNumber = 0;
    std::string devicePath;
    // LastArrival, as the steady clock's count.
    std::atomic<std::chrono::steady_clock::rep> lastArrival{0};

    // The device. Changed only with gate held and life held exclusively,
    // and the reader thread joined.
#ifdef _WIN32
    HANDLE handle = INVALID_HANDLE_VALUE;
#else
    int fd = -1;
    // eventfd, made readable by Close and never drained: tells the reader
    // thread to end and a waiting Write to give up.
    int stopFd = -1;
    // eventfd: tells the reader, paused, that it may go on.
    int wakeFd = -1;
#endif
    // Open's overlapped argument, FALSE while closed: part of the port's
    // documented state, though nothing reads it (transfers are synchronous
    // either way).
    BOOL overlapped = FALSE;
    std::thread reader;

    // The device turn: held by whoever takes received bytes from the device
    // (the reader thread, a Read that finds the reader held up) and by
    // PurgeReceive across its flush, so that a byte cannot be read from the
    // device before a purge and land in the queue after it. Taken before
    // queueLock. Others than the reader take it through takeDevice, which
    // makes the reader stand aside (deviceWanted) so that it cannot keep the
    // turn by taking it again at once.
    std::mutex deviceLock;

    // The receive queue, a ring of kReceiveQueueSize bytes; all of it
    // guarded by queueLock, except that the holder of the device turn fills
    // the free stretch behind the queued bytes without it (nobody else
    // touches that stretch, and Close frees the ring only after joining the
    // reader).
    std::mutex queueLock;
    std::condition_variable received;
    // Tells the reader, paused, that it may go on (where it waits on the
    // queue lock rather than on the device).
    std::condition_variable readerWake;
    std::unique_ptr<unsigned char[]> ring;
    std::size_t head = 0;
    std::size_t size = 0;
    // The queued bytes as the device delivered them, oldest first: each
    // take's count and when it came (steady clock counts). Their counts add
    // up to size. Takes less than kBatchMerge apart are one batch, so that
    // a flood costs few entries.
    struct Arrival {
        std::size_t count = 0;
        std::chrono::steady_clock::rep first = 0;
        std::chrono::steady_clock::rep last = 0;
    };
    std::deque<Arrival> arrivals;
    // The last take from the device of any opening (0: none yet), and the
    // cut that began the current generation: when, and that last take then.
    // Kept across Close, so that the next Open's cut is the Close's.
    std::chrono::steady_clock::rep lastTake = 0;
    std::chrono::steady_clock::rep cutAt = 0;
    std::chrono::steady_clock::rep lastBeforeCut = 0;
    std::chrono::steady_clock::rep heardFrom = 0;
    std::chrono::steady_clock::rep closedAt = 0;
    std::chrono::steady_clock::rep lastBeforeClose = 0;
    int deviceWanted = 0;
    bool readerPaused = false;
    bool closing = false;
    DWORD readerError = 0;
    // Loss gathered for TakeInputLoss, the episode it is in, whether the
    // queue's filling up has been noted (until it has room again), and the
    // driver's loss count at the last look (Linux).
    InputLoss pendingLoss;
    bool lossEpisode = false;
    bool queueFullNoted = false;
    std::uint64_t driverLossSeen = 0;

    // An empty queue over ring (none while closed), its reader neither
    // paused nor failed.
    void resetQueue(std::unique_ptr<unsigned char[]> newRing) {
        std::lock_guard queue(queueLock);
        ring = std::move(newRing);
        head = 0;
        size = 0;
        arrivals.clear();
        deviceWanted = 0;
        readerPaused = false;
        closing = false;
        readerError = 0;
        pendingLoss = {};
        lossEpisode = false;
        queueFullNoted = false;
    }

    // queueLock held: moves count queued bytes (at most size) to out and
    // drops their arrivals.
    void takeQueued(unsigned char* out, std::size_t count) {
        const std::size_t first = std::min(count, kReceiveQueueSize - head);
        std::memcpy(out, ring.get() + head, first);
        std::memcpy(out + first, ring.get(), count - first);
        head = (head + count) % kReceiveQueueSize;
        size -= count;
        for (std::size_t left = count; left > 0;) {
            Arrival& front = arrivals.front();
            const std::size_t n = std::min(left, front.count);
            front.count -= n;
            left -= n;
            if (front.count == 0)
                arrivals.pop_front();
        }
    }
    // queueLock held: drops every queued byte.
    void dropQueued() {
        head = 0;
        size = 0;
        arrivals.clear();
    }

    std::shared_lock<std::shared_mutex> lockTransfer() {
        { std::lock_guard pass(gate); }
        return std::shared_lock(life);
    }

    // The opening a transfer belongs to: the one named, or the current one.
    // kClosedError when there is none.
    Generation transferGeneration(Generation named) const {
        const Generation wanted = named != 0 ? named : generation.load(std::memory_order_acquire);
        if (wanted == 0)
            ThrowSerialException(kClosedError);
        return wanted;
    }

    // life held: kClosedError unless generation `wanted` is still the
    // current one (a read), or one of the current opening (a write).
    void checkGeneration(Generation wanted) const {
        if (!open.load() || generation.load(std::memory_order_acquire) != wanted)
            ThrowSerialException(kClosedError);
    }
    void checkOpening(Generation wanted) const {
        const Generation current = generation.load(std::memory_order_acquire);
        if (!open.load() || current == 0 || wanted < openingStart.load() || wanted > current)
            ThrowSerialException(kClosedError);
    }
};
