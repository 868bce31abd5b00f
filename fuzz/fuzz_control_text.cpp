// The mapping between bytes and the text of controls. Single-line controls:
// every byte string, zero bytes included, comes back unchanged, and text
// that is valid UTF-8 shows as its own characters. Multi-line controls:
// line breaks are CR LF, so what comes back is the bytes with every CR left
// out and every LF written as CR LF, and a text already in that form comes
// back unchanged. The multi-line text goes through a real text document, set
// whole and then extended at its end, as the edit box does it, and is read
// back as the box reads it after the operator has edited it.
//
// Input: the first byte's value picks where the bytes are split for the
// append (its share of 255 of the length); the rest are the bytes.

#include <QGuiApplication>
#include <QString>
#include <QStringDecoder>
#include <QTextCursor>
#include <QTextDocument>
#include <QUtf8StringView>
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string>
#include <string_view>

#include "FuzzCheck.h"
#include "TextCodecQt.h"

using fuzzcheck::printable;

namespace {

// No CR; every LF as CR LF.
std::string withCrLfBreaks(std::string_view bytes) {
    std::string out;
    for (const char c : bytes) {
        if (c == '\r')
            continue;
        if (c == '\n')
            out += '\r';
        out += c;
    }
    return out;
}

bool isWellFormedUtf16(const QString& text) {
    for (qsizetype i = 0; i < text.size(); ++i) {
        const char16_t u = text[i].unicode();
        if (u >= 0xD800 && u <= 0xDBFF) {
            if (i + 1 == text.size() || text[i + 1].unicode() < 0xDC00 || text[i + 1].unicode() > 0xDFFF)
                return false;
            ++i;
        } else if (u >= 0xDC00 && u <= 0xDFFF) {
            return false;
        }
    }
    return true;
}

// The characters that stand for raw bytes, U+F780 to U+F7FF.
bool hasEscapeCharacters(const QString& text) {
    for (const QChar c : text)
        if (c.unicode() >= 0xF780 && c.unicode() <= 0xF7FF)
            return true;
    return false;
}

void checkSingleLine(std::string_view bytes) {
    const QString text = bytesToQString(bytes, false);
    FUZZ_CHECK(isWellFormedUtf16(text), "bytes \"" + printable(bytes) + "\" gave a lone surrogate");
    const std::string back = qStringToBytes(text, false);
    FUZZ_CHECK(back == bytes,
               "single-line: \"" + printable(bytes) + "\" came back as \"" + printable(back) + "\"");
    const QUtf8StringView utf8(bytes.data(), static_cast<qsizetype>(bytes.size()));
    if (utf8.isValidUtf8()) {
        // A byte-order mark at the start is a character like any other: the
        // control keeps it, so the reference must not drop it as
        // QString::fromUtf8 does.
        QStringDecoder decoder(QStringConverter::Utf8, QStringConverter::Flag::ConvertInitialBom);
        const QString decoded = decoder(QByteArrayView(bytes.data(), static_cast<qsizetype>(bytes.size())));
        if (!hasEscapeCharacters(decoded))
            FUZZ_CHECK(text == decoded, "valid UTF-8 \"" + printable(bytes) + "\" is not shown as itself");
    }
}

void checkMultiLine(std::string_view bytes, std::size_t split) {
    const std::string expected = withCrLfBreaks(bytes);

    const std::string direct = qStringToBytes(bytesToQString(bytes, true), true);
    FUZZ_CHECK(direct == expected, "multi-line: \"" + printable(bytes) + "\" came back as \"" +
                                       printable(direct) + "\", expected \"" + printable(expected) + "\"");

    QTextDocument document;
    document.setPlainText(bytesToQString(bytes.substr(0, split), true));
    QTextCursor cursor(&document);
    cursor.movePosition(QTextCursor::End);
    cursor.insertText(bytesToQString(bytes.substr(split), true));
    const std::string shown = qStringToBytes(document.toRawText(), true);
    FUZZ_CHECK(shown == expected, "multi-line document: \"" + printable(bytes) + "\" split at " +
                                      std::to_string(split) + " came back as \"" + printable(shown) +
                                      "\", expected \"" + printable(expected) + "\"");

    const std::string again = qStringToBytes(bytesToQString(expected, true), true);
    FUZZ_CHECK(again == expected, "multi-line text with CR LF breaks \"" + printable(expected) +
                                      "\" came back as \"" + printable(again) + "\"");
}

} // namespace

extern "C" int LLVMFuzzerInitialize(int* /*argc*/, char*** /*argv*/) {
    // The document needs the application's fonts, not a screen.
    setenv("QT_QPA_PLATFORM", "offscreen", 0);
    static int argc = 1;
    static char name[] = "fuzz_control_text";
    static char* argv[] = {name, nullptr};
    static QGuiApplication app(argc, argv);
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    if (size == 0)
        return 0;
    const std::string_view bytes(reinterpret_cast<const char*>(data + 1), size - 1);
    checkSingleLine(bytes);
    // A control shows its text up to the first zero byte.
    const std::string_view shown = bytes.substr(0, bytes.find('\0'));
    checkMultiLine(shown, shown.size() * data[0] / 255);
    return 0;
}
