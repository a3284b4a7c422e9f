#pragma once

#include <cstdint>
#include <initializer_list>
#include <vector>

#include "app/common/retranslator.h"
#include "platform/ui/form.h"

namespace app {

/// The radio buttons that choose a position code, in code order (the logo
/// has no bottom centre, so its list is one shorter).
class TPositionButtons {
public:
    TPositionButtons(std::initializer_list<platform::ui::TComponent*> byCode) : m_byCode(byCode) {}
    /// Checks the button of code; a code without one checks the first.
    void Show(std::int8_t code) const;
    /// The code of the checked button; 0 when none is.
    std::int8_t Code() const;

private:
    std::vector<platform::ui::TComponent*> m_byCode;
};

/// The distances a dialog accepts: the settings file keeps them in one
/// signed byte.
inline constexpr int kMaxDistance = 127;

/// Whether the distance box holds a number from 0 to kMaxDistance; when it
/// does not, the user is told with the platform's standard box.
bool DistanceAccepted(const platform::ui::TComponent& box, const TTranslateFunc& translate);
/// The distance the box holds, brought into 0..kMaxDistance (0 when it
/// holds no number).
std::int8_t BoxDistance(const platform::ui::TComponent& box);

}  // namespace app
