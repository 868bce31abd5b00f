// The receive text rules without a dialog: what batches of received bytes add
// to the receive text, in each notation, with zero bytes and long lines.

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "ReceiveText.h"
#include "TableTest.h"

namespace {

using rows::PrintTo;

struct ReceiveTextRow {
    const char* name;
    Notation notation;
    std::vector<std::string> batches;
    std::string added; // what the batches add to it
};

std::string repeat(char c, size_t count) {
    return std::string(count, c);
}

// Batches of `count` letters, each followed by a zero byte and a tail that
// the box never shows.
std::vector<std::string> cutBatches(size_t batches, size_t count) {
    std::vector<std::string> out;
    for (size_t i = 0; i < batches; ++i)
        out.push_back(repeat('a', count) + std::string(1, '\0') + "hidden");
    return out;
}

class ReceiveTextTest : public ::testing::TestWithParam<ReceiveTextRow> {};

TEST_P(ReceiveTextTest, AddsWhatTheBoxShows) {
    const ReceiveTextRow& row = GetParam();
    std::string buffer = "left over from the last use";
    ReceiveText text(row.notation, buffer);
    for (const std::string& batch : row.batches)
        text.add(reinterpret_cast<const BYTE*>(batch.data()), batch.size());
    EXPECT_EQ(hexDump(text.text()), hexDump(row.added));
}

const std::string kZeroTail = std::string("\0hidden\r\n", 9);

INSTANTIATE_TEST_SUITE_P(
    Batches, ReceiveTextTest,
    ::testing::Values(
        ReceiveTextRow{"AsciiOneLinePerBatch", Ascii, {"AB", "C"}, "AB\r\nC\r\n"},
        ReceiveTextRow{"DecForms", Dec, {std::string("A\0\xff", 3)}, "65 0 255 \r\n"},
        ReceiveTextRow{"HexForms", Hex, {std::string("A\0\xff", 3)}, "0x41 0x00 0xff \r\n"},
        // The last batch keeps its zero byte and what follows; the box cuts.
        ReceiveTextRow{"ZeroByteInTheLastBatch", Ascii, {std::string("A\0B", 3)}, std::string("A\0B\r\n", 5)},
        // The next batch follows the text before the zero byte.
        ReceiveTextRow{"NextBatchFollowsTheZeroByte", Ascii, {std::string("A\0B", 3), "C"}, "AC\r\n"},
        ReceiveTextRow{"ZeroByteInDecIsAForm", Dec, {std::string("\0", 1), "1"}, "0 \r\n49 \r\n"},
        // Lines cut at zero bytes run together however long they grow: the
        // text holds no break that the line did not send.
        ReceiveTextRow{"CutLinesRunTogether", Ascii, cutBatches(40, 1024),
                       repeat('a', 40 * 1024) + kZeroTail}),
    RowName());

} // namespace
