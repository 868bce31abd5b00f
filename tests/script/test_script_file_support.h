#pragma once
// Helpers shared by the script reader's tests: a scratch directory, script
// files written byte for byte, and a sink that records what the reader gives.

#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <stdexcept>
#include <string>
#include <utility>
#include <vector>

#include <stdlib.h>

#include "ScriptFile.h"

namespace scripttest {

// A directory of its own under TMPDIR (or /tmp), removed with everything in
// it when the object goes.
class TempDir {
public:
    TempDir() {
#ifdef _WIN32
        // No mkdtemp: a name from the process id and a count, made with
        // create_directory, which fails when the name is taken.
        static int count = 0;
        const auto base = std::filesystem::temp_directory_path();
        for (;;) {
            m_path =
                base / ("vl-script-" + std::to_string(GetCurrentProcessId()) + "-" + std::to_string(++count));
            if (std::filesystem::create_directory(m_path))
                break;
        }
#else
        const char* base = std::getenv("TMPDIR");
        std::string pattern = std::string(base && *base ? base : "/tmp") + "/vl-script-XXXXXX";
        if (::mkdtemp(pattern.data()) == nullptr)
            throw std::runtime_error("mkdtemp failed");
        m_path = pattern;
#endif
    }
    TempDir(const TempDir&) = delete;
    TempDir& operator=(const TempDir&) = delete;
    ~TempDir() {
        std::error_code ec;
        std::filesystem::remove_all(m_path, ec);
    }

    const std::filesystem::path& path() const {
        return m_path;
    }

    // Writes bytes exactly as given (no line-end translation) to name.
    std::string write(const std::string& name, const std::string& bytes) const {
        const std::filesystem::path file = m_path / name;
        std::ofstream out(file, std::ios::binary | std::ios::trunc);
        out.write(bytes.data(), static_cast<std::streamsize>(bytes.size()));
        out.close();
        if (!out)
            throw std::runtime_error("cannot write " + file.string());
        return file.string();
    }

private:
    std::filesystem::path m_path;
};

struct RecordingSink : ScriptSink {
    void InsertEntry(int index, const CString& text) override { entries.emplace_back(index, text.str()); }
    void SetPositionText(const CString& text) override { positions.push_back(text.str()); }

    std::vector<std::string> texts() const {
        std::vector<std::string> out;
        for (const auto& e : entries)
            out.push_back(e.second);
        return out;
    }

    std::vector<std::pair<int, std::string>> entries;
    std::vector<std::string> positions;
};

// Makes line ends visible in failure messages.
inline std::string visible(const std::string& s) {
    std::string out;
    for (const unsigned char c : s) {
        if (c == '\r')
            out += "\\r";
        else if (c == '\n')
            out += "\\n";
        else if (c < 0x20 || c >= 0x7F) {
            static const char hex[] = "0123456789ABCDEF";
            out += "\\x";
            out += hex[c >> 4];
            out += hex[c & 0xF];
        } else
            out += static_cast<char>(c);
    }
    return out;
}

inline std::vector<std::string> visible(const std::vector<std::string>& v) {
    std::vector<std::string> out;
    for (const auto& s : v)
        out.push_back(visible(s));
    return out;
}

} // namespace scripttest
