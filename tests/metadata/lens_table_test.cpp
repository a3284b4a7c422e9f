/*
 * Checks the lens name table and the two ways into it: by a complete key of eight hex pairs, and
 * from lens data plus an optional lens type. One test pins chosen rows, one walks the whole table
 * for the form and order of its keys, and the last runs made-up data through LensNameFromLensData.
 * That data comes from LensData, which lays out version, padding and identification bytes as hex
 * text, so a case states just the parts that matter to it.
 */
#include "metadata/lens_table.h"

#include <gtest/gtest.h>

#include <optional>
#include <set>
#include <string>
#include <vector>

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
    // Without this floor an empty table would pass, since the loop below would have nothing to
    // check.
    ASSERT_GT(rows.size(), 300u);
    std::set<std::string_view> seen;
    std::string_view previous;
    for (const auto& row : rows) {
        // Eight pairs and seven blanks make 8 * 2 + 7 = 23 characters. This is an assert because
        // the checks below read fixed places in the key, up to index 21.
        ASSERT_EQ(row.Key.size(), 23u) << row.Key;
        for (std::size_t i = 0; i < row.Key.size(); ++i) {
            const char c = row.Key[i];
            if (i % 3 == 2) EXPECT_EQ(c, ' ') << row.Key;
            else EXPECT_TRUE((c >= '0' && c <= '9') || (c >= 'A' && c <= 'F')) << row.Key;
        }
        // Index 21 is 7 * 3, the high digit of the eighth pair.
        EXPECT_EQ(row.Key[21], '0') << row.Key << ": the eighth byte must be below 10 (hex)";
        EXPECT_FALSE(row.Name.empty()) << row.Key;
        EXPECT_TRUE(seen.insert(row.Key).second) << row.Key << " twice";
        // The empty starting value sorts before any key, so the first row passes too. The
        // comparison is strict, so equal neighbours fail as well as misplaced ones.
        EXPECT_LT(previous, row.Key);
        previous = row.Key;
        EXPECT_EQ(metadata::LookupLensName(row.Key), row.Name);
    }
}

// Lens data as the reader shows it: hex pairs. The version (four ASCII
// digits) places the seven identification bytes at 6 ("0100") or at 11.
std::string LensData(const char* version, const char* seven, std::size_t length = 20) {
    static constexpr char kHex[] = "0123456789ABCDEF";
    std::vector<std::string> pairs;
    // Each version digit becomes the hex of its ASCII code: '0' is 0x30 and gives "30", so "0101"
    // fills the first four pairs with 30 31 30 31.
    for (const char* v = version; *v; ++v) pairs.push_back({kHex[*v >> 4], kHex[*v & 15]});
    const std::size_t first = std::string_view(version) == "0100" ? 6 : 11;
    while (pairs.size() < first) pairs.push_back("EE");
    // The text advances three characters per byte, two digits and a blank, so it must hold at
    // least 6 * 3 + 2 = 20 characters.
    for (std::size_t i = 0; i < 7; ++i) pairs.push_back(std::string(seven + 3 * i, 2));
    // What follows the identification (the focus, the MCU version...) plays no part.
    while (pairs.size() < length) pairs.push_back("2F");
    // This cuts as well as keeps: identification bytes starting at 11 end at index 17 and need 18
    // pairs, so a length of 17 drops the last of them.
    pairs.resize(length);
    std::string data;
    for (const std::string& p : pairs) data += (data.empty() ? "" : " ") + p;
    return data;
}

TEST(LensTable, LensNameFromLensData) {
    // The type supplies the eighth pair of the key: 0x06 after 7F 40 2D 5C 2C 34 84 gives a key
    // ending in 84 06. An unknown lens is reported with those same pairs, without the eighth when
    // there is no type.
    const struct {
        const char* name;
        std::string data;
        std::optional<std::uint8_t> lensType;
        const char* expected;
    } cases[] = {
        // A D70s: version 0101, its AF-S DX 18-70 of lens type 06.
        {"0101", LensData("0101", "7F 40 2D 5C 2C 34 84"), 0x06, "Nikon AF-S DX Zoom-Nikkor 18-70mm f/3.5-4.5G IF-ED"},
        {"0100 from byte 6", LensData("0100", "2C 48 6A 6A 18 18 27", 13), 0x02, "Nikon AF DC-Nikkor 105mm f/2D"},
        {"later versions from byte 11", LensData("0400", "80 48 1A 1A 24 24 85"), 0x06,
         "Nikon AF DX Fisheye-Nikkor 10.5mm f/2.8G ED"},
        {"manual lens", LensData("0101", "00 00 00 00 00 00 00"), 0x01, "Manual Lens No CPU"},
        {"another type is another lens", LensData("0101", "7F 40 2D 5C 2C 34 84"), 0x02,
         "Unknown Lens: 7F 40 2D 5C 2C 34 84 02"},
        {"enciphered data is never looked up", LensData("0204", "7F 40 2D 5C 2C 34 84"), 0x06,
         "Unknown Lens: 7F 40 2D 5C 2C 34 84 06"},
        // Without the type a key is incomplete: a name listed alone under
        // the seven numbers is still the lens, two names are not.
        {"no type, one name", LensData("0101", "2C 48 6A 6A 18 18 27"), std::nullopt, "Nikon AF DC-Nikkor 105mm f/2D"},
        {"no type, unknown", LensData("0101", "11 22 33 44 55 66 77"), std::nullopt, "Unknown Lens: 11 22 33 44 55 66 77"},
        {"just long enough", LensData("0101", "2C 48 6A 6A 18 18 27", 18), 0x02, "Nikon AF DC-Nikkor 105mm f/2D"},
        {"one byte short", LensData("0101", "2C 48 6A 6A 18 18 27", 17), 0x02, "Unknown Lens"},
        {"empty", "", 0x02, "Unknown Lens"},
    };
    for (const auto& c : cases)
        EXPECT_EQ(metadata::LensNameFromLensData(c.data, c.lensType), c.expected) << c.name << ": " << c.data;
    // Blanks play no part; the data may arrive without them.
    std::string packed = LensData("0101", "2E 48 5C 82 30 3C 22");
    std::erase(packed, ' ');
    EXPECT_EQ(metadata::LensNameFromLensData(packed, 0x02), "Nikon AF Nikkor 70-210mm f/4-5.6D");
}

}  // namespace
