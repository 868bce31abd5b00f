#include "RecordFormat.h"

#include <cassert>
#include <charconv>

namespace {

constexpr char kHexDigits[] = "0123456789ABCDEF";
constexpr std::int64_t kUsPerSecond = 1'000'000;
constexpr std::int64_t kSecondsPerDay = 86'400;

// Days since 1970-01-01 of a date of the proleptic Gregorian calendar, and
// back (H. Hinnant's civil calendar algorithms).
std::int64_t daysFromCivil(std::int64_t y, unsigned m, unsigned d) {
    y -= m <= 2;
    const std::int64_t era = (y >= 0 ? y : y - 399) / 400;
    const auto yoe = static_cast<unsigned>(y - era * 400);
    const unsigned doy = (153 * (m > 2 ? m - 3 : m + 9) + 2) / 5 + d - 1;
    const unsigned doe = yoe * 365 + yoe / 4 - yoe / 100 + doy;
    return era * 146097 + static_cast<std::int64_t>(doe) - 719468;
}

struct Civil {
    std::int64_t year;
    unsigned month;
    unsigned day;
};

Civil civilFromDays(std::int64_t z) {
    z += 719468;
    const std::int64_t era = (z >= 0 ? z : z - 146096) / 146097;
    const auto doe = static_cast<unsigned>(z - era * 146097);
    const unsigned yoe = (doe - doe / 1460 + doe / 36524 - doe / 146096) / 365;
    const unsigned doy = doe - (365 * yoe + yoe / 4 - yoe / 100);
    const unsigned mp = (5 * doy + 2) / 153;
    const unsigned d = doy - (153 * mp + 2) / 5 + 1;
    const unsigned m = mp < 10 ? mp + 3 : mp - 9;
    return {static_cast<std::int64_t>(yoe) + era * 400 + (m <= 2), m, d};
}

unsigned daysInMonth(std::int64_t y, unsigned m) {
    static constexpr unsigned kDays[] = {31, 28, 31, 30, 31, 30, 31, 31, 30, 31, 30, 31};
    const bool leap = (y % 4 == 0 && y % 100 != 0) || y % 400 == 0;
    return m == 2 && leap ? 29 : kDays[m - 1];
}

// Floor division and its remainder, for times before 1970 too.
std::int64_t floorDiv(std::int64_t a, std::int64_t b) {
    return a / b - ((a % b != 0) && ((a < 0) != (b < 0)));
}

void appendDigits(std::string& out, std::uint64_t value, int width) {
    char digits[24];
    int n = 0;
    do {
        digits[n++] = static_cast<char>('0' + value % 10);
        value /= 10;
    } while (value != 0);
    for (int i = n; i < width; ++i)
        out += '0';
    while (n > 0)
        out += digits[--n];
}

bool isTokenChar(unsigned char c) {
    return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') || c == '_' ||
           c == '.' || c == ':' || c == '/' || c == '+' || c == '-' || c == '@' || c == ',';
}

bool isNameChar(unsigned char c) {
    return (c >= 'a' && c <= 'z') || (c >= '0' && c <= '9') || c == '-';
}

bool isName(std::string_view s) {
    if (s.empty())
        return false;
    for (const char c : s)
        if (!isNameChar(static_cast<unsigned char>(c)))
            return false;
    return true;
}

int hexValue(char c) {
    if (c >= '0' && c <= '9')
        return c - '0';
    if (c >= 'A' && c <= 'F')
        return c - 'A' + 10;
    return -1;
}

// The length of the valid UTF-8 sequence (2 to 4 bytes) that begins at s,
// or 0 when none does.
std::size_t utf8SequenceAt(std::string_view s) {
    const auto b = [&](std::size_t i) { return static_cast<unsigned char>(s[i]); };
    const unsigned char lead = b(0);
    std::size_t n;
    unsigned char lo = 0x80;
    unsigned char hi = 0xBF;
    if (lead >= 0xC2 && lead <= 0xDF)
        n = 2;
    else if (lead >= 0xE0 && lead <= 0xEF) {
        n = 3;
        if (lead == 0xE0)
            lo = 0xA0;
        if (lead == 0xED)
            hi = 0x9F; // no surrogates
    } else if (lead >= 0xF0 && lead <= 0xF4) {
        n = 4;
        if (lead == 0xF0)
            lo = 0x90;
        if (lead == 0xF4)
            hi = 0x8F;
    } else
        return 0;
    if (s.size() < n || b(1) < lo || b(1) > hi)
        return 0;
    for (std::size_t i = 2; i < n; ++i)
        if (b(i) < 0x80 || b(i) > 0xBF)
            return 0;
    return n;
}

void appendByteEscape(std::string& out, unsigned char c) {
    out += "\\x";
    out += kHexDigits[c >> 4];
    out += kHexDigits[c & 0xF];
}

// A cursor over one line's text.
struct Cursor {
    std::string_view rest;

    bool take(char c) {
        if (rest.empty() || rest.front() != c)
            return false;
        rest.remove_prefix(1);
        return true;
    }
    // The text up to the next blank or the end, which it leaves in place.
    std::string_view word() {
        const std::size_t at = rest.find(' ');
        const std::string_view w = rest.substr(0, at);
        rest.remove_prefix(w.size());
        return w;
    }
};

// Digits only, at most 19 of them, no sign.
template <typename Int> bool parseUnsigned(std::string_view s, Int& value) {
    if (s.empty() || s.size() > 19)
        return false;
    for (const char c : s)
        if (c < '0' || c > '9')
            return false;
    const auto [end, ec] = std::from_chars(s.data(), s.data() + s.size(), value);
    return ec == std::errc() && end == s.data() + s.size();
}

bool parseFixedDigits(std::string_view s, std::size_t at, std::size_t width, unsigned& value) {
    if (at + width > s.size())
        return false;
    value = 0;
    for (std::size_t i = at; i < at + width; ++i) {
        if (s[i] < '0' || s[i] > '9')
            return false;
        value = value * 10 + static_cast<unsigned>(s[i] - '0');
    }
    return true;
}

bool parseSinceStart(std::string_view s, std::int64_t& us) {
    if (s.size() < 9 || s[0] != '+' || s[s.size() - 7] != '.')
        return false;
    std::int64_t seconds = 0;
    unsigned micro = 0;
    const std::string_view whole = s.substr(1, s.size() - 8);
    // No leading zeros but a lone 0, as the writer gives it.
    if ((whole.size() > 1 && whole[0] == '0') || whole.size() > 12 || !parseUnsigned(whole, seconds) ||
        !parseFixedDigits(s, s.size() - 6, 6, micro))
        return false;
    us = seconds * kUsPerSecond + micro;
    return true;
}

// A quoted value from the cursor, opening quote included.
bool parseQuoted(Cursor& c, std::string& value) {
    if (!c.take('"'))
        return false;
    std::string_view& s = c.rest;
    while (!s.empty()) {
        const auto ch = static_cast<unsigned char>(s[0]);
        if (ch == '"') {
            s.remove_prefix(1);
            return true;
        }
        if (ch == '\\') {
            if (s.size() < 2)
                return false;
            const char e = s[1];
            if (e == '\\' || e == '"')
                value += e;
            else if (e == 'r')
                value += '\r';
            else if (e == 'n')
                value += '\n';
            else if (e == 'x') {
                const int hi = s.size() >= 4 ? hexValue(s[2]) : -1;
                const int lo = s.size() >= 4 ? hexValue(s[3]) : -1;
                if (hi < 0 || lo < 0)
                    return false;
                const auto byte = static_cast<unsigned char>(hi << 4 | lo);
                // Only what the writer escapes: a byte that it keeps as it is
                // would not come back as the same text.
                if ((byte >= 0x20 && byte < 0x7F && byte != '"' && byte != '\\') || byte == '\r' ||
                    byte == '\n')
                    return false;
                value += static_cast<char>(byte);
                s.remove_prefix(2);
            } else
                return false;
            s.remove_prefix(2);
            continue;
        }
        if (ch >= 0x20 && ch < 0x7F) {
            value += static_cast<char>(ch);
            s.remove_prefix(1);
            continue;
        }
        const std::size_t n = ch >= 0x80 ? utf8SequenceAt(s) : 0;
        if (n == 0)
            return false;
        value.append(s.substr(0, n));
        s.remove_prefix(n);
    }
    return false;
}

bool needsQuotes(std::string_view value) {
    if (value.empty())
        return true;
    for (const char c : value)
        if (!isTokenChar(static_cast<unsigned char>(c)))
            return true;
    return false;
}

} // namespace

void appendWallTime(std::string& out, std::int64_t wallUs, std::int32_t utcOffsetMinutes) {
    assert(utcOffsetMinutes > -1440 && utcOffsetMinutes < 1440 && "an offset within a day");
    const std::int64_t localUs = wallUs + std::int64_t{utcOffsetMinutes} * 60 * kUsPerSecond;
    const std::int64_t seconds = floorDiv(localUs, kUsPerSecond);
    const std::int64_t micro = localUs - seconds * kUsPerSecond;
    const std::int64_t days = floorDiv(seconds, kSecondsPerDay);
    const std::int64_t secondOfDay = seconds - days * kSecondsPerDay;
    const Civil date = civilFromDays(days);
    assert(date.year >= 0 && date.year <= 9999 && "a year of four digits");
    appendDigits(out, static_cast<std::uint64_t>(date.year), 4);
    out += '-';
    appendDigits(out, date.month, 2);
    out += '-';
    appendDigits(out, date.day, 2);
    out += 'T';
    appendDigits(out, static_cast<std::uint64_t>(secondOfDay / 3600), 2);
    out += ':';
    appendDigits(out, static_cast<std::uint64_t>(secondOfDay / 60 % 60), 2);
    out += ':';
    appendDigits(out, static_cast<std::uint64_t>(secondOfDay % 60), 2);
    out += '.';
    appendDigits(out, static_cast<std::uint64_t>(micro), 6);
    out += utcOffsetMinutes < 0 ? '-' : '+';
    const int offset = utcOffsetMinutes < 0 ? -utcOffsetMinutes : utcOffsetMinutes;
    appendDigits(out, static_cast<std::uint64_t>(offset / 60), 2);
    out += ':';
    appendDigits(out, static_cast<std::uint64_t>(offset % 60), 2);
}

std::string formatWallTime(std::int64_t wallUs, std::int32_t utcOffsetMinutes) {
    std::string out;
    appendWallTime(out, wallUs, utcOffsetMinutes);
    return out;
}

std::optional<RecordTime> parseWallTime(std::string_view s) {
    // 2027-01-04T01:02:03.456789+01:00
    if (s.size() != 32 || s[4] != '-' || s[7] != '-' || s[10] != 'T' || s[13] != ':' || s[16] != ':' ||
        s[19] != '.' || (s[26] != '+' && s[26] != '-') || s[29] != ':')
        return std::nullopt;
    unsigned year, month, day, hour, minute, second, micro, offH, offM;
    if (!parseFixedDigits(s, 0, 4, year) || !parseFixedDigits(s, 5, 2, month) ||
        !parseFixedDigits(s, 8, 2, day) || !parseFixedDigits(s, 11, 2, hour) ||
        !parseFixedDigits(s, 14, 2, minute) || !parseFixedDigits(s, 17, 2, second) ||
        !parseFixedDigits(s, 20, 6, micro) || !parseFixedDigits(s, 27, 2, offH) ||
        !parseFixedDigits(s, 30, 2, offM))
        return std::nullopt;
    if (month < 1 || month > 12 || day < 1 || day > daysInMonth(year, month) || hour > 23 || minute > 59 ||
        second > 59 || offH > 23 || offM > 59)
        return std::nullopt;
    int offset = static_cast<int>(offH * 60 + offM);
    if (s[26] == '-') {
        if (offset == 0)
            return std::nullopt; // the writer gives +00:00
        offset = -offset;
    }
    const std::int64_t localSeconds =
        daysFromCivil(year, month, day) * kSecondsPerDay + hour * 3600 + minute * 60 + second;
    RecordTime t;
    t.utcOffsetMinutes = offset;
    t.wallUs = (localSeconds - std::int64_t{offset} * 60) * kUsPerSecond + micro;
    // A local time in year 0000 or 9999 whose UTC lies outside them is still
    // a text the writer can give back; nothing more to check.
    return t;
}

void appendEscapedBytes(std::string& out, const unsigned char* bytes, std::size_t count) {
    for (std::size_t i = 0; i < count; ++i) {
        const unsigned char c = bytes[i];
        if (c == '\\')
            out += "\\\\";
        else if (c == '\r')
            out += "\\r";
        else if (c == '\n')
            out += "\\n";
        else if (c >= 0x20 && c < 0x7F)
            out += static_cast<char>(c);
        else
            appendByteEscape(out, c);
    }
}

void appendFieldValue(std::string& out, std::string_view value) {
    if (!needsQuotes(value)) {
        out += value;
        return;
    }
    out += '"';
    for (std::size_t i = 0; i < value.size();) {
        const auto c = static_cast<unsigned char>(value[i]);
        if (c == '"' || c == '\\') {
            out += '\\';
            out += static_cast<char>(c);
        } else if (c == '\r')
            out += "\\r";
        else if (c == '\n')
            out += "\\n";
        else if (c >= 0x20 && c < 0x7F)
            out += static_cast<char>(c);
        else if (const std::size_t n = c >= 0x80 ? utf8SequenceAt(value.substr(i)) : 0; n > 0) {
            out += value.substr(i, n);
            i += n;
            continue;
        } else
            appendByteEscape(out, c);
        ++i;
    }
    out += '"';
}

namespace {

void appendTimes(std::string& out, const RecordTime& time) {
    assert(time.sinceStartUs >= 0 && "a time since the start");
    out += '+';
    appendDigits(out, static_cast<std::uint64_t>(time.sinceStartUs / kUsPerSecond), 1);
    out += '.';
    appendDigits(out, static_cast<std::uint64_t>(time.sinceStartUs % kUsPerSecond), 6);
    out += ' ';
    appendWallTime(out, time.wallUs, time.utcOffsetMinutes);
}

} // namespace

void appendRecordBytesLine(std::string& out, const RecordTime& time, RecordDirection direction,
                           std::uint64_t offset, const unsigned char* bytes, std::size_t count) {
    assert(direction != RecordDirection::Event && count > 0 && count <= kRecordBytesPerLine &&
           "1 to 64 bytes a line");
    appendTimes(out, time);
    out += direction == RecordDirection::Received ? " RX @" : " TX @";
    appendDigits(out, offset, 1);
    for (std::size_t i = 0; i < count; ++i) {
        out += ' ';
        out += kHexDigits[bytes[i] >> 4];
        out += kHexDigits[bytes[i] & 0xF];
    }
    out += " |";
    appendEscapedBytes(out, bytes, count);
    out += "|\n";
}

void appendRecordLine(std::string& out, const RecordLine& line) {
    if (line.direction != RecordDirection::Event) {
        appendRecordBytesLine(out, line.time, line.direction, line.offset, line.bytes.data(),
                              line.bytes.size());
        return;
    }
    assert(isName(line.event) && "an event name");
    appendTimes(out, line.time);
    out += " EV ";
    out += line.event;
    for (const RecordField& field : line.fields) {
        assert(isName(field.key) && "a field name");
        out += ' ';
        out += field.key;
        out += '=';
        appendFieldValue(out, field.value);
    }
    out += '\n';
}

std::string formatRecordLine(const RecordLine& line) {
    std::string out;
    appendRecordLine(out, line);
    return out;
}

bool isRecordComment(std::string_view text) {
    return !text.empty() && text.front() == '#';
}

std::string recordHeader(const RecordTime& start, std::uint64_t processId) {
    std::string out = "# varnolink session record, format ";
    appendDigits(out, kRecordFormatVersion, 1);
    out += ", started ";
    appendWallTime(out, start.wallUs, start.utcOffsetMinutes);
    out += ", process ";
    appendDigits(out, processId, 1);
    out += '\n';
    return out;
}

std::optional<RecordLine> parseRecordLine(std::string_view text) {
    Cursor c{text};
    RecordLine line;
    if (!parseSinceStart(c.word(), line.time.sinceStartUs) || !c.take(' '))
        return std::nullopt;
    const std::optional<RecordTime> wall = parseWallTime(c.word());
    if (!wall || !c.take(' '))
        return std::nullopt;
    line.time.wallUs = wall->wallUs;
    line.time.utcOffsetMinutes = wall->utcOffsetMinutes;
    const std::string_view direction = c.word();
    if (direction == "RX" || direction == "TX") {
        line.direction = direction == "RX" ? RecordDirection::Received : RecordDirection::Sent;
        if (!c.take(' ') || !c.take('@'))
            return std::nullopt;
        const std::string_view offset = c.word();
        if ((offset.size() > 1 && offset[0] == '0') || !parseUnsigned(offset, line.offset))
            return std::nullopt;
        while (c.take(' ')) {
            if (c.take('|')) {
                // The text is the bytes again, for a person: it must be there
                // and closed, but only the hex is read back.
                if (line.bytes.empty() || c.rest.empty() || c.rest.back() != '|')
                    return std::nullopt;
                return line;
            }
            const std::string_view pair = c.word();
            const int hi = pair.size() == 2 ? hexValue(pair[0]) : -1;
            const int lo = pair.size() == 2 ? hexValue(pair[1]) : -1;
            if (hi < 0 || lo < 0 || line.bytes.size() == kRecordBytesPerLine)
                return std::nullopt;
            line.bytes.push_back(static_cast<unsigned char>(hi << 4 | lo));
        }
        return std::nullopt;
    }
    if (direction != "EV" || !c.take(' '))
        return std::nullopt;
    line.direction = RecordDirection::Event;
    line.event = std::string(c.word());
    if (!isName(line.event))
        return std::nullopt;
    while (c.take(' ')) {
        const std::size_t eq = c.rest.find('=');
        if (eq == std::string_view::npos || !isName(c.rest.substr(0, eq)))
            return std::nullopt;
        RecordField field{std::string(c.rest.substr(0, eq)), {}};
        c.rest.remove_prefix(eq + 1);
        if (!c.rest.empty() && c.rest.front() == '"') {
            if (!parseQuoted(c, field.value) || !needsQuotes(field.value))
                return std::nullopt;
        } else {
            field.value = std::string(c.word());
            if (needsQuotes(field.value))
                return std::nullopt;
        }
        line.fields.push_back(std::move(field));
    }
    if (!c.rest.empty())
        return std::nullopt;
    return line;
}
