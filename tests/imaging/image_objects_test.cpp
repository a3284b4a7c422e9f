/*
 * Checks the image classes that wrap a TImageData record and announce changes through two
 * callbacks, one for size and one for pixels. Most tests attach an EventLog, call a method and
 * compare the fired events, in order, with a list; taking the events empties the log, so the next
 * check starts afresh. Pixels are written and read directly in the record, which fires nothing.
 */
#include "imaging/image_objects.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "base/exception.h"
#include "base/stream.h"
#include "imaging/image_functions.h"
#include "imaging/pixel_access.h"
#include "imaging/startup.h"
#include "tests/support/test_support.h"

namespace {

using namespace imaging;

// Records the events an image object fires, in order.
struct EventLog {
    std::vector<std::string> events;
    // The callbacks capture this, so the log must stay where it is while a watched image can still
    // fire. One log may watch several images, and their events then end up in the same list.
    void Watch(TBaseImage& image) {
        image.OnDataSizeChanged = [this](TBaseImage&) { events.push_back("size"); };
        image.OnPixelsChanged = [this](TBaseImage&) { events.push_back("pixels"); };
    }
    std::vector<std::string> Take() { return std::exchange(events, {}); }
};

using Events = std::vector<std::string>;

// An image object over a record that somebody else owns: the other kind of
// object the base class serves.
class TImageView : public TBaseImage {
public:
    // The pointer member is set before the body runs, as SetPointer needs it. The qualified name
    // makes plain that no override of a further derived class is called from a constructor.
    explicit TImageView(TImageData& data) : m_data(&data) { TImageView::SetPointer(); }

protected:
    // Aims the base class at the outside record without taking ownership, so that record must
    // outlive the view.
    void SetPointer() override { FPData = m_data; }

private:
    TImageData* m_data;
};

std::unique_ptr<TSingleImage> Numbered(std::int32_t width, std::int32_t height) {
    auto image = TSingleImage::CreateFromParams(width, height, ifA8R8G8B8);
    // The low byte holds y * 16 + x, so pixel (1, 1) is $FF000011. Values stay distinct while x is
    // below 16.
    for (std::int32_t y = 0; y < height; ++y)
        for (std::int32_t x = 0; x < width; ++x)
            SetImagePixel32(*image->ImageDataPointer(), x, y, TColor32Rec::FromColor(0xFF000000u + y * 16 + x));
    return image;
}

std::uint32_t PixelAt(const TBaseImage& image, std::int32_t x, std::int32_t y) {
    return GetImagePixel32(*image.ImageDataPointer(), x, y).Color();
}

TEST(ImageObjects, NewImageIsEmpty) {
    TSingleImage image;
    EXPECT_EQ(0, image.Width());
    EXPECT_EQ(0, image.Height());
    EXPECT_FALSE(image.Valid());
    EXPECT_TRUE(image.Empty());
    EXPECT_EQ("empty image", image.ToString());
    EXPECT_EQ(nullptr, image.Bits());
    EXPECT_EQ(nullptr, image.Scanline(0));
    // An empty image still returns a usable format description, marked as unknown, so callers need
    // no null check.
    EXPECT_EQ(ifUnknown, image.FormatInfo().Format);
    EXPECT_EQ(base::TRect{}, image.BoundsRect());

    // Methods on an invalid image do nothing and fire nothing.
    EventLog log;
    log.Watch(image);
    image.Flip();
    image.Rotate(90);
    image.Resize(4, 4, rfNearest);
    image.SwapChannels(0, 2);
    EXPECT_TRUE(log.Take().empty());
    EXPECT_FALSE(image.SaveToFile("never.bmp"));
}

TEST(ImageObjects, ReadersDescribeTheRecord) {
    auto image = TSingleImage::CreateFromParams(4, 3, ifA8R8G8B8);
    ASSERT_TRUE(image->Valid());
    EXPECT_EQ(48, image->Size());
    EXPECT_EQ(16, image->ScanlineSize());
    // A row has 4 pixels of 4 bytes, so row 2 starts at byte 32, and pixel (1, 2) lies one pixel
    // further on at byte 36.
    EXPECT_EQ(image->Bits() + 32, image->Scanline(2));
    EXPECT_EQ(image->Bits() + (1 + 2 * 4) * 4, image->PixelPointer(1, 2));
    EXPECT_EQ((base::TRect{0, 0, 4, 3}), image->BoundsRect());
    EXPECT_EQ(DescribeImage(*image->ImageDataPointer()), image->ToString());
    EXPECT_EQ(nullptr, image->Palette());

    auto indexed = TSingleImage::CreateFromParams(2, 2, ifIndex8);
    EXPECT_EQ(256, indexed->PaletteEntries());
    EXPECT_NE(nullptr, indexed->Palette());

    // Block-compressed rows are not addressable: every row is the start.
    auto block = TSingleImage::CreateFromParams(8, 8, ifDXT1);
    EXPECT_EQ(block->Bits(), block->Scanline(5));
}

TEST(ImageObjects, ChangesFireTheirEvents) {
    auto image = Numbered(3, 2);
    EventLog log;
    log.Watch(*image);

    image->RecreateImageData(5, 5, ifGray8);
    EXPECT_EQ((Events{"size", "pixels"}), log.Take());
    EXPECT_EQ(5, image->Width());

    // A turn exchanges the sides but reports pixels only.
    image = Numbered(3, 2);
    // The old object is gone together with its callbacks, so the new one has to be watched again.
    log.Watch(*image);
    // Read before the turn: turning counter-clockwise by 90 brings the top right pixel to the top
    // left.
    const std::uint32_t topRight = PixelAt(*image, 2, 0);
    image->Rotate(90);
    EXPECT_EQ((Events{"pixels"}), log.Take());
    EXPECT_EQ(2, image->Width());
    EXPECT_EQ(3, image->Height());
    EXPECT_EQ(topRight, PixelAt(*image, 0, 0));

    image->Flip();
    image->Mirror();
    image->SwapChannels(0, 2);
    const TColor32Rec black{}, white = TColor32Rec::FromColor(0xFFFFFFFF);
    // The pixels all have full alpha, so none equals the zero colour and nothing is replaced. The
    // event fires all the same, as it reports the call and not an actual difference.
    image->ReplaceColor(0, 0, 2, 3, &black, &white);
    EXPECT_EQ((Events{"pixels", "pixels", "pixels", "pixels"}), log.Take());

    image->Resize(6, 4, rfBilinear);
    EXPECT_EQ((Events{"size", "pixels"}), log.Take());
    image->SetHeight(7);
    EXPECT_EQ(6, image->Width());
    EXPECT_EQ(7, image->Height());
    // Discards the events of SetHeight so that the check after the failed SetWidth sees an empty
    // log.
    log.Take();

    // The resize refuses a zero side; the image stays and nothing fires.
    EXPECT_THROW(image->SetWidth(0), EImagingError);
    EXPECT_EQ(6, image->Width());
    EXPECT_TRUE(log.Take().empty());
}

TEST(ImageObjects, CopyStretchAndFitReportOnTheDestination) {
    auto source = Numbered(4, 4);
    auto target = TSingleImage::CreateFromParams(8, 8, ifA8R8G8B8);
    EventLog sourceLog, targetLog;
    sourceLog.Watch(*source);
    targetLog.Watch(*target);

    source->CopyTo(target.get(), 2, 3);
    EXPECT_EQ(PixelAt(*source, 0, 0), PixelAt(*target, 2, 3));
    // The offset (2, 3) is added to the source position, so (3, 3) arrives at (5, 6).
    EXPECT_EQ(PixelAt(*source, 3, 3), PixelAt(*target, 5, 6));
    source->StretchTo(0, 0, 4, 4, target.get(), 0, 0, 8, 8, rfNearest);
    EXPECT_EQ(PixelAt(*source, 3, 3), PixelAt(*target, 7, 7));
    // Both calls write into an existing image whose size stays the same, so no size event is
    // fired.
    EXPECT_EQ((Events{"pixels", "pixels"}), targetLog.Take());

    TSingleImage fitted;
    targetLog.Watch(fitted);
    auto wide = Numbered(8, 2);
    wide->ResizeToFit(4, 4, rfNearest, &fitted);
    EXPECT_EQ(4, fitted.Width());
    // 8 x 2 has to shrink by half to fit a width of 4, and keeping the proportions leaves a height
    // of 1.
    EXPECT_EQ(1, fitted.Height());
    EXPECT_EQ((Events{"size", "pixels"}), targetLog.Take());
    // The source is just read, so its own log stays empty.
    EXPECT_TRUE(sourceLog.Take().empty());

    // No destination, or an invalid one: nothing happens.
    TSingleImage empty;
    source->CopyTo(&empty, 0, 0);
    source->CopyTo(nullptr, 0, 0);
    EXPECT_FALSE(empty.Valid());
}

TEST(ImageObjects, AssignCopiesThePixels) {
    auto source = Numbered(3, 3);
    TSingleImage copy;
    EventLog log;
    log.Watch(copy);
    copy.Assign(source.get());
    EXPECT_EQ((Events{"size", "pixels"}), log.Take());
    // Changes the source after the assignment; the copy must still show the old value because it
    // has pixels of its own.
    SetImagePixel32(*source->ImageDataPointer(), 1, 1, TColor32Rec::FromColor(0x12345678));
    EXPECT_EQ(0xFF000011u, PixelAt(copy, 1, 1));

    auto fromImage = TSingleImage::CreateFromImage(copy);
    EXPECT_NE(copy.Bits(), fromImage->Bits());
    EXPECT_EQ(0xFF000011u, PixelAt(*fromImage, 1, 1));

    // Assigning null clears the image instead of failing.
    copy.Assign(nullptr);
    EXPECT_FALSE(copy.Valid());

    // An invalid record clears; an object of another kind cannot be assigned.
    TImageData invalid;
    fromImage->AssignFromImageData(invalid);
    EXPECT_FALSE(fromImage->Valid());
    TImageData external;
    ASSERT_TRUE(CreateImageData(2, 2, ifGray8, external));
    TImageView view(external);
    EXPECT_EQ(2, view.Width());
    // The view is a valid image, but it does not own its record, and Assign reports an object of
    // that kind with a conversion error.
    EXPECT_THROW(copy.Assign(&view), base::EConvertError);
}

TEST(ImageObjects, CreateFromDataClonesAndMapTakesOver) {
    TImageData data;
    ASSERT_TRUE(CreateImageData(3, 2, ifGray8, data));
    data.Bits[0] = 77;
    auto cloned = TSingleImage::CreateFromData(data);
    EXPECT_NE(data.Bits.data(), cloned->Bits());
    EXPECT_EQ(77, cloned->Bits()[0]);

    TSingleImage mapped;
    // Taken before the move, so that the address can show that the buffer itself changed hands and
    // no pixels were copied.
    const std::uint8_t* pixels = data.Bits.data();
    mapped.MapImageData(std::move(data));
    EXPECT_EQ(pixels, mapped.Bits());
    EXPECT_TRUE(data.Bits.empty());
    EXPECT_EQ(3, mapped.Width());
}

TEST(ImageObjects, FilesWithoutAMatchingFormatAreRefused) {
    InitImagingLibrary();
    testsupport::TempDir dir;
    const std::string file = dir.File("unknown.zzz");
    // The file exists and has content, so the refusal below cannot come from a missing file.
    testsupport::WriteAll(file, {1, 2, 3, 4});
    auto image = Numbered(2, 2);
    EventLog log;
    log.Watch(*image);
    // A failed load leaves the current image and its size in place and fires no event.
    EXPECT_FALSE(image->LoadFromFile(file));
    EXPECT_EQ(2, image->Width());
    EXPECT_FALSE(image->SaveToFile(dir.File("out.zzz")));
    base::TMemoryStream stream;
    EXPECT_FALSE(image->SaveToStream("zzz", stream));
    EXPECT_TRUE(log.Take().empty());
    // Creation from an unreadable file still returns an object, so the caller tests Valid and not
    // the pointer.
    EXPECT_FALSE(TSingleImage::CreateFromFile(file)->Valid());
}

}  // namespace
