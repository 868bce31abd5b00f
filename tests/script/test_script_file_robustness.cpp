// The script reader against random and mutated scripts (fixed seeds): it
// always stops, counts exactly what it inserted at consecutive indexes, and
// agrees with a reference reading of the format done over a string in memory.

#include <gtest/gtest.h>

#include <cstdint>
#include <random>
#include <string>
#include <string_view>
#include <vector>

#include "ScriptFile.h"
#include "test_script_file_support.h"

using scripttest::RecordingSink;
using scripttest::TempDir;
using scripttest::visible;

namespace {

// The format read straight off a string: searches with std::string::find,
// no seeking, no file. Independent of how the reader moves through CFile.
struct ReferenceResult {
    std::vector<std::string> entries;
    bool endSeen = false;
    size_t stop = 0;
};

ReferenceResult referenceRead(const std::string& s) {
    ReferenceResult r;
    const size_t L = s.size();
    size_t pos = 0;
    auto get = [&](char& c) {
        if (pos >= L)
            return false;
        c = s[pos++];
        return true;
    };
    // First match with one more byte behind it; that byte goes too.
    auto find = [&](std::string_view t) {
        const size_t n = t.size();
        if (pos + n >= L)
            return false;
        const size_t k = s.find(t, pos);
        const bool found = k != std::string::npos && k + n < L;
        pos = found ? k + n + 1 : L - n;
        return found;
    };
    auto skipLine = [&] {
        while (pos < L) {
            if (s[pos++] == '\n')
                return;
        }
    };
    // A bare LF taken with "Begin:" has ended its line.
    if (!find("Begin:") || s[pos - 1] != '\n')
        skipLine();
    char b;
    while (get(b)) {
        if (b == '"') {
            // The entry closes at the first quote after the opening one, so
            // two quotes in a row are a whole entry.
            const size_t open = pos - 1;
            const size_t closeAt = s.find('"', pos);
            if (closeAt == std::string::npos) {
                pos = L;
                break;
            }
            r.entries.push_back(s.substr(open, closeAt - open + 1));
            pos = closeAt + 1;
            skipLine();
        } else if (b == '/') {
            char c;
            if (!get(c))
                break;
            if (c == '/')
                skipLine();
            else if (c == '*')
                find("*/");
        } else if (b == 'D') {
            if (pos + 1 < L && s[pos] == 'T' && s[pos + 1] == 'R') {
                pos += 2;
                if (pos + 3 > L) {
                    pos = L;
                    break;
                }
                const char v = s[pos + 2];
                pos += 3;
                if (v == '0' || v == '1')
                    r.entries.push_back(std::string("DTR->") + v);
                skipLine();
            } else if (pos < L && s[pos] == 'T') {
                pos += 1;
                if (pos >= L)
                    break;
                pos += 1;
                skipLine();
            } else if (pos < L) {
                pos += 1;
            }
        } else if (b == 'E') {
            // Each byte that breaks "End:" is consumed with it.
            bool matched = true;
            for (const char want : std::string_view("nd:")) {
                char c;
                if (!get(c) || c != want) {
                    matched = false;
                    break;
                }
            }
            if (matched) {
                r.endSeen = true;
                break;
            }
        }
    }
    r.stop = std::min(pos, L);
    return r;
}

class ScriptFuzzTest : public ::testing::Test {
protected:
    // Loads bytes with the list already holding startCount entries and checks
    // everything that must hold for any input.
    void check(const std::string& bytes, int startCount, const std::string& what) {
        SCOPED_TRACE(what + ": " + visible(bytes.substr(0, 300)));
        const std::string path = m_dir.write("fuzz.txt", bytes);
        RecordingSink sink;
        CScriptFile reader;
        reader.SetSink(&sink);
        reader.m_nCount = startCount;
        ASSERT_TRUE(reader.Open(path.c_str()));
        ASSERT_TRUE(reader.Parse());
        const auto stop = reader.m_File.GetPosition();
        ASSERT_TRUE(reader.Close());

        ASSERT_EQ(reader.m_nCount, startCount + static_cast<int>(sink.entries.size()));
        for (size_t i = 0; i < sink.entries.size(); ++i)
            ASSERT_EQ(sink.entries[i].first, startCount + static_cast<int>(i));
        ASSERT_EQ(sink.positions, std::vector<std::string>{"0 / " + std::to_string(reader.m_nCount)});
        for (const auto& [index, text] : sink.entries) {
            if (text == "DTR->0" || text == "DTR->1")
                continue;
            ASSERT_GE(text.size(), 2u);
            ASSERT_EQ(text.front(), '"');
            ASSERT_EQ(text.back(), '"');
            ASSERT_EQ(text.find('"', 1), text.size() - 1) << "entry " << index;
            ASSERT_NE(bytes.find(text), std::string::npos);
        }
        const ReferenceResult ref = referenceRead(bytes);
        ASSERT_EQ(visible(sink.texts()), visible(ref.entries));
        ASSERT_EQ(stop, ref.stop);
    }

    TempDir m_dir;
};

// Pieces that the reader reacts to, so random files hit its rules often.
const std::vector<std::string> kPieces = {
    "\"",   "\"",     "\"",    "/", "*",    "/*",   "*/", "//", "D", "T",  "R",     "DT",
    "DTR",  "DTR->",  "DTR: ", "0", "1",    "2",    "E",  "n",  "d", ":",  "En",    "End",
    "End:", "Begin:", "Begi",  "B", "\r\n", "\r\n", "\n", "\r", " ", "  ", "55 AA", "x",
};

std::string randomScript(std::mt19937& rng, size_t maxLen) {
    std::uniform_int_distribution<size_t> lenDist(0, maxLen);
    std::uniform_int_distribution<int> kind(0, 9);
    std::uniform_int_distribution<size_t> pieceDist(0, kPieces.size() - 1);
    std::uniform_int_distribution<int> byteDist(0, 255);
    const size_t len = lenDist(rng);
    std::string s;
    // Most files get a "Begin:" early on; the rest exercise the header search.
    if (kind(rng) < 7)
        s += kind(rng) < 5 ? "Begin:\r\n" : "Begin:\n";
    while (s.size() < len) {
        if (kind(rng) < 7)
            s += kPieces[pieceDist(rng)];
        else
            s += static_cast<char>(byteDist(rng));
    }
    if (kind(rng) < 4)
        s += "End:\r\n";
    return s;
}

const std::string kWorked = "Unit 7 wake-up sequence\r\nBegin:\r\n// wake the unit\r\n\"55 AA 01\"\r\n"
                            "DTR->1\r\nCheck the reply\r\n/* status request\r\n   follows */\r\n"
                            "\"55 AA 02\"   // read status\r\nDTR: 0\r\nEnd:\r\n\"FF\"\r\n";

std::string mutate(std::mt19937& rng, std::string s) {
    std::uniform_int_distribution<int> rounds(1, 8);
    std::uniform_int_distribution<int> op(0, 5);
    std::uniform_int_distribution<size_t> pieceDist(0, kPieces.size() - 1);
    std::uniform_int_distribution<int> byteDist(0, 255);
    for (int r = rounds(rng); r > 0; --r) {
        std::uniform_int_distribution<size_t> at(0, s.size());
        const size_t i = at(rng);
        switch (op(rng)) {
        case 0: // overwrite a byte
            if (i < s.size())
                s[i] = static_cast<char>(byteDist(rng));
            break;
        case 1: // insert a piece the reader reacts to
            s.insert(i, kPieces[pieceDist(rng)]);
            break;
        case 2: { // delete a run
            std::uniform_int_distribution<size_t> n(1, 12);
            if (i < s.size())
                s.erase(i, n(rng));
            break;
        }
        case 3: { // duplicate a run
            std::uniform_int_distribution<size_t> n(1, 40);
            if (i < s.size())
                s.insert(i, s.substr(i, n(rng)));
            break;
        }
        case 4: // cut the file short
            s.resize(i);
            break;
        case 5: // swap line ends for bare LF
            for (size_t k = s.find("\r\n"); k != std::string::npos; k = s.find("\r\n", k))
                s.erase(k, 1);
            break;
        }
    }
    return s;
}

TEST(ScriptReference, AgreesWithHandWorkedCases) {
    // Guards the oracle itself against drifting from the reader's format.
    EXPECT_EQ(referenceRead(kWorked).entries,
              (std::vector<std::string>{"\"55 AA 01\"", "DTR->1", "\"55 AA 02\"", "DTR->0"}));
    EXPECT_EQ(referenceRead("Begin:\r\nD\"41\" x\r\n\"42\"\r\nEnd:\r\n").entries,
              std::vector<std::string>{"\" x\r\n\""});
    EXPECT_EQ(referenceRead("Begin:\r\n/* open \"\"").entries, std::vector<std::string>{"\"\""});
    EXPECT_EQ(referenceRead("0123456789\n\"41\"").entries, std::vector<std::string>{"\"41\""});
    EXPECT_TRUE(referenceRead("Begin:\r\nEnd:\r\n").endSeen);
}

TEST_F(ScriptFuzzTest, RandomScripts) {
    std::mt19937 rng(0x5C419u);
    std::uniform_int_distribution<int> startCount(0, 3);
    for (int i = 0; i < 3000; ++i) {
        check(randomScript(rng, 4096), startCount(rng), "random #" + std::to_string(i));
        if (HasFatalFailure())
            return;
    }
}

TEST_F(ScriptFuzzTest, MutatedWorkedScript) {
    std::mt19937 rng(0xB16u);
    for (int i = 0; i < 2000; ++i) {
        check(mutate(rng, kWorked), 0, "mutant #" + std::to_string(i));
        if (HasFatalFailure())
            return;
    }
}

// Larger than CFile's 64 KiB read buffer, so searches back up across refills.
TEST_F(ScriptFuzzTest, RandomScriptsPastReadBuffer) {
    std::mt19937 rng(0xF11Eu);
    for (int i = 0; i < 12; ++i) {
        std::string s = "Begin:\r\n";
        while (s.size() < 300 * 1024) {
            std::string chunk = randomScript(rng, 2048);
            // Keep "End:" rare so that most of the file is read.
            for (size_t k = chunk.find("End:"); k != std::string::npos; k = chunk.find("End:", k))
                chunk[k] = 'e';
            s += chunk;
        }
        check(s, 0, "large #" + std::to_string(i));
        if (HasFatalFailure())
            return;
    }
}

} // namespace
