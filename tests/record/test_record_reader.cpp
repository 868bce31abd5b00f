// Reading a record in pieces: every line forwards and backwards, the line
// that holds any offset, and the first line at or after a time, each checked
// against a reading of the whole text; through reads no larger than the
// reader's window.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>

#include "RecordEvents.h"
#include "RecordReader.h"

namespace {

// Serves a record from memory and remembers the largest read asked of it, so a test can show that
// the reader never asks for more than kRecordReadWindow at once.
class MemorySource final : public RecordSource {
public:
    explicit MemorySource(std::string text) : m_text(std::move(text)) {}
    std::uint64_t size() override { return m_text.size(); }
    std::size_t readAt(std::uint64_t offset, char* buffer, std::size_t count) override {
        // The count is noted before it is cut to the text's length, so an oversized request near
        // the end still shows.
        m_largestRead = std::max(m_largestRead, count);
        // At or past the end a read gives 0 bytes; without this check the unsigned subtraction
        // below could wrap.
        if (offset >= m_text.size())
            return 0;
        const std::size_t n = std::min<std::size_t>(count, m_text.size() - offset);
        std::memcpy(buffer, m_text.data() + offset, n);
        return n;
    }
    std::size_t largestRead() const { return m_largestRead; }

private:
    std::string m_text;
    std::size_t m_largestRead = 0;
};

// One complete line as the byte range from begin up to but not including end, its "\n" counted in,
// so one line's end is the next one's begin.
struct Expected {
    std::uint64_t begin;
    std::uint64_t end;
    bool record;       // a record line (not the header, not a broken line)
    std::int64_t time; // its time since the start
};

// A record of `lines` lines, two at each time (10 us apart), with bytes lines
// of every length, events, a broken line every 97 lines, and a last line
// without its "\n".
std::string makeRecord(int lines, std::vector<Expected>& expected) {
    std::string text = recordHeader({0, 1'799'024'523'000'000, 0}, 42);
    expected.push_back({0, text.size(), false, 0});
    for (int i = 0; i < lines; ++i) {
        const std::uint64_t begin = text.size();
        const std::int64_t time = (i / 2) * 10;
        if (i % 97 == 50) {
            text += "+1.000000 not a record line\n";
            expected.push_back({begin, text.size(), false, 0});
            continue;
        }
        RecordLine line;
        line.time = {time, 1'799'024'523'000'000 + time, 60};
        // Unless broken, lines at multiples of five are events with an error text of 0 to 295
        // characters; the others carry 1 to 64 bytes.
        if (i % 5 == 0) {
            const RecordEvent e = recordEvent::openFailed(i, "/dev/x", std::string(i % 300, 'e'));
            line.event = e.name;
            line.fields = e.fields;
        } else {
            line.direction = i % 2 ? RecordDirection::Received : RecordDirection::Sent;
            line.offset = static_cast<std::uint64_t>(i) * 64;
            for (int b = 0; b < 1 + i % 64; ++b)
                line.bytes.push_back(static_cast<unsigned char>(i * 7 + b));
        }
        appendRecordLine(text, line);
        expected.push_back({begin, text.size(), true, time});
    }
    // The cut line is not added to expected, so expected.back().end is where the complete lines
    // stop, short of text.size().
    text += "+99.000000 2027-01-04T01:02:03.456789+00:00 RX @0 4";
    return text;
}

class RecordReaderTest : public ::testing::Test {
protected:
    void SetUp() override {
        m_text = makeRecord(2500, m_expected);
        m_source = std::make_unique<MemorySource>(m_text);
        // A text of more than eight windows cannot be served from a single read; if this fails,
        // the test body does not run.
        ASSERT_GT(m_text.size(), 8 * kRecordReadWindow);
    }
    std::string m_text;
    std::vector<Expected> m_expected;
    std::unique_ptr<MemorySource> m_source;
};

TEST_F(RecordReaderTest, ReadsEveryLineForwardsAndBackwards) {
    RecordReader reader(*m_source);
    std::size_t i = 0;
    // The walk stops at the cut last line, which is not returned for want of its "\n", so i ends
    // as the number of complete lines.
    for (auto read = reader.lineAt(0); read; read = reader.lineAt(read->end), ++i) {
        ASSERT_LT(i, m_expected.size());
        EXPECT_EQ(read->begin, m_expected[i].begin);
        EXPECT_EQ(read->end, m_expected[i].end);
        // The header and the broken lines are returned as well, with their range and text but
        // without a parsed line.
        EXPECT_EQ(read->line.has_value(), m_expected[i].record) << read->text;
        if (read->line) {
            EXPECT_EQ(read->line->time.sinceStartUs, m_expected[i].time);
        }
    }
    EXPECT_EQ(i, m_expected.size());
    EXPECT_EQ(reader.completeEnd(), m_expected.back().end);
    std::size_t back = m_expected.size();
    for (auto read = reader.lineBefore(reader.completeEnd()); read; read = reader.lineBefore(read->begin)) {
        // Stops a reader that returns too many lines before the unsigned back wraps below 0.
        ASSERT_GT(back, 0u);
        --back;
        EXPECT_EQ(read->begin, m_expected[back].begin);
        EXPECT_EQ(read->end, m_expected[back].end);
    }
    EXPECT_EQ(back, 0u);
    EXPECT_LE(m_source->largestRead(), kRecordReadWindow);
}

TEST_F(RecordReaderTest, FindsTheLineThatHoldsAnyOffset) {
    RecordReader reader(*m_source);
    const std::uint64_t partial = m_expected.back().end;
    for (std::uint64_t offset = 0; offset <= m_text.size() + 3; ++offset) {
        std::uint64_t begin = partial;
        // upper_bound gives the first line that begins after the offset, so the one before it
        // holds the offset; the header begins at 0, so there is always one before. From partial
        // on, even past the end of the text, the answer stays the cut line's begin.
        if (offset < partial)
            begin =
                std::prev(std::upper_bound(m_expected.begin(), m_expected.end(), offset,
                                           [](std::uint64_t o, const Expected& e) { return o < e.begin; }))
                    ->begin;
        ASSERT_EQ(reader.lineStartOf(offset), begin) << offset;
    }
}

TEST_F(RecordReaderTest, FindsTheFirstLineAtOrAfterATime) {
    RecordReader reader(*m_source);
    const std::int64_t last = m_expected.back().time;
    // The times asked for are odd and the lines' times are multiples of 10, so each t falls
    // between them: -3 finds the line at 0, 9 the first one at 10, and 12,501 none.
    for (std::int64_t t = -3; t <= last + 12; t += 4) {
        const auto first = std::find_if(m_expected.begin(), m_expected.end(),
                                        [&](const Expected& e) { return e.record && e.time >= t; });
        // With no line late enough, the answer is the end of the complete lines, not the end of
        // the text.
        const std::uint64_t expected = first == m_expected.end() ? m_expected.back().end : first->begin;
        ASSERT_EQ(reader.firstLineAtOrAfter(t), expected) << t;
    }
    EXPECT_LE(m_source->largestRead(), kRecordReadWindow);
}

TEST(RecordReaderEdges, EmptyHeaderOnlyAndCutLine) {
    struct Case {
        const char* name;
        std::string text;
        std::uint64_t completeEnd;
        std::uint64_t firstAtZero;
    };
    const std::string header = recordHeader({0, 0, 0}, 1);
    // The only record line is at 5 us, so a search from 0 finds it and one from 6 finds nothing.
    const std::string line = "+0.000005 1970-01-01T00:00:00.000005+00:00 EV end\n";
    const std::vector<Case> cases = {
        {"empty", "", 0, 0},
        {"cut header", header.substr(0, 10), 0, 0},
        {"header", header, header.size(), header.size()},
        {"one line", header + line, header.size() + line.size(), header.size()},
        {"cut line", header + line.substr(0, 20), header.size(), header.size()},
    };
    for (const Case& c : cases) {
        MemorySource source(c.text);
        RecordReader reader(source);
        EXPECT_EQ(reader.completeEnd(), c.completeEnd) << c.name;
        EXPECT_EQ(reader.firstLineAtOrAfter(0), c.firstAtZero) << c.name;
        EXPECT_EQ(reader.firstLineAtOrAfter(6), c.completeEnd) << c.name;
        EXPECT_FALSE(reader.lineAt(c.completeEnd)) << c.name;
    }
}

} // namespace
