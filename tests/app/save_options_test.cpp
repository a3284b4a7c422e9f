#include "app/engine/save_options.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <array>
#include <span>
#include <string>
#include <vector>

#include "base/exception.h"
#include "imaging/format_conversion.h"
#include "imaging/format_registry.h"
#include "imaging/image_functions.h"
#include "imaging/options.h"
#include "imaging/startup.h"

namespace {

using app::TFormatSettings;
using app::TSaveOptions;

// The file formats that own these options are registered by the library's
// start-up; here the test stands in for them with variables that live as
// long as the process, as the table requires.
constexpr std::array<std::int32_t, 9> kRunOptionIds{10, 11, 55, 57, 25, 26, 12, 13, 70};
constinit std::array<imaging::TOptionVariable, 9> gFormatOptions{};

void RegisterFormatOptions() {
    for (std::size_t i = 0; i < kRunOptionIds.size(); ++i)
        ASSERT_TRUE(imaging::RegisterImagingOption(kRunOptionIds[i], &gFormatOptions[i]));
}

void FillFormatOptions(std::int32_t value) {
    for (std::int32_t id : kRunOptionIds) ASSERT_TRUE(imaging::SetImagingOption(id, value));
}

// Values in the order of kRunOptionIds.
void ExpectOptions(const std::array<std::int32_t, 9>& values) {
    for (std::size_t i = 0; i < kRunOptionIds.size(); ++i)
        EXPECT_EQ(values[i], imaging::GetImagingOption(kRunOptionIds[i])) << "option " << kRunOptionIds[i];
}

class SaveOptions : public testing::Test {
protected:
    void SetUp() override { RegisterFormatOptions(); }
    void TearDown() override { RegisterFormatOptions(); }  // undoes a test's unregistering
};

TEST_F(SaveOptions, PushSetsEachOptionUnderItsId) {
    FillFormatOptions(-7);
    app::PushSaveOptions(TFormatSettings{});  // the window's defaults
    ExpectOptions({90, 0, 90, 0, 5, 9, 0, 0, 0});

    TFormatSettings settings;
    settings.edJpegQuality = " 75";
    settings.chkJpegProgressive = true;
    settings.chkJpeg2000LossLess = true;
    settings.cmbPNGPrefilter = 2;
    settings.edPNGCompressLevel = "6";
    settings.chkPSDLayer = true;
    settings.chkTargaRLE = true;
    settings.chkBmpRLE = true;
    app::PushSaveOptions(settings);
    ExpectOptions({75, 1, 75, 1, 2, 6, 1, 1, 1});
}

TEST_F(SaveOptions, TextThatIsNoIntegerFailsBeforeAnyOptionChanges) {
    for (const char* bad : {"", "9o", "90.5", "0x50", "99999999999"}) {
        FillFormatOptions(-7);
        TFormatSettings jpeg;
        jpeg.edJpegQuality = bad;
        EXPECT_THROW(app::PushSaveOptions(jpeg), base::EConvertError) << bad;
        TFormatSettings png;
        png.edPNGCompressLevel = bad;
        EXPECT_THROW(app::PushSaveOptions(png), base::EConvertError) << bad;
        for (std::int32_t id : kRunOptionIds) EXPECT_EQ(-7, imaging::GetImagingOption(id)) << bad << " id " << id;
    }
}

TEST_F(SaveOptions, OptionsOfFormatsThatAreMissingAreSkipped) {
    FillFormatOptions(-7);
    ASSERT_TRUE(imaging::RegisterImagingOption(70, nullptr));  // as if the PSD format were missing
    ASSERT_TRUE(imaging::RegisterImagingOption(13, nullptr));  // and the Targa format
    EXPECT_NO_THROW(app::PushSaveOptions(TFormatSettings{}));
    EXPECT_EQ(90, imaging::GetImagingOption(10));  // the options that exist still took their values
    EXPECT_EQ(9, imaging::GetImagingOption(26));
}

TEST(SaveOptionsForExt, ChosenByLowerCasedExtension) {
    TFormatSettings a;
    a.edJpegQuality = "80";
    a.chkJpegProgressive = true;
    a.chkJpeg2000LossLess = true;
    a.edPNGCompressLevel = "7";
    a.chkBmpRLE = true;
    a.chkPSDLayer = true;
    TFormatSettings b = a;  // the RLE boxes the other way round
    b.chkBmpRLE = false;
    b.chkTargaRLE = true;

    struct Case {
        const char* FileName;
        TSaveOptions WithA, WithB;
    };
    const Case cases[] = {
        {"/out/p.jpg", {80, true, false, false}, {80, true, false, false}},
        {"/out/p.JPEG", {80, true, false, false}, {80, true, false, false}},
        {"/out/p.jp2", {80, false, true, false}, {80, false, true, false}},
        {"/out/p.Png", {7, false, false, false}, {7, false, false, false}},
        {"/out/p.bmp", {0, false, false, true}, {0, false, false, false}},
        {"/out/p.tga", {0, false, false, false}, {0, false, false, true}},
        {"/out/p.j2k", {}, {}},  // the codestream gets no options
        {"/out/p.psd", {}, {}},
        {"/out/p.jpg.tif", {}, {}},
        {"/out.jpg/p", {}, {}},  // a dot in the folder is no extension
        {"p.", {}, {}},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(c.WithA, app::GetSaveOptionsForExt(c.FileName, a)) << c.FileName;
        EXPECT_EQ(c.WithB, app::GetSaveOptionsForExt(c.FileName, b)) << c.FileName;
    }

    // A quality text is read only for the formats that use it.
    TFormatSettings bad;
    bad.edJpegQuality = "high";
    bad.edPNGCompressLevel = "max";
    EXPECT_THROW(app::GetSaveOptionsForExt("p.jpg", bad), base::EConvertError);
    EXPECT_THROW(app::GetSaveOptionsForExt("p.jp2", bad), base::EConvertError);
    EXPECT_THROW(app::GetSaveOptionsForExt("p.png", bad), base::EConvertError);
    EXPECT_EQ(TSaveOptions{}, app::GetSaveOptionsForExt("p.tga", bad));
}

TEST(ColorFormats, ListKeepsSelectionAcrossRefills) {
    base::TStringList items;
    std::int32_t itemIndex = -1;
    app::FillColorFormatList(items, itemIndex, "Keep original");
    ASSERT_EQ(11u, items.size());
    EXPECT_EQ(0, itemIndex);  // a new box starts on "Keep original"
    EXPECT_EQ("Keep original", items[0]);
    EXPECT_EQ("24 bit RGB", items[1]);
    EXPECT_EQ("16 bit gray+alpha", items[10]);

    itemIndex = 8;  // after a language change only the first item is translated again
    app::FillColorFormatList(items, itemIndex, "Original beibehalten");
    ASSERT_EQ(11u, items.size());
    EXPECT_EQ("Original beibehalten", items[0]);
    EXPECT_EQ(8, itemIndex);
    EXPECT_EQ("8 bit grayscale", items[itemIndex]);
}

TEST(ColorFormats, TargetFormatOfEachItem) {
    // Checked as numbers: the file-size ratios learned per target are keyed by them.
    const int expected[] = {87, 89, 83, 88, 90, 91, 10, 40, 42, 41};
    imaging::TImageData image;
    image.Format = imaging::ifR8G8B8;
    for (std::int32_t item = 1; item <= 10; ++item)
        EXPECT_EQ(expected[item - 1], static_cast<int>(app::GetTargetDataFormat(image, item))) << item;

    image.Format = imaging::ifA16Gray16;
    for (std::int32_t item : {0, -1, 11, 1000})  // "Keep original", no selection, stale indices
        EXPECT_EQ(imaging::ifA16Gray16, app::GetTargetDataFormat(image, item)) << item;
}

// Three pixels, as B, G, R, A: opaque, half transparent, clear over a
// colour never meant to be seen.
imaging::TImageData ThreeAlphas() {
    imaging::TImageData image;
    EXPECT_TRUE(imaging::CreateImageData(3, 1, imaging::ifA8R8G8B8, image));
    const std::uint8_t bytes[] = {10, 20, 30, 255, 0, 100, 200, 128, 255, 0, 255, 0};
    std::copy(std::begin(bytes), std::end(bytes), image.Bits.begin());
    return image;
}

// Colour c with alpha a laid over white is c x a/255 + 255 - a, whatever
// the format holding it: a palette's entries go as its pixels would.
TEST(TransparencyOfTheTarget, LayingOverWhiteIsTheSameInEveryFormatWithAlpha) {
    imaging::InitImagingLibrary();
    const std::uint8_t expected[] = {10, 20, 30, 255, 127, 177, 227, 255, 255, 255, 255, 255};
    for (const imaging::TImageFormat format : {imaging::ifA8R8G8B8, imaging::ifA16R16G16B16,
                                               imaging::ifA32R32G32B32F, imaging::ifIndex8}) {
        SCOPED_TRACE(imaging::GetFormatInfo(format)->Name);
        imaging::TImageData image = ThreeAlphas();
        ASSERT_TRUE(imaging::ConvertImageFormat(image, format));
        app::LayOverWhite(image);
        ASSERT_TRUE(imaging::ConvertImageFormat(image, imaging::ifA8R8G8B8));
        for (std::size_t i = 0; i < image.Bits.size(); ++i) EXPECT_NEAR(image.Bits[i], expected[i], 1) << i;
    }
}

// A file that cannot hold the transparency of the format it is written in
// gets the picture over white; a GIF keeps one transparent colour for the
// pixels less than half opaque, the others written opaque in their own
// colours; a PNG keeps the alpha as it is.
TEST(TransparencyOfTheTarget, EachTargetKeepsWhatItCanHold) {
    imaging::InitImagingLibrary();
    imaging::TImageFileFormat& jpeg = *imaging::FindFileFormatByExt("jpg");
    imaging::TImageFileFormat& gif = *imaging::FindFileFormatByExt("gif");
    imaging::TImageFileFormat& png = *imaging::FindFileFormatByExt("png");

    imaging::TImageData image = ThreeAlphas();
    EXPECT_EQ(app::WrittenFormat(image, image.Format, jpeg), imaging::ifR8G8B8);
    EXPECT_TRUE(app::FitTransparency(image, imaging::ifR8G8B8, jpeg));
    EXPECT_EQ(image.Bits, (std::vector<std::uint8_t>{10, 20, 30, 255, 127, 177, 227, 255, 255, 255, 255, 255}));

    image = ThreeAlphas();
    EXPECT_EQ(app::WrittenFormat(image, image.Format, png), imaging::ifA8R8G8B8);
    EXPECT_FALSE(app::FitTransparency(image, imaging::ifA8R8G8B8, png));
    EXPECT_EQ(image.Bits, ThreeAlphas().Bits);

    image = ThreeAlphas();
    image.Bits[7] = 127;  // the middle pixel just under half opaque
    EXPECT_EQ(app::WrittenFormat(image, image.Format, gif), imaging::ifIndex8);
    EXPECT_TRUE(app::FitTransparency(image, imaging::ifIndex8, gif));
    ASSERT_EQ(image.Format, imaging::ifIndex8);
    EXPECT_EQ(image.Bits[1], image.Bits[2]);
    EXPECT_EQ(image.Palette[image.Bits[2]].A, 0);
    std::vector<std::uint8_t> file(4096);
    std::int64_t size = static_cast<std::int64_t>(file.size());
    ASSERT_TRUE(gif.SaveToMemory(file.data(), size, std::span<const imaging::TImageData>(&image, 1)));
    imaging::TDynImageDataArray read;
    ASSERT_TRUE(gif.LoadFromMemory(file.data(), size, read, true));
    ASSERT_TRUE(imaging::ConvertImageFormat(read.at(0), imaging::ifA8R8G8B8));
    const std::vector<std::uint8_t>& bits = read[0].Bits;
    EXPECT_EQ(std::vector<std::uint8_t>(bits.begin(), bits.begin() + 4), (std::vector<std::uint8_t>{10, 20, 30, 255}));
    EXPECT_EQ(bits[7], 0);
    EXPECT_EQ(bits[11], 0);

    image = ThreeAlphas();
    image.Bits[7] = 200;  // over half: opaque in its own colour
    EXPECT_TRUE(app::FitTransparency(image, imaging::ifIndex8, gif));
    EXPECT_EQ(image.Palette[image.Bits[1]], (imaging::TColor32Rec{0, 100, 200, 255}));
}

}  // namespace
