#include "app/engine/save_options.h"

#include <algorithm>
#include <array>
#include <string>
#include <vector>

#include "base/exception.h"
#include "base/format.h"
#include "imaging/canvas_pixels.h"
#include "imaging/format_conversion.h"
#include "imaging/image_functions.h"
#include "imaging/options.h"
#include "imaging/utility.h"

namespace app {


std::string FillOutputFormatList(base::TStringList& items, std::int32_t& itemIndex, const TFormatInfoArray& formats) {
    std::string separatedList = ";";
    for (const TFormatInfo& format : formats) {
        if (!format.CanSave) continue;
        items.push_back(format.Ext + " (" + format.Name + ")");
        separatedList += base::LowerCase(format.Ext) + ";";
    }
    itemIndex = 0;
    return separatedList;
}

void FillColorFormatList(base::TStringList& items, std::int32_t& itemIndex, std::string_view keepOriginal) {
    const std::int32_t selected = items.empty() ? 0 : itemIndex;
    items.clear();
    items.emplace_back(keepOriginal);
    for (const TSupportedDataFormat& row : SupportedDataFormats) items.emplace_back(row.Name);
    itemIndex = selected;
}

imaging::TImageFormat GetTargetDataFormat(const imaging::TImageData& image, std::int32_t itemIndex) {
    // No selection (-1) or a stale index must not read beside the table.
    if (itemIndex < 1 || itemIndex > static_cast<std::int32_t>(SupportedDataFormats.size())) return image.Format;
    return SupportedDataFormats[static_cast<std::size_t>(itemIndex - 1)].Format;
}

namespace {

// The alpha byte (or the high byte of a 16-bit alpha word) of every pixel
// at offset within pixels of pixelBytes bytes: is any below full?
bool AnyAlphaBelowFull(const imaging::TImageData& image, std::size_t pixelBytes, std::size_t offset) {
    const std::uint8_t* p = image.Bits.data();
    const std::uint8_t* const end = p + image.Bits.size();
    std::uint8_t all = 0xFF;
    for (p += offset; p < end; p += pixelBytes) all &= *p;
    return all != 0xFF;
}

// The formats of the same kind without alpha, the nearest first.
std::vector<imaging::TImageFormat> WithoutAlpha(imaging::TImageFormat format) {
    using namespace imaging;
    switch (format) {
        case ifA8R8G8B8: return {ifR8G8B8, ifX8R8G8B8};
        case ifA8Gray8: return {ifGray8};
        case ifA16Gray16: return {ifGray16};
        case ifA16R16G16B16: return {ifR16G16B16};
        case ifA16B16G16R16: return {ifB16G16R16};
        case ifA1R5G5B5: return {ifX1R5G5B5};
        case ifA4R4G4B4: return {ifX4R4G4B4};
        case ifA32R32G32B32F: return {ifR32G32B32F};
        case ifA32B32G32R32F: return {ifB32G32R32F};
        default: return {};
    }
}

// What a file keeps of a palette's alpha: a PNG every entry's, a GIF one
// fully transparent entry, every other format none.
enum class TPaletteAlpha { None, OneEntry, Every };

TPaletteAlpha PaletteAlphaKept(const imaging::TImageFileFormat& format) {
    const std::string ext = base::LowerCase(format.DefaultExtension());
    if (ext == "png") return TPaletteAlpha::Every;
    if (ext == "gif") return TPaletteAlpha::OneEntry;
    return TPaletteAlpha::None;
}

// The pixels less than half opaque become one transparent entry, the last,
// white, so that a reader that shows no transparency shows the page; the
// others become opaque in at most 255 colours of their own.
void ReduceToOneTransparentEntry(imaging::TImageData& image) {
    using namespace imaging;
    if (!ConvertImageFormat(image, ifA8R8G8B8)) throw EImagingError("The image could not be converted");
    constexpr std::uint8_t kTransparentEntry = 255;
    const std::size_t pixels = static_cast<std::size_t>(image.Width) * static_cast<std::size_t>(image.Height);
    std::uint8_t* const argb = image.Bits.data();
    for (std::size_t i = 0; i < pixels; ++i) argb[4 * i + 3] = argb[4 * i + 3] >= 128 ? 255 : 0;
    // Only the opaque pixels' colours are counted and mapped, run by run.
    const auto eachOpaqueRun = [&](auto&& fn) {
        for (std::size_t i = 0; i < pixels;) {
            if (argb[4 * i + 3] == 0) {
                ++i;
                continue;
            }
            std::size_t end = i;
            while (end < pixels && argb[4 * end + 3] != 0) ++end;
            fn(i, end - i);
            i = end;
        }
    };
    TImageData indexed;
    if (!CreateImageData(image.Width, image.Height, ifIndex8, indexed))
        throw EImagingError("The image could not be converted");
    const TImageFormatInfo& argbInfo = *GetFormatInfo(ifA8R8G8B8);
    const TImageFormatInfo& indexInfo = *GetFormatInfo(ifIndex8);
    // The channel mask of every reduction to a palette.
    const std::int32_t option = GetImagingOption(OptionColorReductionMask);
    const auto mask = static_cast<std::uint8_t>(option == kInvalidOptionValue ? 255 : std::clamp(option, 0, 255));
    TColorReduction reduction;
    eachOpaqueRun([&](std::size_t first, std::size_t count) {
        reduction.AddPixels(static_cast<std::int64_t>(count), argb + 4 * first, argbInfo, mask);
    });
    reduction.MakeColorMap(kTransparentEntry, mask, indexed.Palette.data());
    indexed.Palette[kTransparentEntry] = {255, 255, 255, 0};
    std::fill(indexed.Bits.begin(), indexed.Bits.end(), kTransparentEntry);
    eachOpaqueRun([&](std::size_t first, std::size_t count) {
        reduction.MapPixels(static_cast<std::int64_t>(count), argb + 4 * first, argbInfo, indexed.Bits.data() + first,
                            indexInfo);
    });
    indexed.Damage = std::move(image.Damage);
    image = std::move(indexed);
}

}  // namespace

bool ImageHasTransparency(const imaging::TImageData& image) {
    using namespace imaging;
    const TImageFormatInfo* info = GetFormatInfo(image.Format);
    if (info == nullptr || image.Bits.empty()) return false;
    if (info->IsIndexed) {
        // Only entries some pixel uses count: loaders often leave a
        // transparent entry no pixel refers to.
        if (!PaletteHasAlpha(image.Palette.data(), static_cast<std::int32_t>(image.Palette.size()))) return false;
        if (image.Format != ifIndex8) return true;
        std::array<bool, 256> used{};
        for (const std::uint8_t index : image.Bits) used[index] = true;
        for (std::size_t i = 0; i < image.Palette.size() && i < used.size(); ++i)
            if (used[i] && image.Palette[i].A != 0xFF) return true;
        return false;
    }
    if (!info->HasAlphaChannel) return false;
    switch (image.Format) {
        case ifA8R8G8B8: return AnyAlphaBelowFull(image, 4, 3);
        case ifA8Gray8: return AnyAlphaBelowFull(image, 2, 1);
        case ifA16Gray16: return AnyAlphaBelowFull(image, 4, 3) || AnyAlphaBelowFull(image, 4, 2);
        case ifA16R16G16B16:
        case ifA16B16G16R16: return AnyAlphaBelowFull(image, 8, 7) || AnyAlphaBelowFull(image, 8, 6);
        case ifA1R5G5B5:
            // The top bit alone is the alpha.
            for (std::size_t i = 1; i < image.Bits.size(); i += 2)
                if ((image.Bits[i] & 0x80) == 0) return true;
            return false;
        default: {
            // Rare formats (4-bit and floating-point alpha) are read
            // through the row converter rather than per pixel.
            TImageData rows;
            if (!CloneImageData(image, rows) || !ConvertImageFormat(rows, ifA8R8G8B8)) return true;
            return AnyAlphaBelowFull(rows, 4, 3);
        }
    }
}

imaging::TImageFormat OutputDataFormat(const imaging::TImageData& image, std::int32_t itemIndex,
                                       const imaging::TImageFileFormat& format) {
    using namespace imaging;
    const TImageFormat chosen = GetTargetDataFormat(image, itemIndex);
    const TImageFormatInfo* info = GetFormatInfo(image.Format);
    if (chosen != image.Format || info == nullptr) return chosen;
    const TImageFormats supported = format.SupportedFormats();
    if (ImageHasTransparency(image)) {
        if (info->IsIndexed) {
            const bool keepsPalette = PaletteAlphaKept(format) == TPaletteAlpha::Every;
            if ((keepsPalette && supported.Contains(image.Format)) || !supported.Contains(ifA8R8G8B8))
                return image.Format;
            return ifA8R8G8B8;
        }
        if (supported.Contains(image.Format)) return image.Format;
        // The nearest kind with alpha the file stores: grey stays grey
        // where it can, deep stays deep.
        const bool deep = info->ChannelCount > 0 && info->BytesPerPixel / info->ChannelCount >= 2;
        const TImageFormat preferred[] = {
            info->HasGrayChannel ? ifA8Gray8 : ifUnknown,
            info->HasGrayChannel && deep ? ifA16Gray16 : ifUnknown,
            deep ? ifA16R16G16B16 : ifUnknown,
            ifA8R8G8B8,
            ifA16R16G16B16,
        };
        for (const TImageFormat candidate : preferred)
            if (candidate != ifUnknown && supported.Contains(candidate)) return candidate;
        return image.Format;  // the save makes it what the file can hold
    }
    if (!info->HasAlphaChannel) return image.Format;
    // An alpha channel with nothing in it would only add one to the file.
    for (const TImageFormat plain : WithoutAlpha(image.Format))
        if (supported.Contains(plain)) return plain;
    return image.Format;
}

imaging::TImageFormat WrittenFormat(const imaging::TImageData& image, imaging::TImageFormat wanted,
                                    imaging::TImageFileFormat& format) {
    using namespace imaging;
    const TImageFormat kept = format.SupportedFormats().Contains(wanted) ? wanted : image.Format;
    // One pixel of that format shows what the file's own conversion makes of it.
    TImageData probe;
    if (!CreateImageData(1, 1, kept, probe)) return kept;
    TCompatibleImage compatible;
    return format.MakeCompatible(probe, compatible) ? compatible.Image().Format : kept;
}

void LayOverWhite(imaging::TImageData& image) {
    using namespace imaging;
    const TImageFormatInfo* info = GetFormatInfo(image.Format);
    if (info == nullptr || !info->HasAlphaChannel || image.Bits.empty()) return;
    // In single precision, the product rounded before the sum.
    const auto over = [](float c, float a) { return c * a + (1.0f - a); };
    if (info->IsIndexed) {
        for (TColor32Rec& entry : image.Palette) {
            const float a = entry.A * kOneDiv255;
            entry = {FloatToByte(over(entry.B * kOneDiv255, a)), FloatToByte(over(entry.G * kOneDiv255, a)),
                     FloatToByte(over(entry.R * kOneDiv255, a)), 255};
        }
        return;
    }
    if (info->IsSpecial && !ConvertImageFormat(image, ifA8R8G8B8))
        throw EImagingError("The image could not be converted");
    detail::WithPixels(detail::TPixelPath::Fast, image, [&](const auto& px) {
        std::uint8_t* const end = image.Bits.data() + image.Bits.size();
        for (std::uint8_t* p = image.Bits.data(); p < end; p += px.Bpp) {
            const TColorFPRec c = px.Read(p);
            px.Write(p, {over(c.B, c.A), over(c.G, c.A), over(c.R, c.A), 1.0f});
        }
    });
}

bool FitTransparency(imaging::TImageData& image, imaging::TImageFormat written,
                     const imaging::TImageFileFormat& format) {
    const imaging::TImageFormatInfo* info = imaging::GetFormatInfo(written);
    if (info == nullptr) return false;
    const TPaletteAlpha paletteAlpha = info->IsIndexed ? PaletteAlphaKept(format) : TPaletteAlpha::None;
    const bool keepsAlpha = info->IsIndexed ? paletteAlpha == TPaletteAlpha::Every : info->HasAlphaChannel;
    if (keepsAlpha || !ImageHasTransparency(image)) return false;
    if (paletteAlpha == TPaletteAlpha::OneEntry)
        ReduceToOneTransparentEntry(image);
    else
        LayOverWhite(image);
    return true;
}

std::int32_t QualityTextToInt(std::string_view text) {
    if (const auto value = base::TryStrToInt(base::Trim(text))) return *value;
    throw base::EConvertError(base::Format("'%s' is not a valid integer value", {text}));
}

TSaveOptions GetSaveOptionsForExt(std::string_view fileName, const TFormatSettings& settings) {
    const std::string ext = base::LowerCase(imaging::ExtractFileExtNoDot(fileName));
    TSaveOptions options;
    if (ext == "jpg" || ext == "jpeg") {
        options.Quality = QualityTextToInt(settings.edJpegQuality);
        options.Progressive = settings.chkJpegProgressive;
    } else if (ext == "jp2") {
        options.Quality = QualityTextToInt(settings.edJpegQuality);
        options.LossLess = settings.chkJpeg2000LossLess;
    } else if (ext == "png") {
        options.Quality = QualityTextToInt(settings.edPNGCompressLevel);
    } else if (ext == "bmp") {
        options.RLE = settings.chkBmpRLE;
    } else if (ext == "tga") {
        options.RLE = settings.chkTargaRLE;
    }
    return options;
}

std::vector<imaging::TImagingOptionValue> SaveOptionValues(const TFormatSettings& settings) {
    const std::int32_t jpegQuality = QualityTextToInt(settings.edJpegQuality);
    const std::int32_t pngCompressLevel = QualityTextToInt(settings.edPNGCompressLevel);
    // The order is the one the formats expect to be set in.
    return {
        {OptionJpegQuality, jpegQuality},
        {OptionJpegProgressive, settings.chkJpegProgressive ? 1 : 0},
        {OptionJpeg2000Quality, jpegQuality},
        {OptionJpeg2000LossLess, settings.chkJpeg2000LossLess ? 1 : 0},
        {OptionPngPreFilter, settings.cmbPNGPrefilter},
        {OptionPngCompressLevel, pngCompressLevel},
        {OptionBitmapRLE, settings.chkBmpRLE ? 1 : 0},
        {OptionTargaRLE, settings.chkTargaRLE ? 1 : 0},
        {OptionPsdSaveAsLayer, settings.chkPSDLayer ? 1 : 0},
    };
}

void PushSaveOptions(const TFormatSettings& settings) {
    // An id no format registered belongs to a format this build does not
    // have: no save can use it, so there is nothing to set.
    for (const imaging::TImagingOptionValue& option : SaveOptionValues(settings))
        imaging::SetImagingOption(option.Id, option.Value);
}

}  // namespace app
