// The command list's language: the parse of one line (DTR commands first,
// otherwise the first and last bytes go and the hexadecimal token rule reads
// the rest), the DTR entry the reader writes and the position label.

#include <gtest/gtest.h>

#include <initializer_list>
#include <ostream>
#include <string>

#include "CommandLine.h"
#include "TableTest.h"

namespace {

using rows::PrintTo;

std::string bytesOf(std::initializer_list<int> values) {
    std::string bytes;
    for (const int v : values)
        bytes.push_back(static_cast<char>(v));
    return bytes;
}

struct CommandLineRow {
    const char* name;
    std::string line;
    CommandLineKind kind;
    std::string bytes; // only for CommandLineKind::Bytes
};

// Shows the row name where GoogleTest prints a parameter.

class CommandLineTest : public ::testing::TestWithParam<CommandLineRow> {};

// bytes starts out holding an earlier line's result: a byte line replaces it, a
// DTR command leaves it alone.
TEST_P(CommandLineTest, GivesKindAndBytes) {
    const CommandLineRow& row = GetParam();
    const std::string earlier = bytesOf({0x55, 0xAA, 0x01});
    std::string bytes = earlier;
    const CommandLineKind kind = parseCommandLineText(row.line, bytes);
    EXPECT_EQ(static_cast<int>(kind), static_cast<int>(row.kind));
    if (row.kind == CommandLineKind::Bytes) {
        EXPECT_EQ(hexDump(bytes), hexDump(row.bytes));
    } else {
        EXPECT_EQ(hexDump(bytes), hexDump(earlier)) << "a DTR command touched the bytes";
    }
}

INSTANTIATE_TEST_SUITE_P(
    Bytes, CommandLineTest,
    ::testing::Values(
        CommandLineRow{"Quoted", "\"41 42\"", CommandLineKind::Bytes, bytesOf({0x41, 0x42})},
        CommandLineRow{"Unquoted_FirstAndLastCharactersLost", "41 42", CommandLineKind::Bytes,
                       bytesOf({0x01, 0x04})},
        CommandLineRow{"TwoQuotes_NoBytes", "\"\"", CommandLineKind::Bytes, ""},
        CommandLineRow{"SingleCharacter_NoBytes", "7", CommandLineKind::Bytes, ""},
        CommandLineRow{"Empty_NoBytes", "", CommandLineKind::Bytes, ""},
        CommandLineRow{"QuotedDtrCommand_IsHexBytes", "\"DTR->1\"", CommandLineKind::Bytes, bytesOf({0xD1})},
        CommandLineRow{"QuotedTwoBlanks_ZeroBetween", "\"41  42\"", CommandLineKind::Bytes,
                       bytesOf({0x41, 0x00, 0x42})},
        CommandLineRow{"HexAlwaysApplies_PrefixedForm", "\"0x55 0xaa 0x01 \"", CommandLineKind::Bytes,
                       bytesOf({0x55, 0xAA, 0x01})},
        CommandLineRow{"OtherEnclosingCharacters_Removed", "[41 42]", CommandLineKind::Bytes,
                       bytesOf({0x41, 0x42})},
        CommandLineRow{"LowerCaseDtr_IsNoCommand", "dtr->1", CommandLineKind::Bytes, bytesOf({0x00})},
        CommandLineRow{"Token13Digits_Low8Bits", "\"123456789abcd\"", CommandLineKind::Bytes,
                       bytesOf({0xCD})},
        CommandLineRow{"Token40Digits_Low8Bits", "\"" + std::string(38, 'f') + "3c\"", CommandLineKind::Bytes,
                       bytesOf({0x3C})}),
    RowName());

INSTANTIATE_TEST_SUITE_P(
    Dtr, CommandLineTest,
    ::testing::Values(CommandLineRow{"One_On", "DTR->1", CommandLineKind::DtrOn, ""},
                      CommandLineRow{"OneThenMore_On", "DTR->1xyz", CommandLineKind::DtrOn, ""},
                      CommandLineRow{"Zero_Off", "DTR->0", CommandLineKind::DtrOff, ""},
                      CommandLineRow{"ZeroThenMore_Off", "DTR->0 1", CommandLineKind::DtrOff, ""},
                      CommandLineRow{"NoValue_Bad", "DTR->", CommandLineKind::DtrBadValue, ""},
                      CommandLineRow{"Five_Bad", "DTR->5", CommandLineKind::DtrBadValue, ""},
                      CommandLineRow{"BlankBeforeValue_Bad", "DTR-> 1", CommandLineKind::DtrBadValue, ""}),
    RowName());

// Every DTR entry the reader can write is a command that parses back to its
// own level, and the label counts from 1 with 0 for no entry.
TEST(CommandListText, DtrEntriesParseBackAndLabelReads) {
    std::string bytes;
    EXPECT_EQ(dtrCommandEntry('0').str(), "DTR->0");
    EXPECT_EQ(dtrCommandEntry('1').str(), "DTR->1");
    EXPECT_EQ(parseCommandLineText(dtrCommandEntry('0').view(), bytes), CommandLineKind::DtrOff);
    EXPECT_EQ(parseCommandLineText(dtrCommandEntry('1').view(), bytes), CommandLineKind::DtrOn);
    EXPECT_EQ(scriptPositionText(0, 4).str(), "0 / 4");
    EXPECT_EQ(scriptPositionText(12, 345).str(), "12 / 345");
}

} // namespace
