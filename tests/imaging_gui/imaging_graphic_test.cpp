/*
 * Puts small pictures into adapters that hold them as a QImage, saves them through the imaging
 * library and compares what comes back. The usual path is AssignFromImageData, SaveToStream into
 * memory, then a load of those bytes through a general TImagingGraphic and a pixel comparison.
 * Imaging options and their push/pop stack are shared by the whole process, so several tests also
 * check that a save with an adapter's own settings leaves them alone, whether it succeeds, fails
 * or runs beside other threads. A test that changes an option has to put it back, or later tests
 * start from its value.
 */
#include "imaging_gui/imaging_graphic.h"

#include <gtest/gtest.h>

#include <QImage>

#include <algorithm>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <functional>
#include <memory>
#include <string>
#include <thread>
#include <vector>

#include "base/exception.h"
#include "base/stream.h"
#include "imaging/format_conversion.h"
#include "imaging/format_registry.h"
#include "imaging/image_functions.h"
#include "imaging/options.h"
#include "imaging/pixel_access.h"
#include "imaging/startup.h"
#include "tests/imaging/sample_pictures.h"
#include "tests/support/test_support.h"

namespace {

using namespace imaging;
using Bytes = std::vector<std::uint8_t>;
using imaging::testing::MaxChannelDifference;

class ImagingGraphic : public ::testing::Test {
protected:
    // Runs once before the first test of the suite, not before each one, so option values carry
    // over from test to test.
    static void SetUpTestSuite() { InitImagingLibrary(); }
};

// 13 x 7 smooth colours (a lossy codec keeps them close), rows of an odd
// number of pixels; in X8R8G8B8 with every X byte 0, as loaders leave it.
TImageData ZeroXPicture() {
    TImageData image;
    EXPECT_TRUE(CreateImageData(13, 7, ifX8R8G8B8, image));
    for (std::int32_t y = 0; y < 7; ++y)
        for (std::int32_t x = 0; x < 13; ++x) {
            // Rows are packed without padding, so pixel (x, y) starts at byte (y * 13 + x) * 4.
            // The formulas stay within a byte: the first channel ends at 40 + 12 * 12 = 184, the
            // second at 60 + 6 * 20 = 180, and the third falls no lower than 200 - 72 - 24 = 104.
            std::uint8_t* p = &image.Bits[static_cast<std::size_t>(y * 13 + x) * 4];
            p[0] = static_cast<std::uint8_t>(40 + x * 12);
            p[1] = static_cast<std::uint8_t>(60 + y * 20);
            p[2] = static_cast<std::uint8_t>(200 - x * 6 - y * 4);
            p[3] = 0;
        }
    return image;
}

// An Index8 picture whose palette entry 0 is fully transparent.
TImageData PaletteAlphaPicture() {
    TImageData image;
    EXPECT_TRUE(CreateImageData(9, 4, ifIndex8, image));
    for (std::size_t i = 0; i < 256; ++i)
        image.Palette[i] = MakeColor32(i == 0 ? 0 : 255, static_cast<std::uint8_t>(i), 50, 200);
    // The 36 pixels cycle through indices 0, 60 and 120, so every third pixel is transparent and
    // the others are opaque.
    for (std::size_t i = 0; i < image.Bits.size(); ++i) image.Bits[i] = static_cast<std::uint8_t>(i % 3 * 60);
    return image;
}

// Loads through the general adapter, which is told nothing about the format, so the bytes have to
// identify themselves. The result has passed through a QImage, and its format may differ from that
// of the picture first saved.
TImageData ReadBack(const Bytes& bytes) {
    base::TReadOnlyMemoryStream stream(bytes);
    TImagingGraphic graphic;
    graphic.LoadFromStream(stream);
    TImageData image;
    graphic.AssignToImageData(image);
    return image;
}

// A template, so that it takes a concrete adapter as well as a reference to
// TImagingGraphicForSave.
template <class T>
Bytes SaveBytes(T& graphic) {
    base::TMemoryStream stream;
    graphic.SaveToStream(stream);
    return stream.Data();
}

// A stream whose writes fail, as on a full disk.
class TFailingStream : public base::TStream {
public:
    std::int64_t Read(void*, std::int64_t) override { return 0; }
    std::int64_t Write(const void*, std::int64_t) override { throw base::EStreamError("the disk is full"); }
    std::int64_t Seek(std::int64_t, int) override { return 0; }
    std::int64_t Size() override { return 0; }
};

// True when nothing is left on the option stack: all eight levels are free.
bool OptionStackIsEmpty() {
    // Pushes until the stack refuses and counts the levels it got. The bound of one more than the
    // depth ends the loop even if the stack never refuses. With one level left behind by a save,
    // the count stops one short of kOptionStackDepth and the answer is false. The pops undo
    // exactly the pushes made here, so the check can be repeated.
    int pushed = 0;
    while (pushed < kOptionStackDepth + 1 && PushImagingOptions()) ++pushed;
    for (int i = 0; i < pushed; ++i) PopImagingOptions();
    return pushed == kOptionStackDepth;
}

// The source has X bytes of 0, which read as alpha would make the whole picture transparent. Each
// adapter must treat them as unused and write a file that loads as opaque, in its own format.
TEST_F(ImagingGraphic, EachSavingAdapterWritesItsFormatAndThePictureComesBackOpaque) {
    struct Case {
        const TGraphicClass* graphicClass;
        std::int32_t tolerance;  // lossy formats
    };
    const TImageData picture = ZeroXPicture();
    TImageData expected;
    ASSERT_TRUE(CloneImageData(picture, expected));
    // Byte 3 of each pixel is the X byte; 255 there makes the reference opaque like the picture
    // expected back.
    for (std::size_t i = 3; i < expected.Bits.size(); i += 4) expected.Bits[i] = 255;

    for (const Case& c : {Case{&ImagingBitmapClass, 0}, Case{&ImagingJpegClass, 24}, Case{&ImagingPNGClass, 0},
                          Case{&ImagingGIFClass, 0}, Case{&ImagingTargaClass, 0}, Case{&ImagingDDSClass, 0},
                          Case{&ImagingMNGClass, 0}, Case{&ImagingJNGClass, 24}}) {
        SCOPED_TRACE(c.graphicClass->Name);
        std::unique_ptr<TImagingGraphic> made = c.graphicClass->Create();
        auto& graphic = dynamic_cast<TImagingGraphicForSave&>(*made);
        // Compares addresses: the class and its adapter must refer to the same format object, not
        // to two equal ones.
        EXPECT_EQ(&c.graphicClass->FileFormat(), &graphic.GetFileFormat());
        graphic.AssignFromImageData(picture);
        EXPECT_EQ(QImage::Format_RGB32, graphic.Image().format());

        const Bytes bytes = SaveBytes(graphic);
        base::TReadOnlyMemoryStream stream(bytes);
        // Detection works from the stream's bytes, so this proves which format was written and
        // does not rely on the adapter's word.
        EXPECT_EQ(graphic.DefaultFileExt(), DetectStreamFormat(stream));
        const TImageData back = ReadBack(bytes);
        ASSERT_TRUE(IsImageValid(back));
        EXPECT_LE(MaxChannelDifference(expected, back), c.tolerance);
        // Checked apart from the tolerance, because a limit of 24 is too loose to show that alpha
        // is exactly 255; 231 would be within it.
        bool opaque = true;
        for (std::int32_t y = 0; y < back.Height; ++y)
            for (std::int32_t x = 0; x < back.Width; ++x) opaque = opaque && GetImagePixel32(back, x, y).A == 255;
        EXPECT_TRUE(opaque);
    }
}

// The counterpart of the opaque case: here alpha carries meaning, so the indexed picture has to
// become ARGB32 in the adapter. An Indexed8 or RGB32 result would fail the format check, and a
// lost alpha would show as a difference of 255.
TEST_F(ImagingGraphic, TransparentPaletteEntrySurvivesASaveAsPNG) {
    const TImageData picture = PaletteAlphaPicture();
    TImagingPNG png;
    png.AssignFromImageData(picture);
    EXPECT_EQ(QImage::Format_ARGB32, png.Image().format());
    EXPECT_EQ(0, MaxChannelDifference(picture, ReadBack(SaveBytes(png))));
}

TEST_F(ImagingGraphic, BitmapAdapterUsesItsOwnRunLengthChoiceAndLeavesTheOptionAlone) {
    TImageData picture;
    ASSERT_TRUE(CreateImageData(16, 4, ifIndex8, picture));
    for (std::size_t i = 0; i < 256; ++i) picture.Palette[i] = MakeColor32(255, static_cast<std::uint8_t>(i), 0, 0);
    // Each 16-pixel row is two runs of 8 equal bytes, the first row being eight 0s and eight 1s,
    // so there are runs to encode.
    for (std::size_t i = 0; i < picture.Bits.size(); ++i) picture.Bits[i] = static_cast<std::uint8_t>(i / 8);
    testsupport::TempDir dir;
    const std::int32_t before = GetImagingOption(OptionBitmapRLE);

    // The adapter is set to the opposite of the process option in both rounds. A save that
    // followed the option would therefore write the wrong compression value in either round.
    for (const std::int32_t option : {0, 1}) {
        SCOPED_TRACE(option);
        ASSERT_TRUE(SetImagingOption(OptionBitmapRLE, option));
        TImagingBitmap bitmap;
        EXPECT_EQ(option != 0, bitmap.UseRLE()) << "taken from the format at creation";
        bitmap.SetUseRLE(option == 0);
        bitmap.AssignFromImageData(picture);
        // Whatever the name says, the adapter writes its own format.
        const std::string fileName = dir.File("picture.png");
        bitmap.SaveToFile(fileName);
        const Bytes bytes = testsupport::ReadAll(fileName);
        // The header field read below ends at byte 33, so the file must be longer than that before
        // it is indexed.
        ASSERT_GT(bytes.size(), 34u);
        EXPECT_EQ('B', bytes[0]);
        EXPECT_EQ('M', bytes[1]);
        // The compression field of a BMP header is four bytes at offset 30, lowest byte first.
        const std::uint32_t compression = bytes[30] | bytes[31] << 8 | bytes[32] << 16 | bytes[33] << 24;
        EXPECT_EQ(option == 0 ? 1u : 0u, compression) << "1 is 8-bit run-length encoding";
        EXPECT_EQ(option, GetImagingOption(OptionBitmapRLE));
        EXPECT_EQ(0, MaxChannelDifference(picture, ReadBack(bytes)));
    }
    SetImagingOption(OptionBitmapRLE, before);
}

TEST_F(ImagingGraphic, DdsAdapterSavesOneCompressedSurfaceWhateverTheProcessAsks) {
    // These ask for three mipmap levels and a cube map, either of which would put more than one
    // surface in the file. The adapter holds a single picture and must override both for its own
    // save.
    ASSERT_TRUE(SetImagingOption(OptionDdsSaveMipMapCount, 3));
    ASSERT_TRUE(SetImagingOption(OptionDdsSaveCubeMap, 1));
    TImageData picture;
    ASSERT_TRUE(CreateImageData(8, 8, ifR8G8B8, picture));
    TImagingDDS dds;
    EXPECT_EQ(TDDSCompresion::dcNone, dds.Compression());
    dds.SetCompression(TDDSCompresion::dcDXT5);
    dds.AssignFromImageData(picture);
    const Bytes bytes = SaveBytes(dds);

    TDynImageDataArray surfaces;
    // Read through the format and not through an adapter, because the array shows how many
    // surfaces the file has and keeps their compressed format.
    ASSERT_TRUE(dds.GetFileFormat().LoadFromMemory(bytes.data(), static_cast<std::int64_t>(bytes.size()), surfaces));
    ASSERT_EQ(1u, surfaces.size());
    EXPECT_EQ(ifDXT5, surfaces[0].Format);
    // These two options describe the file just loaded, so they must be read after LoadFromMemory
    // and before another DDS load.
    EXPECT_EQ(0, GetImagingOption(OptionDdsLoadedCubeMap));
    EXPECT_EQ(0, GetImagingOption(OptionDdsLoadedVolume));
    EXPECT_EQ(3, GetImagingOption(OptionDdsSaveMipMapCount));
    EXPECT_EQ(1, GetImagingOption(OptionDdsSaveCubeMap));
    SetImagingOption(OptionDdsSaveMipMapCount, 1);
    SetImagingOption(OptionDdsSaveCubeMap, 0);
}

TEST_F(ImagingGraphic, OptionsAreRestoredWhenASaveFails) {
    // The process value 77 differs from the adapter's 20, so a setting left behind by the failed
    // save would show up as 20.
    ASSERT_TRUE(SetImagingOption(OptionJpegQuality, 77));
    TImagingJpeg jpeg;
    jpeg.SetQuality(20);
    jpeg.AssignFromImageData(ZeroXPicture());
    TFailingStream failing;
    EXPECT_THROW(jpeg.SaveToStream(failing), base::Exception);
    EXPECT_EQ(77, GetImagingOption(OptionJpegQuality));
    // Checks the stack apart from the value: an option could be right again while a pushed level
    // was still taken.
    EXPECT_TRUE(OptionStackIsEmpty());

    // With every level of the stack taken, the save is refused before it
    // changes an option it could not restore.
    for (int i = 0; i < kOptionStackDepth; ++i) ASSERT_TRUE(PushImagingOptions());
    base::TMemoryStream stream;
    EXPECT_THROW(jpeg.SaveToStream(stream), EImagingError);
    // The refusal has to come before the first byte is written, so the caller's stream stays empty
    // and can be used for the later save.
    EXPECT_EQ(0, stream.Size());
    EXPECT_EQ(77, GetImagingOption(OptionJpegQuality));
    for (int i = 0; i < kOptionStackDepth; ++i) ASSERT_TRUE(PopImagingOptions());

    // And the next save goes through (the lock is free again).
    jpeg.SaveToStream(stream);
    EXPECT_GT(stream.Size(), 0);
    SetImagingOption(OptionJpegQuality, kDefaultJpegQuality);
}

// Options are process-wide, yet each thread needs its own during a save. If two saves overlapped
// in their settings, a worker would encode with another's quality or progressive flag and its
// bytes would differ.
TEST_F(ImagingGraphic, EightWorkersSavingWithTheirOwnOptionsEachGetTheirOwn) {
    const TImageData picture = ZeroXPicture();
    const std::int32_t processQuality = GetImagingOption(OptionJpegQuality);
    auto encode = [&](std::int32_t quality, bool progressive) {
        TImagingJpeg jpeg;
        jpeg.SetQuality(quality);
        jpeg.SetProgressive(progressive);
        jpeg.AssignFromImageData(picture);
        return SaveBytes(jpeg);
    };
    std::vector<Bytes> expected;
    // The reference files are made on one thread first. Qualities run from 10 to 87 in steps of
    // 11, and odd workers are progressive, so no two workers share the same settings.
    for (int worker = 0; worker < 8; ++worker) expected.push_back(encode(10 + worker * 11, worker % 2 == 1));

    // Each thread writes its own element and reads the shared references, so no lock is needed
    // here.
    std::vector<int> mismatches(8, 0);
    {
        // The jthreads join when this vector leaves the inner block, so the counts are final when
        // they are read below. The worker number is captured by value because the loop variable
        // moves on while the threads run.
        std::vector<std::jthread> workers;
        for (int worker = 0; worker < 8; ++worker)
            workers.emplace_back([&, worker] {
                for (int round = 0; round < 12; ++round)
                    if (encode(10 + worker * 11, worker % 2 == 1) != expected[static_cast<std::size_t>(worker)])
                        ++mismatches[static_cast<std::size_t>(worker)];
            });
    }
    EXPECT_EQ(std::vector<int>(8, 0), mismatches);
    EXPECT_EQ(processQuality, GetImagingOption(OptionJpegQuality));
    EXPECT_TRUE(OptionStackIsEmpty());
}

TEST_F(ImagingGraphic, AdapterTakesTheFormatsOptionsOnceAtCreation) {
    ASSERT_TRUE(SetImagingOption(OptionPngCompressLevel, 8));
    ASSERT_TRUE(SetImagingOption(OptionMngQuality, 40));
    ASSERT_TRUE(SetImagingOption(OptionJngProgressive, 1));
    TImagingPNG png;
    TImagingMNG mng;
    TImagingJNG jng;
    // Changed again before the getters are called: an adapter that looked up the live option would
    // answer with these values and not with those in force when it was created.
    SetImagingOption(OptionPngCompressLevel, kDefaultPngCompressLevel);
    SetImagingOption(OptionMngQuality, kDefaultNGQuality);
    SetImagingOption(OptionJngProgressive, 0);
    EXPECT_EQ(8, png.CompressLevel());
    EXPECT_EQ(40, mng.Quality());
    EXPECT_TRUE(jng.Progressive());
    EXPECT_EQ("png", png.DefaultFileExt());
    EXPECT_EQ("mng", mng.DefaultFileExt());
    EXPECT_EQ("jng", jng.DefaultFileExt());
}

TEST_F(ImagingGraphic, FailuresAreReportedAndLeaveThePictureAsItWas) {
    TImagingTarga targa;
    testsupport::TempDir dir;
    // An empty adapter has nothing to save: an error, and no empty file.
    base::TMemoryStream stream;
    EXPECT_THROW(targa.SaveToStream(stream), EImagingError);
    EXPECT_EQ(0, stream.Size());
    EXPECT_THROW(targa.SaveToFile(dir.File("empty.tga")), EImagingError);
    EXPECT_FALSE(std::filesystem::exists(dir.File("empty.tga")));

    // Data of no known format is an error, not a silent keep.
    targa.AssignFromImageData(ZeroXPicture());
    const Bytes garbage(64, 0x3C);
    base::TReadOnlyMemoryStream garbageStream(garbage);
    EXPECT_THROW(targa.LoadFromStream(garbageStream), EImagingError);
    // The width of 13 shows that the failed load did not clear or replace the picture.
    EXPECT_EQ(13, targa.Width());

    // An invalid image is ignored.
    TImageData invalid;
    // A 2 x 2 picture in this format needs 12 bytes of pixels, but none are allocated, which makes
    // the record invalid.
    invalid.Width = 2;
    invalid.Height = 2;
    invalid.Format = ifR8G8B8;
    targa.AssignFromImageData(invalid);
    EXPECT_EQ(13, targa.Width());
}

TEST_F(ImagingGraphic, PicturesPassToAndFromImageObjects) {
    auto image = TSingleImage::CreateFromData(ZeroXPicture());
    TImagingGraphic graphic;
    graphic.Assign(image.get());
    EXPECT_EQ(13, graphic.Width());

    TSingleImage copy;
    graphic.AssignTo(&copy);
    // The picture went in as X8R8G8B8 but was held as an RGB32 QImage, and reading that back gives
    // A8R8G8B8.
    EXPECT_EQ(ifA8R8G8B8, copy.ImageDataPointer()->Format);
    EXPECT_EQ(13, copy.Width());

    // An image object over someone else's record is not one to assign to.
    class TBorrowed : public TBaseImage {
    public:
        // The qualified call makes plain that this class's version runs, as virtual dispatch goes
        // no deeper during construction. It needs m_data, which is set first in the initialiser
        // list.
        explicit TBorrowed(TImageData& data) : m_data(&data) { TBorrowed::SetPointer(); }

    protected:
        void SetPointer() override { FPData = m_data; }

    private:
        TImageData* m_data;
    };
    // Declared before the object that points to it, so it is destroyed after it.
    TImageData record;
    TBorrowed borrowed(record);
    EXPECT_THROW(graphic.AssignTo(&borrowed), base::EConvertError);
    graphic.AssignToImage(&borrowed);
    // Read from the record itself: AssignToImage accepts the object that AssignTo refused, and
    // writes through its pointer.
    EXPECT_EQ(13, record.Width);
}

}  // namespace
