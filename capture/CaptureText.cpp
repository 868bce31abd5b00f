#include "CaptureText.h"

#include <algorithm>

#include "Codec.h"

void appendPacketText(std::string& out, std::span<const std::uint8_t> bytes) {
    out.reserve(out.size() + 5 * bytes.size());
    for (const std::uint8_t b : bytes)
        appendByteForm(out, b, Hex);
}

void putReplyHead(std::span<std::uint8_t> sendBytes) {
    std::copy_n(kReplyHead.begin(), std::min(sendBytes.size(), kReplyHead.size()), sendBytes.begin());
}
