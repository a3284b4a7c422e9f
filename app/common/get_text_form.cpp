#include "app/common/get_text_form.h"

#include "base/strings.h"

namespace app {

using platform::ui::TComponentKind;
using platform::ui::TControlDef;

namespace {

constexpr TControlDef kControls[] = {
    // name      kind                    parent  L    T   W    H   caption
    {"lb1", TComponentKind::Label, "", 8, 8, 344, 13},
    {"edText", TComponentKind::Edit, "", 8, 28, 344, 21},
    {"btOk", TComponentKind::Button, "", 196, 60, 75, 25, "Ok"},
    {"BitBtn2", TComponentKind::BitBtn, "", 277, 60, 75, 25, "Cancel "},
};

}  // namespace

TfrmGetText::TfrmGetText(platform::ui::UiServices& ui, TTranslateFunc translate)
    : TForm(ui, {"frmGetText", "", 360, 93}, kControls),
      lb1(Component("lb1")),
      edText(Component("edText")),
      btOk(Component("btOk")),
      BitBtn2(Component("BitBtn2")),
      m_retranslator(std::move(translate)) {
    btOk.SetModalResult(platform::ui::kMrOk);
    btOk.SetDefault(true);
    BitBtn2.SetModalResult(platform::ui::kMrCancel);
    BitBtn2.SetCancel(true);
    // Whatever had the focus last time (the Ok button a click pressed),
    // the answer is typed into the box: a Space on a focused button would
    // close the prompt with no description.
    SetActiveControl(&edText);
    // The caption and the sentence arrive translated with each question.
    m_retranslator.Ignore("frmGetText", "Caption");
    m_retranslator.Ignore("lb1", "Caption");
    m_retranslator.TranslateComponent(*this);
}

void TfrmGetText::Retranslate() { m_retranslator.Execute(); }

std::string AskText(TfrmGetText& Form, std::string_view Caption, std::string_view Prompt) {
    Form.SetCaption(std::string(Caption));
    Form.lb1.SetCaption(std::string(Prompt));
    Form.edText.SetText("");
    if (Form.ShowModal() != platform::ui::kMrOk) return {};
    return base::Trim(Form.edText.Text());
}

}  // namespace app
