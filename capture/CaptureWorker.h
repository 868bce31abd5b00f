#pragma once
// The capture worker's loop: reads the line through a ByteSource, frames
// packets by the line's pauses (LineFramer), appends each packet's record
// to the log, answers it and reports to its host. It knows no dialog and
// starts no thread: CaptureSession (handlers/) runs it on the worker thread,
// the tests call run() with a scripted source.
//
// For each packet, in this order: the send box's bytes (host.sendBytes),
// the count (host.counted, waited for), the record (log.appendRecord),
// then the reply in one write:
// kReplyHead, then the send box's first kMaxReplySendBytes bytes with their
// head put in (CaptureText.h). A log that fails shows its text (through
// host.failure): its count is taken back, it is not answered, and capture
// is Stalled.
//
// Stalled (a framing error, a failure): nothing is framed, logged or
// answered until the operator switches capture off; the worker still reads
// the line, counting what it does not capture, so that the queue does not
// fill and a device gone is seen at once.
//
// The status line (CaptureStatus) is given to the host each time it
// changes. Times are the source's; the worker has no clock of its own.

#include <atomic>
#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <vector>

#include "ByteSource.h"
#include "CaptureText.h"
#include "FinishDeadline.h"
#include "LineFramer.h"
#include "PacketLog.h"

// What became of a packet, for the session record: Logged (its record
// written), Answered (its reply accepted by the driver), Dropped (neither
// logged nor answered, or logged and not answered) and Broken (a framing
// error ended it), each with a word that says why.
enum class CapturePacketOutcome { Logged, Answered, Dropped, Broken };

// What capture mode's worker needs of the program around it. sendBytes
// may wait for the dialog thread; the others must not.
class CaptureHost {
public:
    virtual ~CaptureHost() = default;
    // The bytes that the send box yields now in its notation, all of them
    // (more than kMaxReplySendBytes included); none when the packet's
    // opening (generation) has ended, so that the packet is dropped with
    // the rest of that opening.
    virtual std::optional<std::vector<std::uint8_t>> sendBytes(std::uint64_t generation) = 0;
    // The status line changed.
    virtual void status(const CaptureStatus& status) = 0;
    // A packet is about to be logged and answered: the count is shown before
    // the record is written and the reply goes out (waits for the dialog
    // thread; raises when the dialog has ended).
    virtual void counted(const CaptureStatus& status) = 0;
    // A text for the operator in a box that does not hold the worker.
    virtual void notice(const std::string& text) = 0;
    // The send box yields more than kMaxReplySendBytes: the first such
    // packet of a period tells the operator with Send's own text, in a box
    // that does not hold the worker.
    virtual void replyCut() = 0;
    // A failure (a CException, std::bad_alloc) for the operator, shown with
    // the system's text; capture is Stalled.
    virtual void failure(std::exception_ptr error) = 0;
    // The device behind the opening has gone: the port is to be closed
    // with its one box. Capture stays on.
    virtual void deviceGone(std::uint32_t error) = 0;
    // What became of a packet of `bytes` bytes (must not wait). Does
    // nothing unless the host keeps a record.
    virtual void packet(CapturePacketOutcome outcome, std::size_t bytes, const char* why) {
        (void)outcome;
        (void)bytes;
        (void)why;
    }
};

class CaptureWorker {
public:
    // capturing: the capture flag (1 while on); abandon: the program ends,
    // drop everything. Both are read, never written. packets: the count so
    // far (the program's, over every period).
    CaptureWorker(ByteSource& source, PacketLog& log, CaptureHost& host,
                  const std::atomic<std::uint8_t>& capturing, const std::atomic<bool>& abandon,
                  unsigned packets);

    // One period of capture: returns once the flag is 0 and no packet is
    // under way (or the finish window has passed), or on abandon.
    void run();
    // A new period while the worker runs (a switch to On while the last
    // period's packet finished): the framer keeps its step.
    void newPeriod();

    // Whether the next byte of the current generation would start a packet
    // (LineFramer::readyForPacket).
    bool inStep() const { return m_inStep.load(); }
    // The generation in which the worker is in step, 0 when it is not.
    std::uint64_t inStepGeneration() const { return m_inStep.load() ? m_inStepGeneration.load() : 0; }
    bool stalled() const { return m_stalled.load(); }
    unsigned packets() const { return m_status.packets; }

private:
    void handle(const LineBatch& batch);
    void takeEvents(std::uint64_t generation, bool bStarting);
    void answer(std::span<const std::uint8_t> packet, std::uint64_t generation);
    void stall();
    void uncount();
    void noteLoss(const LineLoss& loss);
    void publish();
    bool finishing(std::chrono::steady_clock::time_point now);

    ByteSource& m_source;
    PacketLog& m_log;
    CaptureHost& m_host;
    const std::atomic<std::uint8_t>& m_capturing;
    const std::atomic<bool>& m_abandon;

    LineFramer m_framer;
    std::uint64_t m_generation = 0; // the generation heard last, 0 none
    std::uint64_t m_goneGeneration = 0;
    std::uint32_t m_rate = 0;
    std::chrono::steady_clock::time_point m_now{}; // the latest time heard
    bool m_bPauseSeen = false;                     // the last answer was a quiet of G
    std::optional<FinishDeadline> m_finish;
    bool m_bToldTooLong = false; // this period
    CaptureStatus m_status;
    CaptureStatus m_published;
    bool m_bPublished = false;
    std::vector<std::uint8_t> m_buffer;
    std::string m_record;
    // Read by other threads (the dialog's tests and the step queries).
    std::atomic<bool> m_inStep{false};
    std::atomic<bool> m_stalled{false};
    std::atomic<std::uint64_t> m_inStepGeneration{0};
};
