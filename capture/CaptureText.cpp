#include "CaptureText.h"

#include <algorithm>

#include "Codec.h"

void appendPacketText(std::string& out, std::span<const std::uint8_t> bytes) {
    const std::size_t start = out.size();
    out.resize(start + 5 * bytes.size());
    char* p = out.data() + start;
    for (const std::uint8_t b : bytes) {
        p[0] = '0';
        p[1] = 'x';
        ByteToText(b, p + 2, 16);
        p[4] = ' ';
        p += 5;
    }
}

void putReplyHead(std::span<std::uint8_t> sendBytes) {
    std::copy_n(kReplyHead.begin(), std::min(sendBytes.size(), kReplyHead.size()), sendBytes.begin());
}
