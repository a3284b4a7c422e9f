/*
 * Shows what went other than asked in a run, as lines in a read-only memo. The constructor builds
 * the dialog from a control table; ShowNotices refills the texts at each call and shows it, and Ok
 * merely hides it, so one instance serves many runs.
 */
#include "app/window/run_notices_form.h"

#include <string>

#include "app/common/translatable.h"

namespace app {

using platform::ui::TComponent;
using platform::ui::TComponentKind;
using platform::ui::TControlDef;

namespace {

// Laid out for a width of 520 with margins of 12: the memo takes 12 + 496 + 12. The constructor
// finds the controls by these names.
constexpr TControlDef kControls[] = {
    // name              kind                   parent L    T   W    H    caption
    {"imgExclamation", TComponentKind::Image, "", 12, 12, 32, 32},
    {"lbNotices", TComponentKind::Label, "", 56, 12, 452, 32},
    {"mmNotices", TComponentKind::Memo, "", 12, 52, 496, 256},
    {"btOk", TComponentKind::Button, "", 222, 318, 75, 25, "Ok"},
};

}  // namespace

TfrmRunNotices::TfrmRunNotices(platform::ui::UiServices& ui)
    : TForm(ui, {"frmRunNotices", "Quorvane", 520, 351}, kControls),
      imgExclamation(Component("imgExclamation")),
      lbNotices(Component("lbNotices")),
      mmNotices(Component("mmNotices")),
      btOk(Component("btOk")) {
    SetBorderStyle(platform::ui::TBorderStyle::Dialog);
    imgExclamation.SetPicture("exclamation");
    lbNotices.SetWordWrap(true);
    mmNotices.SetReadOnly(true);
    btOk.SetDefault(true);
    // Together with SetDefault, both Enter and Escape press Ok.
    btOk.SetCancel(true);
    btOk.OnClick = [this](TComponent*) { SetVisible(false); };
}

void TfrmRunNotices::ShowNotices(const std::vector<TRunNotice>& Notices, const TTranslateFunc& Translate) {
    // Calling an empty TTranslateFunc would throw, so the English text stands in.
    const auto tr = [&](std::string_view text) { return Translate ? Translate(text) : std::string(text); };
    SetCaption(tr("Quorvane"));
    lbNotices.SetCaption(tr(N_("The run has ended, but not everything is as asked:")));
    btOk.SetCaption(tr("Ok"));
    std::string text;
    for (const std::string& line : RunNoticeLines(Notices, Translate)) {
        // Separates lines without a trailing break: "a" and "b" give "a\r\nb".
        if (!text.empty())
            text += "\r\n";
        text += line;
    }
    mmNotices.SetText(text);
    Show();
}

}  // namespace app
