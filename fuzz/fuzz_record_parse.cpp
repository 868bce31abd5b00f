// The session record's line reader fed any text. A text that it reads back
// as a line is written again as one line of printable ASCII and UTF-8 that
// reads back as the same line; whatever it reads, its bytes lines hold 1 to
// 64 bytes. And the writer fed any bytes and fields: each line it gives reads
// back as itself.
//
// And the record reader over any text: it finds the same lines as a split
// at each "\n" (but a last line without one), the line that holds each
// offset, and for a time a line's begin (or the end) with no earlier record
// line at or after that time, as long as the record's times do not go back.
//
// Input: the last byte chooses the part; the line part takes the rest as
// one line, the writer part takes a direction, an offset, times and the
// bytes (or an event's field values), the reader part a time and the rest
// as a record.

#include <fuzzer/FuzzedDataProvider.h>

#include <climits>
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <string>
#include <string_view>
#include <vector>

#include "FuzzCheck.h"
#include "RecordEvents.h"
#include "RecordFormat.h"
#include "RecordReader.h"

namespace {

void checkWrittenLine(const RecordLine& line) {
    const std::string text = formatRecordLine(line);
    FUZZ_CHECK(!text.empty() && text.find('\n') == text.size() - 1, fuzzcheck::printable(text));
    for (std::size_t i = 0; i + 1 < text.size(); ++i)
        FUZZ_CHECK(static_cast<unsigned char>(text[i]) >= 0x20 && text[i] != 0x7F,
                   fuzzcheck::printable(text));
    const auto back = parseRecordLine(std::string_view(text).substr(0, text.size() - 1));
    FUZZ_CHECK(back.has_value(), fuzzcheck::printable(text));
    FUZZ_CHECK(*back == line,
               fuzzcheck::printable(text) + " read back as " + fuzzcheck::printable(formatRecordLine(*back)));
}

class TextSource final : public RecordSource {
public:
    explicit TextSource(const std::string& text) : m_text(text) {}
    std::uint64_t size() override { return m_text.size(); }
    std::size_t readAt(std::uint64_t offset, char* buffer, std::size_t count) override {
        if (offset >= m_text.size())
            return 0;
        const std::size_t n = count < m_text.size() - offset ? count : m_text.size() - offset;
        std::memcpy(buffer, m_text.data() + offset, n);
        return n;
    }

private:
    const std::string& m_text;
};

void checkReader(std::int64_t time, const std::string& text) {
    TextSource source(text);
    RecordReader reader(source);
    // The lines as a split gives them.
    std::vector<std::uint64_t> begins;
    for (std::size_t at = 0; at < text.size();) {
        const std::size_t nl = text.find('\n', at);
        if (nl == std::string::npos)
            break;
        begins.push_back(at);
        at = nl + 1;
    }
    const std::uint64_t complete = begins.empty() ? 0 : text.find('\n', begins.back()) + 1;
    FUZZ_CHECK(reader.completeEnd() == complete, fuzzcheck::printable(text));
    bool ordered = true;
    std::int64_t last = INT64_MIN;
    std::uint64_t expected = complete;
    for (std::size_t i = 0; i < begins.size(); ++i) {
        const std::uint64_t end = i + 1 < begins.size() ? begins[i + 1] : complete;
        if (end - begins[i] > kRecordMaxLine)
            return; // such a line is not read; the split and the reader part here
        const auto read = reader.lineAt(begins[i]);
        FUZZ_CHECK(read && read->begin == begins[i] && read->end == end, fuzzcheck::printable(text));
        FUZZ_CHECK(read->text == text.substr(begins[i], end - begins[i] - 1), fuzzcheck::printable(text));
        FUZZ_CHECK(reader.lineStartOf(end - 1) == begins[i], fuzzcheck::printable(text));
        const auto before = reader.lineBefore(end);
        FUZZ_CHECK(before && before->begin == begins[i], fuzzcheck::printable(text));
        if (read->line) {
            ordered = ordered && read->line->time.sinceStartUs >= last;
            last = read->line->time.sinceStartUs;
            if (expected == complete && last >= time)
                expected = begins[i];
        }
    }
    FUZZ_CHECK(!reader.lineAt(complete), fuzzcheck::printable(text));
    if (ordered)
        FUZZ_CHECK(reader.firstLineAtOrAfter(time) == expected, fuzzcheck::printable(text));
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    FuzzedDataProvider in(data, size);
    const int part = in.ConsumeIntegralInRange<int>(0, 2);
    if (part == 2) {
        const std::int64_t time = in.ConsumeIntegralInRange<std::int64_t>(0, 10'000'000);
        checkReader(time, in.ConsumeRemainingBytesAsString());
        return 0;
    }
    if (part == 1) {
        const std::string text = in.ConsumeRemainingBytesAsString();
        const auto line = parseRecordLine(text);
        if (!line)
            return 0;
        if (line->direction != RecordDirection::Event)
            FUZZ_CHECK(!line->bytes.empty() && line->bytes.size() <= kRecordBytesPerLine,
                       fuzzcheck::printable(text));
        checkWrittenLine(*line);
        return 0;
    }
    RecordLine line;
    line.time.sinceStartUs = in.ConsumeIntegralInRange<std::int64_t>(0, std::int64_t{1} << 50);
    // Years 1970 to about 2500, any offset within a day.
    line.time.wallUs = in.ConsumeIntegralInRange<std::int64_t>(0, std::int64_t{1} << 54);
    line.time.utcOffsetMinutes = in.ConsumeIntegralInRange<std::int32_t>(-1439, 1439);
    const int kind = in.ConsumeIntegralInRange<int>(0, 2);
    if (kind < 2) {
        line.direction = kind == 0 ? RecordDirection::Received : RecordDirection::Sent;
        line.offset = in.ConsumeIntegral<std::uint64_t>() >> 1;
        const std::string bytes = in.ConsumeBytesAsString(kRecordBytesPerLine);
        if (bytes.empty())
            return 0;
        line.bytes.assign(bytes.begin(), bytes.end());
    } else {
        const RecordEvent e =
            recordEvent::openFailed(in.ConsumeIntegral<std::uint8_t>(), in.ConsumeRandomLengthString(64),
                                    in.ConsumeRemainingBytesAsString());
        line.direction = RecordDirection::Event;
        line.event = e.name;
        line.fields = e.fields;
    }
    checkWrittenLine(line);
    return 0;
}
