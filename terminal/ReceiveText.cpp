#include "ReceiveText.h"

#include <algorithm>
#include <cstring>

namespace {

// The last LF of n bytes at p, or null. (memrchr is glibc's alone; the search
// starts at the end, where a batch's own line end stands.)
const char* lastLineFeed(const char* p, std::size_t n) {
    const std::size_t at = std::string_view(p, n).rfind('\n');
    return at == std::string_view::npos ? nullptr : p + at;
}

} // namespace

ReceiveText::ReceiveText(std::string_view before, Notation notation, std::string& buffer)
    : m_notation(notation), m_text(buffer) {
    m_text.clear();
    // The box's last line, counted as far as kLongLine.
    const std::size_t window = std::min(before.size(), kLongLine);
    const char* end = before.data() + before.size();
    const char* lf = lastLineFeed(end - window, window);
    m_nBaseLine = lf ? static_cast<std::size_t>(end - lf - 1) : window;
}

void ReceiveText::add(const BYTE* bytes, std::size_t count) {
    if (m_nZero != std::string::npos) {
        m_text.resize(m_nZero);
        m_nZero = std::string::npos;
    }
    if (lineLength() >= kLongLine)
        append("\r\n");
    const std::size_t start = m_text.size();
    m_text += renderBytes(std::string_view(reinterpret_cast<const char*>(bytes), count), m_notation);
    m_text += "\r\n";
    if (m_notation == Ascii)
        m_nZero = m_text.find('\0', start);
    noteLines(start, m_nZero == std::string::npos ? m_text.size() : m_nZero);
}

void ReceiveText::append(const char* psz) {
    const std::size_t start = m_text.size();
    m_text += psz;
    noteLines(start, m_text.size());
}

void ReceiveText::noteLines(std::size_t from, std::size_t to) {
    if (to > from)
        if (const char* lf = lastLineFeed(m_text.data() + from, to - from))
            m_nLineStart = static_cast<std::size_t>(lf - m_text.data()) + 1;
    m_nLineEnd = to;
}

std::size_t ReceiveText::lineLength() const {
    return m_nLineStart == std::string::npos ? m_nBaseLine + m_nLineEnd : m_nLineEnd - m_nLineStart;
}
