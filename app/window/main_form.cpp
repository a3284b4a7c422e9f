/*
 * Builds the main window from the tables in `detail`, ties each control to a member by name,
 * applies the designed state and then connects the window's units. The order inside the
 * constructor matters: controls exist before they are looked up, the thread label arrays are
 * filled before they are used, and the units are bound last, when every control has its initial
 * state. After construction, control passes through the handlers and hooks set here. Choosing a
 * preset is the one flow completed in this code: it compares what the file list depends on before
 * and after the preset is applied, and reloads the list when that has changed.
 */
#include "app/window/main_form.h"

#include <algorithm>


namespace app {

using platform::ui::TComboStyle;
using platform::ui::TComponent;
using platform::ui::TComponentKind;

namespace {

constexpr int kKeyEnter = 13;

// Exact, case-sensitive match by linear search; an empty list contains nothing.
bool Contains(std::span<const std::string_view> names, std::string_view name) {
    return std::find(names.begin(), names.end(), name) != names.end();
}

}  // namespace

// The base class is constructed first, from the two tables, so the lookups in the initializer list
// already find the controls. Each string must match a name in the control table exactly; renaming
// a control means changing both places, and also the name tables of the layout code.
TfrmMain::TfrmMain(platform::ui::UiServices& ui)
    : TForm(ui, detail::MainFormDef(), detail::MainFormControls()),
      pnlTop(Component("pnlTop")),
      pnlLeft(Component("pnlLeft")),
      lbResampleTo(Component("lbResampleTo")),
      cmbResampleTo(Component("cmbResampleTo")),
      lbOutputFileFormat(Component("lbOutputFileFormat")),
      cmbOutputFormat(Component("cmbOutputFormat")),
      pnlResolution(Component("pnlResolution")),
      cmbResolution(Component("cmbResolution")),
      pnlPercent(Component("pnlPercent")),
      lbPercent(Component("lbPercent")),
      edPercent(Component("edPercent")),
      pnlWidthHeight(Component("pnlWidthHeight")),
      lbWidth(Component("lbWidth")),
      edWidth(Component("edWidth")),
      lbHeight(Component("lbHeight")),
      edHeight(Component("edHeight")),
      pnlLength(Component("pnlLength")),
      lbLength(Component("lbLength")),
      edLength(Component("edLength")),
      pnlFileSize(Component("pnlFileSize")),
      lbFileSize(Component("lbFileSize")),
      edFileSize(Component("edFileSize")),
      pnlPhotoSize(Component("pnlPhotoSize")),
      lbPhotoSize(Component("lbPhotoSize")),
      cmbPhotoSize(Component("cmbPhotoSize")),
      lbPhotoQuality(Component("lbPhotoQuality")),
      cmbPhotoQuality(Component("cmbPhotoQuality")),
      lbPhotoCut(Component("lbPhotoCut")),
      cmbPhotoCut(Component("cmbPhotoCut")),
      chkCanEnlarge(Component("chkCanEnlarge")),
      pgSettings(Component("pgSettings")),
      tsMainSettings(Component("tsMainSettings")),
      tsFormatSettings(Component("tsFormatSettings")),
      tsExtras(Component("tsExtras")),
      tsOthers(Component("tsOthers")),
      lbResampleFilter(Component("lbResampleFilter")),
      cmbResampleFilter(Component("cmbResampleFilter")),
      lbFilterToApply(Component("lbFilterToApply")),
      cmbFilterToApply(Component("cmbFilterToApply")),
      lbTargetDataFormat(Component("lbTargetDataFormat")),
      cmbTargetDataFormat(Component("cmbTargetDataFormat")),
      chkAutorotate(Component("chkAutorotate")),
      lbPresets(Component("lbPresets")),
      cmbPresets(Component("cmbPresets")),
      btPresetDelete(Component("btPresetDelete")),
      lbAutoReplace(Component("lbAutoReplace")),
      cmbAutoReplace(Component("cmbAutoReplace")),
      gbJpeg(Component("gbJpeg")),
      lbJpegQuality(Component("lbJpegQuality")),
      edJpegQuality(Component("edJpegQuality")),
      udJpegQuality(Component("udJpegQuality")),
      chkJpegProgressive(Component("chkJpegProgressive")),
      chkJpeg2000LossLess(Component("chkJpeg2000LossLess")),
      gbPNG(Component("gbPNG")),
      lbPNGPrefilter(Component("lbPNGPrefilter")),
      cmbPNGPrefilter(Component("cmbPNGPrefilter")),
      lbPNGCompressLevel(Component("lbPNGCompressLevel")),
      edPNGCompressLevel(Component("edPNGCompressLevel")),
      udPNGCompressLevel(Component("udPNGCompressLevel")),
      gbPhotoshop(Component("gbPhotoshop")),
      chkPSDLayer(Component("chkPSDLayer")),
      gbTarga(Component("gbTarga")),
      chkTargaRLE(Component("chkTargaRLE")),
      gbBmp(Component("gbBmp")),
      chkBmpRLE(Component("chkBmpRLE")),
      chkGenerateHtml(Component("chkGenerateHtml")),
      btGenerateHtmlSets(Component("btGenerateHtmlSets")),
      chkConvertFileName(Component("chkConvertFileName")),
      btConvertFileNames(Component("btConvertFileNames")),
      chkExportMetadata(Component("chkExportMetadata")),
      btMetadataSets(Component("btMetadataSets")),
      chkWriteText(Component("chkWriteText")),
      btWriteText(Component("btWriteText")),
      chkWriteImage(Component("chkWriteImage")),
      btWriteImage(Component("btWriteImage")),
      chkGPSCoordinates(Component("chkGPSCoordinates")),
      btGPSCoordinates(Component("btGPSCoordinates")),
      chkKeepStructureDir(Component("chkKeepStructureDir")),
      chkPowerOffOnEnd(Component("chkPowerOffOnEnd")),
      chkUnixFilenames(Component("chkUnixFilenames")),
      lbSortImagesBy(Component("lbSortImagesBy")),
      cmbSortImagesBy(Component("cmbSortImagesBy")),
      lbDefaultSubdirectory(Component("lbDefaultSubdirectory")),
      edDefaultSubdirectory(Component("edDefaultSubdirectory")),
      chkDefultSubdirOnSourceChange(Component("chkDefultSubdirOnSourceChange")),
      chkProgramInContextMenu(Component("chkProgramInContextMenu")),
      lbNumOfThreads(Component("lbNumOfThreads")),
      cmbNumOfThreads(Component("cmbNumOfThreads")),
      chkIgnoreErrors(Component("chkIgnoreErrors")),
      lbSource(Component("lbSource")),
      cmbSource(Component("cmbSource")),
      btSelectSource(Component("btSelectSource")),
      lbTarget(Component("lbTarget")),
      cmbTarget(Component("cmbTarget")),
      btSelectTarget(Component("btSelectTarget")),
      chkIncludeSubdirs(Component("chkIncludeSubdirs")),
      lbFilesToResampleTitle(Component("lbFilesToResampleTitle")),
      lbFilesToResample(Component("lbFilesToResample")),
      lbFilterToApply2(Component("lbFilterToApply2")),
      cmbFilterToApply2(Component("cmbFilterToApply2")),
      lbAutoReplace2(Component("lbAutoReplace2")),
      cmbAutoReplace2(Component("cmbAutoReplace2")),
      btCompactMode(Component("btCompactMode")),
      btAdvanced(Component("btAdvanced")),
      lbLanguage(Component("lbLanguage")),
      cmbLNGP(Component("cmbLNGP")),
      btWebPage(Component("btWebPage")),
      btBrowser(Component("btBrowser")),
      btStart(Component("btStart")),
      btStopResampling(Component("btStopResampling")),
      lbBlank_at_Pos_400(Component("lbBlank_at_Pos_400")),
      pnlResampling(Component("pnlResampling")),
      pbResampleProgress(Component("pbResampleProgress")),
      lbTimeLeft(Component("lbTimeLeft")),
      lbResamplingTimeLeft(Component("lbResamplingTimeLeft")),
      mnSelectSource(Component("mnSelectSource")),
      dlgOpenSource(Component("dlgOpenSource")),
      dlgOpenDir(Component("dlgOpenDir")),
      dlgTarget(Component("dlgTarget")) {
    // Array indexes count from 0 but control names from 1: i = 0 binds lbThread1, lbThread1Text
    // and lbThread1Text2, and i = 7 binds lbThread8 and its two texts.
    for (int i = 0; i < 8; ++i) {
        const std::string row = "lbThread" + std::to_string(i + 1);
        lbThread[static_cast<std::size_t>(i)] = &Component(row);
        lbThreadText[static_cast<std::size_t>(i)] = &Component(row + "Text");
        lbThreadText2[static_cast<std::size_t>(i)] = &Component(row + "Text2");
    }

    // What a row of the table cannot say: the style of the combo boxes,
    // the designed selections and ticks, what starts hidden.
    for (TComponent* c : Components()) {
        // A combo box is a pure pick list unless the table of editable ones names it, so a new box
        // that must accept typed text has to be added to that table.
        if (c->Kind() == TComponentKind::ComboBox && !Contains(detail::MainFormEditableCombos(), c->Name()))
            c->SetStyle(TComboStyle::DropDownList);
    }
    // These selections and the ticks below are set before the handlers further down are attached,
    // so setting the initial state does not run PresetChosen.
    for (const detail::TDesignIndex& d : detail::MainFormItemIndexes())
        Component(d.Name).SetItemIndex(d.ItemIndex);
    for (std::string_view name : detail::MainFormCheckedControls())
        Component(name).SetChecked(true);
    for (std::string_view name : detail::MainFormHiddenControls())
        Component(name).SetVisible(false);
    // Texts set while the program runs (file names, counts, times) keep
    // their designed size and are shortened to it, instead of running into
    // the column beside them.
    std::vector<TComponent*> fixedLabels{&lbFilesToResample, &lbResamplingTimeLeft};
    // Copies the pointers stored by the loop above, so it has to come after it. The lbThread
    // labels themselves are left out: only their two text columns are held to a fixed size.
    fixedLabels.insert(fixedLabels.end(), lbThreadText.begin(), lbThreadText.end());
    fixedLabels.insert(fixedLabels.end(), lbThreadText2.begin(), lbThreadText2.end());
    for (TComponent* label : fixedLabels) {
        // Auto-sizing goes off first, so that it cannot undo the designed bounds put back next.
        // The bounds come from the table because the label may already have been resized to its
        // caption.
        label->SetAutoSize(false);
        for (const platform::ui::TControlDef& d : detail::MainFormControls())
            if (d.Name == label->Name())
                label->SetBounds(d.Left, d.Top, d.Width, d.Height);
    }

    // The range is set before the position, so 90 is checked against 30 to 100 and not against an
    // earlier range. The compact layout writes the same 90 into the edit box.
    udJpegQuality.SetRange(30, 100);
    udJpegQuality.SetAssociate(&edJpegQuality);
    udJpegQuality.SetPosition(90);
    udPNGCompressLevel.SetRange(0, 9);
    udPNGCompressLevel.SetAssociate(&edPNGCompressLevel);
    // 9 is the top of the range just set, the strongest compression on the usual deflate scale.
    udPNGCompressLevel.SetPosition(9);

    for (TComponent* dialog : {&dlgOpenSource, &dlgOpenDir, &dlgTarget})
        dialog->DialogOptions().Title = dialog->Caption();
    // Only the source dialog lets several files be picked at once.
    dlgOpenSource.DialogOptions().MultiSelect = true;
    // Enter anywhere in the window presses Start unless the focused control uses the key itself.
    // That is why the preset box below clears the key, and why ShowRunControlsAgain moves the
    // focus to cmbTarget after a run.
    btStart.SetDefault(true);

    // "Select preset or create a new one and press Enter": Enter and a
    // choice from the list both go to the preset unit.
    cmbPresets.OnKeyPress = [this](TComponent*, int& key) {
        // The key is passed by reference, so setting it to 0 consumes it; other keys go through
        // unchanged and can be typed as a preset name.
        if (key == kKeyEnter) {
            key = 0;  // the preset's key, not the Start button's
            PresetChosen();
        }
    };
    cmbPresets.OnClick = [this](TComponent*) { PresetChosen(); };
    // Leaving the box does not go through PresetChosen, so a name typed without Enter is not
    // applied from here.
    cmbPresets.OnExit = [this](TComponent*) { Presets.ShowPresetInForce(cmbPresets); };
    btPresetDelete.OnClick = [this](TComponent*) {
        // The hook is tested at the moment of the click, since BindDialogs fills it only later in
        // this constructor; calling an empty one would throw.
        if (SettingsHooks.PresetDelete)
            SettingsHooks.PresetDelete(cmbPresets);
    };
    SettingsHooks.ShowResampleToPanel = [this](bool relayout) { ShowResampleToPanel(relayout); };
    // The binding functions store callbacks that capture `this`, so the window must stay at its
    // address for as long as they can be called. A hook assigned in two of them keeps the later
    // assignment, which makes their order significant.
    BindBatchRun();
    BindSystemActions();
    BindMetadataUnit();
    BindGalleryUnit();
    // Fills the preset hooks that the handlers above call, and the table of movable controls that
    // the layout switch walks through.
    BindDialogs();
    BindOverlayUnit();
    BindGPSUnit();
}

// Shared by Enter and by a choice from the list. For example, a preset that changes the sort order
// from 0 to 1 alters the shape and reloads the list, while one that changes only the JPEG quality
// goes to FollowListSettings. That path is also taken when no reload hook is set.
void TfrmMain::PresetChosen() {
    // Taken before the hook runs, because applying the preset overwrites the very controls it
    // reads.
    const TListShape before = ListShape();
    if (SettingsHooks.PresetChangedOrAdded)
        SettingsHooks.PresetChangedOrAdded(cmbPresets);
    // A preset may bring its own source, subfolder choice or order: the file
    // list, and what Start will process, must follow what the boxes show.
    if (ListShape() != before && SettingsHooks.ReloadSourceFiles)
        SettingsHooks.ReloadSourceFiles();
    else
        FollowListSettings();
}

// The values a preset can change that require the files to be listed again. Texts are compared as
// written, so a path that differs only in letter case counts as a change and costs a reload. A new
// control that affects the listing belongs here too, or a preset changing it would leave the old
// list standing.
TfrmMain::TListShape TfrmMain::ListShape() const {
    return {cmbSource.Text(), cmbTarget.Text(), chkIncludeSubdirs.Checked(), cmbSortImagesBy.ItemIndex()};
}

}  // namespace app
