// The colour names X Window pixmaps are read with, and the symbol alphabet
// they are written with.

#include <algorithm>
#include <cctype>
#include <string>

#include "imaging/formats/xpm.h"

namespace imaging::detail {

// Holds the fixed tables behind XPM text: the symbol alphabet, in which a character's position is
// its base-92 digit, and the colour names served by the lookup. The lookup lowers a name's
// letters, walks the table from the top and falls back to 0.
const std::string_view kXpmSymbolAlphabet =
    " .XoO+@#$%&*=-;:>,<1234567890qwertyuipasdfghjklzxcvbnmMNBVCZASDFGHJKLPIUYTREWQ!~^/()_`'][{}|";

namespace {

struct TNamedColor {
    // The lookup lowers just the name it is given, so an entry with a capital letter here could
    // not match.
    std::string_view Name;  // lower case
    std::uint32_t Color;    // $AARRGGBB
};

// clang-format off
constexpr TNamedColor kNamedColors[] = {
//   name           colour
    {"transparent", 0x00000000},
    {"none",        0x00000000},
    {"black",       0xFF000000},
    {"blue",        0xFF0000FF},
    {"green",       0xFF008000},
    {"cyan",        0xFF00FFFF},
    {"red",         0xFFFF0000},
    {"magenta",     0xFFFF00FF},
    {"yellow",      0xFFFFFF00},
    {"white",       0xFFFFFFFF},
    {"gray",        0xFFC0C0C0},
    {"dkblue",      0xFF000080},
    {"fuchsia",     0xFFFF00FF},
    {"dkgreen",     0xFF008000},
    {"dkcyan",      0xFF008080},
    {"dkred",       0xFF800000},
    {"dkmagenta",   0xFF800080},
    {"dkyellow",    0xFF808000},
    {"maroon",      0xFF800000},
    {"olive",       0xFF808000},
    {"navy",        0xFF000080},
    {"purple",      0xFF800080},
    {"teal",        0xFF008080},
    {"silver",      0xFFC0C0C0},
    {"lime",        0xFF00FF00},
    {"aqua",        0xFF00FFFF},
};
// clang-format on

}  // namespace

std::uint32_t XpmNamedColor(std::string_view name) {
    std::string lower(name);
    std::transform(lower.begin(), lower.end(), lower.begin(),
                   [](unsigned char c) { return static_cast<char>(std::tolower(c)); });
    // The whole lowered name must equal an entry: "Navy" becomes "navy" and gives 0xFF000080.
    for (const TNamedColor& entry : kNamedColors)
        if (entry.Name == lower) return entry.Color;
    // The caller cannot tell an unknown name from "none", which gives 0 too.
    return 0;
}

}  // namespace imaging::detail
