// The image browser over the fake UI, opened from the main window's Browser
// button over its source list: the crop drawn with the mouse for every
// ratio and after turning, navigation with clicks that come while an image
// is prepared, the settings files it writes, and a run that reads them.

#include "app/browser/browser_form.h"

#include <gtest/gtest.h>

#include <cstdio>
#include <filesystem>
#include <limits>

#include "app/engine/image_info.h"
#include "app/gps/gps_point.h"
#include "base/datetime.h"
#include "base/strings.h"
#include "platform/files.h"
#include "platform/ini_file.h"
#include "tests/app/batch_fixture.h"
#include "tests/metadata/exif_builder.h"

namespace {

using batchtest::Bytes;
using batchtest::MakeRaw;
using platform::ui::TComponent;
using platform::ui::TMouseButton;

// Records what a form's controls were told to show, in order.
class CaptionRecorder : public platform::ui::IFormObserver {
public:
    explicit CaptionRecorder(const TComponent& watched) : m_watched(watched) {}
    void PropertyChanged(TComponent& c, platform::ui::TProp prop) override {
        if (&c == &m_watched && prop == platform::ui::TProp::Caption) Captions.push_back(c.Caption());
    }
    void ComponentAdded(TComponent&) override {}
    std::vector<std::string> Captions;

private:
    const TComponent& m_watched;
};

Bytes Oriented(int w, int h, int orientation) {
    const auto tiff =
        exiftest::TiffBuilder(false).Short(0, 0x0112, {static_cast<std::uint16_t>(orientation)}).Build();
    return MakeRaw(w, h, exiftest::JpegWithExif(tiff));
}

class BrowserTest : public batchtest::BatchRunTest {
protected:
    void SetUp() override {
        BatchRunTest::SetUp();
        // A position from an earlier run: no first-run notice.
        const std::string ini = "[BROWSER]\nleft=10\ntop=20\n";
        testsupport::WriteAll(dir.File("settings.ini"), Bytes(ini.begin(), ini.end()));
        form->FormCreate({});
        browser = form->frmBrowser.get();
        ASSERT_NE(browser, nullptr);
    }

    /// Opens the browser as the user does, over the listed sources.
    void Open() {
        form->ShowReloadedSourceFiles(std::to_string(form->Files.size()));
        ASSERT_TRUE(form->btBrowser.Enabled());
        form->btBrowser.Click();
        ASSERT_TRUE(browser->Visible());
    }
    /// Gives the picture a view of exactly width x height (below the
    /// window's minimum, which these measurements need not respect).
    void ViewSize(int width, int height) {
        browser->SetMinSize(0, 0);
        browser->SetBounds(browser->Left(), browser->Top(), browser->pnlLeft.Width() + width,
                           height + browser->pnlBottom.Height());
        ASSERT_EQ(browser->img1.Width(), width);
        ASSERT_EQ(browser->img1.Height(), height);
    }
    void Drag(int x1, int y1, int x2, int y2) {
        browser->img1.UserMouseDown(TMouseButton::mbLeft, x1, y1);
        browser->img1.UserMouseMove((x1 + x2) / 2, (y1 + y2) / 2);
        browser->img1.UserMouseMove(x2, y2);
        browser->img1.UserMouseUp(TMouseButton::mbLeft, x2, y2);
    }
    void CloseBrowser() {
        browser->btClose.Click();
        ASSERT_FALSE(browser->Visible());
    }
    const imaging::TImageData& Shown() const { return browser->ShrinkedImage; }

    app::TfrmBrowser* browser = nullptr;
};

// The picture of 1200 x 900 shows at 600 x 450: a point of the view is
// two pixels of the image. The crop keeps the chosen ratio (the height
// follows the width), turns with the selection for the print formats, and
// stays inside the picture.
TEST_F(BrowserTest, CropRectanglesFollowTheChosenRatio) {
    AddSource("a.fak", MakeRaw(1200, 900));
    Open();
    ViewSize(600, 450);
    ASSERT_EQ(browser->fImageWidth, 600);
    ASSERT_EQ(browser->fImageHeight, 450);
    ASSERT_EQ(browser->fImageFullWidth, 1200);

    struct Case {
        const char* ratio;
        int x1, y1, x2, y2;  // in the view
        base::TRect stored;
    };
    const Case cases[] = {
        {"free", 50, 50, 250, 120, {100, 100, 500, 240}},
        {"4:3", 50, 50, 250, 10, {100, 100, 500, 400}},  // whatever the pointer's height
        {"4:3", 50, 50, 250, 440, {100, 100, 500, 400}},
        {"3:4", 50, 50, 200, 60, {100, 100, 400, 500}},
        {"3:2", 50, 50, 200, 60, {100, 100, 400, 300}},
        {"2:3", 50, 50, 150, 60, {100, 100, 300, 400}},
        {"1:1", 50, 50, 200, 60, {100, 100, 400, 400}},
        {"13x9", 50, 50, 180, 60, {100, 100, 360, 280}},
        {"13x9", 50, 50, 180, 300, {100, 100, 360, 476}},   // higher than wide: turned
        {"15x10", 50, 50, 150, 300, {100, 100, 300, 400}},  // the height 1.5 times the width
        {"15x10", 50, 50, 250, 60, {100, 100, 500, 367}},
        {"4:3", 250, 50, 50, 60, {367, 0, 500, 100}},       // leftwards goes upwards; narrowed at the top
        {"3:4", 50, 300, 300, 440, {100, 600, 324, 899}},   // would run out at the bottom
        {"free", 50, 50, 50, 50, {}},                        // a click without a drag
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(std::string(c.ratio) + " to " + std::to_string(c.x2) + "," + std::to_string(c.y2));
        browser->cmbRatio.UserSelect(static_cast<int>(std::find(browser->cmbRatio.Items().begin(),
                                                                browser->cmbRatio.Items().end(), c.ratio) -
                                                      browser->cmbRatio.Items().begin()));
        Drag(c.x1, c.y1, c.x2, c.y2);
        const base::TRect expected = c.stored;
        EXPECT_EQ(browser->fRectangle, expected);
        EXPECT_EQ(browser->shpRectangle.Visible(), expected.Right > 0);
        if (expected.Right > 0) {
            EXPECT_EQ(browser->lbCoordinates.Caption(),
                      "[" + std::to_string(expected.Left) + " x " + std::to_string(expected.Top) + "]  -  [" +
                          std::to_string(expected.Right) + " x " + std::to_string(expected.Bottom) + "]");
            // The outline over the same pixels in the view, at half the scale.
            EXPECT_EQ(browser->shpRectangle.Left(), base::Round(expected.Left / 2.0));
            EXPECT_EQ(browser->shpRectangle.Left() + browser->shpRectangle.Width(), base::Round(expected.Right / 2.0));
        }
    }
    // A press beside the picture starts nothing; the right button clears.
    browser->cmbRatio.UserSelect(0);
    Drag(50, 50, 100, 100);
    browser->img1.UserMouseDown(TMouseButton::mbLeft, 650, 20);
    browser->img1.UserMouseUp(TMouseButton::mbLeft, 660, 30);
    EXPECT_EQ(browser->fRectangle, (base::TRect{100, 100, 200, 200}));
    browser->img1.UserMouseDown(TMouseButton::mbRight, 10, 10);
    EXPECT_EQ(browser->fRectangle, base::TRect{});
    EXPECT_EQ(browser->lbCoordinates.Caption(), "Full image");
    EXPECT_FALSE(browser->shpRectangle.Visible());
}

// The rectangle is measured on the picture as the run turns it: upright by
// its EXIF orientation, then by the chosen rotation. Turning clears it.
TEST_F(BrowserTest, CropAfterRotationIsMeasuredOnTheTurnedPicture) {
    form->chkAutorotate.SetChecked(true);
    AddSource("upright.fak", Oriented(900, 1200, 6));  // stored lying, shown 1200 wide and 900 high
    Open();
    ViewSize(600, 450);
    EXPECT_TRUE(browser->fAutorotationApplied);
    EXPECT_EQ(browser->fImageFullWidthOriginal, 900);
    EXPECT_EQ(browser->fImageFullWidth, 1200);
    EXPECT_EQ(browser->fImageFullHeight, 900);
    Drag(50, 50, 250, 120);
    EXPECT_EQ(browser->fRectangle, (base::TRect{100, 100, 500, 240}));

    browser->rgRotate.UserSelect(1);  // right: now 900 wide, 1200 high
    EXPECT_EQ(browser->fRectangle, base::TRect{});
    EXPECT_EQ(browser->fImageFullWidth, 900);
    EXPECT_EQ(browser->fImageFullHeight, 1200);
    EXPECT_EQ(browser->fImageHeight, 450);
    EXPECT_EQ(browser->fImageWidth, 338);  // 750 x 1000 fitted
    Drag(30, 40, 130, 140);
    EXPECT_EQ(browser->fRectangle, (base::TRect{79, 106, 346, 373}));
    CloseBrowser();
    const app::TImageInfo stored = app::LoadImageSettings(std::vector{form->Files[0]->FileName}, 0)[0];
    EXPECT_EQ(stored.RotateIndex, 1);
    EXPECT_EQ(stored.rect, (base::TRect{79, 106, 346, 373}));
}

// The settings of three images, set in the browser as a person sets them,
// reach the run through the settings file of each image's folder: the crop
// lands on the pixels it was drawn on, the turn and the filter show in the
// output, and the image not to be processed is not written.
TEST_F(BrowserTest, SettingsOfThreeImagesAreWrittenAndReadBackByARun) {
    form->chkAutorotate.SetChecked(true);
    const std::string a = AddSource("a.fak", Oriented(80, 60, 8));  // upright 60 x 80
    const std::string b = AddSource("sub/b.fak", MakeRaw(40, 20));
    const std::string c = AddSource("c.fak", MakeRaw(30, 30));
    Open();
    ViewSize(600, 450);

    // a: a crop on the upright picture, 60 x 80 shown 338 x 450.
    ASSERT_EQ(browser->fImageFullWidth, 60);
    ASSERT_EQ(browser->fImageWidth, 338);
    ASSERT_EQ(browser->fImageHeight, 450);
    Drag(50, 100, 100, 200);
    const base::TRect crop = browser->fRectangle;
    ASSERT_EQ(crop, (base::TRect{8, 17, 17, 35}));

    // b: turned left, and the "Negative" advanced filter added in the window.
    browser->btNext.Click();
    browser->rgRotate.UserSelect(2);
    browser->btMoreFilters.Click();
    app::TfrmBrowserFlying& flying = *browser->frmBrowserFlying;
    EXPECT_TRUE(flying.Visible());
    ASSERT_GT(Shown().Size, 0);
    const std::uint8_t before = Shown().Bits[0];
    const auto& nodes = flying.tvFilters.TreeItems();
    const auto negative = std::find_if(nodes.begin(), nodes.end(), [](const auto& n) { return n.Data == 42; });
    ASSERT_NE(negative, nodes.end());
    flying.tvFilters.UserSelect(static_cast<int>(negative - nodes.begin()));
    flying.btAdd.Click();
    EXPECT_EQ(flying.lblAppliedFilters.Items(), base::TStringList{"Negative"});
    // The preview shows it at once.
    ASSERT_GT(Shown().Size, 0);
    EXPECT_NEAR(Shown().Bits[0], 255 - before, 1);

    // c: not processed, with a comment.
    browser->btNext.Click();
    browser->chkIgnore.Click();
    browser->edCommentPhoto.UserEdit("skip me");
    CloseBrowser();
    EXPECT_FALSE(flying.Visible());

    // One file per folder, each with its own images.
    EXPECT_EQ((std::vector<std::string>{a, c}),
              app::TImageInfoIndex::FromFile(app::ImageInfoFileName(src + "/"), src + "/").Names());
    EXPECT_EQ(std::vector<std::string>{b},
              app::TImageInfoIndex::FromFile(app::ImageInfoFileName(src + "/sub/"), src + "/sub/").Names());

    Run();
    // a: the source pixel under every pixel of the crop. Orientation 8
    // shows stored pixel (sx, sy) at (sy, 79 - sx).
    const imaging::TImageData outA = batchtest::ReadRaw(registry, Target("a.fak"));
    ASSERT_EQ(outA.Width, crop.Right - crop.Left + 1);
    ASSERT_EQ(outA.Height, crop.Bottom - crop.Top + 1);
    for (int y = 0; y < outA.Height; y += 7)
        for (int x = 0; x < outA.Width; x += 5) {
            const int ux = crop.Left + x, uy = crop.Top + y;  // upright
            const std::size_t at = static_cast<std::size_t>((y * outA.Width + x) * 3);
            ASSERT_EQ(outA.Bits[at], 79 - uy) << x << "," << y;  // stored x
            ASSERT_EQ(outA.Bits[at + 1], ux) << x << "," << y;   // stored y
        }
    // b: turned left (20 x 40), every channel inverted.
    const imaging::TImageData outB = batchtest::ReadRaw(registry, Target("b.fak"));
    ASSERT_EQ(outB.Width, 20);
    ASSERT_EQ(outB.Height, 40);
    // Turned left, the stored top-right pixel (39, 0) comes first.
    EXPECT_EQ(outB.Bits[0], 255 - 39);
    EXPECT_EQ(outB.Bits[1], 255 - 0);
    EXPECT_EQ(outB.Bits[2], 255 - 7);
    // c: left alone, its comment kept for it.
    EXPECT_FALSE(platform::FileExists(Target("c.fak")));
    EXPECT_EQ(app::LoadImageSettings(std::vector{c}, 0)[0].CommentPhoto, "skip me");
}

// Clicks on Next while an image is prepared are counted and served at once:
// the images in between are never prepared.
TEST_F(BrowserTest, ClicksWhileAnImageIsPreparedAreServedTogether) {
    for (int i = 0; i < 6; ++i) AddSource("p" + std::to_string(i) + ".fak", MakeRaw(8, 6));
    Open();
    CaptionRecorder recorder(browser->lbInfo);
    browser->SetObserver(&recorder);
    // Three more clicks arrive while the next image is prepared.
    for (int i = 0; i < 3; ++i) ui.Post([this] { browser->btNext.Click(); });
    browser->btNext.Click();
    EXPECT_EQ(browser->fCurrentIndex, 4);
    EXPECT_EQ(recorder.Captions, (std::vector<std::string>{"2 / 6", "5 / 6"}));
    EXPECT_EQ(browser->fExtraShift, 0);
    EXPECT_TRUE(browser->btNext.Enabled());

    // The arrow keys step too, and stop at the ends.
    int key = platform::ui::kVkRight;
    browser->DialogKey(key);
    EXPECT_EQ(key, 0);
    EXPECT_EQ(browser->fCurrentIndex, 5);
    EXPECT_FALSE(browser->btNext.Enabled());
    key = platform::ui::kVkRight;
    browser->DialogKey(key);
    EXPECT_EQ(browser->fCurrentIndex, 5);
    key = platform::ui::kVkLeft;
    browser->DialogKey(key);
    EXPECT_EQ(browser->fCurrentIndex, 4);
    browser->SetObserver(nullptr);
}

// Every quick filter of the main window can be chosen per image, "Optimize"
// too: browsing an image keeps the filter the main window gave it.
TEST_F(BrowserTest, TheMainWindowsQuickFilterStaysAndAnotherShowsAtOnce) {
    form->cmbFilterToApply.SetItemIndex(13);  // "Optimize"
    AddSource("a.fak", MakeRaw(64, 48));
    Open();
    EXPECT_EQ(browser->cmbFilter.Items(), form->cmbFilterToApply.Items());
    EXPECT_EQ(browser->cmbFilter.ItemIndex(), 13);
    const std::vector<std::uint8_t> optimized = Shown().Bits;
    browser->cmbFilter.UserSelect(10);  // "Negative"
    ASSERT_EQ(Shown().Bits.size(), optimized.size());
    EXPECT_NE(Shown().Bits, optimized);
    CloseBrowser();
    EXPECT_EQ(app::LoadImageSettings(std::vector{form->Files[0]->FileName}, 0)[0].FilterIndex, 10);
}

TEST_F(BrowserTest, ASingleImageOffersNoStep) {
    AddSource("only.fak", MakeRaw(8, 6));
    Open();
    EXPECT_FALSE(browser->btNext.Enabled());
    EXPECT_FALSE(browser->btPrev.Enabled());
    EXPECT_EQ(browser->lbInfo.Caption(), "1 / 1");
    EXPECT_EQ(browser->lbSize.Caption(), "0kB");
}

// The colour dialog on the whole picture; "Spread settings" copies the five
// corrections, not grey, to every other image.
TEST_F(BrowserTest, ColoursSpreadToEveryImageButGrey) {
    AddSource("a.fak", MakeRaw(16, 12));
    AddSource("b.fak", MakeRaw(16, 12));
    AddSource("c.fak", MakeRaw(16, 12));
    Open();
    browser->btNext.Click();
    ui.QueueModal([&](platform::ui::TForm& dialog) {
        EXPECT_EQ(dialog.Name(), "frmBrowserColors");
        app::TfrmBrowserColors& colors = *browser->frmBrowserColors;
        EXPECT_EQ(colors.fImageWidth * 12, colors.fImageHeight * 16);  // the whole picture, as loaded
        colors.tbContrast.UserSetPosition(10);
        colors.tbBrightness.UserSetPosition(-20);
        colors.tbRed.UserSetPosition(30);
        colors.tbGreen.UserSetPosition(-40);
        colors.tbBlue.UserSetPosition(50);
        colors.chkGray.Click();
        colors.chkSpread.Click();
        colors.btOk.Click();
    });
    browser->btColors.Click();
    for (std::size_t i = 0; i < 3; ++i) {
        SCOPED_TRACE(i);
        const app::TImageInfo& info = browser->imgSets[i];
        EXPECT_EQ(info.ColContrast, 10);
        EXPECT_EQ(info.ColBright, -20);
        EXPECT_EQ(info.ColRed, 30);
        EXPECT_EQ(info.ColGreen, -40);
        EXPECT_EQ(info.ColBlue, 50);
        EXPECT_EQ(info.isGray, i == 1);
    }
    // Cancel leaves everything as it was.
    ui.QueueModal([&](platform::ui::TForm&) {
        browser->frmBrowserColors->tbContrast.UserSetPosition(90);
        browser->frmBrowserColors->btCancel.Click();
    });
    browser->btColors.Click();
    EXPECT_EQ(browser->imgSets[1].ColContrast, 10);
}

// The summary under the settings and the whole list behind a click: the
// camera's lines, and the position lines the GPS lookup adds when GPS
// retrieval is on.
TEST_F(BrowserTest, MetadataSummaryAndTheWholeListWithItsPositionLines) {
    const auto tiff = exiftest::TiffBuilder(false)
                          .Ascii(0, 0x0110, "QV-1")
                          .Ascii(0, 0x0132, "2010:08:15 12:34:56")
                          .Build();
    AddSource("gps.fak", MakeRaw(8, 6, exiftest::JpegWithExif(tiff)));
    AddSource("plain.fak", MakeRaw(8, 6));
    // A waypoint at the moment the photo was taken, in the GPX files the
    // browser has loaded when it opens with GPS retrieval on.
    app::TGPSPoint waypoint;
    waypoint.Latitude = 50.087;
    waypoint.Longitude = 14.421;
    waypoint.Elevation = 235;
    waypoint.Time = base::EncodeDateTime({2010, 8, 15, 12, 34, 56});
    waypoint.Kind = 'W';
    app::TGPSPoint before = waypoint;  // a track point an hour earlier
    before.Time -= 1.0 / 24;
    before.Kind = 'T';
    const auto points = std::make_shared<const app::TGPSPointList>(app::TGPSPointList{before, waypoint});
    int loads = 0;
    form->Batch.Hooks.LoadGPXFiles = [&](TComponent&) {
        ++loads;
        form->GPSCoordinatesList = points;
        return form->GPSCoordinatesList;
    };
    form->chkGPSCoordinates.SetChecked(true);
    Open();
    EXPECT_EQ(loads, 1);
    const std::string summary = browser->lbMetadata.Caption();
    EXPECT_EQ(summary.rfind("Model=QV-1\nDateTime=15.08.2010  12:34:56\nLatitude=", 0), 0u) << summary;
    EXPECT_NE(summary.find("\nLongitude="), std::string::npos);
    EXPECT_NE(summary.find("\nElevation=235"), std::string::npos);
    std::string shown;
    ui.QueueModal([&](platform::ui::TForm& window) {
        shown = window.Component("mmMetadata").Text();
        window.Component("btClose").Click();
    });
    browser->lbMetadata.Click();
    EXPECT_NE(shown.find("Model=QV-1\r\n"), std::string::npos);
    EXPECT_NE(shown.find("LatitudeR=50.087000\r\nLongitudeR=14.421000\r\n"), std::string::npos);
    EXPECT_EQ(browser->frmShowMetadata->mmMetadata.Text(), "");  // nothing kept once closed

    form->chkGPSCoordinates.SetChecked(false);
    browser->btNext.Click();
    EXPECT_EQ(browser->lbMetadata.Caption(), "- no metadata found -");
    browser->btPrev.Click();
    EXPECT_EQ(browser->lbMetadata.Caption(), "Model=QV-1\nDateTime=15.08.2010  12:34:56");
}

// A file no format reads, and a file that does not load: each is said, the
// picture goes, and the browser goes on to the next image.
TEST_F(BrowserTest, UnreadableImagesAreReportedAndSteppedOver) {
    AddSource("notes.xyz", Bytes{1, 2, 3});
    AddSource("broken.fak", Bytes{'n', 'o', 'p', 'e'});
    AddSource("good.fak", MakeRaw(8, 6));
    Answer(platform::ui::kIdOk);
    Open();
    EXPECT_FALSE(browser->img1.Visible());
    Answer(platform::ui::kIdOk);
    browser->btNext.Click();
    EXPECT_FALSE(browser->img1.Visible());
    browser->btNext.Click();
    EXPECT_TRUE(browser->img1.Visible());
    EXPECT_EQ(questions, (std::vector<std::string>{"Input file format not supported: xyz", "Cannot load image"}));
}

// "Clear settings of all images" after a Yes: every record new again.
TEST_F(BrowserTest, ClearingTheSettingsOfAllImagesAsksFirst) {
    AddSource("a.fak", MakeRaw(8, 6));
    AddSource("b.fak", MakeRaw(8, 6));
    Open();
    browser->rgRotate.UserSelect(3);
    browser->btNext.Click();
    browser->chkIgnore.Click();
    Answer(platform::ui::kIdNo);
    browser->btClearSets.Click();
    EXPECT_EQ(browser->imgSets[0].RotateIndex, 3);
    Answer(platform::ui::kIdYes);
    browser->btClearSets.Click();
    EXPECT_EQ(browser->imgSets[0], app::NewImageInfo(0));
    EXPECT_EQ(browser->imgSets[1], app::NewImageInfo(0));
    EXPECT_FALSE(browser->chkIgnore.Checked());
    EXPECT_EQ(questions[0], "Are you sure to remove all settings of all images?");
}

// The window's place is read once a run and written only once an image was
// shown; the first browsing ever explains the window.
TEST_F(BrowserTest, WindowPositionsAndTheFirstRunNotice) {
    std::remove(dir.File("settings.ini").c_str());
    form->SaveToIni("");
    EXPECT_EQ(platform::TIniFile(dir.File("settings.ini")).ReadInteger("BROWSER", "left", -1), -1);

    AddSource("a.fak", MakeRaw(8, 6));
    Answer(platform::ui::kIdOk);
    Open();
    ASSERT_EQ(questions.size(), 1u);
    EXPECT_EQ(questions[0].rfind("In this form you can set filter to apply on the image", 0), 0u);
    browser->SetBounds(30, 40, 1000, 800);
    browser->frmBrowserFlying->SetBounds(500, 60, browser->frmBrowserFlying->Width(),
                                         browser->frmBrowserFlying->Height());
    CloseBrowser();
    form->SaveToIni("");
    const platform::TIniFile ini(dir.File("settings.ini"));
    EXPECT_EQ(ini.ReadInteger("BROWSER", "left", -1), 30);
    EXPECT_EQ(ini.ReadInteger("BROWSER", "width", -1), 1000);
    EXPECT_EQ(ini.ReadInteger("BROWSER", "height", -1), 800);
    EXPECT_EQ(ini.ReadInteger("BROWSERFLY", "left", -1), 500);
    EXPECT_EQ(ini.ReadInteger("BROWSERFLY", "top", -1), 60);

    // Opened again in this run: neither read again nor explained again.
    browser->SetBounds(70, 80, 900, 700);
    Open();
    EXPECT_EQ(browser->Left(), 70);
    EXPECT_EQ(questions.size(), 1u);
}

// Edits are not lost when the browser is opened again while open, nor when
// the program closes with the browser open.
TEST_F(BrowserTest, EditsSurviveOpeningAgainAndClosingTheProgram) {
    const std::string a = AddSource("a.fak", MakeRaw(8, 6));
    Open();
    browser->rgRotate.UserSelect(4);
    Open();
    EXPECT_EQ(browser->rgRotate.ItemIndex(), 4);
    browser->chkIgnore.Click();
    form->Close();
    EXPECT_FALSE(browser->Visible());
    const app::TImageInfo stored = app::LoadImageSettings(std::vector{a}, 0)[0];
    EXPECT_EQ(stored.RotateIndex, 4);
    EXPECT_TRUE(stored.IgnoreFlag);
}

// A settings file that cannot be written is said, naming it; the other
// folder's file is written, and the edits stay with the browser.
TEST_F(BrowserTest, ASettingsFileThatCannotBeWrittenIsSaid) {
    AddSource("a.fak", MakeRaw(8, 6));
    const std::string b = AddSource("sub/b.fak", MakeRaw(8, 6));
    const std::string blocked = app::ImageInfoFileName(src + "/");
    std::filesystem::create_directories(blocked + "/in-the-way");
    Open();
    browser->rgRotate.UserSelect(2);
    browser->btNext.Click();
    browser->rgRotate.UserSelect(3);
    Answer(platform::ui::kIdOk);
    CloseBrowser();
    EXPECT_EQ(questions, std::vector<std::string>{"The settings of the images could not be saved in:\r\n" + blocked});
    EXPECT_EQ(app::LoadImageSettings(std::vector{b}, 0)[0].RotateIndex, 3);
    EXPECT_EQ(browser->imgSets[0].RotateIndex, 2);
}

// A record naming a filter this version does not know is said once a
// browsing, not at every preview of the image.
TEST_F(BrowserTest, AnUnknownFilterIsSaidOnceABrowsing) {
    const std::string a = AddSource("a.fak", MakeRaw(8, 6));
    AddSource("b.fak", MakeRaw(8, 6));
    app::TImageInfo info = app::NewImageInfo(0);
    info.Filters[0] = 250;  // an id no catalogue row has, its high byte 0
    info.FiltersSize = 2;
    ASSERT_TRUE(app::SaveImageSettings(std::vector{a}, std::vector{info}).empty());
    Answer(platform::ui::kIdOk);
    Open();
    ASSERT_EQ(questions.size(), 1u);
    browser->btNext.Click();
    browser->btPrev.Click();
    browser->cmbFilter.UserSelect(1);
    EXPECT_EQ(questions.size(), 1u);
}

// A stored rectangle that reaches beyond the picture (a settings file from
// elsewhere) is outlined only where it lies on the picture, as the run cuts
// it; the stored numbers are shown as they are.
TEST_F(BrowserTest, AStoredRectangleBeyondThePictureIsOutlinedOnThePicture) {
    constexpr std::int32_t lo = std::numeric_limits<std::int32_t>::min();
    constexpr std::int32_t hi = std::numeric_limits<std::int32_t>::max();
    struct Case {
        base::TRect stored;
        int left, top, right, bottom;  // of the outline in the view
    };
    const Case cases[] = {{{lo, lo, hi, hi}, 0, 0, 600, 450}, {{4, 3, 20, 20}, 300, 225, 600, 450}};
    std::vector<std::string> names;
    std::vector<app::TImageInfo> infos;
    for (const Case& c : cases) {
        names.push_back(AddSource("r" + std::to_string(names.size()) + ".fak", MakeRaw(8, 6)));
        infos.push_back(app::NewImageInfo(0));
        infos.back().rect = c.stored;
    }
    ASSERT_TRUE(app::SaveImageSettings(names, infos).empty());
    Open();
    ViewSize(600, 450);
    for (const Case& c : cases) {
        SCOPED_TRACE(browser->fCurrentIndex);
        browser->ShowCurrentImage();
        ASSERT_EQ(browser->fImageWidth, 600);
        EXPECT_EQ(browser->fRectangle, c.stored);
        EXPECT_TRUE(browser->shpRectangle.Visible());
        EXPECT_EQ(browser->shpRectangle.Left(), c.left);
        EXPECT_EQ(browser->shpRectangle.Top(), c.top);
        EXPECT_EQ(browser->shpRectangle.Left() + browser->shpRectangle.Width(), c.right);
        EXPECT_EQ(browser->shpRectangle.Top() + browser->shpRectangle.Height(), c.bottom);
        EXPECT_EQ(browser->lbCoordinates.Caption(),
                  "[" + std::to_string(c.stored.Left) + " x " + std::to_string(c.stored.Top) + "]  -  [" +
                      std::to_string(c.stored.Right) + " x " + std::to_string(c.stored.Bottom) + "]");
        browser->btNext.Click();
    }
}

// The main window's Browser button, pressed again while an image is being
// prepared and the list has grown, opens the new list: the preview that was
// interrupted does not go on with an image of the old one.
TEST_F(BrowserTest, OpeningAgainWhileAnImageIsPreparedShowsTheNewList) {
    AddSource("a.fak", MakeRaw(8, 6));
    AddSource("b.fak", MakeRaw(6, 8));
    Open();
    for (int i = 0; i < 3; ++i) AddSource("more" + std::to_string(i) + ".fak", MakeRaw(8, 6));
    ui.Post([this] { form->btBrowser.Click(); });
    browser->btNext.Click();
    EXPECT_EQ(browser->fCurrentIndex, 0);
    EXPECT_EQ(browser->lbInfo.Caption(), "1 / 5");
    EXPECT_EQ(browser->lbFileName.Caption(), "a.fak");
    EXPECT_EQ(browser->fImageFullWidth, 8);  // a's picture, not b's
    EXPECT_EQ(browser->fImageFullHeight, 6);
    EXPECT_FALSE(browser->FlagPaintingImage);
    browser->btNext.Click();
    EXPECT_EQ(browser->lbFileName.Caption(), "b.fak");
}

// A selection still being drawn when an arrow key moves on is dropped: it
// would land on the next picture, measured on the one it started on.
TEST_F(BrowserTest, ADragUnderwayWhenTheImageChangesIsDropped) {
    AddSource("a.fak", MakeRaw(80, 60));
    AddSource("b.fak", MakeRaw(80, 60));
    Open();
    browser->img1.UserMouseDown(TMouseButton::mbLeft, 5, 5);
    browser->img1.UserMouseMove(30, 30);
    int key = platform::ui::kVkRight;
    browser->DialogKey(key);
    ASSERT_EQ(browser->fCurrentIndex, 1);
    browser->img1.UserMouseMove(40, 40);
    browser->img1.UserMouseUp(TMouseButton::mbLeft, 40, 40);
    EXPECT_EQ(browser->fRectangle, base::TRect{});
    browser->btPrev.Click();
    EXPECT_EQ(browser->imgSets[0].rect, base::TRect{});
    EXPECT_EQ(browser->imgSets[1].rect, base::TRect{});
}

// A run does not start while the browser is open: its settings are not
// written until it closes.
TEST_F(BrowserTest, NoRunWhileTheBrowserIsOpen) {
    AddSource("a.fak", MakeRaw(8, 6));
    Open();
    Answer(platform::ui::kIdOk);
    form->StartResampling();
    EXPECT_FALSE(form->Batch.RunActive);
    EXPECT_EQ(questions, std::vector<std::string>{"Close Browser and try again"});
}

}  // namespace
