#include "app/presets/presets.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <climits>
#include <filesystem>
#include <fstream>

#include "app/window/main_form.h"
#include "platform/ini_file.h"
#include "platform/ui/fake_ui.h"
#include "tests/app/batch_fixture.h"
#include "tests/support/test_support.h"

namespace {

using namespace platform::ui;
using app::TfrmMain;
using app::TPresetInfo;

TEST(NextPresetIDTest, OneAboveTheLargestOrTheFirstFreeAtTheTop) {
    struct Case {
        std::vector<std::int32_t> ids;
        std::int32_t next;
    };
    const Case cases[] = {
        {{}, 1}, {{1, 2, 5}, 6}, {{1, 2}, 3}, {{5, 1}, 6}, {{0}, 1}, {{INT32_MAX, 1}, 2}, {{INT32_MAX, 2, 1}, 3},
    };
    for (const Case& c : cases) {
        std::vector<TPresetInfo> list;
        for (std::int32_t id : c.ids) list.push_back({"p" + std::to_string(id), id});
        EXPECT_EQ(app::NextPresetID(list), c.next) << testing::PrintToString(c.ids);
    }
}

class PresetsTest : public testing::Test {
protected:
    void SetUp() override { WriteSettings(kThreePresets); }

    static constexpr const char* kThreePresets =
        "[SETTINGS]\ncmbResampleTo=0\n"
        "[PRESETS]\nNumPresets=3\nPresetID1=1\nPresetName1=One\nPresetID2=2\nPresetName2=Two\n"
        "PresetID3=5\nPresetName3=Five\n"
        "[PRESET1]\ncmbResampleTo=1\n[PRESET2]\ncmbResampleTo=4\nedLength=640\n[PRESET2METADATA]\nAuthor=me\n"
        "[PRESET5]\ncmbResampleTo=2\n";

    void WriteSettings(const std::string& text) { std::ofstream(file, std::ios::binary) << text; }
    std::unique_ptr<TfrmMain> Open() {
        auto form = std::make_unique<TfrmMain>(ui);
        form->SettingsFileName = file;
        form->LoadFromIni("");
        return form;
    }
    std::string Value(const std::string& section, const std::string& key) {
        platform::TIniFile ini(file);
        return ini.ReadString(section, key, "<none>");
    }
    /// The person types into the preset box and presses Enter.
    static void Enter(TfrmMain& form, const std::string& text) {
        form.cmbPresets.UserEdit(text);
        int key = 13;
        form.cmbPresets.KeyPress(key);
    }
    /// The next "Save preset" dialog is confirmed with these choices.
    void ConfirmSave(bool source, bool target) {
        ui.QueueModal([source, target](TForm& dialog) {
            dialog.Component("chkSaveSource").SetChecked(source);
            dialog.Component("chkSaveTarget").SetChecked(target);
            dialog.Component("btSave").Click();
        });
    }

    FakeUi ui;
    testsupport::TempDir tmp;
    std::string file = tmp.File("Quorvane2010.ini");
};

// Ids 1, 2 and 5: a new preset gets 6, is listed first and written into the
// list at once (not only at the next save of the settings).
TEST_F(PresetsTest, ANewPresetTakesTheNextIdAndIsListedAtOnce) {
    auto form = Open();
    EXPECT_EQ(form->cmbPresets.Items(), (base::TStringList{"One", "Two", "Five"}));
    form->edPercent.SetText("33");

    ConfirmSave(false, false);
    Enter(*form, "  Holiday  ");
    EXPECT_EQ(ui.PendingAnswers(), 0u);
    EXPECT_EQ(form->cmbPresets.Text(), "Holiday");  // the preset in force
    EXPECT_EQ(form->cmbPresets.Items(), (base::TStringList{"Holiday", "One", "Two", "Five"}));
    // A name typed and left unconfirmed is not what is in force.
    form->cmbPresets.UserEdit("Holi");
    form->cmbPresets.Exit();
    EXPECT_EQ(form->cmbPresets.Text(), "Holiday");
    EXPECT_EQ(Value("PRESET6", "edPercent"), "33");
    EXPECT_EQ(Value("PRESETS", "NumPresets"), "4");
    EXPECT_EQ(Value("PRESETS", "PresetID4"), "6");
    EXPECT_EQ(Value("PRESETS", "PresetName4"), "Holiday");

    // The next start lists it, in the order of the file.
    auto again = Open();
    EXPECT_EQ(again->cmbPresets.Items(), (base::TStringList{"One", "Two", "Five", "Holiday"}));
}

// The source and target boxes go into a preset only when the dialog says so.
TEST_F(PresetsTest, SourceAndTargetAreKeptOnlyWhenChosen) {
    auto form = Open();
    form->cmbSource.SetText("/photos");
    form->cmbTarget.SetText("/photos/small");
    ConfirmSave(false, false);
    Enter(*form, "Neither");
    ConfirmSave(true, false);
    Enter(*form, "Source");
    EXPECT_EQ(Value("PRESET6", "cmbSource"), "<none>");
    EXPECT_EQ(Value("PRESET6", "cmbTarget"), "<none>");
    EXPECT_EQ(Value("PRESET7", "cmbSource"), "/photos");
    EXPECT_EQ(Value("PRESET7", "cmbTarget"), "<none>");
    EXPECT_TRUE(form->Presets.PresetSaveSource);
}

// Cancel in the dialog saves nothing; an empty name is refused before any
// dialog, since such a preset could never be chosen again.
TEST_F(PresetsTest, CancelAndEmptyNamesSaveNothing) {
    auto form = Open();
    ui.QueueAnswer(kMrCancel);
    Enter(*form, "Later");
    ui.QueueAnswer(kIdOk);
    Enter(*form, "   ");
    ASSERT_FALSE(ui.Shown().empty());
    EXPECT_EQ(ui.Shown().back().Kind, "MessageBox");
    EXPECT_EQ(ui.Shown().back().Text, "Type a name for the new preset, or choose a preset from the list.");
    EXPECT_EQ(form->Presets.PresetList->size(), 3u);
    EXPECT_EQ(Value("PRESETS", "NumPresets"), "3");
    EXPECT_EQ(Value("PRESET6", "cmbResampleTo"), "<none>");
    EXPECT_FALSE(form->Presets.SavePreset(form->cmbPresets, " \t "));
}

// A name typed with blanks around it, or picked from the list, switches to
// that preset after asking; No leaves everything as it is.
TEST_F(PresetsTest, ChoosingAPresetAsksAndLoadsIt) {
    auto form = Open();
    ui.QueueAnswer(kIdNo);
    Enter(*form, " Two ");
    EXPECT_EQ(form->cmbResampleTo.ItemIndex(), 0);
    ASSERT_FALSE(ui.Shown().empty());
    EXPECT_EQ(ui.Shown().back().Text, "Are you sure to switch to preset Two?");
    EXPECT_EQ(ui.Shown().back().Caption, "Preset");
    EXPECT_EQ(ui.Shown().back().Flags, kMbYesNo);

    ui.QueueAnswer(kIdYes);
    form->cmbPresets.UserSelect(1);  // "Two" from the list
    EXPECT_EQ(form->cmbResampleTo.ItemIndex(), 4);
    EXPECT_EQ(form->edLength.Text(), "640");
    EXPECT_TRUE(form->pnlLength.Visible());
    EXPECT_EQ(form->cmbPresets.Text(), "Two");
}

// A preset brings no layout: the compact window stays compact.
TEST_F(PresetsTest, APresetKeepsTheLayoutShown) {
    auto form = Open();
    form->btCompactMode.Click();
    ui.QueueAnswer(kIdYes);
    Enter(*form, "Two");
    EXPECT_EQ(form->MainFormMode, app::TMainFormMode::moCompact);
    EXPECT_FALSE(form->chkCanEnlarge.Visible());
}

// Deleting rewrites the list at once: the file lists what remains, under
// consecutive numbers, and the preset's own sections are gone.
TEST_F(PresetsTest, DeleteThenReload) {
    auto form = Open();
    form->cmbPresets.UserEdit("Two");
    ui.QueueAnswer(kIdNo);
    form->btPresetDelete.Click();
    EXPECT_EQ(Value("PRESETS", "NumPresets"), "3");

    form->cmbPresets.UserEdit(" Two");
    ui.QueueAnswer(kIdYes);
    form->btPresetDelete.Click();
    EXPECT_EQ(ui.Shown().back().Text, "Are you sure to delete preset Two?");
    EXPECT_EQ(form->cmbPresets.Items(), (base::TStringList{"One", "Five"}));
    EXPECT_EQ(form->cmbPresets.Text(), "");
    {
        platform::TIniFile ini(file);
        EXPECT_FALSE(ini.SectionExists("PRESET2"));
        EXPECT_FALSE(ini.SectionExists("PRESET2METADATA"));
        EXPECT_TRUE(ini.SectionExists("PRESET5"));
        EXPECT_EQ(ini.ReadSectionValues("PRESETS"),
                  (base::TStringList{"NumPresets=2", "PresetID1=1", "PresetName1=One", "PresetID2=5",
                                     "PresetName2=Five"}));
    }

    // A name that is no preset deletes nothing and asks nothing.
    form->cmbPresets.UserEdit("Nine");
    form->btPresetDelete.Click();

    auto again = Open();
    EXPECT_EQ(again->cmbPresets.Items(), (base::TStringList{"One", "Five"}));
    EXPECT_EQ(app::NextPresetID(*again->Presets.PresetList), 6);
}

// Broken lists: entries without an id or a name are skipped, a repeated id
// is listed once, and a huge count ends with the keys there are.
TEST_F(PresetsTest, BrokenListsAreReadSafely) {
    WriteSettings(
        "[PRESETS]\nNumPresets=2000000000\nPresetID1=3\nPresetName1=Three\nPresetName2=No id\nPresetID3=4\n"
        "PresetID4=x\nPresetName4=Bad id\nPresetID5=3\nPresetName5=Again three\nPresetID6=7\nPresetName6=Seven\n");
    const auto start = std::chrono::steady_clock::now();
    auto form = Open();
    EXPECT_LT(std::chrono::steady_clock::now() - start, std::chrono::seconds(5));
    EXPECT_EQ(form->cmbPresets.Items(), (base::TStringList{"Three", "Seven"}));
}

// The first start keeps its settings as the preset "Default", id 1.
TEST_F(PresetsTest, TheFirstStartSavesTheDefaultPreset) {
    std::filesystem::remove(file);
    TfrmMain form(ui);
    form.SettingsFileName = file;
    form.FormCreate({});
    form.Activate();
    EXPECT_EQ(form.cmbPresets.Items(), base::TStringList{"Default"});
    EXPECT_EQ(Value("PRESETS", "PresetName1"), "Default");
    EXPECT_EQ(Value("PRESETS", "PresetID1"), "1");
    EXPECT_EQ(Value("PRESET1", "cmbResampleTo"), "0");
    form.FormDestroy();
}

// A settings file that cannot be written keeps the preset out of the list
// and says why: here the file became one that is not written over.
TEST_F(PresetsTest, APresetThatCannotBeWrittenIsNotListed) {
    auto form = Open();
    testsupport::WriteAll(file, {0, 1, 2, 3});
    ConfirmSave(false, false);
    ui.QueueAnswer(kIdOk);
    Enter(*form, "Lost");
    EXPECT_EQ(ui.PendingAnswers(), 0u);
    EXPECT_EQ(ui.Shown().back().Text.rfind("The preset could not be saved.", 0), 0u);
    EXPECT_EQ(form->cmbPresets.Items(), (base::TStringList{"One", "Two", "Five"}));
    EXPECT_EQ(form->cmbPresets.Text(), "Lost");  // still there to try again
    EXPECT_EQ(form->Presets.PresetList->size(), 3u);
}

// A preset's settings take effect in the run: saved at half size, chosen
// again after the size was changed, and the images come out at half size.
using batchtest::BatchRunTest;

TEST_F(BatchRunTest, APresetChosenSetsTheRun) {
    AddSource("a.fak", batchtest::MakeRaw(40, 20));
    form->edPercent.SetText("50");
    ui.QueueModal([](TForm& dialog) { dialog.Component("btSave").Click(); });
    form->cmbPresets.UserEdit("Half");
    int key = 13;
    form->cmbPresets.KeyPress(key);
    form->edPercent.SetText("100");

    ui.QueueAnswer(kIdYes);
    form->cmbPresets.UserSelect(0);
    EXPECT_EQ(form->edPercent.Text(), "50");
    Run();
    const imaging::TImageData result = batchtest::ReadRaw(registry, Target("a.fak"));
    EXPECT_EQ(result.Width, 20);
    EXPECT_EQ(result.Height, 10);
}

// A preset that leaves subfolders out lists the source again: the count,
// "Keep directories structure" and what Start writes follow the box, also
// once the run has switched the controls back on.
TEST_F(BatchRunTest, APresetThatLeavesSubfoldersOutListsAndWritesWithoutThem) {
    for (const char* name : {"a.fak", "b.fak", "sub/c.fak"}) {
        std::filesystem::create_directories(std::filesystem::path(src + "/" + name).parent_path());
        testsupport::WriteAll(src + "/" + name, batchtest::MakeRaw(4, 4));
    }
    form->FormCreate({});
    form->SeparatedListOfFileFormats = ";fak;";
    form->cmbTarget.SetText(out);
    const auto listed = [&] {
        form->WaitForThreadToStop();
        return form->Files.size();
    };

    form->chkIncludeSubdirs.SetChecked(false);
    ui.QueueModal([](TForm& dialog) { dialog.Component("btSave").Click(); });
    form->cmbPresets.UserEdit("Flat");
    int key = 13;
    form->cmbPresets.KeyPress(key);

    form->chkIncludeSubdirs.Click();
    EXPECT_EQ(listed(), 3u);
    form->chkKeepStructureDir.Click();
    ASSERT_TRUE(form->chkKeepStructureDir.Enabled() && form->chkKeepStructureDir.Checked());

    ui.QueueAnswer(kIdYes);
    form->cmbPresets.UserSelect(0);
    EXPECT_FALSE(form->chkIncludeSubdirs.Checked());
    EXPECT_EQ(listed(), 2u);
    EXPECT_EQ(form->lbFilesToResample.Caption().substr(0, 2), "2 ");
    EXPECT_FALSE(form->chkKeepStructureDir.Enabled());
    EXPECT_FALSE(form->chkKeepStructureDir.Checked());

    Run();
    std::vector<std::string> written;
    for (const auto& entry : std::filesystem::recursive_directory_iterator(out))
        written.push_back(std::filesystem::relative(entry.path(), out).string());
    std::sort(written.begin(), written.end());
    EXPECT_EQ(written, (std::vector<std::string>{"a.fak", "b.fak"}));
    EXPECT_FALSE(form->chkKeepStructureDir.Enabled());
}

}  // namespace
