#include "EditBoxTextQt.h"

#include "EditBoxModel.h"
#include "TextCodecQt.h"

namespace {

bool isAscii(std::string_view bytes) {
    unsigned char high = 0;
    for (const char c : bytes)
        high |= static_cast<unsigned char>(c);
    return high < 0x80;
}

} // namespace

// Whether a line of bytes passes nChars characters of the document. A byte
// becomes at most one UTF-16 character (a four-byte sequence two), so
// counting bytes errs only towards splitting a line a little early.
bool hasLineLongerThan(std::string_view bytes, size_t nChars) {
    for (size_t at = 0;;) {
        const size_t lf = bytes.find('\n', at);
        const size_t end = lf == std::string_view::npos ? bytes.size() : lf;
        if (end - at > nChars)
            return true;
        if (lf == std::string_view::npos)
            return false;
        at = lf + 1;
    }
}

// bytesToQString(bytes, true), with a fast way for ASCII, which is what the
// receive display writes in Dec and Hex: each byte one character, CR left
// out. loneCrBreaks: a CR not followed by LF is shown as a line separator,
// so that it starts a new line on screen within its block; a CR never ends
// or starts a UTF-8 sequence, so the runs between such CRs convert as they
// would in one piece.
QString toDocumentText(std::string_view bytes, bool loneCrBreaks) {
    QString text;
    text.reserve(static_cast<qsizetype>(bytes.size()));
    const bool ascii = isAscii(bytes);
    const auto run = [&](std::string_view part) {
        if (!ascii) {
            text.append(bytesToQString(part, true));
            return;
        }
        size_t at = 0;
        for (size_t cr = part.find('\r'); cr != std::string_view::npos; cr = part.find('\r', at)) {
            text.append(QLatin1StringView(part.data() + at, static_cast<qsizetype>(cr - at)));
            at = cr + 1;
        }
        text.append(QLatin1StringView(part.data() + at, static_cast<qsizetype>(part.size() - at)));
    };
    if (!loneCrBreaks) {
        run(bytes);
        return text;
    }
    size_t at = 0;
    for (size_t cr = bytes.find('\r'); cr != std::string_view::npos; cr = bytes.find('\r', cr + 1)) {
        if (!EditBoxModel::IsLoneCr(bytes, cr))
            continue;
        run(bytes.substr(at, cr - at));
        text.append(QChar::LineSeparator);
        at = cr + 1;
    }
    run(bytes.substr(at));
    return text;
}

// The length of toDocumentText(bytes, loneCrBreaks) without building it.
size_t documentTextLength(std::string_view bytes, bool loneCrBreaks) {
    if (!isAscii(bytes))
        return static_cast<size_t>(toDocumentText(bytes, loneCrBreaks).size());
    size_t hidden = 0;
    for (size_t cr = bytes.find('\r'); cr != std::string_view::npos; cr = bytes.find('\r', cr + 1))
        if (!loneCrBreaks || !EditBoxModel::IsLoneCr(bytes, cr))
            ++hidden;
    return bytes.size() - hidden;
}

// The bytes of a document's raw text; loneCrBreaks: a line separator reads
// back as the lone CR that it shows.
std::string documentBytes(const QString& raw, bool loneCrBreaks) {
    if (!loneCrBreaks)
        return qStringToBytes(raw, true);
    std::string out;
    qsizetype at = 0;
    for (qsizetype sep = raw.indexOf(QChar::LineSeparator); sep >= 0;
         sep = raw.indexOf(QChar::LineSeparator, at)) {
        out += qStringToBytes(raw.mid(at, sep - at), true);
        out += '\r';
        at = sep + 1;
    }
    out += qStringToBytes(raw.mid(at), true);
    return out;
}
