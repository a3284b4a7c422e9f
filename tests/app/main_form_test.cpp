/*
 * Checks the main form at three depths over a fake user interface. The first tests read the form
 * as its constructor leaves it: names, order, parents, values, positions and the preset hooks. The
 * panel tests point SettingsFileName into a temporary directory, call FormCreate and then change
 * the resample mode. The last test uses the batch fixture to press through a whole run and look at
 * the message box, the focus and the written file. Controls are mostly reached by name, so
 * renaming a component breaks these tests even where the program still builds.
 */
#include "app/window/main_form.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <set>

#include "platform/ui/fake_ui.h"
#include "tests/app/batch_fixture.h"
#include "tests/support/test_support.h"

namespace {

using namespace platform::ui;
using app::TfrmMain;

// The inputs the settings file keeps, in the order stored files have them.
const std::vector<std::string> kPersisted = {
    "cmbResampleTo", "cmbOutputFormat", "cmbResolution", "edPercent", "edWidth", "edHeight", "edLength",
    "edFileSize", "cmbPhotoSize", "cmbPhotoQuality", "cmbPhotoCut", "chkCanEnlarge", "cmbResampleFilter",
    "cmbFilterToApply", "cmbTargetDataFormat", "chkAutorotate", "cmbPresets", "cmbAutoReplace", "edJpegQuality",
    "udJpegQuality", "chkJpegProgressive", "chkJpeg2000LossLess", "cmbPNGPrefilter", "edPNGCompressLevel",
    "udPNGCompressLevel", "chkPSDLayer", "chkTargaRLE", "chkBmpRLE", "chkGenerateHtml", "chkConvertFileName",
    "chkExportMetadata", "chkWriteText", "chkWriteImage", "chkGPSCoordinates", "chkKeepStructureDir",
    "chkPowerOffOnEnd", "chkUnixFilenames", "cmbSortImagesBy", "edDefaultSubdirectory",
    "chkDefultSubdirOnSourceChange", "chkProgramInContextMenu", "cmbNumOfThreads", "chkIgnoreErrors", "cmbSource",
    "cmbTarget", "chkIncludeSubdirs", "cmbFilterToApply2", "cmbAutoReplace2"};

// GoogleTest builds a new fixture for each test, so a test may change the form freely without
// affecting the next one.
class MainFormTest : public testing::Test {
protected:
    FakeUi ui;
    // Declared after ui because the constructor receives it: members are built in order of
    // declaration and destroyed in reverse, so the fake outlives the form.
    TfrmMain form{ui};

    // Returns a reference to the form's own component, which lets tests compare addresses as well
    // as values.
    TComponent& C(std::string_view name) { return form.Component(name); }
};

// Compares whole vectors, so a missing, added or moved input fails. A new combo box, edit, check
// box or up-down must therefore be entered in kPersisted at its place in component order, or carry
// the tag that leaves it out.
TEST_F(MainFormTest, StoredInputsAreExactlyTheKnownOnesInComponentOrder) {
    std::vector<std::string> inputs;
    for (TComponent* c : form.Components()) {
        const std::string_view cls = c->ClassName();
        // Tag 999 keeps a control out of the stored inputs: cmbLNGP is a combo box but has that
        // tag, so it is absent from the list. cmbPresets has 998 and stays in.
        if ((cls == "TComboBox" || cls == "TEdit" || cls == "TCheckBox" || cls == "TUpDown") && c->Tag() != 999)
            inputs.push_back(c->Name());
    }
    EXPECT_EQ(inputs, kPersisted);
}

// Parents are compared by name, with an empty string for the form itself. The popup menu and the
// open dialog are expected to hang directly on the form too.
TEST_F(MainFormTest, ControlsStandInTheirRegions) {
    struct Case {
        const char* name;
        const char* cls;
        const char* parent;
    };
    const Case cases[] = {
        {"cmbSource", "TComboBox", "pnlTop"},          {"btSelectSource", "TButton", "pnlTop"},
        {"cmbTarget", "TComboBox", "pnlTop"},          {"lbFilesToResample", "TLabel", "pnlTop"},
        {"chkIncludeSubdirs", "TCheckBox", "pnlTop"},  {"cmbOutputFormat", "TComboBox", "pnlLeft"},
        {"cmbResampleTo", "TComboBox", "pnlLeft"},     {"chkCanEnlarge", "TCheckBox", "pnlLeft"},
        {"pnlResolution", "TPanel", "pnlLeft"},        {"cmbResolution", "TComboBox", "pnlResolution"},
        {"edWidth", "TEdit", "pnlWidthHeight"},        {"edHeight", "TEdit", "pnlWidthHeight"},
        {"cmbPhotoCut", "TComboBox", "pnlPhotoSize"},  {"tsMainSettings", "TTabSheet", "pgSettings"},
        {"cmbPresets", "TComboBox", "tsMainSettings"}, {"btPresetDelete", "TButton", "tsMainSettings"},
        {"udJpegQuality", "TUpDown", "gbJpeg"},        {"chkBmpRLE", "TCheckBox", "gbBmp"},
        {"btWriteText", "TButton", "tsExtras"},        {"cmbNumOfThreads", "TComboBox", "tsOthers"},
        {"cmbLNGP", "TComboBox", ""},                  {"btStopResampling", "TBitBtn", ""},
        {"cmbFilterToApply2", "TComboBox", ""},        {"lbThread8Text2", "TLabel", "pnlResampling"},
        {"pbResampleProgress", "TProgressBar", "pnlResampling"},
        {"mnSelectSource", "TPopupMenu", ""},          {"dlgOpenDir", "TFileOpenDialog", ""},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        TComponent& comp = C(c.name);
        EXPECT_EQ(comp.ClassName(), c.cls);
        // The form is recognised by address and turned into an empty name, so the table does not
        // depend on what the form is called.
        EXPECT_EQ(comp.Parent() == &form ? std::string() : comp.Parent()->Name(), c.parent);
    }
    std::vector<std::string> pages;
    // Captions are gathered in the order Controls() gives, so this also fixes the page order. Page
    // index 1 is "Format settings", which the batch test below relies on.
    for (TComponent* page : C("pgSettings").Controls())
        pages.push_back(page->Caption());
    EXPECT_EQ(pages, (std::vector<std::string>{"Main settings", "Format settings", "Extras", "Others"}));
    EXPECT_EQ(form.Caption(), "Quorvane XE");
}

// FormCreate is not called here, so these are the values present before any settings are loaded.
TEST_F(MainFormTest, DesignValuesAndItems) {
    struct Case {
        const char* name;
        int itemIndex;  // -2: not a list
        const char* text;
    };
    const Case cases[] = {
        {"cmbResolution", 8, "1 Mpix"},        {"edPercent", -2, "80"},
        {"edWidth", -2, "80"},                 {"edHeight", -2, "80"},
        {"edLength", -2, "80"},                {"edFileSize", -2, "100"},
        {"cmbResampleFilter", 2, "Bicubic"},   {"cmbFilterToApply", 0, "None"},
        {"cmbTargetDataFormat", 0, "Keep original"},
        {"cmbAutoReplace", 0, "Ask me"},       {"edJpegQuality", -2, "90"},
        {"cmbPNGPrefilter", 5, "Default"},     {"edPNGCompressLevel", -2, "9"},
        {"cmbSortImagesBy", 1, "Date modified"},
        {"edDefaultSubdirectory", -2, "Resampled"},
        {"cmbNumOfThreads", 0, "Auto"},        {"cmbOutputFormat", 0, "* (Same as original)"},
        {"cmbPhotoQuality", 1, "standard"},    {"cmbPhotoCut", 0, "normal"},
        {"cmbResampleTo", 0, "Resolution"},    {"cmbSource", -1, ""},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // The marker is -2 because -1 is a real index, meaning nothing selected: cmbSource is
        // checked for -1 together with an empty text.
        if (c.itemIndex != -2) {
            EXPECT_EQ(C(c.name).ItemIndex(), c.itemIndex);
        }
        EXPECT_EQ(C(c.name).Text(), c.text);
    }
    for (const char* ticked : {"chkCanEnlarge", "chkKeepStructureDir", "chkDefultSubdirOnSourceChange"})
        EXPECT_TRUE(C(ticked).Checked()) << ticked;
    for (const char* plain : {"chkJpegProgressive", "chkGenerateHtml", "chkPowerOffOnEnd", "chkIncludeSubdirs"})
        EXPECT_FALSE(C(plain).Checked()) << plain;

    EXPECT_EQ(C("cmbNumOfThreads").Items(),
              (base::TStringList{"Auto", "1", "2", "3", "4", "5", "6", "7", "8"}));
    // Eight items give the indexes 0 to 7 that the panel test below selects one by one.
    EXPECT_EQ(C("cmbResampleTo").Items().size(), 8u);
    EXPECT_EQ(C("cmbFilterToApply").Items().at(13), "Optimize");
    // The twin boxes must match their originals item for item, so that one index means the same
    // choice in both.
    EXPECT_EQ(C("cmbFilterToApply2").Items(), C("cmbFilterToApply").Items());
    EXPECT_EQ(C("cmbAutoReplace2").Items(), C("cmbAutoReplace").Items());
    EXPECT_EQ(C("cmbTargetDataFormat").Items().size(), 11u);
    // Separators count as items: "Append file(s)" has index 3, not 2, and "Scanner" has index 6.
    // Removing a separator shifts the indexes behind it.
    EXPECT_EQ(C("mnSelectSource").Items(), (base::TStringList{"Select file(s)", "Select directory", "-",
                                                              "Append file(s)", "Append directory", "-", "Scanner"}));
    EXPECT_EQ(C("dlgTarget").DialogOptions().Title, "Select target directory");
    EXPECT_TRUE(C("dlgOpenSource").DialogOptions().MultiSelect);
    EXPECT_EQ(C("lbThread3").Caption(), "Thread 3:");
    // The array counts from 0 while the names count from 1, so entry 7 is the label for thread 8.
    // Comparing addresses shows that it is the same component and not just an equal one.
    EXPECT_EQ(form.lbThreadText2[7], &C("lbThread8Text2"));

    // This limit belongs to the up-down, not to the typed text: the batch test below sets the
    // quality to 10 and the run still goes ahead.
    EXPECT_EQ(C("udJpegQuality").Min(), 30);
    EXPECT_EQ(C("udJpegQuality").Associate(), &C("edJpegQuality"));
    EXPECT_EQ(C("udPNGCompressLevel").Max(), 9);
    EXPECT_EQ(C("udPNGCompressLevel").Position(), 9);
}

TEST_F(MainFormTest, TagsAndComboStyles) {
    EXPECT_EQ(C("cmbLNGP").Tag(), 999);
    EXPECT_EQ(C("btWebPage").Tag(), 999);
    EXPECT_EQ(C("cmbPresets").Tag(), 998);
    // A set is used because only membership matters here. A combo box with the DropDown style
    // accepts typed text, so a box that changes style by accident shows up as an extra or missing
    // name.
    std::set<std::string> editable;
    for (TComponent* c : form.Components())
        if (c->Kind() == TComponentKind::ComboBox && c->Style() == TComboStyle::DropDown)
            editable.insert(c->Name());
    EXPECT_EQ(editable, (std::set<std::string>{"cmbPresets", "cmbSource", "cmbTarget"}));
}

TEST_F(MainFormTest, DesignedPlacesAndVisibility) {
    struct Case {
        const char* name;
        int left, top;
    };
    // btStart and btStopResampling share one place, 412, 344. That works because only one of them
    // starts visible, as the checks at the end of this test confirm.
    const Case cases[] = {{"lbResampleTo", 16, 66}, {"cmbResampleTo", 16, 82}, {"btWebPage", 198, 344},
                          {"btBrowser", 316, 344},  {"btStart", 412, 344},      {"btStopResampling", 412, 344},
                          {"lbBlank_at_Pos_400", 400, 400}};
    for (const Case& c : cases) {
        EXPECT_EQ(C(c.name).Left(), c.left) << c.name;
        EXPECT_EQ(C(c.name).Top(), c.top) << c.name;
    }
    // The compact layout puts each twin label at the settings pages' left
    // edge, one line after another from 36 below their top, and its box at
    // x 360 three pixels higher; the table has them there already.
    const int a = C("pgSettings").Top() + 36;
    EXPECT_EQ(C("lbFilterToApply2").Left(), C("pgSettings").Left());
    EXPECT_EQ(C("lbFilterToApply2").Top(), a);
    EXPECT_EQ(C("cmbFilterToApply2").Left(), 360);
    EXPECT_EQ(C("cmbFilterToApply2").Top(), a - 3);
    // The second pair stands 26 pixels below the first, and its box keeps the same 3-pixel lift:
    // 26 - 3 = 23.
    EXPECT_EQ(C("lbAutoReplace2").Top(), a + 26);
    EXPECT_EQ(C("cmbAutoReplace2").Top(), a + 23);
    // The client width is twice the top panel's margin plus its width, and
    // the run panel starts 8 pixels below the Start button.
    EXPECT_EQ(form.Width(), 2 * C("pnlTop").Left() + C("pnlTop").Width());
    EXPECT_EQ(C("pnlResampling").Top(), C("btStart").Top() + C("btStart").Height() + 8);
    // The client area ends exactly where the run panel begins, so the panel lies below the visible
    // part of the form until the form is made taller.
    EXPECT_EQ(form.Height(), C("pnlResampling").Top());

    // pnlPercent is hidden while pnlResolution is shown, in keeping with cmbResampleTo starting at
    // item 0.
    for (const char* hidden : {"btStopResampling", "btAdvanced", "pnlResampling", "cmbAutoReplace2", "pnlPercent"})
        EXPECT_FALSE(C(hidden).Visible()) << hidden;
    for (const char* shown : {"btStart", "btCompactMode", "pnlResolution", "pgSettings"})
        EXPECT_TRUE(C(shown).Visible()) << shown;
}

// Catches a control placed outside the area that shows it.
TEST_F(MainFormTest, VisibleControlsFitTheirParents) {
    for (TComponent* c : form.Components()) {
        // Components without a width, hidden controls and the tab sheets themselves are skipped.
        // Controls standing on a tab sheet are still checked.
        if (c->Width() == 0 || !c->Visible() || c->Kind() == TComponentKind::TabSheet)
            continue;
        const TComponent* parent = c->Parent();
        int width = parent->Width();
        int height = parent->Height();
        // For a control on a tab sheet the limit is a fixed 296 by 218 instead of the sheet's own
        // size. A control with Left 200 may then be at most 96 wide.
        if (parent->Kind() == TComponentKind::TabSheet)
            std::tie(width, height) = std::pair(296, 218);
        SCOPED_TRACE(c->Name());
        EXPECT_GE(c->Left(), 0);
        EXPECT_GE(c->Top(), 0);
        // Touching the edge is allowed: Left plus Width may equal the parent's width but not
        // exceed it.
        EXPECT_LE(c->Left() + c->Width(), width);
        EXPECT_LE(c->Top() + c->Height(), height);
    }
}

// A preset is applied by Enter or by selection, and the source files are reloaded only if applying
// it changed the source, the subfolder option or the sort order. The recorded calls prove both the
// number of reloads and that each one follows its preset.
TEST_F(MainFormTest, PresetBoxCallsThePresetUnit) {
    std::vector<std::string> calls;
    // Takes the place of the preset unit: it logs the call, then changes the form the way a loaded
    // preset would. "home" and "new one" change nothing, so no reload may follow them.
    form.SettingsHooks.PresetChangedOrAdded = [&](TComponent& box) {
        calls.push_back("preset " + box.Text());
        if (box.Text() == "travel")
            form.cmbSource.SetText("D:\\travel");
        if (box.Text() == "flat")
            form.chkIncludeSubdirs.SetChecked(false);
        if (box.Text() == "by name")
            form.cmbSortImagesBy.SetItemIndex(0);
    };
    form.SettingsHooks.PresetDelete = [&](TComponent& box) { calls.push_back("delete " + box.Text()); };
    form.SettingsHooks.ReloadSourceFiles = [&] { calls.push_back("reload"); };
    form.cmbPresets.SetItems({"home", "travel", "flat", "by name"});
    // The box starts unticked, so it is ticked here. Otherwise "flat" would clear a box that is
    // already clear, and no reload would be due.
    form.chkIncludeSubdirs.SetChecked(true);

    form.cmbPresets.UserEdit("new one");
    int key = 'x';
    form.cmbPresets.KeyPress(key);
    // 13 is the Enter key. Typing the text and pressing 'x' log nothing; the first entry, "preset
    // new one", comes from this key.
    key = 13;
    form.cmbPresets.KeyPress(key);
    form.cmbPresets.UserSelect(0);
    form.cmbPresets.UserSelect(1);  // brings another source
    form.cmbPresets.UserSelect(2);  // leaves subfolders out
    form.cmbPresets.UserSelect(3);  // another order
    // cmbSource already holds the travel directory from the earlier selection, so this logs
    // "preset travel" without a reload.
    form.cmbPresets.UserSelect(1);  // the same source again
    form.btPresetDelete.Click();
    // Leaving the box empties its text but applies nothing, so "delete travel" remains the last
    // entry.
    form.cmbPresets.Exit();
    EXPECT_EQ(calls, (std::vector<std::string>{"preset new one", "preset home", "preset travel", "reload",
                                               "preset flat", "reload", "preset by name", "reload",
                                               "preset travel", "delete travel"}));
    EXPECT_EQ(form.cmbPresets.Text(), "");
}

}  // namespace

namespace {

// Each "Resample to" item shows the box its value is typed into, and only
// that one: a hidden box would be read by the run without the user seeing it.
TEST_F(MainFormTest, EachResampleToItemShowsItsOwnPanel) {
    struct Case {
        int item;
        const char* panel;  // nullptr: none
    };
    // Items 2 and 3 share the width and height panel, and item 7 has none. The closing return to
    // item 0 checks that a panel comes back after a mode that hid them.
    const Case cases[] = {{0, "pnlResolution"}, {1, "pnlPercent"}, {2, "pnlWidthHeight"}, {3, "pnlWidthHeight"},
                          {4, "pnlLength"},     {5, "pnlFileSize"}, {6, "pnlPhotoSize"},  {7, nullptr},
                          {0, "pnlResolution"}};
    const char* const panels[] = {"pnlResolution", "pnlPercent", "pnlWidthHeight", "pnlLength", "pnlFileSize",
                                  "pnlPhotoSize"};
    testsupport::TempDir dir;
    // Must be set before FormCreate, which reads the settings from this path. The temporary
    // directory keeps stored settings of the machine out of the test.
    form.SettingsFileName = dir.File("settings.ini");
    form.FormCreate({});
    for (const Case& c : cases) {
        SCOPED_TRACE(c.item);
        C("cmbResampleTo").UserSelect(c.item);
        // Goes through the whole panel list after each selection, so a panel left over from the
        // previous mode fails as surely as a missing one.
        for (const char* panel : panels)
            EXPECT_EQ(C(panel).Visible(), c.panel && std::string_view(panel) == c.panel) << panel;
        // The check box goes along with the panels: item 7 shows no panel and must hide it as
        // well.
        EXPECT_EQ(C("chkCanEnlarge").Visible(), c.panel != nullptr);
        if (c.panel) {
            EXPECT_EQ(C(c.panel).Left(), 8);
            EXPECT_EQ(C(c.panel).Top(), C("cmbResampleTo").Top() + 27);
        }
    }
    // Compact has no room for "Can enlarge".
    form.MainFormMode = app::TMainFormMode::moCompact;
    // The last case left item 0 selected, so pnlResolution is the panel to expect. Only the form
    // mode has changed since then.
    form.ShowResampleToPanel(false);
    EXPECT_TRUE(C("pnlResolution").Visible());
    EXPECT_FALSE(C("chkCanEnlarge").Visible());
}

// Loading settings and starting show the panel of the stored mode; a relayout
// places the panels by the layout factors (rounding halves to even).
TEST_F(MainFormTest, StoredModeShowsItsPanelAndRelayoutScales) {
    testsupport::TempDir dir;
    // Item 4 is the longer side mode, so a successful load replaces the default pnlResolution with
    // pnlLength.
    const std::string stored = "[SETTINGS]\ncmbResampleTo=4\n";
    testsupport::WriteAll(dir.File("settings.ini"), std::vector<std::uint8_t>(stored.begin(), stored.end()));
    form.SettingsFileName = dir.File("settings.ini");
    form.FormCreate({});
    EXPECT_TRUE(C("pnlLength").Visible());
    EXPECT_FALSE(C("pnlResolution").Visible());
    // The left panel ends 4 pixels above the Start button. At a factor of 1.5 the same gap is 6,
    // which the last line of this test checks.
    EXPECT_EQ(C("pnlLeft").Height(), C("btStart").Top() - C("pnlLeft").Top() - 4);

    // Changing the factors moves nothing by itself. The panel keeps its offset of 27 until
    // ShowResampleToPanel is called with true, which places it again.
    form.ScaleFactorX = 1.5;
    form.ScaleFactorY = 1.5;
    form.ShowResampleToPanel(false);  // placed already: stays
    EXPECT_EQ(C("pnlLength").Top(), C("cmbResampleTo").Top() + 27);
    form.ShowResampleToPanel(true);
    // The unscaled margin of 8 times 1.5 gives 12. The vertical offset is 27 * 1.5 = 40.5, and a
    // half goes to the even neighbour, so 40 and not 41.
    EXPECT_EQ(C("pnlLength").Left(), 12);
    EXPECT_EQ(C("pnlLength").Top(), C("cmbResampleTo").Top() + 40);  // 40.5
    EXPECT_EQ(C("chkCanEnlarge").Top(), C("cmbResampleTo").Top() + 180);
    EXPECT_EQ(C("pnlLeft").Height(), C("btStart").Top() - C("pnlLeft").Top() - 6);
}

}  // namespace

namespace {

using batchtest::BatchRunTest;
using platform::ui::kIdOk;
using platform::ui::TComponent;

// A number no file could be processed with is refused at Start: one box
// naming the box, that box shown and focused, no run and nothing written.
// A box the chosen mode does not read, and the lone "0" the run replaces
// with a value it shows, do not stop the run.
TEST_F(BatchRunTest, StartRefusesANumberNoFileCouldBeProcessedWith) {
    using app::TResampleTo;
    struct Case {
        // Cast to an item index of cmbResampleTo below, so the enumeration must keep the order of
        // the items.
        TResampleTo mode;
        const char* box;
        const char* text;
        const char* said;  // the box's first line; empty: the run goes ahead
        int page = 0;      // the settings page the box stands on
    };
    // Quality and compression are checked even in percent mode, whereas a bad width is ignored
    // there. "1e3" is refused although it could be read as 1000, and "10" is one above the
    // compression maximum of 9. The row with percent "0" must stay last, because the checks after
    // the loop read what it leaves behind.
    const Case cases[] = {
        {TResampleTo::ExactWidthHeight, "edWidth", "-100", "Width: \"-100\" cannot be used."},
        {TResampleTo::ExactWidthHeight, "edHeight", "abc", "Height: \"abc\" cannot be used."},
        {TResampleTo::MaxWidthOrHeight, "edWidth", "", "Width: \"\" cannot be used."},
        {TResampleTo::PercentOfOriginal, "edPercent", "-5", "Percent: \"-5\" cannot be used."},
        {TResampleTo::LongerSide, "edLength", "1e3", "Length: \"1e3\" cannot be used."},
        {TResampleTo::FileSize, "edFileSize", "0", "Size (kB): \"0\" cannot be used."},
        {TResampleTo::PercentOfOriginal, "edJpegQuality", "0", "JPEG/JNG Quality: \"0\" cannot be used.", 1},
        {TResampleTo::PercentOfOriginal, "edJpegQuality", "101", "JPEG/JNG Quality: \"101\" cannot be used.", 1},
        {TResampleTo::PercentOfOriginal, "edPNGCompressLevel", "10",
         "PNG Compression level: \"10\" cannot be used.", 1},
        {TResampleTo::PercentOfOriginal, "edJpegQuality", "10", ""},
        {TResampleTo::PercentOfOriginal, "edWidth", "abc", ""},
        {TResampleTo::PercentOfOriginal, "edPercent", "0", ""},
    };
    AddSource("a.fak", batchtest::MakeRaw(40, 20));
    for (const Case& c : cases) {
        SCOPED_TRACE(std::string(c.box) + " " + c.text);
        // The output directory is removed for each case, so whether it exists afterwards tells
        // about this run and not an earlier one.
        std::filesystem::remove_all(out);
        questions.clear();
        // Focus is cleared and the first page selected, so the later checks can pass for the
        // quality boxes only if Start moved both.
        form->SetActiveControl(nullptr);
        form->pgSettings.SetItemIndex(0);
        form->cmbResampleTo.SetItemIndex(static_cast<int>(c.mode));
        // Puts usable numbers back into the boxes the table changes. Without this the bad text of
        // one case would stop the next one, and the message would name the wrong box.
        for (const auto& [name, usable] : {std::pair{"edPercent", "100"}, std::pair{"edWidth", "80"},
                                           std::pair{"edHeight", "80"}, std::pair{"edLength", "80"},
                                           std::pair{"edFileSize", "100"}, std::pair{"edJpegQuality", "90"},
                                           std::pair{"edPNGCompressLevel", "9"}})
            form->Component(name).SetText(usable);
        const int endedBefore = runsEnded;
        TComponent& box = form->Component(c.box);
        box.SetText(c.text);
        // An answer is queued only where a box is expected, and before Run, since the box opens
        // during it.
        if (*c.said) Answer(kIdOk);

        Run();
        if (!*c.said) {
            EXPECT_TRUE(questions.empty());
            EXPECT_TRUE(std::filesystem::exists(Target("a.fak")));
            continue;
        }
        // Must be an ASSERT: with no question recorded, the next line would index an empty vector.
        ASSERT_EQ(questions.size(), 1u);
        // Only the part before the first carriage return is compared, so the rest of the message
        // may change without breaking this test.
        EXPECT_EQ(questions[0].substr(0, questions[0].find('\r')), c.said);
        EXPECT_FALSE(std::filesystem::exists(out));
        EXPECT_EQ(form->ActiveControl(), &box);
        EXPECT_EQ(form->pgSettings.ItemIndex(), c.page);
        // An unchanged count shows that no run was started and then ended early; it was refused
        // beforehand.
        EXPECT_EQ(runsEnded, endedBefore);
    }
    // The final case typed "0" and the run put 10 in its place. The source is 40 pixels wide, so
    // 10 percent gives the width of 4 checked next.
    EXPECT_EQ(form->edPercent.Text(), "10");  // the lone "0", as the run used it
    EXPECT_EQ(batchtest::ReadRaw(registry, Target("a.fak")).Width, 4);
}

}  // namespace
