#include <array>
#include <string_view>

#include "shellext/platform/bitmaps.h"
#include "shellext/resources.h"

namespace shellext {

namespace {

// The menu item's picture: a framed photograph of a hill under the sun,
// one character per pixel, looked up in kPalette.
constexpr std::array<std::string_view, 16> kMenuPicture{
    "                ",
    " ############## ",
    " #............# ",
    " #.......oo...# ",
    " #.......oo...# ",
    " #............# ",
    " #............# ",
    " #.....gg.....# ",
    " #....gggg....# ",
    " #...gggggg...# ",
    " #..gggggggg..# ",
    " #gggggggggggg# ",
    " #gggggggggggg# ",
    " ############## ",
    "                ",
    "                ",
};

static_assert(
    [] {
        for (std::string_view row : kMenuPicture)
            if (row.size() != 16) return false;
        return true;
    }(),
    "every row of the picture is 16 pixels wide");

struct TPaletteEntry {
    char Key;
    std::uint8_t Index;
    std::uint32_t Color;  // $00RRGGBB
};

constexpr std::array<TPaletteEntry, 5> kPalette{{
    //  key   index  colour
    {' ', 0, 0x00FFFFFF},  // background, drawn transparent by menus
    {'#', 1, 0x00404040},  // frame
    {'.', 2, 0x0087CEEB},  // sky
    {'o', 3, 0x00FFD700},  // sun
    {'g', 4, 0x00228B22},  // hill
}};

platform::TBitmapObject MenuPicture() {
    platform::TBitmapObject bitmap;
    bitmap.Width = 16;
    bitmap.Height = 16;
    bitmap.BitsPerPixel = 8;
    bitmap.Palette.assign(256, 0);
    for (const TPaletteEntry& entry : kPalette) bitmap.Palette[entry.Index] = entry.Color;
    for (std::string_view row : kMenuPicture)
        for (char c : row)
            for (const TPaletteEntry& entry : kPalette)
                if (entry.Key == c) bitmap.Pixels.push_back(entry.Index);
    return bitmap;
}

}  // namespace

com::HBITMAP LoadBitmapResource(com::UINT id) {
    if (id != kMenuBitmapId) return nullptr;
    return platform::CreateBitmapObject(MenuPicture());
}

}  // namespace shellext
