// The codes DirectDraw Surface files name their pixel formats with.

#include <cstdint>

#include "imaging/formats/dds.h"

namespace imaging::detail {

namespace {

// The first character lands in the lowest byte, so the result equals the four characters read as
// one little-endian 32-bit field: 'D', 'X', 'T', '1' gives 0x31545844.
constexpr std::uint32_t MakeFourCC(char a, char b, char c, char d) {
    // Going through uint8_t first keeps a char of 0x80 or above from spreading its sign into the
    // higher bytes.
    return std::uint32_t{static_cast<std::uint8_t>(a)} | (std::uint32_t{static_cast<std::uint8_t>(b)} << 8) |
           (std::uint32_t{static_cast<std::uint8_t>(c)} << 16) | (std::uint32_t{static_cast<std::uint8_t>(d)} << 24);
}

// First and Last are both inclusive, and a single number has them equal. No two rows overlap, so
// row order does not affect a lookup; a new row must keep it that way.
struct TDxgiRange {
    std::uint32_t First, Last;
    TImageFormat Format;
    bool SwapRB;
};

// Typeless, unsigned, signed and sRGB variants of one layout share a row:
// the bytes are the same, only their reading in a shader differs.
// clang-format off
constexpr TDxgiRange kDxgiRanges[] = {
//   first last  format             swap red and blue
    {1,   2,   ifA32B32G32R32F,  false},
    {5,   6,   ifB32G32R32F,     false},
    {9,   9,   ifA16B16G16R16,   false},
    {10,  10,  ifA16B16G16R16F,  false},
    {11,  14,  ifA16B16G16R16,   false},
    {27,  32,  ifA8R8G8B8,       true},
    {39,  39,  ifGray32,         false},
    {40,  41,  ifR32F,           false},
    {42,  43,  ifGray32,         false},
    {48,  52,  ifA8Gray8,        false},
    {53,  53,  ifGray16,         false},
    {54,  54,  ifR16F,           false},
    {55,  59,  ifGray16,         false},
    {60,  65,  ifGray8,          false},
    {70,  72,  ifDXT1,           false},
    {73,  75,  ifDXT3,           false},
    {76,  78,  ifDXT5,           false},
    {79,  81,  ifATI1N,          false},
    {82,  84,  ifATI2N,          false},
    {85,  85,  ifR5G6B5,         false},
    {86,  86,  ifA1R5G5B5,       false},
    {87,  87,  ifA8R8G8B8,       false},
    {88,  88,  ifX8R8G8B8,       false},
    {90,  90,  ifA8R8G8B8,       false},
    {92,  92,  ifX8R8G8B8,       false},
    {115, 115, ifA4R4G4B4,       false},
};

// Each code and each format stands in one row only, which lets the same table be searched in both
// directions. A second row for a format would load, but saving would use the first one.
struct TFourCCRow {
    std::uint32_t Code;
    TImageFormat Format;
};

// The small numeric codes cannot collide with the character codes, whose upper bytes are filled by
// letters and digits.
constexpr TFourCCRow kFourCCs[] = {
//   code                          format
    {36,                           ifA16B16G16R16},
    {111,                          ifR16F},
    {113,                          ifA16B16G16R16F},
    {114,                          ifR32F},
    {116,                          ifA32B32G32R32F},
    {MakeFourCC('D', 'X', 'T', '1'), ifDXT1},
    {MakeFourCC('D', 'X', 'T', '3'), ifDXT3},
    {MakeFourCC('D', 'X', 'T', '5'), ifDXT5},
    {MakeFourCC('A', 'T', 'I', '1'), ifATI1N},
    {MakeFourCC('A', 'T', 'I', '2'), ifATI2N},
};
// clang-format on

}  // namespace

// Scans the ranges in turn: 29 falls in the row 27 to 32 and gives ifA8R8G8B8 with red and blue
// swapped, while 89 lies between two rows and gives ifUnknown.
TDxgiMapping DdsFormatOfDxgi(std::uint32_t dxgiFormat) {
    for (const TDxgiRange& range : kDxgiRanges)
        if (dxgiFormat >= range.First && dxgiFormat <= range.Last) return {range.Format, range.SwapRB};
    return {};
}

TImageFormat DdsFormatOfFourCC(std::uint32_t fourCC) {
    for (const TFourCCRow& row : kFourCCs)
        if (row.Code == fourCC) return row.Format;
    return ifUnknown;
}

// Searches the table of DdsFormatOfFourCC by its other column, so a code found here loads back as
// the same format. ifGray8, for one, has a DXGI row but none here and gives 0.
std::uint32_t DdsFourCCOfFormat(TImageFormat format) {
    for (const TFourCCRow& row : kFourCCs)
        if (row.Format == format) return row.Code;
    // No row uses code 0, so this answer cannot be mistaken for a real code.
    return 0;
}

}  // namespace imaging::detail
