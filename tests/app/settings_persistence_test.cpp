/*
 * Saves the main window's inputs to an INI file, loads them into another window and compares the
 * two as maps of text. The second window starts from its designed values, so anything else it
 * shows has come through the file. An empty section name stands for the everyday settings in
 * SETTINGS, while names such as PRESET1 give preset sections, which leave some inputs out. Loading
 * also counts the run, finds or makes the install identifier and calls the hooks, whose order is
 * checked as well.
 */
#include "app/window/settings_persistence.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <map>

#include "app/window/main_form.h"
#include "base/exception.h"
#include "platform/ui/fake_ui.h"
#include "tests/support/test_support.h"

namespace {

using namespace platform::ui;
using app::TfrmMain;
using platform::TIniFile;

// Every stored input as text, so that two windows can be compared whole.
std::map<std::string, std::string> Snapshot(const TfrmMain& form) {
    std::map<std::string, std::string> values;
    for (const TComponent* c : form.Components()) {
        const std::string_view cls = c->ClassName();
        if (c->Tag() == app::kTagNeverStored)
            continue;
        // A combo box gives index, text and list, as in "3|Max Width or Height|" followed by its
        // items. Components of other classes are left out, so a new kind of stored input needs a
        // branch here.
        if (cls == "TComboBox")
            values[c->Name()] = std::to_string(c->ItemIndex()) + "|" + c->Text() + "|" + c->ItemsText();
        else if (cls == "TEdit")
            values[c->Name()] = c->Text();
        else if (cls == "TCheckBox")
            values[c->Name()] = c->Checked() ? "1" : "0";
        else if (cls == "TUpDown")
            values[c->Name()] = std::to_string(c->Position());
    }
    return values;
}

// The same fixed machine on every load.
platform::TSystemInformationBlock FixedMachine() {
    platform::TSystemInformation info;
    info.NumberOfProcessors = 4;
    info.ComputerName = "host";
    info.UserName = "user";
    info.HardwareProfileGuid = "{0123ABCD-0000-0000-0000-000000000000}";
    return platform::BuildSystemInformationBlock(info);
}

class SettingsTest : public testing::Test {
protected:
    FakeUi ui;
    testsupport::TempDir dir;
    // Built from dir, so it has to stay declared after it.
    std::string fileName = dir.File("Quorvane2010.ini");

    std::unique_ptr<TfrmMain> NewForm() {
        auto form = std::make_unique<TfrmMain>(ui);
        form->SettingsFileName = fileName;
        form->ReadSystemInformationBlock = FixedMachine;
        return form;
    }
    void WriteFile(std::string_view text) {
        testsupport::WriteAll(fileName, std::vector<std::uint8_t>(text.begin(), text.end()));
    }
    // Opens the file anew for each question, so the answer is what was saved. The fallback text
    // tells a missing key from an empty value.
    std::string Value(std::string_view section, std::string_view key) {
        return TIniFile(fileName).ReadString(section, key, "<missing>");
    }
};

TEST_F(SettingsTest, NoOrBrokenFileGivesTheDefaultsAndAFirstRun) {
    const std::string hugeLine(1 << 20, 'x');
    std::string garbage;
    // 7919 is odd, so every 256 steps run through all byte values once, starting 0, 239, 222. The
    // garbage therefore contains zero bytes and line breaks as well.
    for (int i = 0; i < 4096; ++i)
        garbage += static_cast<char>((i * 7919) & 0xFF);
    // The last text has the right section and key, but a value that is no number, and this too
    // must count as a first run.
    const std::string cases[] = {"", garbage, "[SETTINGS]\ncmbResampleTo=" + hugeLine, std::string(5 << 20, '['),
                                 "[SETTINGS]\ncmbResampleTo=abc\n"};
    const auto designed = Snapshot(*NewForm());
    // The first pass writes nothing, so it meets a folder with no settings file.
    bool first = true;
    for (const std::string& content : cases) {
        if (!first)
            WriteFile(content);
        first = false;
        auto form = NewForm();
        form->LoadFromIni("");
        EXPECT_TRUE(form->FirstApplicationRun);
        EXPECT_EQ(Snapshot(*form), designed);
        EXPECT_EQ(form->NumRuns, 1);
        EXPECT_EQ(form->InstallID.size(), 10u);
        EXPECT_FALSE(form->LoadingFromIni);
    }
    // A settings file that cannot be read at all: here a folder.
    auto form = NewForm();
    form->SettingsFileName = dir.Path().string();
    form->LoadFromIni("");
    EXPECT_TRUE(form->FirstApplicationRun);
    EXPECT_EQ(Snapshot(*form), designed);
}

TEST_F(SettingsTest, MissingKeysKeepTheirDefaults) {
    // The section and one key differ in case from what the window writes, and 640 has spaces
    // around it; both are accepted. 77 lies beyond the prefilter list.
    WriteFile("[settings]\ncmbResampleTo=3\nEDWIDTH= 640 \nchkCanEnlarge=0\ncmbPNGPrefilter=77\n");
    auto form = NewForm();
    auto expected = Snapshot(*form);
    form->LoadFromIni("");
    EXPECT_FALSE(form->FirstApplicationRun);
    expected["cmbResampleTo"] = "3|Max Width or Height|" + form->cmbResampleTo.ItemsText();
    expected["edWidth"] = "640";
    expected["chkCanEnlarge"] = "0";
    // An index the list does not have keeps the designed choice.
    EXPECT_EQ(Snapshot(*form), expected);
}

// Changes every stored input away from its designed value.
void ChangeEverything(TfrmMain& form) {
    for (TComponent* c : form.Components()) {
        const std::string_view cls = c->ClassName();
        if (cls == "TComboBox" && c->Style() == TComboStyle::DropDownList) {
            const int count = static_cast<int>(c->Items().size());
            // The next item wraps round to 0 after the last: with 5 items, index 4 gives 0, and no
            // choice (-1) gives 0 too. The list must not be empty, or the remainder divides by
            // zero.
            c->SetItemIndex((c->ItemIndex() + 1) % count);
        } else if (cls == "TComboBox") {
            c->SetItems({"first " + c->Name(), "second " + c->Name()});
            c->SetText("typed " + c->Name());
        } else if (cls == "TEdit" && c != &form.edJpegQuality && c != &form.edPNGCompressLevel) {
            c->SetText("text of " + c->Name());
        } else if (cls == "TCheckBox") {
            c->SetChecked(!c->Checked());
        }
    }
    // The two edit boxes passed over above hold integers, so they get no free text; the numbers
    // are changed here through the up-down positions.
    form.udJpegQuality.SetPosition(45);
    form.udPNGCompressLevel.SetPosition(3);
}

TEST_F(SettingsTest, EveryStoredInputSurvivesSaveAndLoad) {
    auto saved = NewForm();
    ChangeEverything(*saved);
    saved->SaveToIni("");
    auto expected = Snapshot(*saved);
    // The preset box lists the presets of the file (none here), whatever
    // history it had, and shows a stored text only when it names one of
    // them: the preset in force.
    expected["cmbPresets"] = "-1||";

    auto loaded = NewForm();
    loaded->LoadFromIni("");
    EXPECT_EQ(Snapshot(*loaded), expected);
    EXPECT_FALSE(loaded->FirstApplicationRun);
    EXPECT_EQ(Value("SETTINGS", "chkCanEnlarge"), "0");
    EXPECT_EQ(Value("SETTINGS", "chkAutorotate"), "0");
    EXPECT_EQ(Value("SETTINGS", "cmbResolution"), "9");
    EXPECT_EQ(Value("SETTINGS", "udJpegQuality"), "45");
    EXPECT_EQ(Value("SETTINGS", "cmbLNGP"), "<missing>");
    EXPECT_EQ(Value("SETTINGS", "btWebPage"), "<missing>");
}

TEST_F(SettingsTest, HistoryKeepsTheFirstTwentyItems) {
    auto form = NewForm();
    base::TStringList items;
    // 25 items against a limit of 20: numbers 00 to 19 are written, 20 to 24 are dropped.
    for (int i = 0; i < 25; ++i)
        items.push_back("C:\\photos\\" + std::to_string(i));
    form->cmbSource.SetItems(items);
    form->SaveToIni("");
    EXPECT_EQ(Value("SETTINGS", "cmbSourceHistory00"), "C:\\photos\\0");
    EXPECT_EQ(Value("SETTINGS", "cmbSourceHistory19"), "C:\\photos\\19");
    EXPECT_EQ(Value("SETTINGS", "cmbSourceHistory20"), "<missing>");

    auto loaded = NewForm();
    loaded->LoadFromIni("");
    EXPECT_EQ(loaded->cmbSource.Items(), base::TStringList(items.begin(), items.begin() + 20));
    // A second load appends the stored entries once more.
    loaded->LoadFromIni("");
    EXPECT_EQ(loaded->cmbSource.Items().size(), 40u);

    // A shorter list leaves no keys of the longer one behind.
    form->cmbSource.SetItems({"D:\\a", "D:\\b"});
    form->SaveToIni("");
    EXPECT_EQ(Value("SETTINGS", "cmbSourceHistory01"), "D:\\b");
    EXPECT_EQ(Value("SETTINGS", "cmbSourceHistory02"), "<missing>");
    auto again = NewForm();
    again->LoadFromIni("");
    EXPECT_EQ(again->cmbSource.Items(), (base::TStringList{"D:\\a", "D:\\b"}));
}

TEST_F(SettingsTest, PresetSectionsKeepSourceAndTargetOnlyWhenAsked) {
    auto form = NewForm();
    form->cmbSource.SetText("C:\\in");
    form->cmbSource.SetItems({"C:\\old"});
    form->cmbTarget.SetText("C:\\out");
    form->cmbPresets.SetText("mine");
    form->cmbLNGP.SetItemIndex(1);
    form->edWidth.SetText("1024");
    form->SaveToIni("PRESET1");
    EXPECT_EQ(Value("PRESET1", "edWidth"), "1024");
    for (const char* key : {"cmbSource", "cmbSourceHistory00", "cmbTarget", "cmbPresets", "cmbLNGP", "Language",
                            "NumRuns"})
        EXPECT_EQ(Value("PRESET1", key), "<missing>") << key;
    // The run counters always go to the everyday settings, the language never
    // from a preset.
    EXPECT_EQ(Value("SETTINGS", "NumRuns"), "0");
    EXPECT_EQ(Value("SETTINGS", "Language"), "<missing>");

    // Keeps the source but not the target. The history is left out of a preset even so.
    form->SettingsHooks.PresetChoices = [] { return app::TPresetSourceTarget{true, false}; };
    form->SaveToIni("PRESET2");
    EXPECT_EQ(Value("PRESET2", "cmbSource"), "C:\\in");
    EXPECT_EQ(Value("PRESET2", "cmbSourceHistory00"), "<missing>");
    EXPECT_EQ(Value("PRESET2", "cmbTarget"), "<missing>");

    // Loading a preset without a source leaves the source box as it is.
    auto other = NewForm();
    other->cmbSource.SetText("E:\\keep");
    other->LoadFromIni("PRESET1");
    EXPECT_EQ(other->cmbSource.Text(), "E:\\keep");
    EXPECT_EQ(other->edWidth.Text(), "1024");
    other->LoadFromIni("PRESET2");
    EXPECT_EQ(other->cmbSource.Text(), "C:\\in");
}

TEST(ComponentPersistence, TagRules) {
    // The last number is the tag, chosen at the edges of the rules. 999 is never stored. Combo
    // boxes from 990 to 998 go into SETTINGS but not into a preset, while 989 goes into both. The
    // edit box with 990 shows that this range holds for combo boxes only. The label and the radio
    // group are not stored at all.
    constexpr TControlDef kControls[] = {
        {"cmbNever", TComponentKind::ComboBox, "", 0, 0, 80, 21, "n", "", "", 999},
        {"edNever", TComponentKind::Edit, "", 0, 0, 80, 21, "n", "", "", 999},
        {"cmbLow", TComponentKind::ComboBox, "", 0, 0, 80, 21, "low", "", "", 990},
        {"cmbHigh", TComponentKind::ComboBox, "", 0, 0, 80, 21, "high", "", "", 998},
        {"cmbAbove", TComponentKind::ComboBox, "", 0, 0, 80, 21, "above", "", "", 989},
        {"edTagged", TComponentKind::Edit, "", 0, 0, 80, 21, "tagged", "", "", 990},
        {"lbLabel", TComponentKind::Label, "", 0, 0, 80, 13, "label"},
        {"rgGroup", TComponentKind::RadioGroup, "", 0, 0, 80, 60, "", "", "a\nb"},
    };
    FakeUi ui;
    TForm form(ui, {"frmTags", "", 100, 100}, kControls);
    TIniFile ini("");
    for (const char* section : {"SETTINGS", "PRESET3"})
        app::SaveComponentsToIni(ini, form, section);
    EXPECT_EQ(ini.ReadSection("SETTINGS"), (base::TStringList{"cmbLow", "cmbHigh", "cmbAbove", "edTagged"}));
    EXPECT_EQ(ini.ReadSection("PRESET3"), (base::TStringList{"cmbAbove", "edTagged"}));

    // Loading follows the same rules, whatever the file holds.
    ini.SetText("[PRESET3]\ncmbNever=x\nedNever=x\ncmbLow=x\ncmbHigh=x\ncmbAbove=x\nedTagged=x\n"
                "[SETTINGS]\ncmbLow=y\nedNever=y\n");
    app::LoadComponentsFromIni(ini, form, "PRESET3");
    app::LoadComponentsFromIni(ini, form, "Settings");
    // cmbLow skips x from the preset and takes y from SETTINGS, which is found although it was
    // asked for as "Settings". cmbHigh skips x as well and has no key in SETTINGS, so it keeps its
    // designed text. cmbAbove and edTagged keep the preset's x because SETTINGS has no key for
    // them.
    const std::map<std::string, std::string> expected = {{"cmbNever", "n"},   {"edNever", "n"},
                                                         {"cmbLow", "y"},     {"cmbHigh", "high"},
                                                         {"cmbAbove", "x"},   {"edTagged", "x"}};
    for (const auto& [name, text] : expected)
        EXPECT_EQ(form.Component(name).Text(), text) << name;
}

// A window writes only what it changed; a file that lost the settings in
// the meantime (deleted, emptied) gets them all again, not only the change.
TEST_F(SettingsTest, AFileDeletedWhileTheWindowIsOpenGetsEverySettingAgain) {
    WriteFile("[SETTINGS]\ncmbResampleTo=3\nedWidth=640\n");
    auto form = NewForm();
    form->LoadFromIni("");
    // Only the height changes after this, so the other two values can return to the file only from
    // the window.
    std::filesystem::remove(fileName);
    form->edHeight.SetText("480");
    form->SaveToIni("");
    EXPECT_EQ(Value("SETTINGS", "cmbResampleTo"), "3");
    EXPECT_EQ(Value("SETTINGS", "edWidth"), "640");
    EXPECT_EQ(Value("SETTINGS", "edHeight"), "480");
    EXPECT_EQ(Value("SETTINGS", "chkCanEnlarge"), "1");
}

TEST_F(SettingsTest, RunsCountAndTheInstallIdStays) {
    std::string firstId;
    for (int run = 1; run <= 3; ++run) {
        auto form = NewForm();
        form->LoadFromIni("");
        // Loading adds one to the stored count and saving keeps it: nothing stored gives 1, then
        // 2, then 3.
        EXPECT_EQ(form->NumRuns, run);
        if (run == 1)
            firstId = form->InstallID;
        EXPECT_EQ(form->InstallID, firstId);
        // Another machine would make another identifier, but a stored one
        // is never made again.
        form->ReadSystemInformationBlock = [] { return platform::TSystemInformationBlock{}; };
        form->SaveToIni("");
        EXPECT_EQ(Value("SETTINGS", "InstallID"), firstId);
    }
    EXPECT_EQ(firstId.size(), 10u);

    // 2147483647 is the largest signed 32-bit value, so the count has to stay there instead of
    // overflowing. A stored identifier is taken as it is, even without ten digits.
    WriteFile("[SETTINGS]\nInstallID=ABC\nNumRuns=2147483647\nMainFormMode=1\n");
    auto form = NewForm();
    form->LoadFromIni("");
    EXPECT_EQ(form->InstallID, "ABC");
    EXPECT_EQ(form->NumRuns, 2147483647);
    EXPECT_EQ(form->MainFormMode, app::TMainFormMode::moCompact);
}

TEST(InstallId, FromBlock) {
    platform::TSystemInformationBlock block{};
    EXPECT_EQ(app::InstallIDFromBlock(block), "0000000000");

    // Bytes at even and at odd places are summed apart, and the two sums are written one after the
    // other. Here place 0 adds 1 to the first sum and place 1 makes the second 2.
    block[0] = 1;
    block[1] = 2;
    // Fewer than ten digits: filled from the profile identifier's third
    // character on.
    const std::string guid = "{9876543210}";
    // The identifier is stored as 16-bit characters: each code goes into the low byte and the byte
    // after it stays 0, so the text adds to the even sum only.
    for (std::size_t i = 0; i < guid.size(); ++i)
        block[platform::kHardwareProfileGuidOffset + 2 * i] = static_cast<std::uint8_t>(guid[i]);
    std::uint32_t evenSum = 1;
    for (char ch : guid)
        evenSum += static_cast<std::uint8_t>(ch);
    // The characters add up to 773, so the even sum is 774. With the odd sum 2 and the filling
    // from the third character that makes 7742876543210, cut to 7742876543.
    EXPECT_EQ(app::InstallIDFromBlock(block), (std::to_string(evenSum) + "2" + "876543210").substr(0, 10));

    // Ten digits and more are cut; the last four bytes never count.
    block.fill(255);
    // 223 even and 223 odd bytes of 255 give 56865 each, and the two sums side by side are exactly
    // ten digits. Counting the last four bytes would raise both sums.
    EXPECT_EQ(app::InstallIDFromBlock(block), "5686556865");
    block[446] = block[447] = block[448] = block[449] = 0;
    EXPECT_EQ(app::InstallIDFromBlock(block), "5686556865");
}

TEST_F(SettingsTest, HooksRunInTheirOrder) {
    auto form = NewForm();
    std::vector<std::string> calls;
    const char* units[] = {"html", "metadata", "filename", "logo", "text", "gps"};
    for (std::size_t i = 0; i < app::kFeatureUnitCount; ++i) {
        // Copied into both lambdas by value, because they run after this loop has ended; calls is
        // shared by reference to record one common order.
        const std::string unit = units[i];
        form->SettingsHooks.FeatureUnits[i].Save = [&calls, unit](TIniFile&, std::string_view section) {
            calls.push_back("save " + unit + " " + std::string(section));
        };
        // A plain pointer is enough, as the hook is stored in the form it points to. The suffix
        // records whether LoadingFromIni is set during the call.
        form->SettingsHooks.FeatureUnits[i].Load = [&calls, unit, f = form.get()](TIniFile&, std::string_view section) {
            calls.push_back("load " + unit + " " + std::string(section) + (f->LoadingFromIni ? " loading" : ""));
        };
    }
    auto& h = form->SettingsHooks;
    h.SaveBrowserPosition = [&](TIniFile&) { calls.push_back("browser"); };
    h.SaveFileSizeRatios = [&](TIniFile&) { calls.push_back("save ratios"); };
    h.LoadPresets = [&](TIniFile&, TComponent& box) { calls.push_back("load presets " + box.Name()); };
    h.LoadFileSizeRatios = [&](TIniFile&) { calls.push_back("load ratios"); };
    h.ApplyLanguage = [&, f = form.get()] { calls.push_back("language " + f->cmbLNGP.Text()); };
    h.FillColorFormatList = [&] { calls.push_back("colours"); };
    h.CurrentLanguage = [] { return std::string("cs_CZ"); };
    h.ShowResampleToPanel = [&, f = form.get()](bool relayout) {
        calls.push_back(std::string("panel ") + (relayout ? "1" : "0") + (f->LoadingFromIni ? " loading" : ""));
    };

    form->LoadFromIni("");
    // There is no file yet, so the language comes from CurrentLanguage, with cs_CZ selecting cs.
    // The units load while the flag is set; the panel comes last and without the suffix, so the
    // flag has to be cleared before it. The language comes before the colour list, whose first
    // item is translated.
    EXPECT_EQ(calls, (std::vector<std::string>{
                         "load html SETTINGS loading", "load metadata SETTINGS loading",
                         "load filename SETTINGS loading", "load logo SETTINGS loading",
                         "load text SETTINGS loading", "load gps SETTINGS loading", "load presets cmbPresets",
                         "load ratios", "language cs", "colours", "panel 0"}));
    calls.clear();
    form->SaveToIni("PRESET4");
    // A preset saves the units into its own section and the browser position, but no file size
    // ratios; those go with the everyday settings.
    EXPECT_EQ(calls, (std::vector<std::string>{"save html PRESET4", "save metadata PRESET4", "save filename PRESET4",
                                               "save logo PRESET4", "save text PRESET4", "save gps PRESET4",
                                               "browser"}));
    calls.clear();
    form->SaveToIni("");
    EXPECT_EQ(calls.back(), "save ratios");
    EXPECT_EQ(Value("SETTINGS", "Language"), "cs");
}

TEST_F(SettingsTest, LanguageChoice) {
    struct Case {
        const char* stored;   // nullptr: no key
        const char* current;  // the translation library's language
        int index;
    };
    // A stored language wins: cs is item 1, and an unknown xx gives item 0 although the current
    // language is in the list. Without the key the current language decides, with cs_CZ matching
    // cs; one that is not in the list, such as de_DE, gives item 0.
    const Case cases[] = {{"cs", "en", 1}, {"xx", "cs", 0}, {nullptr, "cs_CZ", 1}, {nullptr, "de_DE", 0},
                          {nullptr, "en", 0}};
    for (const Case& c : cases) {
        WriteFile(c.stored ? std::string("[SETTINGS]\nLanguage=") + c.stored + "\n" : std::string());
        auto form = NewForm();
        form->SettingsHooks.CurrentLanguage = [&c] { return std::string(c.current); };
        form->LoadFromIni("");
        EXPECT_EQ(form->cmbLNGP.ItemIndex(), c.index) << (c.stored ? c.stored : "-") << " " << c.current;
    }
}

TEST_F(SettingsTest, AnUnwritableFileIsReported) {
    auto form = NewForm();
    // The folder does not exist and saving does not make it; the error has to reach the caller, or
    // the settings would be lost unnoticed.
    form->SettingsFileName = dir.File("missing-folder/Quorvane2010.ini");
    EXPECT_THROW(form->SaveToIni(""), base::Exception);
}

}  // namespace
