#pragma once
// Reading a record without reading it whole: a line at any offset, the line
// before or after it, and the first line at or after a time since the start,
// through a window of at most kRecordReadWindow bytes, so that a record of a
// gigabyte opens at once and at bounded memory. Every line stands alone
// (RecordFormat.h), so nothing before a line is needed to read it.
//
// One thread at a time uses a reader and its source. The record may grow
// while it is read (its run still writes it): a last line without its "\n"
// is not read until it has one.

#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "RecordFormat.h"

// A line longer than this is not a record line (the writer's lines of bytes
// are under 600 bytes; an event's texts are short).
inline constexpr std::size_t kRecordMaxLine = 16 * 1024;
inline constexpr std::size_t kRecordReadWindow = 64 * 1024;

// The bytes of a record, read at any offset.
class RecordSource {
public:
    virtual ~RecordSource() = default;
    // The size now; 0 on a failure.
    virtual std::uint64_t size() = 0;
    // Up to count bytes at offset; fewer only at the end or on a failure.
    virtual std::size_t readAt(std::uint64_t offset, char* buffer, std::size_t count) = 0;
};

// A record file, read while its run may still write it (RecordStorePosix.cpp,
// RecordStoreWin32.cpp). Error codes as in RecordStore.h.
class RecordFileSource final : public RecordSource {
public:
    RecordFileSource() = default;
    RecordFileSource(const RecordFileSource&) = delete;
    RecordFileSource& operator=(const RecordFileSource&) = delete;
    ~RecordFileSource() override;

    int open(const std::string& path);
    void close();
    // The error of the last failed size or read, 0 when none failed.
    int error() const { return m_error; }

    std::uint64_t size() override;
    std::size_t readAt(std::uint64_t offset, char* buffer, std::size_t count) override;

private:
#ifdef _WIN32
    void* m_handle = nullptr;
#else
    int m_fd = -1;
#endif
    int m_error = 0;
};

struct RecordReadLine {
    std::uint64_t begin = 0; // the offset of the line's first byte
    std::uint64_t end = 0;   // the offset after its "\n"
    std::string text;        // without the "\n"
    // The line read back; nullopt for the header, a comment or a line that
    // is not a record line.
    std::optional<RecordLine> line;
};

class RecordReader {
public:
    explicit RecordReader(RecordSource& source);

    // The line that begins at begin (0, or an offset after a "\n"); nullopt
    // at the end, before a last line without its "\n", or for a line longer
    // than kRecordMaxLine.
    std::optional<RecordReadLine> lineAt(std::uint64_t begin);
    // The line that ends at end (the begin of another line); nullopt at 0.
    std::optional<RecordReadLine> lineBefore(std::uint64_t end);
    // The begin of the line that holds offset (offsets past the end count as
    // the end).
    std::uint64_t lineStartOf(std::uint64_t offset);
    // The begin of the first record line whose time since the start is at
    // least sinceStartUs, or the end of the complete lines when none is.
    // Times never go back within a record, so this is a binary search over
    // offsets: about 30 windows for a gigabyte.
    std::uint64_t firstLineAtOrAfter(std::int64_t sinceStartUs);
    // The end of the record's complete lines now (the size of the source is
    // asked again here, and only here: lineStartOf and the search keep to
    // the size last seen).
    std::uint64_t completeEnd();

private:
    // The byte at offset, through the window; -1 past the end.
    int byteAt(std::uint64_t offset);
    void fill(std::uint64_t offset);
    // The first record line at or after offset that reads back, or nullopt.
    std::optional<RecordReadLine> recordLineFrom(std::uint64_t offset, std::uint64_t limit);

    RecordSource& m_source;
    std::vector<char> m_window;
    std::uint64_t m_windowStart = 0;
    std::uint64_t m_size; // the source's size as last seen
};
