#pragma once

#include <span>
#include <string_view>

#include "app/common/retranslator.h"
#include "platform/text_drawing.h"
#include "platform/ui/form.h"

namespace app {

struct TNamedColor {
    std::string_view Name;  // English, translated where shown
    platform::TRgbColor Color;
};

/// The colours a colour list offers by name: the sixteen standard colours
/// and four more. The desktop's own theme colours are left out: a colour
/// stamped on pictures must be the same on every machine.
std::span<const TNamedColor> NamedColors();

/// Fills a drop-down list with the named colours, each with its swatch.
void FillColorList(platform::ui::TComponent& Box, const TTranslateFunc& translate);
/// Selects color in the list; a colour without a name is added as
/// "#RRGGBB" first.
void SelectListColor(platform::ui::TComponent& Box, platform::TRgbColor color);
/// The selected colour; black when nothing is selected.
platform::TRgbColor ListColor(const platform::ui::TComponent& Box);

}  // namespace app
