#pragma once
// The inside of CSerialPort, shared by SerialPort.cpp and SerialPortOpen.cpp.

#include <algorithm>
#include <atomic>
#include <cassert>
#include <cerrno>
#include <condition_variable>
#include <cstdlib>
#include <cstring>
#include <dirent.h>
#include <fcntl.h>
#include <mutex>
#include <new>
#include <shared_mutex>
#include <sys/eventfd.h>
#include <sys/file.h>
#include <sys/ioctl.h>
#include <sys/stat.h>
#include <system_error>
#include <thread>
#include <unistd.h>

#include "SerialPort.h"

inline void signalEvent(int eventFd) {
    const std::uint64_t one = 1;
    // Cannot fail short of counter overflow, which would need 2^64 signals.
    [[maybe_unused]] ssize_t n = ::write(eventFd, &one, sizeof one);
}

inline void drainEvent(int eventFd) {
    std::uint64_t count = 0;
    [[maybe_unused]] ssize_t n = ::read(eventFd, &count, sizeof count);
}

struct CSerialPort::Impl {
    // Held by a Write from before its first byte to after its last.
    std::mutex writeLock;
    // Open and Close hold gate for their whole run and take life
    // exclusively; a transfer passes through gate and then holds life
    // shared. glibc's rwlock prefers readers, so without the gate threads
    // whose transfers overlap could keep Close waiting for as long as they
    // go on.
    std::mutex gate;
    std::shared_mutex life;
    std::atomic<bool> open{false};
    std::atomic<long long> writeStallMs{kWriteStallTimeout.count()};
    // The current generation, 0 from the start of a Close to the end of the
    // next Open. Open and PurgeReceive start a new one (PurgeReceive with
    // queueLock held); openingStart is the one the opening began with, so
    // the generations of the current opening are those from openingStart
    // on. lastGeneration is the latest handed out.
    std::atomic<Generation> generation{0};
    std::atomic<Generation> openingStart{0};
    std::atomic<Generation> lastGeneration{0};
    std::atomic<DWORD> rate{0};

    // Changed only with gate held and life held exclusively.
    int fd = -1;
    // eventfd, made readable by Close and never drained: tells the reader
    // thread to end and a waiting Write to give up.
    int stopFd = -1;
    // eventfd: tells the reader, paused on a full queue, that room is free.
    int wakeFd = -1;
    BOOL overlapped = FALSE;
    std::thread reader;

    // The receive queue, a ring of kReceiveQueueSize bytes; all of it
    // guarded by queueLock. The reader holds queueLock across each of its
    // reads from the device and PurgeReceive across its flush, so a byte
    // cannot be read from the device before a purge and land in the queue
    // after it.
    std::mutex queueLock;
    std::condition_variable received;
    std::unique_ptr<unsigned char[]> ring;
    std::size_t head = 0;
    std::size_t size = 0;
    bool readerPaused = false;
    bool closing = false;
    int readerError = 0;

    std::shared_lock<std::shared_mutex> lockTransfer() {
        { std::lock_guard pass(gate); }
        return std::shared_lock(life);
    }

    // The opening a transfer belongs to: the one named, or the current one.
    // EBADF when there is none.
    Generation transferGeneration(Generation named) const {
        const Generation wanted = named != 0 ? named : generation.load(std::memory_order_acquire);
        if (wanted == 0)
            ThrowSerialException(EBADF);
        return wanted;
    }

    // life held: EBADF unless generation `wanted` is still the current one
    // (a read), or one of the current opening (a write).
    void checkGeneration(Generation wanted) const {
        if (!open.load() || generation.load(std::memory_order_acquire) != wanted)
            ThrowSerialException(EBADF);
    }
    void checkOpening(Generation wanted) const {
        const Generation current = generation.load(std::memory_order_acquire);
        if (!open.load() || current == 0 || wanted < openingStart.load() || wanted > current)
            ThrowSerialException(EBADF);
    }

    // Signals the reader when it paused on a full queue. queueLock held.
    void roomFreed() {
        if (readerPaused) {
            readerPaused = false;
            signalEvent(wakeFd);
        }
    }
};
