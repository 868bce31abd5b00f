#pragma once
// The serial port as a ByteSource (ByteSource.h): its arrival batches, its
// loss reports and its writes. Holds no state of its own beyond the port.

#include "ByteSource.h"

class CSerialPort;

class PortByteSource : public ByteSource {
public:
    explicit PortByteSource(CSerialPort& port) : m_port(port) {}
    // While the port is closed, waits for its opening in short steps (the
    // port gives no event for it), up to wait.
    LineBatch next(std::span<std::uint8_t> into, std::chrono::milliseconds wait) override;
    LineLoss takeLoss() override;
    void write(std::span<const std::uint8_t> bytes, std::uint64_t generation) override;

private:
    CSerialPort& m_port;
};
