#include "RecordReader.h"

#include <algorithm>

RecordReader::RecordReader(RecordSource& source) : m_source(source), m_size(source.size()) {}

void RecordReader::fill(std::uint64_t offset) {
    // Centred a little before the offset, so that reading backwards stays
    // within the window too.
    const std::uint64_t start = offset > kRecordReadWindow / 4 ? offset - kRecordReadWindow / 4 : 0;
    m_window.resize(kRecordReadWindow);
    const std::size_t got = m_source.readAt(start, m_window.data(), m_window.size());
    m_window.resize(got);
    m_windowStart = start;
    m_size = std::max(m_size, start + got);
}

int RecordReader::byteAt(std::uint64_t offset) {
    if (offset < m_windowStart || offset >= m_windowStart + m_window.size()) {
        fill(offset);
        if (offset < m_windowStart || offset >= m_windowStart + m_window.size())
            return -1;
    }
    return static_cast<unsigned char>(m_window[offset - m_windowStart]);
}

std::optional<RecordReadLine> RecordReader::lineAt(std::uint64_t begin) {
    RecordReadLine read;
    read.begin = begin;
    for (std::uint64_t at = begin;; ++at) {
        const int c = byteAt(at);
        if (c < 0 || at - begin > kRecordMaxLine)
            return std::nullopt;
        if (c == '\n') {
            read.end = at + 1;
            break;
        }
        read.text += static_cast<char>(c);
    }
    if (!isRecordComment(read.text))
        read.line = parseRecordLine(read.text);
    return read;
}

std::uint64_t RecordReader::lineStartOf(std::uint64_t offset) {
    std::uint64_t at = offset < m_size ? offset : m_size;
    const std::uint64_t from = at;
    // A "\n" just before at ends the line before: at begins a line.
    while (at > 0 && from - at <= kRecordMaxLine) {
        const int c = byteAt(at - 1);
        if (c == '\n' || c < 0)
            return at;
        --at;
    }
    return at;
}

std::optional<RecordReadLine> RecordReader::lineBefore(std::uint64_t end) {
    if (end == 0)
        return std::nullopt;
    const std::uint64_t begin = lineStartOf(end - 1);
    std::optional<RecordReadLine> read = lineAt(begin);
    if (!read || read->end != end)
        return std::nullopt;
    return read;
}

std::uint64_t RecordReader::completeEnd() {
    m_size = m_source.size();
    // What was read before may have been a line still being written.
    m_window.clear();
    return lineStartOf(m_size);
}

std::optional<RecordReadLine> RecordReader::recordLineFrom(std::uint64_t offset, std::uint64_t limit) {
    for (std::uint64_t at = lineStartOf(offset); at < limit;) {
        if (at < offset) {
            // The line that holds offset began before it: the next one.
            std::optional<RecordReadLine> skipped = lineAt(at);
            if (!skipped)
                return std::nullopt;
            at = skipped->end;
            continue;
        }
        std::optional<RecordReadLine> read = lineAt(at);
        if (!read)
            return std::nullopt;
        if (read->line)
            return read;
        at = read->end;
    }
    return std::nullopt;
}

std::uint64_t RecordReader::firstLineAtOrAfter(std::int64_t sinceStartUs) {
    const std::uint64_t end = completeEnd();
    // Whether the first record line that begins at or after x is at or after
    // the time (or there is none): false up to some offset, true from there,
    // since times never go back. The least x for which it holds is found;
    // the line that the answer names is the first from there.
    const auto atOrAfter = [&](std::uint64_t x) {
        const std::optional<RecordReadLine> read = recordLineFrom(x, end);
        return !read || read->line->time.sinceStartUs >= sinceStartUs;
    };
    std::uint64_t lo = 0;
    std::uint64_t hi = end;
    while (lo < hi) {
        const std::uint64_t mid = lo + (hi - lo) / 2;
        if (atOrAfter(mid))
            hi = mid;
        else
            lo = mid + 1;
    }
    const std::optional<RecordReadLine> read = recordLineFrom(lo, end);
    return read ? read->begin : end;
}
