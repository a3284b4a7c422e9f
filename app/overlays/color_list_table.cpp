/*
 * Holds the fixed table of named colours and hands it out as a read-only span.
 */
#include "app/common/translatable.h"
#include "app/overlays/color_list.h"

namespace app {

namespace {

// Row order is the order in the list. Red is the low byte, so 0x000080 is a dark red.
constexpr TNamedColor kNamedColors[] = {
    // name                 colour (0x00BBGGRR)
    {N_("Black"), 0x000000},
    {N_("Maroon"), 0x000080},
    {N_("Green"), 0x008000},
    {N_("Olive"), 0x008080},
    {N_("Navy"), 0x800000},
    {N_("Purple"), 0x800080},
    {N_("Teal"), 0x808000},
    {N_("Gray"), 0x808080},
    {N_("Silver"), 0xC0C0C0},
    {N_("Red"), 0x0000FF},
    {N_("Lime"), 0x00FF00},
    {N_("Yellow"), 0x00FFFF},
    {N_("Blue"), 0xFF0000},
    {N_("Fuchsia"), 0xFF00FF},
    {N_("Aqua"), 0xFFFF00},
    {N_("White"), 0xFFFFFF},
    {N_("Money Green"), 0xC0DCC0},
    {N_("Sky Blue"), 0xF0CAA6},
    {N_("Cream"), 0xF0FBFF},
    {N_("Medium Gray"), 0xA4A0A0},
};

}  // namespace

// The array has static storage, so the span stays valid throughout the run.
std::span<const TNamedColor> NamedColors() { return kNamedColors; }

}  // namespace app
