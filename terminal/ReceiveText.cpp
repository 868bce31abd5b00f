#include "ReceiveText.h"

#include <algorithm>
#include <cstring>

ReceiveText::ReceiveText(std::string_view before, Notation notation, std::string& buffer)
    : m_notation(notation), m_text(buffer) {
    m_text.clear();
    // The box's last line, counted as far as kLongLine.
    const std::size_t window = std::min(before.size(), kLongLine);
    const char* end = before.data() + before.size();
    const void* lf = window ? ::memrchr(end - window, '\n', window) : nullptr;
    m_nBaseLine = lf ? static_cast<std::size_t>(end - static_cast<const char*>(lf) - 1) : window;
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
        if (const void* lf = ::memrchr(m_text.data() + from, '\n', to - from))
            m_nLineStart = static_cast<std::size_t>(static_cast<const char*>(lf) - m_text.data()) + 1;
    m_nLineEnd = to;
}

std::size_t ReceiveText::lineLength() const {
    return m_nLineStart == std::string::npos ? m_nBaseLine + m_nLineEnd : m_nLineEnd - m_nLineStart;
}
