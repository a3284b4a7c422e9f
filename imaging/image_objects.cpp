/*
 * Wraps the imaging functions as methods of an object that works through one pointer, FPData. Most
 * methods first test Valid(), then pass the record to the matching function and report the change
 * through PixelsChanged or DataSizeChanged, the latter also running the former. Operations with a
 * destination image raise the event on that image, not on the source. TSingleImage holds the
 * record itself and points FPData at it during construction, which has to happen before the
 * inherited methods can work on a record.
 */
#include "imaging/image_objects.h"

#include <utility>

#include "base/exception.h"
#include "imaging/format_registry.h"
#include "imaging/image_functions.h"
#include "imaging/pixel_access.h"

namespace imaging {

// ---- TBaseImage ----

void TBaseImage::Assign(const TBaseImage*) {
    // End of the chain for Assign: an override handles the sources it knows and passes the rest
    // here. TSingleImage gets here with a non-null source that is not a TSingleImage.
    throw base::EConvertError("Cannot assign this kind of image object to another.");
}

bool TBaseImage::Valid() const { return FPData != nullptr && IsImageValid(*FPData); }

// Looks at the byte count alone, so it is not the opposite of Valid(): a record that has bytes but
// fails IsImageValid is neither empty nor valid.
bool TBaseImage::Empty() const { return FPData == nullptr || FPData->Size == 0; }

std::int32_t TBaseImage::Width() const { return Valid() ? FPData->Width : 0; }

std::int32_t TBaseImage::Height() const { return Valid() ? FPData->Height : 0; }

std::int32_t TBaseImage::Size() const { return Valid() ? FPData->Size : 0; }

std::uint8_t* TBaseImage::Bits() const { return Valid() ? FPData->Bits.data() : nullptr; }

TColor32Rec* TBaseImage::Palette() const {
    // Valid() has to come first, since it covers a null FPData before the palette is touched. An
    // image without palette entries gives nullptr too.
    return Valid() && !FPData->Palette.empty() ? FPData->Palette.data() : nullptr;
}

std::int32_t TBaseImage::PaletteEntries() const { return FormatInfo().PaletteEntries; }

TImageFormatInfo TBaseImage::FormatInfo() const {
    TImageFormatInfo info;
    // For an invalid image the default-constructed info is returned, which PaletteEntries relies
    // on to need no test of its own.
    if (Valid()) FetchFormatInfo(FPData->Format, info);
    return info;
}

std::int32_t TBaseImage::ScanlineSize() const {
    if (!Valid()) return 0;
    return static_cast<std::int32_t>(GetFormatInfo(FPData->Format)->GetPixelsSize(FPData->Format, FPData->Width, 1));
}

// Row and pixel pointers are asked for once per row or pixel, so the image
// is validated once here rather than again by Bits and ScanlineSize.
std::uint8_t* TBaseImage::Scanline(std::int32_t index) const {
    if (!Valid()) return nullptr;
    const TImageFormatInfo& info = *GetFormatInfo(FPData->Format);
    if (info.IsSpecial) return FPData->Bits.data();
    // The index is widened before multiplying so that the offset is computed in 64 bits: row 40000
    // of 80000-byte rows starts at 3,200,000,000, beyond the 32-bit range.
    return FPData->Bits.data() + static_cast<std::int64_t>(index) * info.GetPixelsSize(info.Format, FPData->Width, 1);
}

std::uint8_t* TBaseImage::PixelPointer(std::int32_t x, std::int32_t y) const {
    if (!Valid()) return nullptr;
    // Counts pixels row after row with no padding between rows. With a width of 100, pixel (3, 2)
    // is number 203, and at 3 bytes per pixel it starts at byte 609.
    const std::int64_t pixel = x + static_cast<std::int64_t>(y) * FPData->Width;
    return FPData->Bits.data() + pixel * GetFormatInfo(FPData->Format)->BytesPerPixel;
}

base::TRect TBaseImage::BoundsRect() const { return {0, 0, Width(), Height()}; }

void TBaseImage::SetWidth(std::int32_t value) { Resize(value, Height(), rfNearest); }

void TBaseImage::SetHeight(std::int32_t value) { Resize(Width(), value, rfNearest); }

void TBaseImage::RecreateImageData(std::int32_t width, std::int32_t height, TImageFormat format) {
    // Listeners hear of the new image only when creation succeeds.
    if (CreateImageData(width, height, format, *FPData)) DataSizeChanged();
}

void TBaseImage::MapImageData(TImageData&& imageData) {
    Clear();
    *FPData = std::move(imageData);
    // A move copies plain numbers such as Width and Size, so without this reset the given record
    // would still describe pixels it has handed over.
    imageData = TImageData{};
}

void TBaseImage::Clear() { FreeImageData(*FPData); }

void TBaseImage::Resize(std::int32_t newWidth, std::int32_t newHeight, TResizeFilter filter) {
    if (Valid() && ResizeImage(*FPData, newWidth, newHeight, filter)) DataSizeChanged();
}

void TBaseImage::ResizeToFit(std::int32_t fitWidth, std::int32_t fitHeight, TResizeFilter filter,
                             TBaseImage* dstImage) {
    if (!Valid() || dstImage == nullptr) return;
    // The destination need not be valid beforehand because its content is replaced, unlike in
    // CopyTo and StretchTo, which draw into existing pixels.
    FitImageInto(*FPData, fitWidth, fitHeight, *dstImage->FPData, filter);
    dstImage->DataSizeChanged();
}

void TBaseImage::Flip() {
    if (FlipImage(*FPData)) PixelsChanged();
}

void TBaseImage::Mirror() {
    if (MirrorImage(*FPData)) PixelsChanged();
}

void TBaseImage::Rotate(float angle) {
    if (!Valid()) return;
    RotateImage(*FPData, angle);
    PixelsChanged();
}

void TBaseImage::CopyTo(std::int32_t srcX, std::int32_t srcY, std::int32_t width, std::int32_t height,
                        TBaseImage* dstImage, std::int32_t dstX, std::int32_t dstY) {
    if (!Valid() || dstImage == nullptr || !dstImage->Valid()) return;
    CopyImageRect(*FPData, srcX, srcY, width, height, *dstImage->FPData, dstX, dstY);
    dstImage->PixelsChanged();
}

void TBaseImage::CopyTo(TBaseImage* dstImage, std::int32_t dstX, std::int32_t dstY) {
    // An invalid image gives a size of 0 x 0 here. The overload called does the validity and null
    // tests for both images.
    CopyTo(0, 0, Width(), Height(), dstImage, dstX, dstY);
}

void TBaseImage::StretchTo(std::int32_t srcX, std::int32_t srcY, std::int32_t srcWidth, std::int32_t srcHeight,
                           TBaseImage* dstImage, std::int32_t dstX, std::int32_t dstY, std::int32_t dstWidth,
                           std::int32_t dstHeight, TResizeFilter filter) {
    if (!Valid() || dstImage == nullptr || !dstImage->Valid()) return;
    StretchImageRect(*FPData, srcX, srcY, srcWidth, srcHeight, *dstImage->FPData, dstX, dstY, dstWidth, dstHeight,
                     filter);
    dstImage->PixelsChanged();
}

void TBaseImage::ReplaceColor(std::int32_t x, std::int32_t y, std::int32_t width, std::int32_t height,
                              const void* oldColor, const void* newColor) {
    if (!Valid()) return;
    ReplaceImageColor(*FPData, x, y, width, height, oldColor, newColor);
    PixelsChanged();
}

void TBaseImage::SwapChannels(std::int32_t srcChannel, std::int32_t dstChannel) {
    if (!Valid()) return;
    SwapImageChannels(*FPData, srcChannel, dstChannel);
    PixelsChanged();
}

std::string TBaseImage::ToString() const { return Valid() ? DescribeImage(*FPData) : "empty image"; }

bool TBaseImage::LoadFromFile(const std::string& fileName) {
    if (!LoadImageFromFile(fileName, *FPData)) return false;
    DataSizeChanged();
    return true;
}

bool TBaseImage::LoadFromStream(base::TStream& stream) {
    if (!LoadImageFromStream(stream, *FPData)) return false;
    DataSizeChanged();
    return true;
}

bool TBaseImage::SaveToFile(const std::string& fileName) const {
    return Valid() && SaveImageToFile(fileName, *FPData);
}

bool TBaseImage::SaveToStream(std::string_view ext, base::TStream& stream) const {
    return Valid() && SaveImageToStream(ext, stream, *FPData);
}

void TBaseImage::DataSizeChanged() {
    // An empty std::function throws when called, hence the test. Size listeners run before pixel
    // listeners, and a listener for pixels alone still learns of size changes.
    if (OnDataSizeChanged) OnDataSizeChanged(*this);
    PixelsChanged();
}

void TBaseImage::PixelsChanged() {
    if (OnPixelsChanged) OnPixelsChanged(*this);
}

// ---- TSingleImage ----

TSingleImage::TSingleImage() {
    // Set here rather than through a virtual call in the base constructor,
    // which would not reach this class.
    TSingleImage::SetPointer();
}

// The pointer refers to a member of this very object, so a memberwise copy would point into the
// original. The deleted copy operations of the base class rule that out.
void TSingleImage::SetPointer() { FPData = &FImageData; }

std::unique_ptr<TSingleImage> TSingleImage::CreateFromImage(const TBaseImage& image) {
    auto result = std::make_unique<TSingleImage>();
    // Raises EConvertError when image is not a TSingleImage; the unique_ptr then frees the new
    // object.
    result->Assign(&image);
    return result;
}

std::unique_ptr<TSingleImage> TSingleImage::CreateFromParams(std::int32_t width, std::int32_t height,
                                                             TImageFormat format) {
    auto result = std::make_unique<TSingleImage>();
    result->RecreateImageData(width, height, format);
    return result;
}

std::unique_ptr<TSingleImage> TSingleImage::CreateFromData(const TImageData& data) {
    auto result = std::make_unique<TSingleImage>();
    result->AssignFromImageData(data);
    return result;
}

std::unique_ptr<TSingleImage> TSingleImage::CreateFromFile(const std::string& fileName) {
    auto result = std::make_unique<TSingleImage>();
    // The result of the load is not passed on: when it returns false, the caller still gets an
    // object rather than a null pointer. CreateFromStream behaves the same way.
    result->LoadFromFile(fileName);
    return result;
}

std::unique_ptr<TSingleImage> TSingleImage::CreateFromStream(base::TStream& stream) {
    auto result = std::make_unique<TSingleImage>();
    result->LoadFromStream(stream);
    return result;
}

void TSingleImage::Assign(const TBaseImage* source) {
    if (source == nullptr) {
        Clear();
        return;
    }
    // The cast also accepts classes derived from TSingleImage, of which only the image record is
    // copied.
    if (const auto* single = dynamic_cast<const TSingleImage*>(source)) {
        AssignFromImageData(single->FImageData);
        return;
    }
    TBaseImage::Assign(source);
}

void TSingleImage::AssignFromImageData(const TImageData& imageData) {
    if (!IsImageValid(imageData)) {
        // Clear raises no event, so listeners are told only when a valid record is copied.
        Clear();
        return;
    }
    CloneImageData(imageData, FImageData);
    DataSizeChanged();
}

}  // namespace imaging
