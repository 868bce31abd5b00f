/*
 * Collects rendered batches in the caller's string, which must outlive the object; each add first
 * cuts the text at the zero byte the previous batch left.
 */
#include "ReceiveText.h"

ReceiveText::ReceiveText(Notation notation, std::string& buffer) : m_notation(notation), m_text(buffer) {
    m_text.clear();
}

void ReceiveText::add(const BYTE* bytes, std::size_t count) {
    if (m_nZero != std::string::npos) {
        m_text.resize(m_nZero);
        m_nZero = std::string::npos;
    }
    // Taken after the cut, so the search below covers only the new batch.
    const std::size_t start = m_text.size();
    m_text += renderBytes(std::string_view(reinterpret_cast<const char*>(bytes), count), m_notation);
    m_text += "\r\n";
    if (m_notation == Ascii)
        m_nZero = m_text.find('\0', start);
}
