// The session record's line reader fed any text. A text that it reads back
// as a line is written again as one line of printable ASCII and UTF-8 that
// reads back as the same line; whatever it reads, its bytes lines hold 1 to
// 64 bytes. And the writer fed any bytes and fields: each line it gives reads
// back as itself.
//
// Input: the first byte chooses the half; the reader half takes the rest as
// one line, the writer half takes a direction, an offset, times and the
// bytes (or an event's field values).

#include <fuzzer/FuzzedDataProvider.h>

#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>

#include "FuzzCheck.h"
#include "RecordEvents.h"
#include "RecordFormat.h"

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

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    FuzzedDataProvider in(data, size);
    if (in.ConsumeBool()) {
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
