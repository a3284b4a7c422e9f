// The main window's layouts: the parameter panel of the chosen "Resample
// to" mode, the compact and advanced places of the controls, enabling the
// inputs around a run, the drawn settings tabs and the switch of the
// interface language.

#include "app/window/main_form.h"

#include <algorithm>
#include <array>

#include "app/common/translatable.h"
#include "app/common/unit_functions.h"
#include "base/strings.h"

namespace app {

using platform::ui::TComponent;
using platform::ui::TComponentKind;

namespace {

// Designed distances below the top of cmbResampleTo, and the panels' left
// edge, in 96-DPI pixels.
constexpr int kPanelOffset = 27;
constexpr int kCanEnlargeOffset = 120;
constexpr int kPanelLeft = 8;
constexpr int kLeftPanelGap = 4;
// The run panel stands this far below the Start button.
constexpr int kRunPanelGap = 8;

// The layout factors are the place of lbBlank_at_Pos_400 over its designed
// place (400, 400).
constexpr double kBlankLabelPos = 400.0;
// The compact layout's column: its first line this far below the top of
// the settings pages, one line per shown control, a box beside its label
// at x 360 (one line up, lined up with the label's text).
constexpr int kColumnFirstLine = 36;
constexpr int kColumnLineStep = 26;
constexpr int kColumnBoxLeft = 360;
constexpr int kColumnBoxRaise = 29;

struct TMoveRow {
    std::string_view Name;
    base::TPoint OldPos;
    base::TPoint NewPos;
    bool ShowCompact;
    bool ShowAdvanced;
};

// name                  advanced place  compact place  compact advanced   (0 0: taken from the control)
constexpr TMoveRow kObjectsToMove[] = {
    {"lbLanguage",          {0, 0},      {0, 0},        false, true},
    // 8 pixels above the designed 106, where the 21-pixel box ran into the
    // first box of the column below it.
    {"cmbLNGP",             {0, 0},      {460, 98},     true,  true},
    {"lbOutputFileFormat",  {0, 0},      {0, 0},        false, true},
    {"cmbOutputFormat",     {0, 0},      {0, 0},        false, true},
    {"lbResampleTo",        {16, 66},    {16, 15},      true,  true},
    {"cmbResampleTo",       {16, 82},    {16, 32},      true,  true},
    {"pgSettings",          {0, 0},      {0, 0},        false, true},
    {"btWebPage",           {198, 344},  {458, 202},    true,  true},
    {"btBrowser",           {316, 344},  {316, 233},    true,  true},
    {"btStart",             {412, 344},  {412, 233},    true,  true},
    {"btStopResampling",    {412, 344},  {412, 233},    false, false},
    {"btCompactMode",       {0, 0},      {0, 0},        false, true},
    {"btAdvanced",          {0, 0},      {220, 233},    true,  false},
    {"lbFilterToApply2",    {0, 0},      {0, 0},        true,  false},
    {"cmbFilterToApply2",   {0, 0},      {0, 0},        true,  false},
    {"lbAutoReplace2",      {0, 0},      {0, 0},        true,  false},
    {"cmbAutoReplace2",     {0, 0},      {0, 0},        true,  false},
    {"chkCanEnlarge",       {0, 0},      {0, 0},        false, true},
};

// The inputs a run switches off, by exact class, and the containers whose
// children follow.
constexpr std::string_view kSwitchedClasses[] = {"TEdit",   "TComboBox", "TCheckBox", "TBitBtn", "TButton",
                                                 "TUpDown", "TSpeedButton", "TLabel", "TGroupBox"};
constexpr std::string_view kContainerClasses[] = {"TPanel", "TPageControl", "TGroupBox", "TTabSheet", "TForm"};

// The inactive tabs' gradient, top to bottom, and how far it reaches below
// the tab's rectangle.
constexpr platform::ui::TColor kTabGradientTop = 0xFAFAFA;
constexpr platform::ui::TColor kTabGradientBottom = 0xE0E0E0;
constexpr int kTabGradientOverhang = 2;
constexpr int kInactiveTabTextDrop = 2;

constexpr unsigned kMbExclamationOk = 0x30;
constexpr std::string_view kMessageCaption = "Quorvane";

bool IsPoint0(const base::TPoint& p) { return p.X == 0 && p.Y == 0; }

int Scaled(int pixels, double factor) {
    return static_cast<int>(base::Round(pixels * factor));
}

bool IsOneOf(std::span<const std::string_view> list, std::string_view value) {
    return std::find(list.begin(), list.end(), value) != list.end();
}

}  // namespace

void TfrmMain::InitObjectsToMove() {
    ObjectsToMove.clear();
    for (const TMoveRow& row : kObjectsToMove)
        ObjectsToMove.push_back({nullptr, row.Name, row.OldPos, row.NewPos, row.ShowCompact, row.ShowAdvanced});
}

void TfrmMain::TranslateSameAsOriginal() {
    base::TStringList items = cmbOutputFormat.Items();
    if (items.empty()) return;
    items.front() = Tr("* (Same as original)");
    const int index = cmbOutputFormat.ItemIndex();
    cmbOutputFormat.SetItems(std::move(items));
    cmbOutputFormat.SetItemIndex(index);
}

TComponent* TfrmMain::ResampleToPanel(int ItemIndex) {
    switch (ItemIndex) {
    case 0: return &pnlResolution;
    case 1: return &pnlPercent;
    case 2:
    case 3: return &pnlWidthHeight;
    case 4: return &pnlLength;
    case 5: return &pnlFileSize;
    case 6: return &pnlPhotoSize;
    default: return nullptr;  // "Carbon copy" keeps the size: nothing to set
    }
}

void TfrmMain::ShowResampleToPanel(bool Relayout) {
    TComponent* const panels[] = {&pnlResolution, &pnlPercent, &pnlWidthHeight, &pnlLength, &pnlFileSize,
                                  &pnlPhotoSize};
    if (!m_resampleToPanelsPlaced || Relayout) {
        chkCanEnlarge.SetTop(cmbResampleTo.Top() + Scaled(kCanEnlargeOffset, ScaleFactorY));
        for (TComponent* panel : panels) {
            panel->SetLeft(Scaled(kPanelLeft, ScaleFactorX));
            panel->SetTop(cmbResampleTo.Top() + Scaled(kPanelOffset, ScaleFactorY));
        }
        m_resampleToPanelsPlaced = true;
    }
    TComponent* shown = ResampleToPanel(cmbResampleTo.ItemIndex());
    for (TComponent* panel : panels)
        if (panel != shown) panel->SetVisible(false);
    // Enlarging means something only where a size is set, and the compact
    // layout has no room for it.
    chkCanEnlarge.SetVisible(shown && MainFormMode == TMainFormMode::moAdvanced);
    if (shown) shown->SetVisible(true);
    pnlLeft.SetHeight(btStart.Top() - pnlLeft.Top() - Scaled(kLeftPanelGap, ScaleFactorY));
}

void TfrmMain::btCompactAdvancedClick(TComponent* Sender) {
    ScaleFactorX = lbBlank_at_Pos_400.Left() / kBlankLabelPos;
    ScaleFactorY = lbBlank_at_Pos_400.Top() / kBlankLabelPos;
    if (Sender == &btCompactMode)
        MainFormMode = TMainFormMode::moCompact;
    else if (Sender == &btAdvanced)
        MainFormMode = TMainFormMode::moAdvanced;
    const bool compact = MainFormMode == TMainFormMode::moCompact;

    int column = pgSettings.Top() + kColumnFirstLine;
    bool prevLabel = false;
    for (TObjectToMove& row : ObjectsToMove) {
        if (!row.Control) {
            row.Control = FindComponent(row.Name);
            if (!row.Control) {
                QvBox(Tr("Cannot find control"), row.Name, kMbExclamationOk);
                return;
            }
        }
        TComponent& c = *row.Control;
        if (IsPoint0(row.OldPos)) row.OldPos = {c.Left(), c.Top()};
        if (IsPoint0(row.NewPos)) {
            if (c.Parent() != this) {
                row.NewPos = row.OldPos;
            } else if (prevLabel) {
                row.NewPos = {kColumnBoxLeft, column - kColumnBoxRaise};
            } else {
                row.NewPos = {pgSettings.Left(), column};
                if (row.ShowCompact) column += kColumnLineStep;
            }
        }
        const base::TPoint& at = compact ? row.NewPos : row.OldPos;
        c.SetVisible(compact ? row.ShowCompact : row.ShowAdvanced);
        c.SetBounds(Scaled(at.X, ScaleFactorX), Scaled(at.Y, ScaleFactorY), c.Width(), c.Height());
        prevLabel = c.Kind() == TComponentKind::Label;
    }

    if (compact) {
        // What the compact layout hides must not change a run unseen.
        cmbOutputFormat.SetItemIndex(0);
        cmbResampleFilter.SetItemIndex(2);  // "Bicubic"
        cmbTargetDataFormat.SetItemIndex(0);
        edJpegQuality.SetText("90");
        for (TComponent* box : {&chkGenerateHtml, &chkConvertFileName, &chkExportMetadata, &chkWriteText,
                                &chkWriteImage, &chkGPSCoordinates, &chkPowerOffOnEnd})
            box->SetChecked(false);
        cmbNumOfThreads.SetItemIndex(0);  // "Auto"
    }
    ShowResampleToPanel(true);

    pnlResampling.SetTop(btStart.Top() + btStart.Height() + Scaled(kRunPanelGap, ScaleFactorY));
    SetHeight(pnlResampling.Top());
}

void TfrmMain::SetControlsEnabled(TComponent& Container, bool Enabled) {
    for (TComponent* c : Container.Controls()) {
        // The home page stays reachable; the run panel and its Stop button
        // are the run's own.
        if (c->Name() == "pnlSupport" || c->Name() == "btWebPage") continue;
        if (IsOneOf(kSwitchedClasses, c->ClassName())) c->SetEnabled(Enabled);
        const bool container = IsOneOf(kContainerClasses, c->ClassName());
        if (container && !(c->ClassName() == "TPanel" && c->Name() == "pnlResampling"))
            SetControlsEnabled(*c, Enabled);
    }
}

void TfrmMain::pgSettingsDrawTab(platform::ui::TCanvas& Canvas, int TabIndex, const base::TRect& Rect,
                                 bool Active) {
    if (Active) {
        Canvas.FillRect(Rect, pgSettingsFrontColor);
    } else {
        DrawGradient(Canvas, base::Rect(Rect.Left, Rect.Top, Rect.Right, Rect.Bottom + kTabGradientOverhang),
                     kTabGradientTop, kTabGradientBottom);
    }
    const std::vector<TComponent*> pages = pgSettings.Controls();
    if (TabIndex < 0 || TabIndex >= static_cast<int>(pages.size())) return;
    const std::string& caption = pages[static_cast<std::size_t>(TabIndex)]->Caption();
    const base::TSize size = Canvas.TextExtent(caption);
    const int x = Rect.Left + (Rect.Width() - size.Width) / 2;
    const int y = Rect.Top + (Rect.Height() - size.Height) / 2 + (Active ? 0 : kInactiveTabTextDrop);
    Canvas.TextOut(x, y, caption);
}

void TfrmMain::cmbLNGPChange() {
    const int index = cmbLNGP.ItemIndex();
    if (index < 0) return;
    if (SettingsHooks.UseLanguage) SettingsHooks.UseLanguage(cmbLNGP.Text());

    RetranslateWindow();
    RetranslateOwnDialogs();
    SetRadioGroupTexts();

    if (!LanguageList.empty()) {
        cmbLNGP.SetItems(LanguageList);
        cmbLNGP.SetItemIndex(index);
    }
    if (!LoadingFromIni && SettingsHooks.FillColorFormatList) SettingsHooks.FillColorFormatList();
    // The same caption as the first activation gives: the window keeps
    // its name whatever the language.
    SetCaption(std::string(kApplicationTitle) + " vs " + ProgramVersion);

    if (LoadingFromIni || !SettingsHooks.TranslatorNameAndEmail) return;
    std::string translator = SettingsHooks.TranslatorNameAndEmail();
    if (translator.empty()) return;
    const std::size_t bracket = translator.find('<');
    if (bracket != std::string::npos && bracket > 0) {
        if (translator.back() == '>') translator.pop_back();
        translator.replace(bracket, 1, "\r\n" + Tr("e-mail:") + " ");
    }
    // A note, not a warning: information icon, Ok (Enter or Escape) closes it.
    QvBox(Tr("Translated by") + " " + translator, kMessageCaption,
          platform::ui::kMbOk | platform::ui::kMbIconInformation);
}

void TfrmMain::SetRadioGroupTexts() {
    struct TRadioTexts {
        std::string_view Form;
        std::string_view Group;
        std::array<const char*, 5> Items;
    };
    // The radio groups' items are left out of the automatic translation:
    // their lines are set here, one translated text each.
    static constexpr TRadioTexts kGroups[] = {
        {"frmBrowser", "rgRotate", {N_("none"), N_("right"), N_("left"), N_("flip"), N_("mirror")}},
        {"frmMetadataSettings", "rbExport", {N_("all"), N_("selected")}},
        {"frmMetadataSettings", "rbFormat", {N_("text"), N_("HTML"), N_("<TABLE>")}},
    };
    for (const TRadioTexts& g : kGroups) {
        base::TStringList items;
        for (const char* item : g.Items)
            if (item) items.push_back(Tr(item));
        for (platform::ui::TForm* form : DialogForms()) {
            if (form->Name() != g.Form) continue;
            if (TComponent* group = form->FindComponent(g.Group)) group->SetItems(items);
        }
    }
}

}  // namespace app
