// GIF and Targa through the real pipeline: the window offers both as
// sources and outputs, a run reads each and writes the other, and the
// Targa "RLE" box reaches the saved file.
#include <gtest/gtest.h>

#include <algorithm>
#include <span>

#include "app/common/format_info.h"
#include "app/engine/save_options.h"
#include "imaging/format_conversion.h"
#include "imaging/format_registry.h"
#include "imaging/formats/gif.h"
#include "imaging/startup.h"
#include "tests/app/batch_fixture.h"

namespace {

using batchtest::BatchRunTest;

// Output puts these texts into the output box and the first test looks them up in the list the
// program builds, so they have to match that list's entries letter for letter.
constexpr const char* kGifItem = "gif (Graphics Interchange Format)";
constexpr const char* kTargaItem = "tga (Truevision Targa Image)";

TEST(GifTargaFormats, OfferedAsSourcesAndOutputs) {
    imaging::InitImagingLibrary();
    // The list starts with an entry of its own, as the window's box does, and the formats are
    // looked up in it after the fill.
    base::TStringList items{"* (Same as original)"};
    std::int32_t index = 0;
    const std::string sources = app::FillOutputFormatList(items, index, app::GetFormatInfoArray());
    for (const char* item : {kGifItem, kTargaItem})
        EXPECT_NE(std::find(items.begin(), items.end(), item), items.end()) << item;
    // The semicolons on both sides make this a match of the whole extension, not of a part of a
    // longer one.
    EXPECT_NE(sources.find(";gif;"), std::string::npos);
    EXPECT_NE(sources.find(";tga;"), std::string::npos);
}

// Flat colour survives resizing exactly, so the result's pixels can be
// checked whatever the filter.
imaging::TImageData Flat(std::int32_t width, std::int32_t height, imaging::TColor32Rec color) {
    imaging::TImageData image;
    EXPECT_TRUE(imaging::CreateImageData(width, height, imaging::ifIndex8, image));
    // No pixel is written here: the image is one colour because its indices are left at 0, and
    // entry 0 of the palette is the colour asked for.
    image.Palette[0] = color;
    return image;
}

imaging::TColor32Rec FirstPixel(const imaging::TImageData& image) {
    imaging::TImageData argb;
    // The conversion works on a copy, so the caller's image keeps its format. Afterwards the first
    // four bytes are blue, green, red and alpha, the order of TColor32Rec, whether the file held a
    // palette or true colour.
    EXPECT_TRUE(imaging::CloneImageData(image, argb));
    EXPECT_TRUE(imaging::ConvertImageFormat(argb, imaging::ifA8R8G8B8));
    return {argb.Bits.at(0), argb.Bits.at(1), argb.Bits.at(2), argb.Bits.at(3)};
}

class GifTargaRun : public BatchRunTest {
protected:
    void SetUp() override {
        BatchRunTest::SetUp();
        imaging::InitImagingLibrary();
        // This has to follow the base SetUp, which creates the form and gives it the fake registry
        // and a PushSaveOptions that does nothing. With that one left in place the RLE box would
        // not reach the Targa writer.
        form->Batch.Registry = &imaging::FormatRegistry();
        form->Batch.PushSaveOptions = &app::PushSaveOptions;
        // Half of the 8 x 6 sources is 4 x 3, the size both runs check.
        form->edPercent.SetText("50");
    }
    void Output(const char* item) {
        form->cmbOutputFormat.SetItems({"* (Same as original)", item});
        form->cmbOutputFormat.SetItemIndex(1);
    }
};

TEST_F(GifTargaRun, AGifAnimationBecomesARunLengthEncodedTarga) {
    const imaging::TColor32Rec red{0, 0, 255, 255};
    // The two frames differ in colour, red then blue, so the colour of the single Targa image
    // tells which frame was taken.
    const imaging::TImageData frames[] = {Flat(8, 6, red), Flat(8, 6, {255, 0, 0, 255})};
    ASSERT_TRUE(imaging::FindFileFormatByClass<imaging::TGIFFileFormat>()->SaveToFile(src + "/a.gif", frames, false));
    ListSource(src + "/a.gif");
    Output(kTargaItem);
    form->chkTargaRLE.SetChecked(true);
    Run();
    EXPECT_TRUE(WorkerBoxes().empty());
    const batchtest::Bytes file = testsupport::ReadAll(Target("a.tga"));
    // A Targa header is 18 bytes long; a shorter file ends the test before its type byte is read.
    ASSERT_GE(file.size(), 18u);
    EXPECT_EQ(file[2], 10);  // true colour, run-length encoded
    imaging::TImageData result;
    ASSERT_TRUE(imaging::LoadImageFromFile(Target("a.tga"), result));
    EXPECT_EQ(result.Width, 4);
    EXPECT_EQ(result.Height, 3);
    EXPECT_EQ(FirstPixel(result), red);  // the first frame
}

TEST_F(GifTargaRun, ATargaBecomesAGif) {
    const imaging::TColor32Rec blue{255, 0, 0, 255};
    imaging::TImageData source = Flat(8, 6, blue);
    // The source is stored as 24-bit true colour, so the run itself has to bring it to a palette
    // for the GIF.
    ASSERT_TRUE(imaging::ConvertImageFormat(source, imaging::ifR8G8B8));
    ASSERT_TRUE(imaging::SaveImageToFile(src + "/b.tga", source));
    ListSource(src + "/b.tga");
    Output(kGifItem);
    Run();
    EXPECT_TRUE(WorkerBoxes().empty());
    const batchtest::Bytes file = testsupport::ReadAll(Target("b.gif"));
    ASSERT_GE(file.size(), 6u);
    EXPECT_EQ(std::string(file.begin(), file.begin() + 6), "GIF89a");
    imaging::TImageData result;
    ASSERT_TRUE(imaging::LoadImageFromFile(Target("b.gif"), result));
    EXPECT_EQ(result.Width, 4);
    EXPECT_EQ(result.Height, 3);
    EXPECT_EQ(FirstPixel(result), blue);
}

}  // namespace
