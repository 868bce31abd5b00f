#include "EditFieldExchange.h"

void EditFieldExchange::Save(CString& value, const std::string& text, size_t room) {
    if (!knows(value)) {
        std::string& field = value.str();
        if (field.capacity() < room)
            field.reserve(room);
        field.assign(text);
    } else if (m_nOffset != 0 || static_cast<size_t>(value.GetLength()) != text.size()) {
        std::string& field = value.str();
        field.resize(m_nOffset + text.size());
        field.erase(0, m_nOffset);
    }
    m_nStamp = value.GetStamp();
    m_nOffset = 0;
}

void EditFieldExchange::Load(const CString& value, const std::string& shown,
                             const std::function<void(std::string_view bytes, bool bWhole)>& show) {
    if (!knows(value)) {
        // Trimming while the whole field is shown counts from its start.
        m_nOffset = 0;
        show(value.view(), true);
        m_nStamp = value.GetStamp();
        return;
    }
    std::string_view tail = value.view().substr(m_nOffset + shown.size());
    if (const auto nul = tail.find('\0'); nul != std::string_view::npos)
        tail = tail.substr(0, nul);
    if (!tail.empty())
        show(tail, false);
}
