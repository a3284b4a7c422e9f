// Dropped-file lists as another program hands them over.
#include "shellext/platform/drop_files.h"

#include <gtest/gtest.h>

#include <cstring>

namespace {

using shellext::platform::MakeDropFiles;
using shellext::platform::ParseDropFiles;
using Names = std::vector<std::string>;

// Names outside any 8-bit code page, and names holding "?" or "*", read
// back exactly as they were listed: a "?" put in for a lost letter would
// make a path a mask of other files.
TEST(DropFiles, WideAndEightBitListsReadAsTheSameUtf8Text) {
    const Names utf8{"/a/photo.jpg", "/b/M\xC3\xBCnchen", "/c/\xE6\x97\xA5\xE6\x9C\xAC.png",
                     "/d/\xD0\x9C\xD0\xBE\xD1\x81\xD0\xBA\xD0\xB2\xD0\xB0.jpg", "/e/a?b.jpg", "/e/*.jpg",
                     "/f/\xF0\x9F\x98\x80.png"};
    EXPECT_EQ(utf8, ParseDropFiles(MakeDropFiles(utf8, true)));
    EXPECT_EQ(utf8, ParseDropFiles(MakeDropFiles(utf8, false)));
    EXPECT_TRUE(ParseDropFiles(MakeDropFiles({}, true)).empty());
}

std::vector<std::uint8_t> Head(std::uint32_t offset, bool wide) {
    std::vector<std::uint8_t> block(20, 0);
    std::memcpy(block.data(), &offset, 4);
    block[16] = wide ? 1 : 0;
    return block;
}

std::vector<std::uint8_t> operator+(std::vector<std::uint8_t> block, std::string_view bytes) {
    block.insert(block.end(), bytes.begin(), bytes.end());
    return block;
}

TEST(DropFiles, HostileBlocksAreReadWithinTheirBounds) {
    using namespace std::string_view_literals;
    struct TCase {
        const char* What;
        std::vector<std::uint8_t> Block;
        Names Expected;
    };
    const std::vector<TCase> cases{
        {"shorter than its head", std::vector<std::uint8_t>(19, 0), {}},
        {"names past the end", Head(1000, false) + "a\0\0"sv, {}},
        {"names inside the head", Head(4, false) + "a\0\0"sv, {}},
        {"names exactly at the end", Head(20, false), {}},
        {"no terminator at all", Head(20, false) + "/a.jpg"sv, {}},
        {"list not closed", Head(20, false) + "/a.jpg\0/b.jpg"sv, {"/a.jpg"}},
        {"empty name ends the list", Head(20, false) + "/a.jpg\0\0/b.jpg\0\0"sv, {"/a.jpg"}},
        {"names further on", Head(24, false) + "xxxx/a.jpg\0\0"sv, {"/a.jpg"}},
        {"wide, odd last byte", Head(20, true) + "/\0a\0\0\0x"sv, {"/a"}},
        {"wide, not closed", Head(20, true) + "/\0a\0"sv, {}},
        // Never a "?", which the program would take for a wildcard.
        {"wide, lone surrogate", Head(20, true) + "/\0\x00\xD8\0\0\0\0"sv, {"/\xEF\xBF\xBD"}},
    };
    for (const TCase& c : cases) EXPECT_EQ(c.Expected, ParseDropFiles(c.Block)) << c.What;
}

}  // namespace
