/*
 * Moves text between an edit box and its CString field, copying only what the two do not already
 * share. A stamp and an offset kept between exchanges tell where the shared part lies. showInBox
 * keeps no such record and compares the bytes instead.
 */
#include "EditFieldExchange.h"

#include <cstring>

void showInBox(std::string_view text, const std::string& current,
               const std::function<void(std::string_view bytes, bool bAppend)>& write) {
    if (const auto nul = text.find('\0'); nul != std::string_view::npos)
        text = text.substr(0, nul);
    if (text.size() == current.size() && std::memcmp(text.data(), current.data(), text.size()) == 0)
        return;
    if (text.size() > current.size() && std::memcmp(text.data(), current.data(), current.size()) == 0)
        write(text.substr(current.size()), true);
    else
        write(text, false);
}

void EditFieldExchange::Save(CString& value, const std::string& text, size_t room) {
    if (!knows(value)) {
        std::string& field = value.str();
        if (field.capacity() < room)
            field.reserve(room);
        field.assign(text);
    } else if (m_nOffset != 0 || static_cast<size_t>(value.GetLength()) != text.size()) {
        std::string& field = value.str();
        // The end is cut first, while the offset still counts from the field's old start: with
        // offset 3 and 5 bytes of text, a 10-byte field shrinks to 8, then to 5.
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
        // Set after show, so a Forget() made inside it does not outlast this exchange.
        m_nStamp = value.GetStamp();
        return;
    }
    std::string_view tail = value.view().substr(m_nOffset + shown.size());
    if (const auto nul = tail.find('\0'); nul != std::string_view::npos)
        tail = tail.substr(0, nul);
    if (!tail.empty())
        show(tail, false);
}
