/*
 * Decodes a message box's flags word into buttons, icon, default button and close answer. The
 * default and close answers are worked out from the list StandardBoxButtons returns, so a new
 * table row reaches them too. No state is kept between calls.
 */
#include <array>

#include "platform/ui/ui_services.h"

namespace platform::ui {

namespace {

struct TButtonSet {
    unsigned Code;  // flags & 0xF
    std::array<TBoxButton, 3> Buttons;
    // Shorter rows leave empty trailing slots, so only the first Count are copied out.
    int Count;
};

// code  buttons left to right
constexpr std::array<TButtonSet, 7> kButtonSets{{
    {kMbOk, {{{"OK", kIdOk}}}, 1},
    {kMbOkCancel, {{{"OK", kIdOk}, {"Cancel", kIdCancel}}}, 2},
    {kMbAbortRetryIgnore, {{{"Abort", kIdAbort}, {"Retry", kIdRetry}, {"Ignore", kIdIgnore}}}, 3},
    {kMbYesNoCancel, {{{"Yes", kIdYes}, {"No", kIdNo}, {"Cancel", kIdCancel}}}, 3},
    {kMbYesNo, {{{"Yes", kIdYes}, {"No", kIdNo}}}, 2},
    {kMbRetryCancel, {{{"Retry", kIdRetry}, {"Cancel", kIdCancel}}}, 2},
    {kMbCancelTryContinue, {{{"Cancel", kIdCancel}, {"Try Again", kIdTryAgain}, {"Continue", kIdContinue}}}, 3},
}};

}  // namespace

std::vector<TBoxButton> StandardBoxButtons(unsigned flags) {
    const unsigned code = flags & 0xF;
    for (const TButtonSet& set : kButtonSets)
        if (set.Code == code)
            return {set.Buttons.begin(), set.Buttons.begin() + set.Count};
    // Codes 0x7 to 0xF match no row; row 0 must stay the OK set.
    return {kButtonSets[0].Buttons[0]};
}

TBoxIcon StandardBoxIcon(unsigned flags) {
    // The nibble is compared whole: 0x30 is Exclamation, not Stop plus Question.
    switch (flags & 0xF0) {
    case kMbIconStop: return TBoxIcon::Stop;
    case kMbIconQuestion: return TBoxIcon::Question;
    case kMbIconExclamation: return TBoxIcon::Exclamation;
    case kMbIconInformation: return TBoxIcon::Information;
    default: return TBoxIcon::None;
    }
}

int StandardBoxDefault(unsigned flags) {
    const int wanted = static_cast<int>((flags >> 8) & 0xF);
    const int count = static_cast<int>(StandardBoxButtons(flags).size());
    // Too high an index falls back to the first button, not the last: 0x201 asks for index 2 of
    // two buttons and gets 0.
    return wanted < count ? wanted : 0;
}

int StandardBoxEscape(unsigned flags) {
    const std::vector<TBoxButton> buttons = StandardBoxButtons(flags);
    for (const TBoxButton& b : buttons)
        if (b.Result == kIdCancel)
            return kIdCancel;
    // Yes/No and Abort/Retry/Ignore offer no Cancel, so they give 0.
    return buttons.size() == 1 && buttons[0].Result == kIdOk ? kIdOk : 0;
}

}  // namespace platform::ui
