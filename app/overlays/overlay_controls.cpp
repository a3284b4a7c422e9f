/*
 * Turns a group of radio buttons into a position code and back, and reads a distance typed into an
 * edit box. DistanceAccepted tells the user about a bad entry, while BoxDistance silently gives
 * the nearest value, so it also suits half-typed text.
 */
#include "app/overlays/overlay_controls.h"

#include <algorithm>

#include "platform/ui/ui_services.h"

namespace app {

void TPositionButtons::Show(std::int8_t code) const {
    const bool known = code >= 0 && static_cast<std::size_t>(code) < m_byCode.size();
    // Index 0 is used for an unknown code, so the list must hold at least one button.
    m_byCode[known ? static_cast<std::size_t>(code) : 0]->SetChecked(true);
}

std::int8_t TPositionButtons::Code() const {
    for (std::size_t i = 0; i < m_byCode.size(); ++i)
        if (m_byCode[i]->Checked())
            return static_cast<std::int8_t>(i);
    return 0;
}

bool DistanceAccepted(const platform::ui::TComponent& box, const TTranslateFunc& translate) {
    const auto distance = base::TryStrToInt(box.Text());
    if (distance && *distance >= 0 && *distance <= kMaxDistance)
        return true;
    const auto tr = [&translate](std::string_view text) { return translate ? translate(text) : std::string(text); };
    box.Form().Services().MessageBox(tr("The distance from the borders must be a number from 0 to 127."),
                                     tr("Quorvane"), platform::ui::kMbOk | platform::ui::kMbIconExclamation);
    return false;
}

std::int8_t BoxDistance(const platform::ui::TComponent& box) {
    return static_cast<std::int8_t>(std::clamp(base::TryStrToInt(box.Text()).value_or(0), 0, kMaxDistance));
}

}  // namespace app
