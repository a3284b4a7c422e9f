#include "imaging/bitmap_view.h"

#include <algorithm>
#include <cstring>

#include "imaging/format_conversion.h"
#include "imaging/image_functions.h"
#include "imaging/pixel_access.h"

namespace imaging {

namespace {

using enum TBitmapPixelFormat;

// The bitmap layout that holds image's pixels byte for byte; pfDevice when
// none does. An Index8 palette with alpha has none: bitmap palettes carry
// no alpha.
TBitmapPixelFormat DirectBitmapFormat(const TImageData& image) {
    switch (image.Format) {
        case ifIndex8:
            return PaletteHasAlpha(PaletteOf(image), static_cast<std::int32_t>(image.Palette.size())) ? pfDevice
                                                                                                    : pf8bit;
        case ifR5G6B5: return pf16bit;
        case ifR8G8B8: return pf24bit;
        case ifA8R8G8B8:
        case ifX8R8G8B8: return pf32bit;
        default: return pfDevice;
    }
}

// The image format a bitmap can take that loses least of info's format.
TImageFormat CompatibleImageFormat(const TImageFormatInfo& info) {
    if (info.IsFloatingPoint || info.HasAlphaChannel || info.IsSpecial) return ifA8R8G8B8;
    if (info.IsIndexed || info.HasGrayChannel) return ifIndex8;
    if (info.UsePixelFormat) return ifR5G6B5;
    return ifR8G8B8;
}

// The image format of a bitmap layout; ifUnknown for the layouts that are
// changed first.
TImageFormat ImageFormatOf(TBitmapPixelFormat format) {
    switch (format) {
        case pf8bit: return ifIndex8;
        case pf15bit: return ifA1R5G5B5;
        case pf16bit: return ifR5G6B5;
        case pf24bit: return ifR8G8B8;
        case pf32bit: return ifA8R8G8B8;
        default: return ifUnknown;
    }
}

// Widens a 1- or 4-bit bitmap to 8 bits in place, palette kept.
void UnpackTo8Bits(TBitmapView& bitmap) {
    const std::int32_t width = bitmap.Width();
    const std::int32_t height = bitmap.Height();
    const bool oneBit = bitmap.PixelFormat() == pf1bit;
    const std::int32_t packedBytes = oneBit ? (width + 7) / 8 : (width + 1) / 2;
    const std::vector<TBitmapPaletteEntry> palette = bitmap.Palette();
    std::vector<std::uint8_t> indices(static_cast<std::size_t>(width) * static_cast<std::size_t>(height));
    for (std::int32_t y = 0; y < height; ++y) {
        std::uint8_t* row = indices.data() + static_cast<std::size_t>(y) * static_cast<std::size_t>(width);
        if (oneBit)
            Convert1To8(bitmap.ScanLine(y), row, width, 1, packedBytes, false);
        else
            Convert4To8(bitmap.ScanLine(y), row, width, 1, packedBytes, false);
    }
    bitmap.SetSize(width, height, pf8bit);
    bitmap.SetPalette(palette);
    for (std::int32_t y = 0; y < height; ++y)
        std::memcpy(bitmap.ScanLine(y), indices.data() + static_cast<std::size_t>(y) * static_cast<std::size_t>(width),
                    static_cast<std::size_t>(width));
}

// Sets the alpha bits, which lie in the last byte of each pixel, in every
// pixel of a row.
void MakeRowOpaque(std::uint8_t* row, std::int32_t width, std::int32_t bytesPerPixel, std::uint8_t alphaMask) {
    std::uint8_t* const end = row + static_cast<std::size_t>(width) * static_cast<std::size_t>(bytesPerPixel);
    for (std::uint8_t* p = row + (bytesPerPixel - 1); p < end; p += bytesPerPixel) *p |= alphaMask;
}

}  // namespace

void ImageDataToBitmap(const TImageData& image, TBitmapView& bitmap) {
    if (!IsImageValid(image)) return;
    TImageData converted;
    const TImageData* source = &image;
    TBitmapPixelFormat format = DirectBitmapFormat(image);
    if (format == pfDevice) {
        converted = detail::ConvertedImage(image, CompatibleImageFormat(*GetFormatInfo(image.Format)));
        source = &converted;
        format = DirectBitmapFormat(converted);
    }
    if (format == pfDevice)
        RaiseImagingError("Cannot find compatible bitmap format for image %s", {DescribeImage(image)});

    bitmap.SetSize(source->Width, source->Height, format);
    if (format == pf8bit) {
        std::vector<TBitmapPaletteEntry> palette(source->Palette.size());
        std::transform(source->Palette.begin(), source->Palette.end(), palette.begin(),
                       [](const TColor32Rec& c) { return TBitmapPaletteEntry{c.R, c.G, c.B, 0}; });
        bitmap.SetPalette(palette);
    }
    const std::int32_t bytesPerPixel = GetFormatInfo(source->Format)->BytesPerPixel;
    const std::size_t rowBytes = static_cast<std::size_t>(source->Width) * static_cast<std::size_t>(bytesPerPixel);
    const bool unusedFourthByte = source->Format == ifX8R8G8B8;
    for (std::int32_t y = 0; y < source->Height; ++y) {
        std::uint8_t* row = bitmap.ScanLine(y);
        std::memcpy(row, source->Bits.data() + static_cast<std::size_t>(y) * rowBytes, rowBytes);
        if (unusedFourthByte) MakeRowOpaque(row, source->Width, 4, 0xFF);
    }
    if (format == pf32bit) bitmap.SetAlphaDefined(!unusedFourthByte);
}

void BitmapToImageData(TBitmapView& bitmap, TImageData& image) {
    FreeImageData(image);
    const std::int32_t width = bitmap.Width();
    const std::int32_t height = bitmap.Height();
    if (width < 1 || height < 1) return;

    switch (bitmap.PixelFormat()) {
        case pf1bit:
        case pf4bit: UnpackTo8Bits(bitmap); break;
        case pfDevice: bitmap.ChangePixelFormat(pf8bit); break;
        case pfCustom: bitmap.ChangePixelFormat(pf32bit); break;
        default: break;
    }
    const TBitmapPixelFormat format = bitmap.PixelFormat();
    const TImageFormat imageFormat = ImageFormatOf(format);
    if (imageFormat == ifUnknown)
        RaiseImagingError("Cannot find compatible data format for bitmap %p", {static_cast<const void*>(&bitmap)});

    TImageData result;
    if (!CreateImageData(width, height, imageFormat, result))
        RaiseImagingError("Cannot make an image of %d x %d pixels for bitmap %p",
                          {width, height, static_cast<const void*>(&bitmap)});
    if (imageFormat == ifIndex8) {
        // Entries the bitmap does not have stay opaque black: left
        // transparent, they would make the whole picture count as one with
        // alpha wherever it goes next.
        const std::vector<TBitmapPaletteEntry> palette = bitmap.Palette();
        const std::size_t count = std::min(palette.size(), result.Palette.size());
        for (std::size_t i = 0; i < result.Palette.size(); ++i)
            result.Palette[i] = i < count ? MakeColor32(255, palette[i].Red, palette[i].Green, palette[i].Blue)
                                          : MakeColor32(255, 0, 0, 0);
    }
    const std::int32_t bytesPerPixel = GetFormatInfo(imageFormat)->BytesPerPixel;
    const std::size_t rowBytes = static_cast<std::size_t>(width) * static_cast<std::size_t>(bytesPerPixel);
    // The top bit of a 15-bit pixel and the fourth byte of a 32-bit pixel
    // without alpha are unused (usually 0); as alpha they would make the
    // picture transparent.
    const bool opaque15 = format == pf15bit;
    const bool opaque32 = format == pf32bit && !bitmap.AlphaDefined();
    for (std::int32_t y = 0; y < height; ++y) {
        std::uint8_t* row = result.Bits.data() + static_cast<std::size_t>(y) * rowBytes;
        std::memcpy(row, bitmap.ScanLine(y), rowBytes);
        if (opaque15) MakeRowOpaque(row, width, 2, 0x80);
        if (opaque32) MakeRowOpaque(row, width, 4, 0xFF);
    }
    image = std::move(result);
}

}  // namespace imaging
