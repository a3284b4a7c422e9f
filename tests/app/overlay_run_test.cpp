// Text and logo through whole runs of the main window: where they land in
// the written pictures, what a run does with a logo too large or missing,
// and that the settings are kept.

#include <gtest/gtest.h>

#include "app/overlays/logo_overlay.h"
#include "app/overlays/text_overlay.h"
#include "platform/files.h"
#include "platform/ini_file.h"
#include "tests/app/batch_fixture.h"
#include "tests/app/fake_text_drawing.h"
#include "tests/app/overlay_test_support.h"

namespace {

using namespace overlaytest;
using batchtest::ReadRaw;

constexpr platform::TRgbColor kGround = Rgb(40, 80, 120);
constexpr platform::TRgbColor kText = Rgb(255, 255, 0);
constexpr platform::TRgbColor kLogo = Rgb(200, 0, 0);

class OverlayRunTest : public batchtest::BatchRunTest {
protected:
    void SetUp() override {
        BatchRunTest::SetUp();
        form->Overlays.TextDrawing = &drawing;
        form->cmbAutoReplace.SetItemIndex(1);  // runs write over the last run's pictures
        app::TFontSettings& text = form->Overlays.FontSettings;
        text.name = "Arial";
        text.size = 50;  // 50 per mille of 300: 15 pixels high
        text.col = kText;
        text.Tpos = app::kPosBottomRight;
        text.TDist = 10;
        text.Text = "%SW%";
        app::TImageOutSettings& logo = form->Overlays.ImageOutSettings;
        logo.filename = dir.File("logo.fak");
        logo.Tpos = app::kPosTopLeft;
        logo.TDist = 10;
        logo.Transp = app::kNoTransparentColor;
        logo.MMode = app::mmCPY;
        testsupport::WriteAll(logo.filename, RawPicture(40, 20, [](auto, auto) { return kLogo; }));
    }

    imaging::TImageData RunAndRead(const std::string& name) {
        Run();
        return ReadRaw(registry, Target(name));
    }

    TFakeTextDrawing drawing;
};

// The text's and the logo's boxes, found by comparing with a run without
// them, stand where the position tables put them.
TEST_F(OverlayRunTest, TextAndLogoStandWhereTheirPositionsPutThem) {
    AddSource("photo.fak", RawPicture(400, 300, [](auto, auto) { return kGround; }));
    const imaging::TImageData plain = RunAndRead("photo.fak");
    ASSERT_EQ(plain.Width, 400);

    form->chkWriteText.SetChecked(true);
    form->chkWriteImage.SetChecked(true);
    const imaging::TImageData stamped = RunAndRead("photo.fak");
    ASSERT_EQ(stamped.Width, 400);
    EXPECT_TRUE(WorkerBoxes().empty());

    // The fake's "photo" fitted to 15 pixels: 9 points, em 12, 5 x 6 = 30
    // wide, 15 high; so x = 400 - 10 - 30 - 2 and y = 300 - 10 - 15 - 1.
    const auto drawn = drawing.Drawn();
    ASSERT_EQ(drawn.size(), 1u);
    EXPECT_EQ(drawn[0].Text, "photo");
    EXPECT_EQ(BoxMeasure(drawn[0].Font, "photo"), (platform::TTextExtent{30, 15}));
    const base::TRect text{358, 274, 388, 289};
    EXPECT_EQ(DifferenceBox(plain, stamped, {200, 150, 400, 300}), text);
    EXPECT_EQ(PixelOf(stamped, 358, 274), kText);

    const auto logo = DifferenceBox(plain, stamped, {0, 0, 200, 150});
    EXPECT_EQ(logo, (base::TRect{10, 10, 50, 30}));
    EXPECT_EQ(PixelOf(stamped, 10, 10), kLogo);
    // Nothing else changed.
    EXPECT_EQ(DifferenceBox(plain, stamped, {0, 150, 200, 300}), std::nullopt);
    EXPECT_EQ(DifferenceBox(plain, stamped, {200, 0, 400, 150}), std::nullopt);
}

// A picture that leaves less than 10 pixels around the logo is saved
// without it and its row shows "Error". The logo is the run's, so the box
// says it once for the whole run, and its end names every such picture.
TEST_F(OverlayRunTest, PicturesTooSmallForTheLogoAreSavedWithoutItAndToldOnce) {
    const batchtest::Bytes body = RawPicture(45, 25, [](auto, auto) { return kGround; });
    std::vector<std::string> small;
    for (int i = 0; i < 7; ++i) small.push_back(AddSource("small" + std::to_string(i) + ".fak", body));
    AddSource("large.fak", RawPicture(60, 40, [](auto, auto) { return kGround; }));
    form->cmbNumOfThreads.SetItemIndex(3);
    form->chkWriteImage.SetChecked(true);
    ui.QueueAnswer(platform::ui::kIdOk);
    Run();
    ASSERT_EQ(WorkerBoxes().size(), 1u);
    EXPECT_TRUE(WorkerBoxes()[0].starts_with("Logo is too large: small")) << WorkerBoxes()[0];
    const std::string end = EndOfRun();
    for (const std::string& source : small) {
        const std::string name = platform::ExtractFileName(source);
        EXPECT_EQ(testsupport::ReadAll(Target(name)), body) << name;
        EXPECT_NE(end.find(name + ": written without the logo (too large for the picture)"), std::string::npos)
            << name << "\n" << end;
    }
    EXPECT_EQ(end.find("large.fak"), std::string::npos) << end;
    EXPECT_EQ(PixelOf(ReadRaw(registry, Target("large.fak")), 10, 10), kLogo);
}

TEST_F(OverlayRunTest, ALogoThatCannotBeOpenedStopsTheStart) {
    AddSource("photo.fak", RawPicture(60, 40, [](auto, auto) { return kGround; }));
    form->Overlays.ImageOutSettings.filename = dir.File("missing.fak");
    form->chkWriteImage.SetChecked(true);
    Answer(platform::ui::kIdOk);
    form->StartResampling();
    EXPECT_FALSE(form->Batch.RunActive);
    EXPECT_EQ(questions, (std::vector<std::string>{"Cannot open logo"}));
    EXPECT_FALSE(platform::FileExists(Target("photo.fak")));
}

// Every picture gets its own values, and a text that comes out empty draws
// nothing, not even its shadow.
TEST_F(OverlayRunTest, EachPictureGetsItsOwnTextAndAnEmptyTextNone) {
    AddSource("a.fak", RawPicture(100, 100, [](auto, auto) { return kGround; }));
    AddSource("b.fak", RawPicture(100, 100, [](auto, auto) { return kGround; }));
    form->Overlays.FontSettings.Text = "%TF% %MMake%";
    form->Overlays.FontSettings.shadow = true;
    form->chkWriteText.SetChecked(true);
    Run();
    std::vector<std::string> texts;
    for (const auto& d : drawing.Drawn()) texts.push_back(d.Text);
    std::sort(texts.begin(), texts.end());
    EXPECT_EQ(texts, (std::vector<std::string>{"a.fak ", "a.fak ", "b.fak ", "b.fak "}));  // shadow and text

    form->Overlays.FontSettings.Text = "%MMake%";
    const std::size_t before = drawing.Drawn().size();
    const imaging::TImageData written = RunAndRead("a.fak");
    EXPECT_EQ(drawing.Drawn().size(), before);
    EXPECT_EQ(PixelOf(written, 0, 0), kGround);
}

// Ticked but without the desktop's text drawing, each picture fails with
// a message instead of coming out without its text.
TEST_F(OverlayRunTest, WithoutTextDrawingAPictureFailsAndSaysWhy) {
    AddSource("a.fak", RawPicture(100, 100, [](auto, auto) { return kGround; }));
    form->Overlays.TextDrawing = nullptr;
    form->chkWriteText.SetChecked(true);
    ui.QueueAnswer(platform::ui::kIdOk);
    Run();
    ASSERT_EQ(WorkerBoxes().size(), 1u);
    EXPECT_EQ(WorkerBoxes()[0], "Error processing file: a.fak\r\n\r\nNo text drawing is available");
}

TEST_F(OverlayRunTest, SettingsAreKeptWithTheWindowsSettings) {
    form->Overlays.FontSettings.shadow = true;
    form->Overlays.FontSettings.sCol = Rgb(1, 2, 3);
    form->Overlays.ImageOutSettings.MMode = app::mmGHO;
    form->SaveToIni("");
    const app::TFontSettings text = form->Overlays.FontSettings;
    const app::TImageOutSettings logo = form->Overlays.ImageOutSettings;

    app::TfrmMain again(ui);
    again.SettingsFileName = form->SettingsFileName;
    again.LoadFromIni("");
    EXPECT_EQ(again.Overlays.FontSettings, text);
    EXPECT_EQ(again.Overlays.ImageOutSettings, logo);
    // The logo's keys come before the text's, as the file always had them.
    const platform::TIniFile ini(form->SettingsFileName);
    const base::TStringList keys = ini.ReadSection("SETTINGS");
    const auto at = [&keys](const char* key) { return std::find(keys.begin(), keys.end(), key) - keys.begin(); };
    EXPECT_LT(at("LogoMode"), at("FontName"));
    EXPECT_LT(at("TextString"), static_cast<std::ptrdiff_t>(keys.size()));
}

}  // namespace
