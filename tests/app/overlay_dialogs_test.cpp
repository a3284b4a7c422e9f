// The text and logo dialogs opened from the main window's ">>" buttons and
// used through their controls (over the fake UI; the Qt tests click the
// real widgets).

#include <gtest/gtest.h>

#include "app/overlays/color_list.h"
#include "app/overlays/logo_overlay.h"
#include "app/overlays/text_overlay.h"
#include "tests/app/batch_fixture.h"
#include "tests/app/fake_text_drawing.h"
#include "tests/app/overlay_test_support.h"

namespace {

using namespace overlaytest;
using platform::ui::kIdOk;
using platform::ui::kMrCancel;
using platform::ui::kMrNone;
using platform::ui::kMrOk;
using platform::ui::TComponent;
using platform::ui::TForm;
using platform::ui::TMouseButton;

// Opens the text and logo dialogs through the main window's buttons, works their controls as a
// user would, and checks what Ok or Cancel leaves in form->Overlays. Open queues a script, clicks
// the button and runs the script while the dialog is modal, so checks on controls sit inside the
// script and checks on stored settings mostly come after it. Answers for nested message, font,
// colour and file dialogs are queued just before the action that asks for them. The logo tests add
// a small readable logo, whose marked pixel shows where the preview draws it.
constexpr platform::TRgbColor kNavy = 0x800000;

// Adds the modal scripting to the batch fixture, which supplies form, ui, dir and AddSource.
class OverlayDialogTest : public batchtest::BatchRunTest {
protected:
    void SetUp() override {
        BatchRunTest::SetUp();
        // The help link ends in this language; FontAndColourDialogsFillTheControls expects
        // "lng=de".
        form->SettingsHooks.CurrentLanguage = [] { return std::string("de"); };
    }
    /// Clicks the button, lets the script use the dialog it opens, and
    /// answers how the dialog closed.
    int Open(TComponent& button, std::function<void(TForm&)> script) {
        // Stays -1 when the click opens no dialog, so a comparison with kMrOk then fails.
        int result = -1;
        // The lambda holds script and result by reference, so the dialog has to run within Click
        // below, while both still exist.
        ui.QueueModal([&](TForm& dialog) {
            script(dialog);
            // Read before the forced cancel on the next line, so a dialog the script left open is
            // reported as kMrNone, not as cancelled.
            result = dialog.ModalResult();
            if (result == kMrNone) dialog.SetModalResult(kMrCancel);
        });
        button.Click();
        return result;
    }
    static TComponent& C(TForm& f, const char* name) { return f.Component(name); }
    // Counts over the whole log of the fake UI, not per dialog, so the number carries on from one
    // Open to the next within a test.
    std::size_t BoxesShown() const {
        return static_cast<std::size_t>(
            std::count_if(ui.Shown().begin(), ui.Shown().end(), [](const auto& s) { return s.Kind == "MessageBox"; }));
    }
};

TEST_F(OverlayDialogTest, TextDialogShowsTheSettingsAndOkStoresWhatWasChanged) {
    app::TFontSettings& s = form->Overlays.FontSettings;
    // The shadow is off but its stored shift is 3, which tells the "1" shown below apart from the
    // stored value. The second 3 is the position, shown by tbPosPD, and 12 the distance.
    s = {"Liberation Sans", 0, 25, {true, false}, Rgb(255, 0, 0), false, Rgb(1, 1, 1), 3, 3, 12, "%D%"};
    const int result = Open(form->btWriteText, [&](TForm& d) {
        EXPECT_EQ(d.Caption(), "Define text output");
        EXPECT_EQ(C(d, "edFontName").Text(), "Liberation Sans");
        EXPECT_TRUE(C(d, "edFontName").ReadOnly());
        EXPECT_EQ(C(d, "cmbFontSize").Text(), "25");
        EXPECT_TRUE(C(d, "chkBold").Checked());
        EXPECT_EQ(C(d, "cmbFontColor").Text(), "Red");
        EXPECT_FALSE(C(d, "chkFontShadow").Checked());
        for (const char* shadowOnly : {"cmbShadowColor", "btChooseShadowColor", "lbShadowShift", "edShadowShift"})
            EXPECT_FALSE(C(d, shadowOnly).Visible()) << shadowOnly;
        EXPECT_EQ(C(d, "edShadowShift").Text(), "1");  // without a shadow its shift shows 1
        EXPECT_TRUE(C(d, "tbPosPD").Checked());
        EXPECT_EQ(C(d, "edDistance").Text(), "12");
        EXPECT_EQ(C(d, "cmbText").Text(), "%D%");

        C(d, "chkFontShadow").Click();
        EXPECT_TRUE(C(d, "edShadowShift").Visible());
        TComponent& shadowColor = C(d, "cmbShadowColor");
        shadowColor.UserSelect(4);  // Navy
        C(d, "edShadowShift").UserEdit("-4");
        C(d, "tbPosCenter").Click();
        EXPECT_FALSE(C(d, "tbPosPD").Checked());
        EXPECT_FALSE(C(d, "edDistance").Enabled());  // the centre has no distance
        C(d, "cmbText").UserEdit("Hi %F%");
        // A stray letter in the size is dropped when the box loses the focus: "3x0" becomes "30",
        // and 30 is what Ok stores.
        C(d, "cmbFontSize").UserEdit("3x0");
        C(d, "cmbFontSize").Exit();
        EXPECT_EQ(C(d, "cmbFontSize").Text(), "30");
        C(d, "btOk").Click();
    });
    EXPECT_EQ(result, kMrOk);
    // Comparing the whole struct also shows that untouched fields survive. The distance is still
    // 12 although choosing the centre disabled its box.
    EXPECT_EQ(s, (app::TFontSettings{"Liberation Sans", 0, 30, {true, false}, Rgb(255, 0, 0), true, kNavy, -4,
                                     app::kPosCenter, 12, "Hi %F%"}));
}

TEST_F(OverlayDialogTest, TextDialogCancelLeavesTheSettingsAndAnUnknownPlaceShowsTopLeft) {
    app::TFontSettings& s = form->Overlays.FontSettings;
    s.Tpos = 7;  // a hand-edited settings file
    s.name = "";
    // Copied after the odd values are set: Cancel has to keep the 7 and the empty name, not the
    // top left and "Arial" the dialog shows in their place.
    const app::TFontSettings before = s;
    Open(form->btWriteText, [&](TForm& d) {
        EXPECT_TRUE(C(d, "tbPosLH").Checked());
        EXPECT_EQ(C(d, "edFontName").Text(), "Arial");
        C(d, "cmbText").UserEdit("changed");
        C(d, "btCancel").Click();
    });
    EXPECT_EQ(s, before);
}

// The distance box takes what the settings file can keep: 0 to 127. Ok
// with another number says so and leaves the dialog open.
TEST_F(OverlayDialogTest, DistancesOutsideWhatTheFileKeepsAreRefused) {
    // Both dialogs name their distance box and Ok button alike, so one script serves the two.
    for (TComponent* button : {&form->btWriteText, &form->btWriteImage}) {
        if (button == &form->btWriteImage) {
            // The logo dialog enables Ok only with a logo it could load, so a readable one has to
            // exist before it opens.
            form->Overlays.ImageOutSettings.filename = dir.File("logo.fak");
            testsupport::WriteAll(form->Overlays.ImageOutSettings.filename,
                                  RawPicture(4, 4, [](auto, auto) { return 0u; }));
        }
        const int result = Open(*button, [&](TForm& d) {
            // A number well above the range, no number at all, and the first one past the upper
            // limit.
            for (const char* bad : {"200", "", "128"}) {
                C(d, "edDistance").UserEdit(bad);
                // Each refusal shows one message box, which takes this answer; it is queued before
                // the click because the box opens during it.
                ui.QueueAnswer(kIdOk);
                C(d, "btOk").Click();
                EXPECT_EQ(d.ModalResult(), kMrNone) << bad;
                EXPECT_EQ(ui.Shown().back().Text, "The distance from the borders must be a number from 0 to 127.");
            }
            // The upper limit itself is accepted, and no answer is queued because no box is
            // expected.
            C(d, "edDistance").UserEdit("127");
            C(d, "btOk").Click();
        });
        EXPECT_EQ(result, kMrOk);
    }
    EXPECT_EQ(form->Overlays.FontSettings.TDist, 127);
    EXPECT_EQ(form->Overlays.ImageOutSettings.TDist, 127);
}

TEST_F(OverlayDialogTest, FontAndColourDialogsFillTheControls) {
    Open(form->btWriteText, [&](TForm& d) {
        ui.QueueFont(std::nullopt);  // cancelled: nothing changes
        C(d, "edFontName").Click();
        // Taken after the cancelled font dialog; the check below that it is not "DejaVu Serif"
        // shows that the second choice made the change.
        const std::string name = C(d, "edFontName").Text();
        ui.QueueFont(platform::ui::TFontChoice{"DejaVu Serif", 0, 18, false, true, 0xFFFFFF});
        C(d, "edFontName").Click();
        EXPECT_NE(name, "DejaVu Serif");
        EXPECT_EQ(C(d, "edFontName").Text(), "DejaVu Serif");
        EXPECT_EQ(C(d, "cmbFontSize").Text(), "18");
        EXPECT_TRUE(C(d, "chkItalic").Checked());
        EXPECT_EQ(C(d, "cmbFontColor").Text(), "White");

        // Colours are 0x00BBGGRR, so 0x123456 has red 0x56, green 0x34 and blue 0x12. The list
        // names it in the order red, green, blue: "#563412".
        ui.QueueAnswer(0x123456);  // a colour without a name joins the list
        C(d, "btChooseColor").Click();
        EXPECT_EQ(C(d, "cmbFontColor").Text(), "#563412");
        EXPECT_EQ(app::ListColor(C(d, "cmbFontColor")), 0x123456u);
        C(d, "btOk").Click();
    });
    EXPECT_EQ(form->Overlays.FontSettings.name, "DejaVu Serif");
    EXPECT_EQ(form->Overlays.FontSettings.col, 0x123456u);
    // Nothing was opened so far, so the one address counted below comes from the click on the help
    // label.
    EXPECT_EQ(ui.OpenedUrls().size(), 0u);
    Open(form->btWriteText, [&](TForm& d) { C(d, "lbHelpOnWeb").Click(); });
    ASSERT_EQ(ui.OpenedUrls().size(), 1u);
    EXPECT_EQ(ui.OpenedUrls()[0], "https://www.quorvane.org/help/text_shortcuts.php?lng=de");
}

// The example is drawn with the controls' font and colours (at 16 points
// at most) on a background the text stands out from; a click switches it.
TEST_F(OverlayDialogTest, TheExampleShowsTheTextOnABackgroundItStandsOutFrom) {
    TFakeTextDrawing drawing;
    form->Overlays.TextDrawing = &drawing;
    app::TFontSettings& s = form->Overlays.FontSettings;
    // Above the example's limit of 16 points, so the size check below sees the limit at work.
    s.size = 40;
    s.col = 0;  // black
    s.shadow = true;
    s.sCol = Rgb(0, 255, 0);
    s.sShift = 3;
    // Reads the top left pixel, away from the centred text. These pixels are 0xAARRGGBB, unlike
    // TRgbColor, so 0xFF0000FF is opaque blue. Without a bitmap it answers 0, which matches
    // neither expected background.
    const auto background = [](TComponent& box) {
        EXPECT_NE(box.Bitmap(), nullptr);
        return box.Bitmap() ? box.Bitmap()->Pixels.front() : 0u;
    };
    Open(form->btWriteText, [&](TForm& d) {
        TComponent& example = C(d, "pbExample");
        ASSERT_NE(example.Bitmap(), nullptr);
        EXPECT_EQ(example.Bitmap()->Width, example.Width());
        EXPECT_EQ(background(example), 0xFFFFFFFFu);  // white behind black
        const auto drawn = drawing.Drawn();
        ASSERT_GE(drawn.size(), 2u);
        // The shadow is drawn before the text so that the text lies on top; the last two drawings
        // are therefore shadow, then text.
        const auto& shadow = drawn[drawn.size() - 2];
        const auto& text = drawn.back();
        EXPECT_EQ(text.Text, "This is an example");
        EXPECT_EQ(text.Font.Size, 16);
        EXPECT_EQ(shadow.Font.Color, Rgb(0, 255, 0));
        EXPECT_EQ(shadow.X, text.X + 3);
        EXPECT_EQ(shadow.Y, text.Y + 3);
        // Centred across the box: half of the width left over, rounded down.
        EXPECT_EQ(text.X, (example.Width() - BoxMeasure(text.Font, text.Text).Width) / 2);

        example.Click();
        EXPECT_EQ(background(example), 0xFF0000FFu);  // black would hide black text: blue
        example.Click();
        EXPECT_EQ(background(example), 0xFFFFFFFFu);
        // The background is white at this point, so white text would vanish; the change of colour
        // has to move the background on without a click.
        C(d, "cmbFontColor").UserSelect(15);  // White
        EXPECT_EQ(background(example), 0xFF0000FFu);
    });
}

// Starts each test with a loadable logo and complete settings; tests overwrite single fields
// before they open the dialog.
class LogoDialogTest : public OverlayDialogTest {
protected:
    void SetUp() override {
        OverlayDialogTest::SetUp();
        logo = dir.File("logo.fak");
        // 20 x 10, red with a green pixel at (3, 2).
        testsupport::WriteAll(logo, RawPicture(20, 10, [](std::int32_t x, std::int32_t y) {
                                  return x == 3 && y == 2 ? Rgb(0, 255, 0) : Rgb(255, 0, 0);
                              }));
        form->Overlays.ImageOutSettings = {logo, app::kPosTopLeft, 10, app::kNoTransparentColor, app::mmCPY};
    }
    // The preview's pixel as 0x00BBGGRR.
    static platform::TRgbColor Shown(TComponent& image, int x, int y) {
        // Rows follow each other without gaps, hence y * Width + x. The next line turns 0xAARRGGBB
        // around: 0xFFFF0000 gives Rgb(255, 0, 0), which is 0x0000FF.
        const std::uint32_t argb = image.Bitmap()->Pixels[static_cast<std::size_t>(y * image.Bitmap()->Width + x)];
        return Rgb(argb >> 16 & 0xFF, argb >> 8 & 0xFF, argb & 0xFF);
    }
    // The path is kept apart from the settings because tests replace the stored file name and
    // still need the readable logo.
    std::string logo;
};

TEST_F(LogoDialogTest, OpensWithTheLogoAndAPreviewOfTheFirstSourcePicture) {
    // The source has to be listed before the dialog opens, since the preview is expected without
    // any further action.
    AddSource("first.fak", RawPicture(600, 480, [](auto, auto) { return Rgb(0, 0, 90); }));
    Open(form->btWriteImage, [&](TForm& d) {
        EXPECT_EQ(d.Caption(), "Define Image/Logo Output");
        TComponent& view = C(d, "imgBitmap");
        EXPECT_EQ(view.Width(), 20);
        EXPECT_EQ(view.Height(), 10);
        EXPECT_TRUE(C(d, "btOk").Enabled());
        EXPECT_TRUE(C(d, "lbNoTranspColor").Visible());
        TComponent& preview = C(d, "imgExample");
        ASSERT_TRUE(C(d, "pnlShow").Visible());
        // With the preview shown the dialog reaches 12 past the panel's right edge;
        // WithoutALogoOkIsOffAndAChosenFileLoads checks the narrow width without it.
        EXPECT_EQ(d.Width(), C(d, "pnlShow").Left() + C(d, "pnlShow").Width() + 12);
        ASSERT_NE(preview.Bitmap(), nullptr);
        EXPECT_EQ(preview.Bitmap()->Width, 100);  // a sixth of the picture
        EXPECT_EQ(preview.Bitmap()->Height, 80);
        // At distance 10 the logo starts at (10, 10) in its own size, so its green pixel (3, 2)
        // lies at (13, 12), and (9, 9) is still the picture.
        EXPECT_EQ(Shown(preview, 10, 10), Rgb(255, 0, 0));
        EXPECT_EQ(Shown(preview, 13, 12), Rgb(0, 255, 0));
        EXPECT_EQ(Shown(preview, 9, 9), Rgb(0, 0, 90));

        // Bottom right of the part shown: no extra 2 and 1 in the preview.
        C(d, "tbPosPD").Click();
        // 100 - 20 - 10 = 70 and 80 - 10 - 10 = 60 is the logo's new corner. The check after it
        // shows that the old place was drawn afresh from the picture.
        EXPECT_EQ(Shown(preview, 100 - 20 - 10, 80 - 10 - 10), Rgb(255, 0, 0));
        EXPECT_EQ(Shown(preview, 10, 10), Rgb(0, 0, 90));

        // The logo's green pixel becomes transparent by a click on it.
        view.UserMouseDown(TMouseButton::mbLeft, 3, 2);
        EXPECT_EQ(C(d, "pnlTransparentColor").Color(), Rgb(0, 255, 0));
        EXPECT_FALSE(C(d, "lbNoTranspColor").Visible());
        // The mode's value doubles as its index in the list, so the order of the items has to
        // follow the enum.
        C(d, "cmbMode").UserSelect(app::mmGHO);
        EXPECT_EQ(Shown(preview, 70 + 3, 60 + 2), Rgb(0, 0, 90));  // transparent: the picture
        // This mode mixes one quarter logo with three quarters picture in whole numbers: red 255 /
        // 4 = 63, blue 3 * 90 / 4 = 67.
        EXPECT_EQ(Shown(preview, 70, 60), Rgb(255 / 4, 0, 3 * 90 / 4));
        C(d, "btOk").Click();
    });
    EXPECT_EQ(form->Overlays.ImageOutSettings,
              (app::TImageOutSettings{logo, app::kPosBottomRight, 10, Rgb(0, 255, 0), app::mmGHO}));
}

TEST_F(LogoDialogTest, TheColourPanelTakesAColourOrNone) {
    form->Overlays.ImageOutSettings.Transp = Rgb(1, 2, 3);
    Open(form->btWriteImage, [&](TForm& d) {
        TComponent& panel = C(d, "pnlTransparentColor");
        EXPECT_EQ(panel.Color(), Rgb(1, 2, 3));
        EXPECT_FALSE(C(d, "lbNoTranspColor").Visible());
        // The right button clears the colour without a dialog, so no answer is queued; the left
        // button opens the colour dialog.
        panel.UserMouseDown(TMouseButton::mbRight, 1, 1);
        EXPECT_EQ(panel.Color(), app::kNoTransparentColor);
        EXPECT_TRUE(C(d, "lbNoTranspColor").Visible());
        ui.QueueAnswer(0x00FF00);
        C(d, "lbNoTranspColor").UserMouseDown(TMouseButton::mbLeft, 1, 1);  // the label on the panel too
        EXPECT_EQ(panel.Color(), 0x00FF00u);
        ui.QueueAnswer(-1);  // the colour dialog cancelled
        panel.UserMouseDown(TMouseButton::mbLeft, 1, 1);
        EXPECT_EQ(panel.Color(), 0x00FF00u);
        C(d, "btCancel").Click();
    });
    // The panel changed several times, but Cancel keeps the colour set before the dialog opened.
    EXPECT_EQ(form->Overlays.ImageOutSettings.Transp, Rgb(1, 2, 3));
}

TEST_F(LogoDialogTest, WithoutALogoOkIsOffAndAChosenFileLoads) {
    form->Overlays.ImageOutSettings.filename = dir.File("not a picture.fak");
    // The file exists under a known extension but its content is no picture, so it is the loading
    // that fails.
    testsupport::WriteAll(form->Overlays.ImageOutSettings.filename, {'n', 'o'});
    Open(form->btWriteImage, [&](TForm& d) {
        EXPECT_EQ(C(d, "imgBitmap").Width(), 0);
        EXPECT_FALSE(C(d, "btOk").Enabled());
        EXPECT_FALSE(C(d, "pnlShow").Visible());
        // With the preview hidden the dialog ends 6 past the panel's left edge.
        EXPECT_EQ(d.Width(), C(d, "pnlShow").Left() + 6);
        C(d, "edBitmapName").UserEdit("");
        EXPECT_FALSE(C(d, "btOk").Enabled());

        // Answers the file dialog that btOpenFile shows; the chosen name then loads the logo and
        // switches Ok on.
        ui.QueueFiles(base::TStringList{logo});
        C(d, "btOpenFile").Click();
        EXPECT_EQ(ui.Shown().back().Caption, "Open logo");
        EXPECT_EQ(C(d, "edBitmapName").Text(), logo);
        EXPECT_TRUE(C(d, "btOk").Enabled());
        EXPECT_EQ(C(d, "imgBitmap").Width(), 20);
        C(d, "btOk").Click();
    });
    EXPECT_EQ(form->Overlays.ImageOutSettings.filename, logo);
}

// Without source files a change asks for a preview there is nothing for:
// the user is told once in the program's run. A first picture of a format
// the program does not read is named as such.
TEST_F(LogoDialogTest, APreviewNeedsAFirstPictureOfAKnownFormat) {
    form->Overlays.ImageOutSettings.filename.clear();
    Open(form->btWriteImage, [&](TForm& d) {
        // One answer for two changes: the second one must not ask again.
        ui.QueueAnswer(kIdOk);
        C(d, "tbPosPH").Click();
        C(d, "cmbMode").UserSelect(2);
        EXPECT_EQ(BoxesShown(), 1u);
        EXPECT_EQ(ui.Shown().back().Text, "You did not choose any source files so the preview is disabled.");
        EXPECT_FALSE(C(d, "pnlShow").Visible());
    });
    // A newly opened dialog stays silent too, so the notice is remembered beyond the dialog that
    // gave it. The count stays at 1.
    Open(form->btWriteImage, [&](TForm& d) { C(d, "tbPosLD").Click(); });
    EXPECT_EQ(BoxesShown(), 1u);

    // Now there is a first picture, so the notice about missing sources no longer applies and the
    // unknown extension is reported instead.
    AddSource("first.xyz", {1, 2, 3});
    Open(form->btWriteImage, [&](TForm& d) {
        d.SetLeft(600);
        ui.QueueAnswer(kIdOk);
        C(d, "tbPosPH").Click();
        EXPECT_EQ(ui.Shown().back().Text, "Format not supported");
        EXPECT_EQ(ui.Shown().back().Caption, "Error");
        EXPECT_TRUE(C(d, "pnlShow").Visible());
        // The window grows by the preview panel and moves left by half the panel's width, which
        // keeps it roughly centred where it was.
        EXPECT_EQ(d.Left(), 600 - C(d, "pnlShow").Width() / 2);
    });
    // Widened at the screen's left edge it stays on the screen.
    Open(form->btWriteImage, [&](TForm& d) {
        d.SetLeft(0);
        C(d, "tbPosLH").Click();
        // Moving by half the panel's width from 0 would give a negative position, so the left edge
        // stops at 0.
        EXPECT_EQ(d.Left(), 0);
    });
}

}  // namespace
