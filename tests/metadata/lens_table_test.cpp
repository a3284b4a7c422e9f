#include "metadata/lens_table.h"

#include <gtest/gtest.h>

#include <set>
#include <string>

#include "metadata/maker_note_lines.h"

namespace {

TEST(LensTable, RowsOurReadersRelyOn) {
    const struct {
        const char* key;
        const char* name;
    } rows[] = {
        {"00 48 32 32 24 24 00 00", "Carl Zeiss Distagon T* 2,8/21 ZF.2"},
        {"00 00 00 00 00 00 00 01", "Manual Lens No CPU"},
        {"2C 48 6A 6A 18 18 27 02", "Nikon AF DC-Nikkor 105mm f/2D"},
        {"80 48 1A 1A 24 24 85 06", "Nikon AF DX Fisheye-Nikkor 10.5mm f/2.8G ED"},
        {"2E 48 5C 82 30 3C 28 02", "Nikon AF Nikkor 70-210mm f/4-5.6D"},
        {"2E 48 5C 82 30 3C 22 02", "Nikon AF Nikkor 70-210mm f/4-5.6D"},
        {"00 54 48 48 18 18 00 00", "Voigtlander Ultron 40mm F2 SLII Aspherical"},
    };
    for (const auto& row : rows) EXPECT_EQ(metadata::LookupLensName(row.key), row.name) << row.key;
    EXPECT_EQ(metadata::LookupLensName("2c 48 6a 6a 18 18 27 02"), "");  // keys compare exactly
    EXPECT_EQ(metadata::LookupLensName("2C 48 6A 6A 18 18 27"), "");
    EXPECT_EQ(metadata::LookupLensName(""), "");
}

TEST(LensTable, KeysAreWellFormedUniqueSortedAndEndBelow10) {
    const auto rows = metadata::detail::LensRows();
    ASSERT_GT(rows.size(), 300u);
    std::set<std::string_view> seen;
    std::string_view previous;
    for (const auto& row : rows) {
        ASSERT_EQ(row.Key.size(), 23u) << row.Key;
        for (std::size_t i = 0; i < row.Key.size(); ++i) {
            const char c = row.Key[i];
            if (i % 3 == 2) EXPECT_EQ(c, ' ') << row.Key;
            else EXPECT_TRUE((c >= '0' && c <= '9') || (c >= 'A' && c <= 'F')) << row.Key;
        }
        EXPECT_EQ(row.Key[21], '0') << row.Key << ": the eighth byte must be below 10 (hex)";
        EXPECT_FALSE(row.Name.empty()) << row.Key;
        EXPECT_TRUE(seen.insert(row.Key).second) << row.Key << " twice";
        EXPECT_LT(previous, row.Key);
        previous = row.Key;
        EXPECT_EQ(metadata::LookupLensName(row.Key), row.Name);
    }
}

// Lens data as the reader shows it: hex pairs; bytes 11 to 17 and the high
// digit of byte 18 make the key.
std::string LensData(const char* keyBytes, std::uint8_t byte18, std::size_t length = 20) {
    std::string data = "01 02 03 04 05 06 07 08 09 0A 0B";
    data += " ";
    data += keyBytes;
    static constexpr char kHex[] = "0123456789ABCDEF";
    data += ' ';
    data += kHex[byte18 >> 4];
    data += kHex[byte18 & 15];
    for (std::size_t i = 19; i < length; ++i) data += " FF";
    return data;
}

TEST(LensTable, LensNameFromLensData) {
    EXPECT_EQ(metadata::LensNameFromLensData(LensData("2C 48 6A 6A 18 18 27", 0x2F)),
              "Nikon AF DC-Nikkor 105mm f/2D");
    EXPECT_EQ(metadata::LensNameFromLensData(LensData("00 00 00 00 00 00 00", 0x1A)), "Manual Lens No CPU");
    // Blanks play no part; the data may arrive without them.
    std::string packed = LensData("2E 48 5C 82 30 3C 22", 0x20);
    std::erase(packed, ' ');
    EXPECT_EQ(metadata::LensNameFromLensData(packed), "Nikon AF Nikkor 70-210mm f/4-5.6D");
    EXPECT_EQ(metadata::LensNameFromLensData(LensData("11 22 33 44 55 66 77", 0x90)),
              "Unknown Lens: 11 22 33 44 55 66 77 09");
    // Just long enough (the low digit of byte 18 is not needed), and one digit short.
    std::string exact = LensData("2C 48 6A 6A 18 18 27", 0x2F, 19);
    exact.pop_back();
    EXPECT_EQ(metadata::LensNameFromLensData(exact), "Nikon AF DC-Nikkor 105mm f/2D");
    exact.pop_back();
    EXPECT_EQ(metadata::LensNameFromLensData(exact), "Unknown Lens");
    EXPECT_EQ(metadata::LensNameFromLensData(""), "Unknown Lens");
}

}  // namespace
