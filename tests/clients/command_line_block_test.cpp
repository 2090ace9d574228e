/*
 * Tests commandLineFromBlock, which takes a byte copy of a block that sat at address base and
 * returns the UTF-16 text its header points to. It returns nullopt unless the header's length and
 * buffer describe an even-sized range inside [base, base + size). makeBlock writes the header at
 * the start and the units at an offset. The cases cover an exact fit, an overrun, odd lengths, a
 * buffer below the block, wrapping sums, a block at the top of the address space, a truncated
 * header and the largest block.
 */
#include "clients/command_line_block.hpp"
#include "support/fake_process_table.hpp"

#include <gtest/gtest.h>

#include <cstdint>
#include <limits>
#include <vector>

namespace quorvel {
namespace {

using testing::utf16Units;
using testing::writeBlockHeader;
using testing::writeBlockUnits;

// A block as allocated at `base`: `size` bytes, the header, and `units` at `offset`.
std::vector<std::byte> makeBlock(std::size_t size, std::uint16_t length, std::uint64_t buffer,
                                 std::u16string_view units = {}, std::size_t offset = 16) {
    std::vector<std::byte> block(size);
    writeBlockHeader(block, length, buffer);
    writeBlockUnits(block, offset, units);
    return block;
}

TEST(CommandLineFromBlock, ReadsTheTextTheHeaderPointsAt) {
    constexpr std::uint64_t base = 0x7FF6'1234'0000;
    // The buffer at base + 16 points just past the 16-byte header. A 24-byte block holds the
    // header, 6 bytes of text (3 units) and 2 spare bytes.
    EXPECT_EQ(commandLineFromBlock(makeBlock(24, 6, base + 16, u"abc"), base), L"abc");
    // The text may sit anywhere inside the block, and need not fill it.
    EXPECT_EQ(commandLineFromBlock(makeBlock(64, 4, base + 40, u"xy", 40), base), L"xy");
    // A length of zero with the buffer exactly at the end of a 16-byte block is a valid empty
    // text.
    EXPECT_EQ(commandLineFromBlock(makeBlock(16, 0, base + 16), base), L"");
    // Characters come as UTF-16; a pair is one character natively.
    const std::optional<std::wstring> paired = commandLineFromBlock(makeBlock(22, 4, base + 16, u"\U0001F600"), base);
    ASSERT_TRUE(paired.has_value());
    EXPECT_EQ(utf16Units(*paired), u"\U0001F600");
}

TEST(CommandLineFromBlock, AcceptsOnlyRangesInsideTheBlock) {
    constexpr std::uint64_t base = 0x10000;
    constexpr std::uint64_t top = std::numeric_limits<std::uint64_t>::max();
    struct Case {
        const char* what;
        std::vector<std::byte> block;
        std::uint64_t base;
        std::optional<std::wstring> expected;
    };
    // Worked bounds for a 22-byte block: base + 16 + 6 = base + 22 is exactly the end and is
    // accepted, while length 8 reaches base + 24 and is rejected. An empty text may start at base
    // + 22 but not at base + 23.
    const Case cases[] = {
        {"ends exactly at the end", makeBlock(22, 6, base + 16, u"abc"), base, L"abc"},
        {"one byte past the end", makeBlock(22, 8, base + 16, u"abc"), base, std::nullopt},
        {"starts at the end, empty", makeBlock(22, 0, base + 22), base, L""},
        {"starts past the end, empty", makeBlock(22, 0, base + 23), base, std::nullopt},
        {"odd length", makeBlock(24, 5, base + 16, u"abc"), base, std::nullopt},
        {"one byte before the block", makeBlock(24, 2, base - 1), base, std::nullopt},
        {"buffer zero", makeBlock(24, 2, 0), base, std::nullopt},
        {"buffer + length wraps", makeBlock(24, 4, top - 1), base, std::nullopt},
        {"buffer far beyond", makeBlock(24, 2, base + 0x1'0000'0000), base, std::nullopt},
        // A block at the very top of the address space: base + size itself wraps.
        {"block at the top", makeBlock(22, 6, top - 21 + 16, u"abc"), top - 21, L"abc"},
        {"block at the top, past the end", makeBlock(22, 8, top - 21 + 16, u"abc"), top - 21, std::nullopt},
    };
    // In the top-of-space cases base + 22 wraps to 0, so the range checks have to avoid
    // overflowing sums to accept the first and reject the second.
    for (const Case& c : cases) EXPECT_EQ(commandLineFromBlock(c.block, c.base), c.expected) << c.what;

    const std::vector<std::byte> header = makeBlock(16, 0, base + 15);
    // A 15-byte span is too short to hold the header, so it is rejected before the header is read.
    EXPECT_EQ(commandLineFromBlock(std::span(header).first(15), base), std::nullopt);
}

TEST(CommandLineFromBlock, ReadsTheLargestBlock) {
    constexpr std::uint64_t base = 0x20000;
    const std::u16string text(32'767, u'x');  // the longest even Length a header can carry
    // 32,767 units are 65,534 bytes, so the buffer sits 65,534 bytes before the end and the text
    // ends on the block's last byte.
    const std::uint64_t buffer = base + kMaxCommandLineBlock - text.size() * 2;
    const std::vector<std::byte> block =
        makeBlock(kMaxCommandLineBlock, static_cast<std::uint16_t>(text.size() * 2), buffer, text, buffer - base);
    EXPECT_EQ(commandLineFromBlock(block, base), std::wstring(text.size(), L'x'));
}

}  // namespace
}  // namespace quorvel
