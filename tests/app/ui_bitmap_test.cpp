// An image reaches an image control through the picture adapters' pixel
// exchange: whatever bitmap layout the exchange picks for the image's
// format, the control is given the same colours.

#include "app/common/ui_bitmap.h"

#include <gtest/gtest.h>

#include "imaging/image_functions.h"

namespace {

TEST(UiBitmapTest, EveryLayoutGivesTheImagesColours) {
    struct Case {
        imaging::TImageFormat format;
        std::vector<std::uint8_t> pixel;  // the image's bytes of one pixel
        std::uint32_t shown;              // 0xAARRGGBB
    };
    const Case cases[] = {
        {imaging::ifR8G8B8, {0x10, 0x20, 0x30}, 0xFF302010},            // B, G, R: 24 bits
        {imaging::ifA8R8G8B8, {0x10, 0x20, 0x30, 0x40}, 0x40302010},    // 32 bits with alpha
        {imaging::ifX8R8G8B8, {0x10, 0x20, 0x30, 0x00}, 0xFF302010},    // the X byte is no alpha
        {imaging::ifR5G6B5, {0x1F, 0xF8}, 0xFFFF00FF},                   // red and blue full, no green
        {imaging::ifGray8, {0x80}, 0xFF808080},                           // through an 8-bit palette
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(static_cast<int>(c.format));
        imaging::TImageData image;
        ASSERT_TRUE(imaging::CreateImageData(3, 2, c.format, image));
        for (std::size_t i = 0; i < image.Bits.size(); ++i) image.Bits[i] = c.pixel[i % c.pixel.size()];
        const auto picture = app::ImageToBitmap(image);
        ASSERT_EQ(picture->Width, 3);
        ASSERT_EQ(picture->Height, 2);
        for (std::uint32_t p : picture->Pixels) EXPECT_EQ(p, c.shown);
    }
    // An image that is no image shows nothing.
    EXPECT_EQ(app::ImageToBitmap(imaging::TImageData{})->Width, 0);
}

}  // namespace
