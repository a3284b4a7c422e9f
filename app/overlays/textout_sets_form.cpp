/*
 * Builds the dialog that edits the text overlay's settings and shows a live example of them.
 * FormShow copies the stored settings into the controls; a change there goes through Changed,
 * which adapts the controls and lets PaintExample draw from a temporary record filled by
 * SaveFormSettings. The stored settings are written only by btOkClick, once the distance is
 * accepted, so Cancel leaves them as they were. While code fills several controls at once,
 * fDisablePrint holds the painting back; it must be false again before the final paint.
 */
#include "app/overlays/textout_sets_form.h"

#include <algorithm>

#include "app/common/unit_functions.h"
#include "app/overlays/color_list.h"
#include "app/overlays/overlay_controls.h"
#include "app/overlays/overlay_bitmap.h"

namespace app {

using platform::ui::TComponent;
using platform::ui::TComponentKind;
using platform::ui::TControlDef;
using K = TComponentKind;

namespace {

// The constructor asks Component for these same names, so a name must change in both places. L and
// T count from the parent: the radio buttons have their places inside Shape1, not on the form.
constexpr TControlDef kControls[] = {
    // name                  kind           parent    L    T    W    H   caption           hint / items
    {"gbFont", K::GroupBox, "", 8, 8, 481, 112, "Font"},
    {"edFontName", K::Edit, "gbFont", 10, 20, 190, 21, "", "Click to choose the font"},
    {"cmbFontColor", K::ComboBox, "gbFont", 210, 20, 150, 22},
    {"btChooseColor", K::Button, "gbFont", 364, 20, 23, 22, "+", "More colors"},
    {"chkBold", K::CheckBox, "gbFont", 10, 50, 90, 17, "Bold"},
    {"chkItalic", K::CheckBox, "gbFont", 104, 50, 96, 17, "Italic"},
    {"lbFontSize", K::Label, "gbFont", 210, 52, 0, 0, "Size:"},
    {"cmbFontSize", K::ComboBox, "gbFont", 290, 48, 60, 21, "", "Font size in promiles of the picture",
     "6\n7\n5\n6\n8\n10\n12\n15\n20\n25\n30\n40\n50\n75\n100"},
    {"lbPromile", K::Label, "gbFont", 354, 52, 0, 0, "\u2030"},
    {"chkFontShadow", K::CheckBox, "gbFont", 10, 83, 96, 17, "Shadow:"},
    {"cmbShadowColor", K::ComboBox, "gbFont", 110, 80, 150, 22},
    {"btChooseShadowColor", K::Button, "gbFont", 264, 80, 23, 22, "+", "More colors"},
    {"lbShadowShift", K::Label, "gbFont", 300, 84, 0, 0, "Shift:"},
    {"edShadowShift", K::Edit, "gbFont", 364, 80, 30, 21, "2", "Shift of the shadow"},
    {"lbPosition", K::Label, "", 8, 128, 0, 0, "Text position:"},
    {"Shape1", K::Panel, "", 8, 146, 150, 90},
    {"tbPosLH", K::RadioButton, "Shape1", 4, 4, 17, 17},
    {"tbPosPH", K::RadioButton, "Shape1", 129, 4, 17, 17},
    {"tbPosCenter", K::RadioButton, "Shape1", 66, 36, 17, 17},
    {"tbPosLD", K::RadioButton, "Shape1", 4, 69, 17, 17},
    {"tbPosDown", K::RadioButton, "Shape1", 66, 69, 17, 17},
    {"tbPosPD", K::RadioButton, "Shape1", 129, 69, 17, 17},
    {"lbDistance", K::Label, "", 176, 146, 0, 0, "Distance from borders:"},
    {"edDistance", K::Edit, "", 176, 164, 60, 21, "10"},
    {"lbText", K::Label, "", 8, 246, 0, 0, "Text:"},
    {"cmbText", K::ComboBox, "", 8, 262, 481, 21, "", "",
     "Date: %D%  Time: %T%\nCopyright (c) %Y%, ...\nDate-time: %MDATETIME%"},
    {"lbHelpOnWeb", K::Label, "", 8, 288, 0, 0, "Click here for more info (Internet access needed)"},
    {"pbExample", K::PaintBox, "", 8, 308, 481, 48},
    {"btOk", K::Button, "", 333, 364, 75, 25, "Ok"},
    {"btCancel", K::Button, "", 414, 364, 75, 25, "Cancel "},
};

// The click handler appends the language code, so the query parameter must stay last.
constexpr std::string_view kHelpPage = "https://www.quorvane.org/help/text_shortcuts.php?lng=";
constexpr platform::ui::TColor kLinkBlue = 0xFF0000;
constexpr platform::ui::TColor kShapeGray = 0xC0C0C0;
constexpr platform::TRgbColor kWhite = 0xFFFFFF;
constexpr platform::TRgbColor kBlack = 0x000000;
// Colours are 0x00BBGGRR, so the high byte of the three is blue.
constexpr platform::TRgbColor kBlue = 0xFF0000;
// The example's text is never larger than its box allows.
constexpr std::int32_t kMaxExamplePoints = 16;

}  // namespace

// The retranslator must get its copy of translate before m_translate moves it away; members are
// initialised in the order of their declaration, so that order matters. m_positions takes the
// buttons in the order of TPositionCode, which is not the order of the control table.
TfrmTextoutSets::TfrmTextoutSets(platform::ui::UiServices& ui, TTranslateFunc translate,
                                 std::function<std::string()> languageCode, TFontSettings& FontSettings,
                                 const platform::TTextDrawing* drawing)
    : TForm(ui, {"frmTextoutSets", "Define text output", 497, 397}, kControls),
      gbFont(Component("gbFont")),
      edFontName(Component("edFontName")),
      cmbFontColor(Component("cmbFontColor")),
      btChooseColor(Component("btChooseColor")),
      chkBold(Component("chkBold")),
      chkItalic(Component("chkItalic")),
      lbFontSize(Component("lbFontSize")),
      cmbFontSize(Component("cmbFontSize")),
      lbPromile(Component("lbPromile")),
      chkFontShadow(Component("chkFontShadow")),
      cmbShadowColor(Component("cmbShadowColor")),
      btChooseShadowColor(Component("btChooseShadowColor")),
      lbShadowShift(Component("lbShadowShift")),
      edShadowShift(Component("edShadowShift")),
      lbPosition(Component("lbPosition")),
      Shape1(Component("Shape1")),
      tbPosLH(Component("tbPosLH")),
      tbPosPH(Component("tbPosPH")),
      tbPosLD(Component("tbPosLD")),
      tbPosPD(Component("tbPosPD")),
      tbPosCenter(Component("tbPosCenter")),
      tbPosDown(Component("tbPosDown")),
      lbDistance(Component("lbDistance")),
      edDistance(Component("edDistance")),
      lbText(Component("lbText")),
      cmbText(Component("cmbText")),
      lbHelpOnWeb(Component("lbHelpOnWeb")),
      pbExample(Component("pbExample")),
      btOk(Component("btOk")),
      btCancel(Component("btCancel")),
      m_retranslator(translate),
      m_translate(std::move(translate)),
      m_languageCode(std::move(languageCode)),
      m_fontSettings(FontSettings),
      m_drawing(drawing),
      m_positions{&tbPosLH, &tbPosPH, &tbPosLD, &tbPosPD, &tbPosCenter, &tbPosDown} {
    edFontName.SetReadOnly(true);
    FillColorList(cmbFontColor, m_translate);
    FillColorList(cmbShadowColor, m_translate);
    edShadowShift.SetMaxLength(2);
    // Only the distance is limited to digits while typing. The shift may start with a minus, so
    // that box is cleaned by SanitizeNumberText instead.
    edDistance.SetNumbersOnly(true);
    edDistance.SetMaxLength(5);
    Shape1.SetColor(kShapeGray);
    platform::ui::TFont link = lbHelpOnWeb.Font();
    link.Color = kLinkBlue;
    link.Underline = true;
    lbHelpOnWeb.SetFont(link);
    btOk.SetDefault(true);
    btCancel.SetModalResult(platform::ui::kMrCancel);
    btCancel.SetCancel(true);

    // The dialog is filled when it shows, not at each activation: closing
    // the font or colour dialog activates it again, and that must not throw
    // away what was chosen.
    OnShow = [this](TComponent*) { FormShow(); };
    btOk.OnClick = [this](TComponent*) { btOkClick(); };
    edFontName.OnClick = [this](TComponent*) { edFontNameClick(); };
    btChooseColor.OnClick = [this](TComponent*) { ChooseColor(cmbFontColor); };
    btChooseShadowColor.OnClick = [this](TComponent*) { ChooseColor(cmbShadowColor); };
    // One handler serves all the controls below; it reads everything anew and need not know which
    // one changed.
    const auto changed = [this](TComponent*) { Changed(); };
    for (TComponent* c : {&chkBold, &chkItalic, &chkFontShadow, &tbPosLH, &tbPosPH, &tbPosLD, &tbPosPD, &tbPosCenter,
                          &tbPosDown})
        c->OnClick = changed;
    for (TComponent* c : {&cmbFontColor, &cmbShadowColor, &cmbFontSize, &edShadowShift, &edDistance, &cmbText})
        c->OnChange = changed;
    // The handler captures the pointer c by value, because the loop variable is gone when the user
    // leaves the box. Cleaning waits until then, so a lone "-" can stand while a number is being
    // typed.
    for (TComponent* c : {&cmbFontSize, &edShadowShift})
        c->OnExit = [this, c](TComponent*) {
            c->SetText(SanitizeNumberText(c->Text()));
            Changed();
        };
    lbHelpOnWeb.OnClick = [this](TComponent*) {
        // The code is asked for at the click, so the page follows a language changed while the
        // dialog exists; without a function it is "en".
        Services().OpenUrl(std::string(kHelpPage) + UrlQueryValue(m_languageCode ? m_languageCode() : "en"));
    };
    pbExample.OnClick = [this](TComponent*) {
        // Names the colour the background must avoid. Any value other than white becomes white, so
        // the first click on a fresh example leads to a dark background and later clicks
        // alternate.
        fDisabledExampleColor = fDisabledExampleColor == kWhite ? kBlack : kWhite;
        PaintExample();
    };

    // The colour names are the program's own; their list is filled again
    // on a change of language.
    m_retranslator.Ignore("cmbFontColor", "Items");
    m_retranslator.Ignore("cmbShadowColor", "Items");
    m_retranslator.Ignore("cmbFontSize", "Items");
    m_retranslator.TranslateComponent(*this);
}

void TfrmTextoutSets::FormShow() {
    // Setting the controls can set off their change handlers; without the flag each would paint an
    // example from half-filled controls.
    fDisablePrint = true;
    LoadFormSettings(m_fontSettings);
    if (edFontName.Text().empty())
        edFontName.SetText("Arial");
    if (cmbFontSize.Text().empty())
        cmbFontSize.SetText("20");
    // Called directly, so that visibility and enabling match the loaded values even if no change
    // handler ran.
    UpdateControls();
    fDisablePrint = false;
    PaintExample();
}

void TfrmTextoutSets::LoadFormSettings(const TFontSettings& fs) {
    edFontName.SetText(fs.name);
    // A plain number without a control of its own: it comes from the settings or the font dialog
    // and goes back out in SaveFormSettings.
    edCharset = fs.charset;
    cmbFontSize.SetText(std::to_string(fs.size));
    chkBold.SetChecked(fs.style.Bold);
    chkItalic.SetChecked(fs.style.Italic);
    SelectListColor(cmbFontColor, fs.col);
    chkFontShadow.SetChecked(fs.shadow);
    // Without a shadow the controls show black and 1, the same values SaveFormSettings stores for
    // that case.
    SelectListColor(cmbShadowColor, fs.shadow ? fs.sCol : kBlack);
    edShadowShift.SetText(fs.shadow ? std::to_string(fs.sShift) : "1");
    m_positions.Show(fs.Tpos);
    edDistance.SetText(std::to_string(fs.TDist));
    cmbText.SetText(fs.Text);
}

// Only reads the controls and must accept any state of them, since PaintExample calls it while the
// user is still typing.
void TfrmTextoutSets::SaveFormSettings(TFontSettings& fs) const {
    fs.name = CutToUtf16Units(edFontName.Text(), kMaxFontNameChars);
    // An empty or unreadable size counts as 12.
    fs.size = base::TryStrToInt(base::Trim(cmbFontSize.Text())).value_or(12);
    fs.charset = static_cast<std::uint8_t>(edCharset);
    fs.style = {chkBold.Checked(), chkItalic.Checked()};
    fs.col = ListColor(cmbFontColor);
    fs.shadow = chkFontShadow.Checked();
    if (fs.shadow) {
        fs.sCol = ListColor(cmbShadowColor);
        // Two characters at most: -9 to 99 always fit the byte.
        fs.sShift = static_cast<std::int8_t>(std::clamp(
            base::TryStrToInt(SanitizeNumberText(edShadowShift.Text())).value_or(0), -128, 127));
    } else {
        // Fixed values, so that what was left in the hidden shadow controls does not reach the
        // settings.
        fs.sCol = kBlack;
        fs.sShift = 1;
    }
    fs.Tpos = m_positions.Code();
    // Ok refuses a distance outside 0..127; the example shows the nearest.
    fs.TDist = BoxDistance(edDistance);
    fs.Text = cmbText.Text();
}

void TfrmTextoutSets::UpdateControls() {
    const bool shadow = chkFontShadow.Checked();
    for (TComponent* c : {&cmbShadowColor, &btChooseShadowColor, &lbShadowShift, &edShadowShift})
        c->SetVisible(shadow);
    // CalcTextPosition ignores the distance for the centre, so its box is disabled there.
    const bool distance = !tbPosCenter.Checked();
    lbDistance.SetEnabled(distance);
    edDistance.SetEnabled(distance);
}

void TfrmTextoutSets::Changed() {
    UpdateControls();
    PaintExample();
}

void TfrmTextoutSets::PaintExample() {
    // Without a text drawing or any area to paint on, the example is left as it is.
    if (fDisablePrint || !m_drawing || pbExample.Width() <= 0 || pbExample.Height() <= 0)
        return;
    TFontSettings fs;
    SaveFormSettings(fs);
    platform::TRgbColor background;
    // The background must differ from the text colour as well as from the avoided one. With white
    // avoided it is black, or blue under black text; with black avoided it is white, or blue under
    // white text. Until the first choice it is white, or black under white text. The mask leaves
    // the unused top byte out of the comparison.
    if (fDisabledExampleColor == kWhite)
        background = (fs.col & 0xFFFFFF) == kBlack ? kBlue : kBlack;
    else if (fDisabledExampleColor == kBlack)
        background = (fs.col & 0xFFFFFF) == kWhite ? kBlue : kWhite;
    else
        background = (fs.col & 0xFFFFFF) == kWhite ? kBlack : kWhite;

    TOverlayBitmap bitmap;
    bitmap.SetSize(pbExample.Width(), pbExample.Height(), imaging::TBitmapPixelFormat::pf24bit);
    const platform::TSurface surface = bitmap.Surface();
    // One line of background colour, written to each row in turn.
    const std::vector<platform::TRgbColor> row(static_cast<std::size_t>(surface.Width), background);
    for (std::int32_t y = 0; y < surface.Height; ++y) platform::WriteSurfaceRow(surface, 0, y, row);

    const std::string text = m_translate ? m_translate("This is an example") : "This is an example";
    const auto canvas = m_drawing->CreateCanvas(surface);
    platform::TTextFont font = canvas->Font();
    // The size is taken directly as points here, without fitting to a picture: 12 stays 12 and 100
    // becomes 16.
    const std::int32_t points = std::min(fs.size, kMaxExamplePoints);
    if (SetShadowFont(font, fs)) {
        font.Size = points;
        canvas->SetFont(font);
        const platform::TTextExtent e = canvas->TextExtent(text);
        // The example is always centred, whatever position is chosen. On a width of 481 a text of
        // 101 starts at 190, and with a shift of 2 its shadow starts at 192.
        canvas->TextOut((surface.Width - e.Width) / 2 + fs.sShift, (surface.Height - e.Height) / 2 + fs.sShift, text);
    }
    // Drawn after the shadow so that it lies on top.
    SetTextFont(font, fs);
    font.Size = points;
    canvas->SetFont(font);
    const platform::TTextExtent e = canvas->TextExtent(text);
    canvas->TextOut((surface.Width - e.Width) / 2, (surface.Height - e.Height) / 2, text);
    pbExample.SetBitmap(MakeBitmapPicture(surface, surface.Width, surface.Height));
}

void TfrmTextoutSets::btOkClick() {
    // Cleaned here as well, since Ok can be pressed by its default key without the box being left.
    edShadowShift.SetText(SanitizeNumberText(edShadowShift.Text()));
    if (!DistanceAccepted(edDistance, m_translate))
        return;  // the dialog stays open
    // Comes after the check, so a refused distance leaves the stored settings untouched.
    SaveFormSettings(m_fontSettings);
    SetModalResult(platform::ui::kMrOk);
}

void TfrmTextoutSets::edFontNameClick() {
    platform::ui::TFontChoice start;
    start.Name = edFontName.Text();
    start.Charset = edCharset;
    start.Size = base::TryStrToInt(base::Trim(cmbFontSize.Text())).value_or(12);
    start.Bold = chkBold.Checked();
    start.Italic = chkItalic.Checked();
    start.Color = ListColor(cmbFontColor);
    const auto chosen = Services().ChooseFont(start);
    if (!chosen)
        return;
    // Held until all values of the new font are in place, so that the example is painted once and
    // not with a mixture of old and new.
    fDisablePrint = true;
    // Cut to the same length as in SaveFormSettings, so the box shows the name that will be
    // stored.
    edFontName.SetText(std::string(CutToUtf16Units(chosen->Name, kMaxFontNameChars)));
    edCharset = chosen->Charset;
    chkBold.SetChecked(chosen->Bold);
    chkItalic.SetChecked(chosen->Italic);
    SelectListColor(cmbFontColor, chosen->Color);
    cmbFontSize.SetText(std::to_string(chosen->Size));
    // Must come before Changed, or PaintExample would return without drawing.
    fDisablePrint = false;
    Changed();
}

void TfrmTextoutSets::ChooseColor(TComponent& box) {
    // Tests whether a colour was chosen and not its value, so black, which is 0, counts as a
    // choice.
    if (const auto chosen = Services().ChooseColor(ListColor(box))) {
        SelectListColor(box, *chosen);
        Changed();
    }
}

void TfrmTextoutSets::Retranslate() {
    m_retranslator.Execute();
    // The retranslator ignores the items of the two colour lists, so they are filled here.
    FillColorList(cmbFontColor, m_translate);
    FillColorList(cmbShadowColor, m_translate);
    // A hidden dialog needs no painting now, because FormShow paints when it opens.
    if (Visible())
        PaintExample();
}

}  // namespace app
