#pragma once
// The data exchange between a multi-line edit box and its CString field, as
// every backend's box makes it. The box keeps its text as bytes and
// remembers the field of the last exchange by its stamp
// (CString::GetStamp): while the field has only grown at its end since, and
// the box has only lost lines from its top, the field holds the box's text
// from an offset on, then possibly a zero byte and what followed it, then
// what was appended. Neither direction then compares or copies the text the
// two already share, so an exchange costs what was appended, not what is
// shown.
//
// Dialog thread only, like the box that holds it.

#include <cstddef>
#include <cstdint>
#include <functional>
#include <string>
#include <string_view>

#include "CString.h"

// How a box that shows `current` comes to show `text` up to its first zero
// byte: nothing when the two are equal, an append when text only extends
// current, otherwise the whole text. write(bytes, bAppend) makes the change.
void showInBox(std::string_view text, const std::string& current,
               const std::function<void(std::string_view bytes, bool bAppend)>& write);

class EditFieldExchange {
public:
    // The box's text changed otherwise than by what the field appended (the
    // operator edited it, or the program replaced it): the next exchange
    // goes the whole way.
    void Forget() { m_nStamp = 0; }
    // The box dropped count bytes from the top of its text.
    void Trimmed(size_t count) { m_nOffset += count; }

    // The field takes the box's text, which is `text` (current); a field
    // filled whole first gets `room` bytes of capacity.
    void Save(CString& value, const std::string& text, size_t room);

    // The box shows the field up to its first zero byte. `shown` is the
    // box's text. show(bytes, bWhole): the box shows bytes instead of its
    // text (bWhole), or appends them to it.
    void Load(const CString& value, const std::string& shown,
              const std::function<void(std::string_view bytes, bool bWhole)>& show);

private:
    bool knows(const CString& value) const { return m_nStamp != 0 && value.GetStamp() == m_nStamp; }

    std::uint64_t m_nStamp = 0; // the field of the last exchange; 0: none
    size_t m_nOffset = 0;       // where the box's text starts in that field
};
