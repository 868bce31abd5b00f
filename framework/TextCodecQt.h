/*
 * Converts between bytes and QString by handing the codec Qt's own UTF-16 buffer, viewed as
 * char16_t.
 */
#pragma once
// The byte-text mapping of TextCodec.h for Qt's strings.

#include <QString>
#include <string>
#include <string_view>

#include "TextCodec.h"

inline QString bytesToQString(std::string_view bytes, bool multiLine) {
    // One unit per byte is the most the codec writes. A three-byte character fills one unit, and
    // truncate drops the two spare ones.
    QString out(static_cast<qsizetype>(bytes.size()), Qt::Uninitialized);
    const size_t n = bytesToUtf16(bytes, multiLine, reinterpret_cast<char16_t*>(out.data()));
    out.truncate(static_cast<qsizetype>(n));
    return out;
}

inline std::string qStringToBytes(const QString& text, bool multiLine) {
    return utf16ToBytes(std::u16string_view(reinterpret_cast<const char16_t*>(text.utf16()),
                                            static_cast<size_t>(text.size())),
                        multiLine);
}
