/*
 * Fills a combo box with named colours and converts between its selected row and a colour. The box
 * holds all the state: texts and colours are parallel lists, so an index must mean the same row in
 * both.
 */
#include "app/overlays/color_list.h"

#include <algorithm>
#include <cstdio>

namespace app {

using platform::ui::TComponent;

void FillColorList(TComponent& Box, const TTranslateFunc& translate) {
    // Read before the rows are replaced; an unnamed colour is appended again by SelectListColor.
    const platform::TRgbColor selected = ListColor(Box);
    const bool hadSelection = Box.ItemIndex() >= 0;
    base::TStringList names;
    std::vector<platform::ui::TColor> colors;
    for (const TNamedColor& c : NamedColors()) {
        names.push_back(translate ? translate(c.Name) : std::string(c.Name));
        colors.push_back(c.Color);
    }
    Box.SetStyle(platform::ui::TComboStyle::DropDownList);
    Box.SetItems(std::move(names));
    Box.SetItemColors(std::move(colors));
    if (hadSelection)
        SelectListColor(Box, selected);
}

void SelectListColor(TComponent& Box, platform::TRgbColor color) {
    // Drops the top byte, which would defeat the comparison.
    color &= 0xFFFFFF;
    const auto& colors = Box.ItemColors();
    const auto found = std::find(colors.begin(), colors.end(), color);
    if (found != colors.end()) {
        Box.SetItemIndex(static_cast<int>(found - colors.begin()));
        return;
    }
    char name[8];
    // Red sits in the low byte: 0x0080FF becomes "#FF8000", whose seven characters and terminator
    // fill name exactly.
    std::snprintf(name, sizeof name, "#%02X%02X%02X", color & 0xFF, (color >> 8) & 0xFF, (color >> 16) & 0xFF);
    std::vector<platform::ui::TColor> more = colors;
    more.push_back(color);
    Box.AddItem(name);
    Box.SetItemColors(std::move(more));
    Box.SetItemIndex(static_cast<int>(Box.Items().size()) - 1);
}

platform::TRgbColor ListColor(const TComponent& Box) {
    const int index = Box.ItemIndex();
    if (index < 0 || static_cast<std::size_t>(index) >= Box.ItemColors().size())
        return 0;
    return Box.ItemColors()[static_cast<std::size_t>(index)];
}

}  // namespace app
