// How images and QImages meet in an adapter: which QImage format each
// image takes, which image format each QImage gives, and that Qt reads
// the very colours the image holds.

#include <gtest/gtest.h>

#include <QImage>

#include <algorithm>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include "imaging/format_conversion.h"
#include "imaging/image_functions.h"
#include "imaging/pixel_access.h"
#include "imaging/startup.h"
#include "imaging_gui/imaging_graphic.h"
#include "tests/imaging/sample_pictures.h"

namespace {

using namespace imaging;

// The tests need no QApplication, as QImage works without one, and they keep no state in the
// fixture.
class QtBitmap : public ::testing::Test {
protected:
    static void SetUpTestSuite() { InitImagingLibrary(); }
};

// 7 x 3 pixels: rows that are not whole 4-byte words in most layouts.
TImageData Sample(TImageFormat format) { return imaging::testing::SamplePicture(7, 3, format); }

// The same picture as a QImage of every pixel's colour.
QImage SampleQImage() {
    const TImageData sample = Sample(ifA8R8G8B8);  // the byte order of ARGB32
    QImage image(7, 3, QImage::Format_ARGB32);
    // The image's rows are packed, 7 pixels of 4 bytes making 28, so they start at 0, 28 and 56.
    // The copy goes through scanLine so that Qt decides where its own rows lie.
    for (int y = 0; y < 3; ++y) std::memcpy(image.scanLine(y), &sample.Bits[static_cast<std::size_t>(y) * 28], 28);
    return image;
}

// Gives the largest difference over the four channels, alpha included, so one bad channel is
// enough to exceed a tolerance. Both colours must be unpremultiplied.
int ChannelDifference(QRgb a, TColor32Rec b) {
    return std::max({std::abs(qAlpha(a) - b.A), std::abs(qRed(a) - b.R), std::abs(qGreen(a) - b.G),
                     std::abs(qBlue(a) - b.B)});
}

TEST_F(QtBitmap, ImagesTakeTheQImageFormatOfTheirLayoutWithTheirColours) {
    struct Case {
        std::string name;
        TImageData image;
        QImage::Format expected;
        // Qt widens 5- and 6-bit channels by repeating their top bits, the
        // library by rounding: they differ by up to 2.
        int tolerance;
    };
    // With these bytes at 0, a QImage format that used them as alpha would show the picture as
    // transparent.
    TImageData zeroX = Sample(ifX8R8G8B8);
    for (std::size_t i = 3; i < zeroX.Bits.size(); i += 4) zeroX.Bits[i] = 0;
    TImageData indexed = Sample(ifR8G8B8);
    EXPECT_TRUE(ConvertImageFormat(indexed, ifIndex8));  // opaque palette
    std::vector<Case> cases;
    cases.push_back({"Index8", std::move(indexed), QImage::Format_Indexed8, 0});
    cases.push_back({"R5G6B5", Sample(ifR5G6B5), QImage::Format_RGB16, 2});
    cases.push_back({"R8G8B8", Sample(ifR8G8B8), QImage::Format_BGR888, 0});
    cases.push_back({"A8R8G8B8", Sample(ifA8R8G8B8), QImage::Format_ARGB32, 0});
    cases.push_back({"X8R8G8B8, X bytes 0", std::move(zeroX), QImage::Format_RGB32, 0});
    // Gray goes into an indexed QImage too, not into Grayscale8.
    cases.push_back({"Gray8", Sample(ifGray8), QImage::Format_Indexed8, 0});

    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        TImagingGraphic graphic;
        graphic.AssignFromImageData(c.image);
        const QImage& qimage = graphic.Image();
        // Stops this test on a wrong format, before pixels of an unexpected layout are compared.
        ASSERT_EQ(c.expected, qimage.format());
        ASSERT_EQ(QSize(7, 3), qimage.size());
        // Pixels are read through each side's own accessor, so row padding and channel order take
        // part in the check: 7 pixels of 3 bytes are 21, while Qt pads the row to 24. As an
        // example of the tolerance, a 5-bit value of 3 widens to 24 by repeated bits and to 25 by
        // rounding.
        for (int y = 0; y < 3; ++y)
            for (int x = 0; x < 7; ++x) {
                TColor32Rec expected = GetImagePixel32(c.image, x, y);
                // Qt reports RGB32 pixels as opaque whatever their fourth byte holds, so the
                // expected alpha has to be 255 as well.
                if (c.image.Format == ifX8R8G8B8) expected.A = 255;
                EXPECT_LE(ChannelDifference(qimage.pixel(x, y), expected), c.tolerance) << x << "," << y;
            }
    }
}

TEST_F(QtBitmap, QImagesOfEveryKindReadBackAsTheColoursQtShows) {
    struct Case {
        std::string name;
        QImage image;
        TImageFormat expected;
        int tolerance = 0;  // 2 where Qt widens 5-bit channels its own way
    };
    const QImage alphaPalette = SampleQImage().convertToFormat(QImage::Format_Indexed8);
    // Layouts that have a match keep it, and the rest are widened to A8R8G8B8. BGR888 matches
    // R8G8B8 byte for byte, whereas RGB888 has the opposite order and is widened. A palette with
    // alpha also forces A8R8G8B8, while the opaque ones stay Index8.
    std::vector<Case> cases = {
        {"Mono", SampleQImage().convertToFormat(QImage::Format_Mono), ifIndex8},
        {"MonoLSB", SampleQImage().convertToFormat(QImage::Format_MonoLSB), ifIndex8},
        {"Grayscale8", SampleQImage().convertToFormat(QImage::Format_Grayscale8), ifIndex8},
        {"Indexed8, colours with alpha", alphaPalette, ifA8R8G8B8},
        {"RGB555", SampleQImage().convertToFormat(QImage::Format_RGB555), ifA1R5G5B5, 2},
        {"RGB16", SampleQImage().convertToFormat(QImage::Format_RGB16), ifR5G6B5, 2},
        {"BGR888", SampleQImage().convertToFormat(QImage::Format_BGR888), ifR8G8B8},
        {"RGB888", SampleQImage().convertToFormat(QImage::Format_RGB888), ifA8R8G8B8},
        {"RGB32", SampleQImage().convertToFormat(QImage::Format_RGB32), ifA8R8G8B8},
        {"ARGB32", SampleQImage(), ifA8R8G8B8},
        {"ARGB32 premultiplied", SampleQImage().convertToFormat(QImage::Format_ARGB32_Premultiplied), ifA8R8G8B8},
    };
    // Index 3 is the case with the alpha palette, so the order of the list matters here. If its
    // colours were all opaque, that case would no longer test the widening to A8R8G8B8.
    const QList<QRgb> colors = cases[3].image.colorTable();
    ASSERT_TRUE(std::any_of(colors.begin(), colors.end(), [](QRgb c) { return qAlpha(c) != 255; }));

    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // What Qt itself shows, read before the adapter may change the
        // layout; pixel() answers premultiplied pixels as they are stored.
        const bool premultiplied = c.image.format() == QImage::Format_ARGB32_Premultiplied;
        // Filled row by row, so pixel (x, y) is found again at y * 7 + x, 21 entries in all.
        std::vector<QRgb> shown;
        for (int y = 0; y < 3; ++y)
            for (int x = 0; x < 7; ++x)
                shown.push_back(premultiplied ? qUnpremultiply(c.image.pixel(x, y)) : c.image.pixel(x, y));

        TImagingGraphic graphic;
        graphic.SetImage(c.image);
        TImageData image;
        graphic.AssignToImageData(image);
        ASSERT_TRUE(IsImageValid(image));
        EXPECT_EQ(c.expected, image.Format);
        for (int y = 0; y < 3; ++y)
            for (int x = 0; x < 7; ++x)
                EXPECT_LE(ChannelDifference(shown[static_cast<std::size_t>(y * 7 + x)], GetImagePixel32(image, x, y)),
                          c.tolerance)
                    << x << "," << y;
    }
}

// Reading is not free of side effects: AssignToImageData replaces the adapter's own one-bit QImage
// with an indexed one. Code that holds on to the earlier format or row layout must ask again after
// the call.
TEST_F(QtBitmap, OneBitQImageIsChangedToEightBitsWhenRead) {
    TImagingGraphic graphic;
    graphic.SetImage(SampleQImage().convertToFormat(QImage::Format_Mono));
    TImageData image;
    graphic.AssignToImageData(image);
    EXPECT_EQ(ifIndex8, image.Format);
    EXPECT_EQ(QImage::Format_Indexed8, graphic.Image().format());
}

TEST_F(QtBitmap, NewAdapterIsEmptyAndReadsAsAnEmptyImage) {
    TImagingGraphic graphic;
    EXPECT_EQ(TBitmapPixelFormat::pf24bit, graphic.PixelFormat());
    EXPECT_EQ(0, graphic.Width());
    // Starts with a filled 7 x 3 picture, so the empty result shows that old contents are cleared
    // and not merely left untouched.
    TImageData image = Sample(ifR8G8B8);
    graphic.AssignToImageData(image);
    EXPECT_EQ(0, image.Width);
    EXPECT_TRUE(image.Bits.empty());
}

}  // namespace
