#include "ReceiveLoop.h"

#include "ReceiveText.h"

namespace {

// Reads the next batches of one slice, once the first has come.
class BatchReader {
public:
    BatchReader(ReceivePort& port, std::span<const BYTE> first) : m_port(port), m_batch(first) {}

    std::span<const BYTE> batch() const { return m_batch; }
    bool lastWasFull() const { return m_batch.size() >= kReceiveBatch; }
    std::exception_ptr failure() const { return m_failure; }

    // Reads the next batch when the last one was full and more is waiting
    // now. Capture mode, switched on from a prompt of the exchange above,
    // takes the port over: nothing more is read.
    bool next() {
        if (m_failure || !lastWasFull() || m_port.taken() || !m_port.waiting())
            return false;
        try {
            m_batch = m_port.read();
        } catch (...) {
            m_failure = std::current_exception();
            return false;
        }
        return !m_batch.empty();
    }

private:
    ReceivePort& m_port;
    std::span<const BYTE> m_batch;
    std::exception_ptr m_failure;
};

} // namespace

ReceiveSlice runReceiveSlice(ReceivePort& port, ReceiveBox& box, const ReceiveClock& now, bool continuation,
                             std::string& buffer) {
    ReceiveSlice slice;
    if (port.taken() || (continuation && !port.waiting()))
        return slice;
    const auto start = now();
    BatchReader reader(port, port.read());
    if (reader.batch().empty())
        return slice;
    slice.shown = true;
    const Notation notation = box.begin();
    bool have = true; // the reader holds a batch not yet shown
    for (bool first = true; have; first = false) {
        if (!first)
            box.follow();
        ReceiveText added(notation, buffer);
        do {
            added.add(reader.batch().data(), reader.batch().size());
            have = false;
        } while (added.text().size() < kReceiveStepText && (have = reader.next()));
        box.show(added.text());
        if (now() - start >= kReceiveSliceBudget)
            break;
        have = reader.next();
    }
    box.end();
    slice.failure = reader.failure();
    slice.more = !slice.failure && reader.lastWasFull() && port.waiting();
    return slice;
}
