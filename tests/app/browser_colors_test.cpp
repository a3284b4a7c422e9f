// The colour dialog of the image browser: the preview's own formula, and a
// preview that follows the last move of a bar 300 ms later.

#include "app/browser/browser_colors.h"

#include <gtest/gtest.h>

#include "imaging/image_functions.h"
#include "platform/ui/fake_ui.h"

namespace {

using platform::ui::TComponent;

TEST(BrowserColorsTest, ChannelFormulaTable) {
    struct Case {
        int v, contrast, brightness, offset;
        int expected;
    };
    const Case cases[] = {
        {0, 0, 0, 0, 0},       {77, 0, 0, 0, 77},        {255, 0, 0, 0, 255},
        {100, 0, 100, 0, 200}, {200, 0, 100, 0, 255},    // brightness 100 doubles, clamped
        {200, 0, -100, 0, 0},                             // -100 is black
        {228, 70, 0, 0, 255},  {28, 70, 0, 0, 0},        {128, 70, 0, 0, 128},
        {1, 0, 50, 0, 2},      {3, 0, 50, 0, 4},          // 1.5 and 4.5 round to even
        {250, 0, 0, 10, 255},  {5, 0, 0, -20, 0},        {100, 0, 0, -20, 80},
        {100, -50, 20, 5, 149},                           // 120, x (1 + (-28) x (-50) / 7000) = 144, + 5
        {200, -50, 0, 0, 97},                             // 200 x (1 + 72 x (-50) / 7000) = 97.1
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(std::to_string(c.v) + " contrast " + std::to_string(c.contrast) + " brightness " +
                     std::to_string(c.brightness) + " offset " + std::to_string(c.offset));
        EXPECT_EQ(app::AdjustChannel(static_cast<std::uint8_t>(c.v), c.contrast, c.brightness, c.offset), c.expected);
    }
    // Grey takes the mean of the adjusted channels.
    app::TColorAdjustment grey;
    grey.Gray = true;
    const imaging::TColor32Rec c = app::AdjustColor({31, 20, 10, 200}, app::TColorTables(grey));  // B, G, R, A
    EXPECT_EQ(c.R, 20);
    EXPECT_EQ(c.G, 20);
    EXPECT_EQ(c.B, 20);
    EXPECT_EQ(c.A, 200);
}

class BrowserColorsDialogTest : public testing::Test {
protected:
    void SetUp() override {
        ASSERT_TRUE(imaging::CreateImageData(40, 20, imaging::ifR8G8B8, source));
        for (std::size_t i = 0; i < source.Bits.size(); ++i) source.Bits[i] = static_cast<std::uint8_t>(40 + i % 150);
    }
    // Counts what img2 is given to show.
    struct PictureCount : platform::ui::IFormObserver {
        const TComponent* watched = nullptr;
        int pictures = 0;
        void PropertyChanged(TComponent& c, platform::ui::TProp prop) override {
            if (&c == watched && prop == platform::ui::TProp::Picture && c.Bitmap()) ++pictures;
        }
        void ComponentAdded(TComponent&) override {}
    };

    platform::ui::FakeUi ui;
    app::TfrmBrowserColors dialog{ui, [](std::string_view t) { return std::string(t); }, {}};
    imaging::TImageData source;
};

TEST_F(BrowserColorsDialogTest, PreviewFollowsTheLastChangeThreeHundredMillisecondsLater) {
    PictureCount count;
    count.watched = &dialog.img2;
    dialog.SetObserver(&count);
    ui.QueueModal([&](platform::ui::TForm&) {
        // The source fitted into the left picture, centred.
        ASSERT_NE(dialog.img1.Bitmap(), nullptr);
        EXPECT_EQ(dialog.img1.Bitmap()->Width, dialog.img1.Width() - 1);
        EXPECT_EQ(dialog.fImageWidth, 40);
        EXPECT_EQ(dialog.fImagePosX, (dialog.img1.Width() - 1 - 40) / 2);
        // Opening shows the values once, 300 ms later: with every value 0
        // the right picture equals the left.
        ui.AdvanceTime(299);
        EXPECT_EQ(count.pictures, 0);
        ui.AdvanceTime(1);
        ASSERT_EQ(count.pictures, 1);
        EXPECT_EQ(dialog.img2.Bitmap()->Pixels, dialog.img1.Bitmap()->Pixels);

        // Several moves within 300 ms of each other: one preview, of the last.
        dialog.tbBrightness.UserSetPosition(20);
        ui.AdvanceTime(200);
        dialog.tbBrightness.UserSetPosition(60);
        ui.AdvanceTime(200);
        dialog.tbRed.UserSetPosition(-30);
        EXPECT_EQ(dialog.lbRBrightness.Caption(), "60");
        EXPECT_EQ(dialog.lbRRed.Caption(), "-30");
        ui.AdvanceTime(299);
        EXPECT_EQ(count.pictures, 1);
        ui.AdvanceTime(1);
        ASSERT_EQ(count.pictures, 2);
        // Inside the fitted picture every pixel went through the formula;
        // the background around it did not.
        const platform::ui::TBitmapPicture& left = *dialog.img1.Bitmap();
        const platform::ui::TBitmapPicture& right = *dialog.img2.Bitmap();
        const std::size_t inside = static_cast<std::size_t>(left.Width * dialog.fImagePosY + dialog.fImagePosX);
        const auto red = [](std::uint32_t p) { return static_cast<std::uint8_t>(p >> 16); };
        const auto blue = [](std::uint32_t p) { return static_cast<std::uint8_t>(p); };
        EXPECT_EQ(red(right.Pixels[inside]), app::AdjustChannel(red(left.Pixels[inside]), 0, 60, -30));
        EXPECT_EQ(blue(right.Pixels[inside]), app::AdjustChannel(blue(left.Pixels[inside]), 0, 60, 0));
        EXPECT_EQ(right.Pixels[0], left.Pixels[0]);
        ui.AdvanceTime(5000);
        EXPECT_EQ(count.pictures, 2);

        dialog.chkGray.Click();
        dialog.chkSpread.Click();
        dialog.btOk.Click();
    });
    int contrast = 0, brightness = 0, red = 0, green = 0, blue = 0;
    bool gray = false, spread = false;
    ASSERT_TRUE(dialog.EditColors(source, contrast, brightness, spread, gray, blue, green, red));
    EXPECT_EQ(contrast, 0);
    EXPECT_EQ(brightness, 60);
    EXPECT_EQ(red, -30);
    EXPECT_EQ(green, 0);
    EXPECT_TRUE(gray);
    EXPECT_TRUE(spread);
    dialog.SetObserver(nullptr);
}

TEST_F(BrowserColorsDialogTest, ResetAndCancelChangeNothing) {
    ui.QueueModal([&](platform::ui::TForm&) {
        EXPECT_EQ(dialog.tbContrast.Position(), 40);
        EXPECT_TRUE(dialog.chkGray.Checked());
        EXPECT_FALSE(dialog.chkSpread.Checked());
        dialog.btReset.Click();  // at once, without waiting
        EXPECT_EQ(dialog.tbContrast.Position(), 0);
        EXPECT_FALSE(dialog.chkGray.Checked());
        ASSERT_NE(dialog.img2.Bitmap(), nullptr);
        EXPECT_EQ(dialog.img2.Bitmap()->Pixels, dialog.img1.Bitmap()->Pixels);
        dialog.btCancel.Click();
    });
    int contrast = 40, brightness = 1, red = 2, green = 3, blue = 4;
    bool gray = true, spread = false;
    EXPECT_FALSE(dialog.EditColors(source, contrast, brightness, spread, gray, blue, green, red));
    EXPECT_EQ(contrast, 40);
    EXPECT_TRUE(gray);

    // A picture that cannot be shown: said so, and only Cancel is left.
    bool told = false;
    app::TfrmBrowserColors broken(ui, [](std::string_view t) { return std::string(t); },
                                  [&](const std::string& text, std::string_view, unsigned flags) {
                                      told = text == "Cannot open image" && flags == 0x30;
                                      return 1;
                                  });
    ui.QueueModal([&](platform::ui::TForm&) {
        EXPECT_FALSE(broken.btOk.Enabled());
        broken.btCancel.Click();
    });
    EXPECT_FALSE(broken.EditColors(imaging::TImageData{}, contrast, brightness, spread, gray, blue, green, red));
    EXPECT_TRUE(told);
}

}  // namespace
