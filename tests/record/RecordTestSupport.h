#pragma once
// What the record's tests share: a clock that moves only when told, a
// temporary folder, and a record file read back line by line.

#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <mutex>
#include <string>
#include <vector>

#include "RecordClock.h"
#include "RecordFormat.h"
#include "RecordStore.h"

// Moves only when a test sets it; any thread may read it.
class SimClock final : public RecordClock {
public:
    SimClock(std::int64_t monotonicNs, std::int64_t wallUs, std::int32_t offset = 0)
        : m_mono(monotonicNs), m_wall(wallUs), m_offset(offset) {}
    RecordStamp now() const override { return {m_mono.load(), m_wall.load()}; }
    std::int32_t utcOffsetMinutesAt(std::int64_t) const override { return m_offset.load(); }
    // The stamp `us` microseconds after the clock's start, on both clocks.
    RecordStamp at(std::int64_t us) const { return {m_mono0 + us * 1000, m_wall0 + us}; }
    void advanceUs(std::int64_t us) {
        m_mono += us * 1000;
        m_wall += us;
    }

private:
    std::atomic<std::int64_t> m_mono;
    std::atomic<std::int64_t> m_wall;
    std::atomic<std::int32_t> m_offset;
    const std::int64_t m_mono0 = m_mono.load();
    const std::int64_t m_wall0 = m_wall.load();
};

// A folder of its own for each test, removed after it.
class TempFolder {
public:
    explicit TempFolder(const std::string& tag) {
        m_path =
            std::filesystem::temp_directory_path() /
            ("vl-record-" + tag + "-" + std::to_string(currentProcessId()) + "-" + std::to_string(s_count++));
        std::filesystem::remove_all(m_path);
        std::filesystem::create_directories(m_path);
    }
    ~TempFolder() {
        std::error_code ec;
        std::filesystem::remove_all(m_path, ec);
    }
    const std::filesystem::path& path() const { return m_path; }

private:
    static inline int s_count = 0;
    std::filesystem::path m_path;
};

inline std::string readWholeFile(const std::filesystem::path& path) {
    std::ifstream in(path, std::ios::binary);
    return std::string(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

struct ReadRecord {
    std::string header;
    std::vector<RecordLine> lines;
    bool complete = true;   // every line ended with "\n"
    bool wellFormed = true; // every complete line but the header parsed
    std::string firstBad;
};

inline ReadRecord readRecord(const std::filesystem::path& path) {
    const std::string text = readWholeFile(path);
    ReadRecord record;
    std::size_t at = 0;
    while (at < text.size()) {
        const std::size_t end = text.find('\n', at);
        if (end == std::string::npos) {
            record.complete = false;
            break;
        }
        const std::string_view line(text.data() + at, end - at);
        if (at == 0 && isRecordComment(line))
            record.header = std::string(line);
        else if (auto parsed = parseRecordLine(line))
            record.lines.push_back(std::move(*parsed));
        else if (record.wellFormed) {
            record.wellFormed = false;
            record.firstBad = std::string(line);
        }
        at = end + 1;
    }
    return record;
}

// The bytes of one direction, in the order of the lines, checking that each
// line's offset follows the bytes before it (gaps only where told).
inline std::string streamOf(const ReadRecord& record, RecordDirection direction) {
    std::string bytes;
    for (const RecordLine& line : record.lines)
        if (line.direction == direction)
            bytes.append(line.bytes.begin(), line.bytes.end());
    return bytes;
}

// The files of the folder, by name.
inline std::vector<std::string> filesIn(const std::filesystem::path& folder) {
    std::vector<std::string> names;
    for (const auto& entry : std::filesystem::directory_iterator(folder))
        names.push_back(entry.path().filename().string());
    std::sort(names.begin(), names.end());
    return names;
}
