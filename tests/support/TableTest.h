#pragma once
// Helpers of table tests. A row type with a `name` member gives its test
// that name (RowName, the last argument of INSTANTIATE_TEST_SUITE_P) and
// prints as it once the file's namespace of rows says `using rows::PrintTo;`.
// hexDump shows bytes in a failure message, firstDifference where two long
// runs of bytes part.

#include <gtest/gtest.h>

#include <cstdio>
#include <ostream>
#include <string>
#include <string_view>

struct RowName {
    template <typename Row> std::string operator()(const ::testing::TestParamInfo<Row>& info) const {
        return std::string(info.param.name);
    }
};

namespace rows {
template <typename Row>
requires requires(const Row& row) {
    row.name;
}
void PrintTo(const Row& row, std::ostream* os) {
    *os << row.name;
}
} // namespace rows

// "41 00 42" for the bytes 0x41 0x00 0x42; "(none)" for no bytes.
inline std::string hexDump(std::string_view bytes) {
    if (bytes.empty())
        return "(none)";
    std::string text;
    char form[4];
    for (const char c : bytes) {
        std::snprintf(form, sizeof form, "%02X ", static_cast<unsigned char>(c));
        text += form;
    }
    text.pop_back();
    return text;
}

// Where two byte strings first differ, for readable failures of long runs.
inline std::string firstDifference(std::string_view want, std::string_view got) {
    size_t i = 0;
    while (i < want.size() && i < got.size() && want[i] == got[i])
        ++i;
    return "sent " + std::to_string(want.size()) + " bytes, got " + std::to_string(got.size()) +
           ", first difference at byte " + std::to_string(i);
}
