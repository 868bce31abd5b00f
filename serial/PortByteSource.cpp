/*
 * Passes each ByteSource call on to the port, converting sizes and the loss report to the other
 * side's types; only a closed port gets added handling, in next.
 */
#include "PortByteSource.h"

#include <algorithm>
#include <thread>

#include "SerialPort.h"

namespace {

// How often a closed port is looked at again for its opening.
constexpr std::chrono::milliseconds kOpenPoll{10};

} // namespace

LineBatch PortByteSource::next(std::span<std::uint8_t> into, std::chrono::milliseconds wait) {
    LineBatch batch = m_port.ReadBatch(
        into.data(), static_cast<DWORD>(std::min<std::size_t>(into.size(), 0x7FFFFFFF)), wait);
    // Keeps a caller's loop from spinning while the port is closed: a wait of 100 ms sleeps 10,
    // one of 3 ms sleeps 3.
    if (batch.kind == LineBatch::Kind::Closed && !m_port.IsOpen())
        std::this_thread::sleep_for(std::min(wait, kOpenPoll));
    return batch;
}

LineLoss PortByteSource::takeLoss() {
    const CSerialPort::InputLoss loss = m_port.TakeInputLoss();
    return {loss.lostBytes, loss.overran, loss.queueFilled};
}

void PortByteSource::write(std::span<const std::uint8_t> bytes, std::uint64_t generation) {
    m_port.Write(bytes.data(), static_cast<DWORD>(bytes.size()), generation);
}
