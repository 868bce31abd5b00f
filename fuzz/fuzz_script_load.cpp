// A whole script load, as the Load button does it: Open, Parse and Close on
// a real file, twice without emptying the list. The entries, their indexes
// and the position text are held against a reader of the same format
// written over the bytes in memory; the second load adds the same entries
// behind the first and the count covers both.
//
// Input: the file. (Searches that back up across the end of the file's 64 KiB
// read buffer are left to the reader's unit tests: a load of that size reads
// every byte one at a time and would slow each run a hundredfold.)

#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include <stdlib.h>
#include <unistd.h>

#include "FuzzCheck.h"
#include "ScriptFile.h"

using fuzzcheck::printable;

namespace {

using Entries = std::vector<std::pair<int, std::string>>;

struct Sink : ScriptSink {
    void InsertEntry(int index, const CString& text) override { entries.emplace_back(index, text.str()); }
    void SetPositionText(const CString& text) override { positions.push_back(text.str()); }
    Entries entries;
    std::vector<std::string> positions;
};

// The script format, read from memory. Every byte that a rule looks at may
// be missing at the end of the file; the reading then stops, and an entry
// it cut off is not put into the list.
class ReferenceReader {
public:
    explicit ReferenceReader(std::string_view file) : m_file(file) {}

    std::vector<std::string> read() {
        // A bare LF taken with "Begin:" has ended its line already.
        if (!findText("Begin:") || m_file[m_pos - 1] != '\n')
            skipLine();
        commands();
        return m_entries;
    }

private:
    bool next(char& b) {
        if (m_pos >= m_file.size())
            return false;
        b = m_file[m_pos++];
        return true;
    }

    // The first match at or after the position that has one more byte
    // behind it; the position goes past that byte. Without one, the
    // position goes to the last n bytes (or stays, if fewer remain).
    bool findText(std::string_view text) {
        const std::size_t n = text.size();
        for (std::size_t q = m_pos; q + n < m_file.size(); ++q) {
            if (m_file.substr(q, n) == text) {
                m_pos = q + n + 1;
                return true;
            }
        }
        if (m_pos + n < m_file.size())
            m_pos = m_file.size() - n;
        return false;
    }

    void skipLine() {
        const std::size_t lf = m_file.find('\n', m_pos);
        m_pos = lf == std::string_view::npos ? m_file.size() : lf + 1;
    }

    void insert(std::string entry) {
        m_entries.push_back(std::move(entry));
        skipLine();
    }

    void commands() {
        char b;
        while (next(b)) {
            if (b == '"') {
                std::string entry(1, b);
                char c;
                do {
                    if (!next(c))
                        return;
                    entry += c;
                } while (c != '"');
                insert(std::move(entry));
            } else if (b == '/') {
                char c;
                if (!next(c))
                    return;
                if (c == '/')
                    skipLine();
                else if (c == '*')
                    findText("*/");
            } else if (b == 'D') {
                char c;
                if (!next(c))
                    return;
                if (c != 'T')
                    continue;
                if (!next(c))
                    return;
                if (c != 'R') {
                    skipLine();
                    continue;
                }
                char v = 0;
                for (int i = 0; i < 3; ++i)
                    if (!next(v))
                        return;
                if (v == '0' || v == '1')
                    insert(std::string("DTR->") + v);
                else
                    skipLine();
            } else if (b == 'E') {
                char c;
                if (!next(c) || c != 'n')
                    continue;
                if (!next(c) || c != 'd')
                    continue;
                if (!next(c) || c != ':')
                    continue;
                return;
            }
        }
    }

    std::string_view m_file;
    std::size_t m_pos = 0;
    std::vector<std::string> m_entries;
};

std::string g_scratchDir;
std::string g_scriptPath;

void removeScratch() {
    std::error_code ec;
    std::filesystem::remove_all(g_scratchDir, ec);
}

void writeFile(const std::string& bytes) {
    std::FILE* f = std::fopen(g_scriptPath.c_str(), "wb");
    FUZZ_CHECK(f != nullptr, "cannot create " + g_scriptPath);
    const bool ok = std::fwrite(bytes.data(), 1, bytes.size(), f) == bytes.size();
    FUZZ_CHECK(std::fclose(f) == 0 && ok, "cannot write " + g_scriptPath);
}

} // namespace

extern "C" int LLVMFuzzerInitialize(int* /*argc*/, char*** /*argv*/) {
    // Memory-backed when the machine has it: every input is a file.
    const char* base = access("/dev/shm", W_OK) == 0 ? "/dev/shm" : "/tmp";
    std::string pattern = std::string(base) + "/vl-fuzz-script-XXXXXX";
    if (mkdtemp(pattern.data()) == nullptr) {
        std::perror("mkdtemp");
        std::abort();
    }
    g_scratchDir = pattern;
    g_scriptPath = g_scratchDir + "/script.txt";
    std::atexit(removeScratch);
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    const std::string file(reinterpret_cast<const char*>(data), size);
    writeFile(file);

    const std::vector<std::string> expected = ReferenceReader(file).read();
    const int n = static_cast<int>(expected.size());

    CScriptFile script;
    Sink sink;
    script.SetSink(&sink);
    for (int load = 1; load <= 2; ++load) {
        FUZZ_CHECK(script.Open(CString(g_scriptPath)), "Open failed");
        FUZZ_CHECK(script.Parse(), "Parse of an open file gave false");
        FUZZ_CHECK(script.Close(), "Close of an open file gave false");

        FUZZ_CHECK(script.m_nCount == load * n, "load " + std::to_string(load) + " of \"" + printable(file) +
                                                    "\": count " + std::to_string(script.m_nCount) +
                                                    ", expected " + std::to_string(load * n));
        FUZZ_CHECK(sink.entries.size() == static_cast<std::size_t>(load * n), "entry count");
        for (int i = 0; i < n; ++i) {
            const auto& [index, text] = sink.entries[static_cast<std::size_t>((load - 1) * n + i)];
            FUZZ_CHECK(index == (load - 1) * n + i,
                       "entry " + std::to_string(i) + " went to index " + std::to_string(index));
            FUZZ_CHECK(text == expected[static_cast<std::size_t>(i)],
                       "script \"" + printable(file) + "\": entry " + std::to_string(i) + " is \"" +
                           printable(text) + "\", expected \"" +
                           printable(expected[static_cast<std::size_t>(i)]) + "\"");
        }
        FUZZ_CHECK(sink.positions.size() == static_cast<std::size_t>(load) &&
                       sink.positions.back() == "0 / " + std::to_string(load * n),
                   "position text after load " + std::to_string(load) + ": \"" +
                       (sink.positions.empty() ? std::string() : sink.positions.back()) + "\"");
    }
    return 0;
}
