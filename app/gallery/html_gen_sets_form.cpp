/*
 * Lays out the gallery settings dialog from a fixed control table and moves values between its
 * controls and the settings record the caller passed in by reference. Showing the form copies the
 * record into the controls; the click and change handlers then keep the enabled states in step
 * with what is entered. Ok copies the controls back, while Cancel has no handler here that writes,
 * so the record stays as it was. The record must outlive the form, because both directions work on
 * the caller's object.
 */
#include "app/gallery/html_gen_sets_form.h"

#include <optional>

#include "base/strings.h"

namespace app {

using platform::ui::TComponent;
using platform::ui::TComponentKind;
using platform::ui::TControlDef;

namespace {

using K = TComponentKind;

// The constructor fetches its controls by these names, so a name changed here must be changed
// there too. The "100" is a placeholder until FormShow puts in the stored size.
constexpr TControlDef kControls[] = {
    // name                   kind         parent  L    T    W    H    caption / hint
    {"lbGenerateThumbnails", K::Label, "", 8, 12, 150, 13, "Generate thumbnails:"},
    {"lbThumbnails", K::CheckBox, "", 164, 10, 24, 17, "", "Check to generate thubmnails"},
    {"lbMaxSize", K::Label, "", 8, 38, 150, 13, "Thumbnail size:"},
    {"edMaxSize", K::Edit, "", 164, 34, 60, 21, "100"},
    {"lbPixels", K::Label, "", 230, 38, 80, 13, "pixels"},
    {"lbPrefix", K::Label, "", 8, 64, 150, 13, "Prefix of thumbnails:"},
    {"edPrefix", K::Edit, "", 164, 60, 160, 21, "", "Specify the prefix of the thumbnail images"},
    {"chkGeneratePhotoInfo", K::CheckBox, "", 8, 92, 316, 17, "Generate photo information",
     "Show information about photograph under its detail"},
    {"chkIncludeGPS", K::CheckBox, "", 24, 114, 300, 17, "- include GPS Coords", "Include GPS coordinates if found"},
    {"chkShowPosOnMap", K::CheckBox, "", 8, 136, 316, 17, "Show place on Google maps",
     "When GPS coordinates known show position of photo on Google maps"},
    {"btOk", K::Button, "", 168, 166, 75, 25, "Ok"},
    {"btCancel", K::Button, "", 249, 166, 75, 25, "Cancel "},
};

// The size a user typed, when the thumbnails can have it.
std::optional<std::int32_t> ThumbnailSizeOf(std::string_view text) {
    const auto size = base::TryStrToInt(base::Trim(text));
    // Both ends are allowed: "1" and "2000" pass, while "0", "2001" and text that is no number
    // give nothing. UpdateHtmlDialogState and btOkClick both ask here, so the size that enables Ok
    // and the size that is stored follow one rule.
    if (!size || *size < kMinThumbnailSize || *size > kMaxThumbnailSize) return std::nullopt;
    return size;
}

}  // namespace

TfrmHtmlGenSets::TfrmHtmlGenSets(platform::ui::UiServices& ui, TTranslateFunc translate, THtmlGenSettings& Settings)
    : TForm(ui, {"frmHtmlGenSets", "Settings of HTML", 332, 199}, kControls),
      lbGenerateThumbnails(Component("lbGenerateThumbnails")),
      lbThumbnails(Component("lbThumbnails")),
      lbMaxSize(Component("lbMaxSize")),
      edMaxSize(Component("edMaxSize")),
      lbPixels(Component("lbPixels")),
      lbPrefix(Component("lbPrefix")),
      edPrefix(Component("edPrefix")),
      chkGeneratePhotoInfo(Component("chkGeneratePhotoInfo")),
      chkIncludeGPS(Component("chkIncludeGPS")),
      chkShowPosOnMap(Component("chkShowPosOnMap")),
      btOk(Component("btOk")),
      btCancel(Component("btCancel")),
      m_retranslator(std::move(translate)),
      m_settings(Settings) {
    edMaxSize.SetNumbersOnly(true);
    btOk.SetModalResult(platform::ui::kMrOk);
    btOk.SetDefault(true);
    btCancel.SetModalResult(platform::ui::kMrCancel);
    btCancel.SetCancel(true);

    OnShow = [this](TComponent*) { FormShow(); };
    const auto update = [this](TComponent*) { UpdateHtmlDialogState(); };
    lbThumbnails.OnClick = update;
    // The label stands for its check box.
    lbGenerateThumbnails.OnClick = [this](TComponent*) { lbThumbnails.Click(); };
    edMaxSize.OnChange = update;
    edPrefix.OnChange = update;
    chkGeneratePhotoInfo.OnClick = update;
    btOk.OnClick = [this](TComponent*) { btOkClick(); };

    m_retranslator.TranslateComponent(*this);
}

// Refills the controls at each showing, so entries left from an earlier cancelled one do not
// return. The closing update sets the enabled states from the finished set of values, whether or
// not the setters have fired the handlers.
void TfrmHtmlGenSets::FormShow() {
    lbThumbnails.SetChecked(m_settings.fIsThumbnails);
    edMaxSize.SetText(std::to_string(m_settings.fMaxSize));
    edPrefix.SetText(m_settings.fPrefix);
    chkGeneratePhotoInfo.SetChecked(m_settings.fPhotoInfo);
    chkIncludeGPS.SetChecked(m_settings.fIncludeGPS);
    chkShowPosOnMap.SetChecked(m_settings.fGoogleMaps);
    UpdateHtmlDialogState();
}

void TfrmHtmlGenSets::UpdateHtmlDialogState() {
    const bool thumbnails = lbThumbnails.Checked();
    for (TComponent* c : {&lbMaxSize, &edMaxSize, &lbPixels, &lbPrefix, &edPrefix}) c->SetEnabled(thumbnails);
    // The GPS box keeps its tick while disabled, and btOkClick stores that tick as it stands.
    chkIncludeGPS.SetEnabled(chkGeneratePhotoInfo.Checked());
    // A size the thumbnails cannot have is refused here, not by a
    // conversion error after Ok.
    btOk.SetEnabled(!thumbnails || (ThumbnailSizeOf(edMaxSize.Text()) && !base::Trim(edPrefix.Text()).empty()));
}

void TfrmHtmlGenSets::btOkClick() {
    m_settings.fIsThumbnails = lbThumbnails.Checked();
    // Without thumbnails the box may hold anything; the size stays.
    if (const auto size = ThumbnailSizeOf(edMaxSize.Text())) m_settings.fMaxSize = *size;
    m_settings.fPrefix = edPrefix.Text();
    m_settings.fPhotoInfo = chkGeneratePhotoInfo.Checked();
    m_settings.fIncludeGPS = chkIncludeGPS.Checked();
    m_settings.fGoogleMaps = chkShowPosOnMap.Checked();
}

void TfrmHtmlGenSets::Retranslate() { m_retranslator.Execute(); }

}  // namespace app
