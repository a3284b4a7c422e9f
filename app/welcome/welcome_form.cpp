/*
 * Builds the first-start window from a table of controls and hands its three choices to the main
 * window. A new language goes over as soon as it is picked; the beginner and context-menu answers
 * wait for FormClose, which runs through OnClose. The constructor leaves the language box empty,
 * so LoadLanguages has to fill it before its index means anything to the main window.
 */
#include "app/welcome/welcome_form.h"

#include "app/window/main_form.h"

namespace app {

using platform::ui::TComponent;
using platform::ui::TComponentKind;
using platform::ui::TControlDef;

namespace {

using K = TComponentKind;

// The order counts: answers are read by position, and kYes is 0, so putting "no" first would
// invert both questions in FormClose.
constexpr std::string_view kYesNo = "yes\nno";

// The constructor looks these rows up by name, so a renamed control must change in both places.
// Positions are relative to the parent: lbDescr at 8, 8 in pnlDescr (16, 48) lies at 24, 56 of the
// window, and its width of 438 leaves 8 on either side of the panel's 454.
constexpr TControlDef kControls[] = {
    // name              kind          parent      L    T    W    H   caption / hint / items
    {"lbTitle",          K::Label,     "",         16,  14,  454, 24,  "Welcome to Quorvane XE"},
    {"pnlDescr",         K::Panel,     "",         16,  48,  454, 210},
    {"lbDescr",          K::Label,     "pnlDescr", 8,   8,   438, 96},
    {"lbDescr2",         K::Label,     "pnlDescr", 8,   110, 438, 96},
    {"lbBasicOptions",   K::Label,     "",         16,  266, 454, 30,
     "Before you start using Quorvane, please define the following basic options."},
    {"lbLanguage",       K::Label,     "",         16,  308, 226, 13,  "Language:"},
    {"cmbLNGP",          K::ComboBox,  "",         250, 304, 120, 21},
    {"lbBeginner",       K::Label,     "",         16,  336, 226, 13,  "I am a beginner:"},
    {"cmbBeginner",      K::ComboBox,  "",         250, 332, 120, 21,  "", "", kYesNo},
    {"lbAddToContext",   K::Label,     "",         16,  364, 226, 13,  "Add to Explorer context menu:"},
    {"cmbAddToContext",  K::ComboBox,  "",         250, 360, 120, 21,  "", "", kYesNo},
    {"btOk",             K::Button,    "",         395, 388, 75,  25,  "Ok"},
};

constexpr int kYes = 0;  // the item "yes" of both questions

}  // namespace

// The translate function is copied into m_translate before it is moved into m_retranslator.
// Members initialize in the order of their declaration, so m_translate must stay declared first.
TfrmWelcomeForm::TfrmWelcomeForm(TfrmMain& Main, TTranslateFunc translate)
    : TForm(Main.Services(), {"frmWelcomeForm", "Quorvane", 486, 421, platform::ui::kClWhite}, kControls),
      lbTitle(Component("lbTitle")),
      pnlDescr(Component("pnlDescr")),
      lbDescr(Component("lbDescr")),
      lbDescr2(Component("lbDescr2")),
      lbBasicOptions(Component("lbBasicOptions")),
      lbLanguage(Component("lbLanguage")),
      cmbLNGP(Component("cmbLNGP")),
      lbBeginner(Component("lbBeginner")),
      cmbBeginner(Component("cmbBeginner")),
      lbAddToContext(Component("lbAddToContext")),
      cmbAddToContext(Component("cmbAddToContext")),
      btOk(Component("btOk")),
      m_main(Main),
      m_translate(translate),
      m_retranslator(std::move(translate)) {
    SetBorderStyle(platform::ui::TBorderStyle::Dialog);
    platform::ui::TFont title = lbTitle.Font();
    title.Bold = true;
    title.Size = 12;
    lbTitle.SetFont(title);
    // Lines broken at the designed width, in the designed height.
    for (TComponent* label : {&lbDescr, &lbDescr2, &lbBasicOptions}) {
        label->SetWordWrap(true);
        for (const TControlDef& d : kControls)
            if (d.Name == label->Name()) label->SetBounds(d.Left, d.Top, d.Width, d.Height);
    }
    for (TComponent* box : {&cmbLNGP, &cmbBeginner, &cmbAddToContext})
        box->SetStyle(platform::ui::TComboStyle::DropDownList);
    // Both questions start at "yes", so closing the window untouched chooses the compact layout
    // and the context-menu entry.
    cmbBeginner.SetItemIndex(kYes);
    cmbAddToContext.SetItemIndex(kYes);
    btOk.SetDefault(true);

    OnActivate = [this](TComponent*) { SetDescriptions(); };
    OnClose = [this](TComponent*) { FormClose(); };
    cmbLNGP.OnChange = [this](TComponent*) { cmbLNGPChange(); };
    btOk.OnClick = [this](TComponent*) { Close(); };

    // The language codes are names, not texts.
    m_retranslator.Ignore("cmbLNGP", "Items");
    m_retranslator.TranslateComponent(*this);
    SetDescriptions();
}

// Items and index come from the same box, so a position means the same language in both windows;
// only the index is passed back later.
void TfrmWelcomeForm::LoadLanguages(const TComponent& cmb) {
    LoadingLanguages = true;
    cmbLNGP.SetItems(cmb.Items());
    cmbLNGP.SetItemIndex(cmb.ItemIndex());
    LoadingLanguages = false;
}

void TfrmWelcomeForm::SetDescriptions() {
    lbDescr.SetCaption(m_translate("Main purpose of this application is to quickly and easily resize your pictures.") +
                       " " +
                       m_translate("As the pictures from your camera are usually large, it is hard to share such "
                                   "files on web or send by email.") +
                       " " + m_translate("Therefore it is a good idea to make them smaller by Quorvane."));
    lbDescr2.SetCaption(m_translate("Moreover with Quorvane you may achieve several other goals") + " " +
                        m_translate("such as processing GPX files to get GPS coordinates of your photos, processing, "
                                    "copying and extracting metadata, converting among several image formats and "
                                    "many others."));
}

// The main window's box gets the new index before its handler is called, so the handler finds the
// new choice there.
void TfrmWelcomeForm::cmbLNGPChange() {
    if (LoadingLanguages) return;
    m_main.cmbLNGP.SetItemIndex(cmbLNGP.ItemIndex());
    // The main window translates every window again, this one included.
    m_main.cmbLNGPChange();
    SetDescriptions();
}

// "No" changes nothing in the main window: neither question has an else branch.
void TfrmWelcomeForm::FormClose() {
    m_main.cmbLNGP.SetItemIndex(cmbLNGP.ItemIndex());
    if (cmbBeginner.ItemIndex() == kYes) m_main.btCompactAdvancedClick(&m_main.btCompactMode);
    // Ticking the box fires chkProgramInContextMenuClick, which asks for confirmation and clears
    // the tick again if the person declines or no library could be registered.
    if (cmbAddToContext.ItemIndex() == kYes) m_main.chkProgramInContextMenu.SetChecked(true);
}

// The descriptions are joined from separately translated sentences, so they are rebuilt after the
// retranslator has run, in the constructor's order.
void TfrmWelcomeForm::Retranslate() {
    m_retranslator.Execute();
    SetDescriptions();
}

}  // namespace app
