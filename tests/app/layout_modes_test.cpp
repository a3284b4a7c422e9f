#include <gtest/gtest.h>

#include <climits>
#include <functional>
#include <future>

#include "app/common/unit_functions.h"
#include "app/window/main_form.h"
#include "platform/ui/fake_ui.h"
#include "tests/app/batch_fixture.h"
#include "tests/support/test_support.h"

namespace {

using namespace platform::ui;
using app::TfrmMain;
using app::TMainFormMode;

// A screen that asks the application to scale its windows by 150 %.
class HighDpiUi : public FakeUi {
public:
    int ScreenPixelsPerInch() override { return 144; }
};

struct TPlace {
    std::string Name;
    int Left, Top;
    bool Visible;
    bool operator==(const TPlace&) const = default;
};

std::ostream& operator<<(std::ostream& os, const TPlace& p) {
    return os << p.Name << " (" << p.Left << ", " << p.Top << ")" << (p.Visible ? "" : " hidden");
}

std::vector<TPlace> Places(const TfrmMain& form) {
    std::vector<TPlace> places;
    for (const TfrmMain::TObjectToMove& row : form.ObjectsToMove) {
        const TComponent& c = form.Component(row.Name);
        places.push_back({std::string(row.Name), c.Left(), c.Top(), c.Visible()});
    }
    return places;
}

class LayoutModesTest : public testing::Test {
protected:
    void Create(TfrmMain& form, app::TMainFormStart start = {}) {
        form.SettingsFileName = tmp.File("Quorvane2010.ini");
        form.FormCreate(start);
    }
    testsupport::TempDir tmp;
};

// Compact: the table's places, the column of the two twins below the size
// box, the language box at the right; advanced again: every control where
// it was designed.
TEST_F(LayoutModesTest, CompactAndBackPlaceEveryMovedControl) {
    FakeUi ui;
    TfrmMain form(ui);
    Create(form);
    const std::vector<TPlace> advanced = Places(form);
    const int advancedHeight = form.Height();
    ASSERT_EQ(form.Component("btStart").Top(), 344);

    form.btCompactMode.Click();
    EXPECT_EQ(form.MainFormMode, TMainFormMode::moCompact);
    const std::vector<TPlace> compact = {
        {"lbLanguage", 200, 126, false},       {"cmbLNGP", 460, 98, true},
        {"lbOutputFileFormat", 16, 12, false}, {"cmbOutputFormat", 16, 28, false},
        {"lbResampleTo", 16, 15, true},        {"cmbResampleTo", 16, 32, true},
        {"pgSettings", 200, 126, false},       {"btWebPage", 458, 202, true},
        {"btBrowser", 316, 233, true},         {"btStart", 412, 233, true},
        {"btStopResampling", 412, 233, false}, {"btCompactMode", 200, 126, false},
        {"btAdvanced", 220, 233, true},        {"lbFilterToApply2", 200, 126, true},
        {"cmbFilterToApply2", 360, 123, true}, {"lbAutoReplace2", 200, 152, true},
        {"cmbAutoReplace2", 360, 149, true},   {"chkCanEnlarge", 16, 32 + 120, false},
    };
    EXPECT_EQ(Places(form), compact);
    // The size box's panel below it, the window ending below the buttons.
    EXPECT_EQ(form.pnlResolution.Top(), 32 + 27);
    EXPECT_TRUE(form.pnlResolution.Visible());
    EXPECT_EQ(form.pnlResampling.Top(), 233 + 25 + 8);
    EXPECT_EQ(form.Height(), form.pnlResampling.Top());

    form.btAdvanced.Click();
    EXPECT_EQ(form.MainFormMode, TMainFormMode::moAdvanced);
    EXPECT_EQ(Places(form), advanced);
    EXPECT_EQ(form.Height(), advancedHeight);
    EXPECT_TRUE(form.chkCanEnlarge.Visible());
}

// On a screen scaled by 150 % both layouts are the designed places times 1.5.
TEST_F(LayoutModesTest, BothLayoutsFollowTheScreensScale) {
    HighDpiUi ui;
    TfrmMain form(ui);
    Create(form);
    form.Activate();
    const std::vector<TPlace> scaled = Places(form);
    ASSERT_EQ(form.lbBlank_at_Pos_400.Left(), 600);

    form.btCompactMode.Click();
    EXPECT_DOUBLE_EQ(form.ScaleFactorX, 1.5);
    EXPECT_EQ(form.cmbLNGP.Left(), 690);
    EXPECT_EQ(form.cmbLNGP.Top(), 147);
    EXPECT_EQ(form.cmbFilterToApply2.Top(), 184);  // 184.5, halves to even
    EXPECT_EQ(form.btStart.Top(), 350);            // 349.5
    // The window was scaled with halves rounded up, the layouts round them
    // to even: a pixel apart at most.
    form.btAdvanced.Click();
    const std::vector<TPlace> again = Places(form);
    ASSERT_EQ(again.size(), scaled.size());
    for (std::size_t i = 0; i < again.size(); ++i) {
        EXPECT_NEAR(again[i].Left, scaled[i].Left, 1) << again[i];
        EXPECT_NEAR(again[i].Top, scaled[i].Top, 1) << again[i];
        EXPECT_EQ(again[i].Visible, scaled[i].Visible) << again[i];
    }
}

// What the compact layout hides is set to safe values, and stays so when
// the advanced layout comes back; what it shows keeps the person's choice.
TEST_F(LayoutModesTest, CompactResetsTheHiddenOptions) {
    FakeUi ui;
    TfrmMain form(ui);
    Create(form);
    form.cmbResampleFilter.UserSelect(0);
    form.cmbTargetDataFormat.UserSelect(3);
    form.edJpegQuality.UserEdit("55");
    form.cmbNumOfThreads.UserSelect(4);
    form.cmbFilterToApply.UserSelect(2);
    form.cmbAutoReplace.UserSelect(1);
    const std::vector<TComponent*> reset = {&form.chkGenerateHtml, &form.chkConvertFileName, &form.chkExportMetadata,
                                            &form.chkWriteText,    &form.chkWriteImage,      &form.chkGPSCoordinates,
                                            &form.chkPowerOffOnEnd};
    for (TComponent* box : reset) box->SetChecked(true);
    form.chkUnixFilenames.SetChecked(true);
    form.chkIgnoreErrors.SetChecked(true);

    form.btCompactMode.Click();
    form.btAdvanced.Click();
    EXPECT_EQ(form.cmbOutputFormat.ItemIndex(), 0);
    EXPECT_EQ(form.cmbResampleFilter.Text(), "Bicubic");
    EXPECT_EQ(form.cmbTargetDataFormat.ItemIndex(), 0);
    EXPECT_EQ(form.edJpegQuality.Text(), "90");
    EXPECT_EQ(form.cmbNumOfThreads.Text(), "Auto");
    for (TComponent* box : reset) EXPECT_FALSE(box->Checked()) << box->Name();
    EXPECT_TRUE(form.chkUnixFilenames.Checked());
    EXPECT_TRUE(form.chkIgnoreErrors.Checked());
    EXPECT_EQ(form.cmbFilterToApply2.ItemIndex(), 2);
    EXPECT_EQ(form.cmbAutoReplace2.ItemIndex(), 1);
}

// The mode is kept in the settings and laid out again at the next start.
TEST_F(LayoutModesTest, TheNextStartOpensInTheLayoutLeft) {
    {
        FakeUi ui;
        TfrmMain form(ui);
        Create(form);
        form.btCompactMode.Click();
        form.FormClose();
    }
    FakeUi ui;
    TfrmMain form(ui);
    Create(form);
    EXPECT_EQ(form.MainFormMode, TMainFormMode::moCompact);
    EXPECT_FALSE(form.pgSettings.Visible());
    EXPECT_TRUE(form.btAdvanced.Visible());
    EXPECT_EQ(form.btStart.Top(), 233);
}

TEST_F(LayoutModesTest, AControlMissingFromTheWindowIsNamedAndNothingMoves) {
    FakeUi ui;
    TfrmMain form(ui);
    Create(form);
    form.ObjectsToMove.insert(form.ObjectsToMove.begin(), {nullptr, "lbNoSuchControl", {}, {}, true, true});
    ui.QueueAnswer(kMrOk);
    form.btCompactMode.Click();
    ASSERT_NE(form.Batch.MessageBox, nullptr);
    EXPECT_EQ(form.Batch.MessageBox->stText.Caption(), "Cannot find control");
    EXPECT_EQ(form.Batch.MessageBox->Caption(), "lbNoSuchControl");
    EXPECT_EQ(form.lbResampleTo.Top(), 66);
}

// Off: every input but the home page; the run panel keeps its own state.
// On again: the same inputs, and still nothing inside the run panel.
TEST_F(LayoutModesTest, SwitchingTheInputsLeavesTheRunPanelAlone) {
    FakeUi ui;
    TfrmMain form(ui);
    Create(form);
    form.lbTimeLeft.SetEnabled(false);

    form.SetControlsEnabled(form, false);
    struct Case {
        const char* name;
        bool enabled;
    };
    const Case off[] = {
        {"cmbSource", false},     {"btSelectSource", false}, {"lbSource", false},       {"edWidth", false},
        {"chkBmpRLE", false},     {"gbBmp", false},          {"udJpegQuality", false},  {"cmbPresets", false},
        {"cmbLNGP", false},       {"btStart", false},        {"btStopResampling", false}, {"btWebPage", true},
        {"pgSettings", true},     {"pnlLeft", true},         {"lbThread1", true},       {"lbThread1Text", true},
        {"pbResampleProgress", true}, {"lbTimeLeft", false},
    };
    for (const Case& c : off) EXPECT_EQ(form.Component(c.name).Enabled(), c.enabled) << c.name;

    form.SetControlsEnabled(form, true);
    for (const Case& c : off)
        EXPECT_EQ(form.Component(c.name).Enabled(), std::string_view(c.name) != "lbTimeLeft") << c.name;
}

// The settings tabs: the active one white, the others a gradient reaching
// 2 pixels below the tab, each caption centred (2 pixels lower when inactive).
class TRecordingCanvas : public TCanvas {
public:
    struct TFill {
        base::TRect Rect;
        TColor Color;
    };
    std::vector<TFill> Fills;
    std::vector<std::pair<base::TPoint, std::string>> Texts;
    void FillRect(const base::TRect& Rect, TColor Color) override { Fills.push_back({Rect, Color}); }
    void TextOut(int X, int Y, std::string_view Text) override { Texts.push_back({{X, Y}, std::string(Text)}); }
    base::TSize TextExtent(std::string_view Text) override {
        return {static_cast<std::int32_t>(6 * Text.size()), 13};
    }
};

TEST_F(LayoutModesTest, SettingsTabsAreDrawnByTheWindow) {
    FakeUi ui;
    TfrmMain form(ui);
    Create(form);
    ASSERT_TRUE(form.pgSettings.OnDrawTab);

    TRecordingCanvas active;
    form.pgSettings.OnDrawTab(&form.pgSettings, active, 0, base::Rect(2, 2, 82, 20), true);
    ASSERT_EQ(active.Fills.size(), 1u);
    EXPECT_EQ(active.Fills[0].Rect, base::Rect(2, 2, 82, 20));
    EXPECT_EQ(active.Fills[0].Color, kClWhite);
    ASSERT_EQ(active.Texts.size(), 1u);
    EXPECT_EQ(active.Texts[0].second, "Main settings");
    EXPECT_EQ(active.Texts[0].first, (base::TPoint{2 + (80 - 78) / 2, 2 + (18 - 13) / 2}));

    TRecordingCanvas inactive;
    form.pgSettings.OnDrawTab(&form.pgSettings, inactive, 3, base::Rect(100, 2, 140, 20), false);
    ASSERT_EQ(inactive.Fills.size(), 20u);  // 18 rows and 2 below
    EXPECT_EQ(inactive.Fills.front().Color, 0xFAFAFAu);
    EXPECT_EQ(inactive.Fills.back().Rect, base::Rect(100, 21, 140, 22));
    ASSERT_EQ(inactive.Texts.size(), 1u);
    EXPECT_EQ(inactive.Texts[0].second, "Others");
    EXPECT_EQ(inactive.Texts[0].first, (base::TPoint{100 + (40 - 36) / 2, 2 + (18 - 13) / 2 + 2}));
}

TEST(DrawGradientTest, EachRowStepsTowardTheEndColourRoundedUp) {
    struct Case {
        std::uint32_t from, to;
        int height;
        std::vector<std::uint32_t> rows;
    };
    const Case cases[] = {
        // falling channels: the quotient's ceiling is its cut toward zero
        {0xFAFAFA, 0xE0E0E0, 10, {0xFAFAFA, 0xF8F8F8, 0xF5F5F5, 0xF3F3F3, 0xF0F0F0, 0xEDEDED, 0xEBEBEB, 0xE8E8E8,
                                  0xE6E6E6, 0xE3E3E3}},
        // rising channels round up
        {0x000000, 0x0A0A0A, 4, {0x000000, 0x030303, 0x050505, 0x080808}},
        // each channel on its own: red falls while blue rises
        {0x0000FF, 0xFF0000, 3, {0x0000FF, 0x5500AA, 0xAA0055}},
        {0x123456, 0x123456, 2, {0x123456, 0x123456}},
        {0xFFFFFF, 0x000000, 0, {}},
        {0xFFFFFF, 0x000000, -3, {}},
    };
    for (const Case& c : cases) {
        TRecordingCanvas canvas;
        app::DrawGradient(canvas, base::Rect(5, 10, 9, 10 + c.height), c.from, c.to);
        std::vector<std::uint32_t> rows;
        for (std::size_t k = 0; k < canvas.Fills.size(); ++k) {
            rows.push_back(canvas.Fills[k].Color);
            EXPECT_EQ(canvas.Fills[k].Rect, base::Rect(5, 10 + static_cast<int>(k), 9, 11 + static_cast<int>(k)));
        }
        EXPECT_EQ(rows, c.rows) << std::hex << c.from << " -> " << c.to << ", " << std::dec << c.height << " rows";
    }
}

// The language list: choosing a language translates every window with the
// items chosen kept, keeps the list's own choice, and names the
// catalogue's translator; a catalogue that names none shows nothing.
class LanguageSwitchTest : public LayoutModesTest {
protected:
    void SetUp() override {
        form.SettingsFileName = tmp.File("Quorvane2010.ini");
        form.SettingsHooks.UseLanguage = [this](std::string_view code) { language = code; };
        form.SettingsHooks.TranslatorNameAndEmail = [this] { return language == "de" ? translator : std::string(); };
        app::TMainFormStart start;
        start.Languages = {"en", "cs", "de"};
        start.Translate = [this](std::string_view text) {
            return language == "de" ? "[de] " + std::string(text) : std::string(text);
        };
        form.FormCreate(start);
    }
    FakeUi ui;
    TfrmMain form{ui};
    std::string language = "en";
    std::string translator = "Hans Muster <hans@example.org>";
};

TEST_F(LanguageSwitchTest, ChoicesStayAndTheTranslatorIsNamed) {
    form.cmbResampleTo.UserSelect(3);
    form.cmbFilterToApply.UserSelect(2);
    form.cmbTargetDataFormat.UserSelect(4);
    form.FileNameSets();

    ui.QueueAnswer(kMrOk);
    form.cmbLNGP.UserSelect(2);
    EXPECT_EQ(language, "de");
    EXPECT_EQ(form.cmbLNGP.Items(), (base::TStringList{"en", "cs", "de"}));
    EXPECT_EQ(form.cmbLNGP.ItemIndex(), 2);
    EXPECT_EQ(form.cmbResampleTo.ItemIndex(), 3);
    EXPECT_EQ(form.cmbResampleTo.Text(), "[de] Max Width or Height");
    EXPECT_EQ(form.cmbFilterToApply.Text(), "[de] Sharpen");
    EXPECT_EQ(form.cmbTargetDataFormat.Text(), "[de] 32 bit ARGB");
    EXPECT_EQ(form.cmbOutputFormat.Items().front(), "[de] * (Same as original)");
    EXPECT_EQ(form.lbResampleTo.Caption(), "[de] Resample to:");
    EXPECT_EQ(form.frmFileNameSets->lbFormat.Caption(), "[de] Format:");
    EXPECT_EQ(form.Presets.Dialog().btSave.Caption(), "[de] Save");
    EXPECT_EQ(form.Caption(), "Quorvane XE vs " + form.ProgramVersion);
    ASSERT_NE(form.Batch.MessageBox, nullptr);
    EXPECT_EQ(form.Batch.MessageBox->stText.Caption(), "[de] Translated by Hans Muster \r\n[de] e-mail: hans@example.org");
    EXPECT_EQ(form.Batch.MessageBox->Caption(), "[de] Quorvane");

    form.cmbLNGP.UserSelect(0);  // English names no translator: no box to answer
    EXPECT_EQ(form.cmbResampleTo.Text(), "Max Width or Height");
    EXPECT_EQ(form.cmbLNGP.ItemIndex(), 0);
    EXPECT_EQ(ui.PendingAnswers(), 0u);
}

TEST_F(LanguageSwitchTest, TheTranslatorLineTakesWhatTheCatalogueGives) {
    struct Case {
        const char* header;
        const char* shown;  // nullptr: no box
    };
    const Case cases[] = {
        {"Hans Muster <hans@example.org>", "[de] Translated by Hans Muster \r\n[de] e-mail: hans@example.org"},
        {"Hans Muster", "[de] Translated by Hans Muster"},
        {"<hans@example.org>", "[de] Translated by <hans@example.org>"},  // no name before the address
        {"Hans <hans@example.org", "[de] Translated by Hans \r\n[de] e-mail: hans@example.org"},
        {"", nullptr},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.header);
        translator = c.header;
        form.cmbLNGP.UserSelect(0);
        form.Batch.MessageBox->stText.SetCaption("");
        if (c.shown) ui.QueueAnswer(kMrOk);
        form.cmbLNGP.UserSelect(2);
        EXPECT_EQ(ui.PendingAnswers(), 0u);
        ASSERT_NE(form.Batch.MessageBox, nullptr);
        EXPECT_EQ(form.Batch.MessageBox->stText.Caption(), c.shown ? c.shown : "");
    }
}

// A worker's message is translated by its first sentence: up to the first
// colon, or the first line when it has no colon.
TEST_F(LanguageSwitchTest, WorkerMessagesAreTranslatedByTheirFirstSentence) {
    language = "de";
    struct Case {
        const char* message;
        const char* shown;
    };
    const Case cases[] = {
        {"Error processing file: a.jpg\r\n\r\nbad", "[de] Error processing file: a.jpg\r\n\r\nbad"},
        {"File not found\r\n\r\n-> a.jpg", "[de] File not found\r\n\r\n-> a.jpg"},
        {"Disk full", "[de] Disk full"},
        {"", ""},
    };
    for (const Case& c : cases) {
        ui.QueueAnswer(kIdOk);
        form.ResampleThreadCallBack(nullptr, 1, "Dlg", c.message);
        EXPECT_EQ(ui.Shown().back().Text, c.shown);
    }
}

// During a run only the run panel and Stop can be used; afterwards every
// input is back.
using batchtest::BatchRunTest;

TEST_F(BatchRunTest, ARunSwitchesOffEverythingButItsPanelAndStop) {
    AddSource("a.fak", batchtest::MakeRaw(4, 4));
    // The worker holds its image until the window is looked at: a run of
    // one small file may otherwise end during Start's own pauses.
    std::promise<void> go;
    std::shared_future<void> going = go.get_future().share();
    form->chkWriteText.SetChecked(true);
    form->Batch.PipelineHooks.AddTextAndLogo = [going](const app::TRunSnapshot&, app::TResampleThread&,
                                                       imaging::TImageData&, const base::TStringList&) {
        going.wait();
    };
    bool released = false;
    const auto release = [&] {
        if (!released) go.set_value();
        released = true;
    };
    struct TAtEnd {
        std::function<void()> release;
        ~TAtEnd() { release(); }  // a failed check must not leave the worker held
    } atEnd{release};
    form->StartResampling();
    ASSERT_TRUE(form->Batch.RunActive);
    EXPECT_TRUE(form->btStopResampling.Enabled());
    EXPECT_TRUE(form->btStopResampling.Visible());
    EXPECT_TRUE(form->lbThread[0]->Enabled());
    EXPECT_TRUE(form->lbThreadText[0]->Enabled());
    EXPECT_TRUE(form->btWebPage.Enabled());
    for (const char* name : {"cmbSource", "edPercent", "chkAutorotate", "cmbLNGP", "btCompactMode", "lbSource"})
        EXPECT_FALSE(form->Component(name).Enabled()) << name;
    release();
    WaitForEnd();
    for (const char* name : {"cmbSource", "edPercent", "chkAutorotate", "cmbLNGP", "btCompactMode", "btStart"})
        EXPECT_TRUE(form->Component(name).Enabled()) << name;
}

}  // namespace
