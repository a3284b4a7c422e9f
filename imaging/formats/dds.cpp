#include "imaging/formats/dds.h"

#include <algorithm>
#include <array>
#include <bit>
#include <initializer_list>
#include <string_view>
#include <vector>

#include "imaging/format_conversion.h"
#include "imaging/formats/format_io.h"
#include "imaging/image_functions.h"
#include "imaging/resample.h"
#include "imaging/utility.h"

namespace imaging {

namespace {

constexpr std::string_view kFormatName = "DDS";
constexpr std::int32_t kHeaderSize = 128;
constexpr std::int32_t kDx10HeaderSize = 20;
constexpr std::uint32_t kMagic = 0x20534444;       // "DDS "
constexpr std::uint32_t kFourCCDx10 = 0x30315844;  // "DX10"

// Header flags.
constexpr std::uint32_t kFlagPitch = 0x8;
constexpr std::uint32_t kFlagLinearSize = 0x80000;
constexpr std::uint32_t kFlagDepth = 0x800000;
constexpr std::uint32_t kFlagsPlain = 0x81007;      // caps, height, width, pixel format, linear size
constexpr std::uint32_t kFlagsMipMapped = 0xA1007;  // and the mipmap count
// Pixel-format flags.
constexpr std::uint32_t kPfAlphaPixels = 0x1;
constexpr std::uint32_t kPfFourCC = 0x4;
constexpr std::uint32_t kPfRGB = 0x40;
constexpr std::uint32_t kPfLuminance = 0x20000;
constexpr std::uint32_t kPfBumpLuminance = 0x40000;
constexpr std::uint32_t kPfBumpDuDv = 0x80000;
// Caps.
constexpr std::uint32_t kCapsComplex = 0x8;
constexpr std::uint32_t kCapsTexture = 0x1000;
constexpr std::uint32_t kCapsMipMap = 0x400000;
constexpr std::uint32_t kCaps2CubeMap = 0x200;
constexpr std::uint32_t kCaps2FirstFace = 0x400;
constexpr std::uint32_t kCaps2AllFaces = 0xFC00;
constexpr std::uint32_t kCaps2Volume = 0x200000;
constexpr std::int32_t kCubeFaces = 6;

using detail::GetU32LE;
using detail::PutU32LE;

// Byte offsets of the header fields, magic included.
enum THeaderOffset : std::size_t {
    kOffSize = 4,
    kOffFlags = 8,
    kOffHeight = 12,
    kOffWidth = 16,
    kOffPitchOrLinearSize = 20,
    kOffDepth = 24,
    kOffMipMapCount = 28,
    kOffPfSize = 76,
    kOffPfFlags = 80,
    kOffFourCC = 84,
    kOffRGBBitCount = 88,
    kOffRBitMask = 92,
    kOffGBitMask = 96,
    kOffBBitMask = 100,
    kOffABitMask = 104,
    kOffCaps1 = 108,
    kOffCaps2 = 112,
};

struct TDdsHeader {
    std::uint32_t Flags = 0, Height = 0, Width = 0, PitchOrLinearSize = 0, Depth = 0, MipMapCount = 0;
    std::uint32_t PfFlags = 0, FourCC = 0, RGBBitCount = 0, RBitMask = 0, GBitMask = 0, BBitMask = 0, ABitMask = 0;
    std::uint32_t Caps1 = 0, Caps2 = 0;
};

TDdsHeader ParseHeader(const std::array<std::uint8_t, kHeaderSize>& raw) {
    TDdsHeader h;
    auto at = [&](std::size_t offset) { return GetU32LE(raw.data() + offset); };
    h.Flags = at(kOffFlags);
    h.Height = at(kOffHeight);
    h.Width = at(kOffWidth);
    h.PitchOrLinearSize = at(kOffPitchOrLinearSize);
    h.Depth = at(kOffDepth);
    h.MipMapCount = at(kOffMipMapCount);
    h.PfFlags = at(kOffPfFlags);
    h.FourCC = at(kOffFourCC);
    h.RGBBitCount = at(kOffRGBBitCount);
    h.RBitMask = at(kOffRBitMask);
    h.GBitMask = at(kOffGBitMask);
    h.BBitMask = at(kOffBBitMask);
    h.ABitMask = at(kOffABitMask);
    h.Caps1 = at(kOffCaps1);
    h.Caps2 = at(kOffCaps2);
    return h;
}

bool MasksMatch(const TDdsHeader& h, TImageFormat format) {
    const TPixelFormatInfo& pf = *GetFormatInfo(format)->PixelFormat;
    return h.RBitMask == pf.RBitMask && h.GBitMask == pf.GBitMask && h.BBitMask == pf.BBitMask &&
           h.ABitMask == pf.ABitMask;
}

// The first of candidates whose masks the header has; ifUnknown when none.
TImageFormat MatchMasks(const TDdsHeader& h, std::initializer_list<TImageFormat> candidates) {
    for (TImageFormat f : candidates)
        if (MasksMatch(h, f)) return f;
    return ifUnknown;
}

struct TChosenFormat {
    TImageFormat Format = ifUnknown;
    bool SwapRB = false;
};

// The pixel format of an uncompressed header without a FourCC code.
TChosenFormat FormatOfMasks(const TDdsHeader& h) {
    const bool alpha = (h.PfFlags & kPfAlphaPixels) != 0;
    const bool blueHigh = h.BBitMask == 0xFF0000;
    if ((h.PfFlags & kPfRGB) != 0) {
        switch (h.RGBBitCount) {
        case 8: return {alpha ? ifUnknown : MatchMasks(h, {ifR3G3B2})};
        case 16:
            return {alpha ? MatchMasks(h, {ifA4R4G4B4, ifA1R5G5B5})
                          : MatchMasks(h, {ifX4R4G4B4, ifX1R5G5B5, ifR5G6B5})};
        case 24: return {alpha ? ifUnknown : ifR8G8B8};
        case 32: return {alpha ? ifA8R8G8B8 : ifX8R8G8B8, blueHigh};
        default: return {};
        }
    }
    if ((h.PfFlags & kPfLuminance) != 0) {
        if (alpha) return {h.RGBBitCount == 16 ? ifA8Gray8 : ifUnknown};
        return {h.RGBBitCount == 8 ? ifGray8 : h.RGBBitCount == 16 ? ifGray16 : ifUnknown};
    }
    if ((h.PfFlags & kPfBumpLuminance) != 0 && h.RGBBitCount == 32 && blueHigh) return {ifX8R8G8B8, true};
    if ((h.PfFlags & kPfBumpDuDv) != 0) {
        if (h.RGBBitCount == 16) return {ifA8Gray8};
        if (h.RGBBitCount == 32 && h.ABitMask == 0xFF000000) return {ifA8R8G8B8, true};
        if (h.RGBBitCount == 64) return {ifA16B16G16R16};
    }
    return {};
}

// Mip levels possible for a texture, counting a volume's depth as a side.
std::int32_t PossibleLevels(std::int32_t width, std::int32_t height, std::int32_t volumeDepth) {
    return CountMipMapLevels(std::max(width, volumeDepth), height);
}

std::int32_t Halved(std::int32_t side, std::int32_t times) { return std::max(side >> std::min(times, 31), 1); }

// How the surfaces of a texture lie in its file.
struct TDdsLayout {
    std::int32_t Width = 0, Height = 0;
    std::int32_t MipMaps = 1;
    bool Cube = false;
    bool Volume = false;
    /// Faces of a cube map, slices of a volume's first level, else 1.
    std::int32_t Depth = 1;
};

struct TSurface {
    std::int32_t Width, Height;
};

// The surfaces in file order: a cube map's faces each with its whole chain,
// a volume's levels each with all its slices, else the levels.
std::vector<TSurface> ListSurfaces(const TDdsLayout& layout) {
    std::vector<TSurface> surfaces;
    auto level = [&](std::int32_t l) { return TSurface{Halved(layout.Width, l), Halved(layout.Height, l)}; };
    if (layout.Volume) {
        for (std::int32_t l = 0; l < layout.MipMaps; ++l)
            surfaces.insert(surfaces.end(), static_cast<std::size_t>(Halved(layout.Depth, l)), level(l));
        return surfaces;
    }
    for (std::int32_t face = 0; face < (layout.Cube ? layout.Depth : 1); ++face)
        for (std::int32_t l = 0; l < layout.MipMaps; ++l) surfaces.push_back(level(l));
    return surfaces;
}

// Refuses a set of surfaces whose pixels together exceed what one loaded
// image may have: mipmaps, faces and slices multiply what a header's few
// numbers make a loader allocate. Answers the bytes they take together.
std::int64_t CheckSurfaceBudget(TImageFormat format, std::span<const TSurface> surfaces) {
    std::int64_t pixels = 0;
    std::int64_t bytes = 0;
    for (const TSurface& s : surfaces) {
        pixels += std::int64_t{s.Width} * s.Height;
        bytes += CheckedImageSize(format, s.Width, s.Height);
        if (pixels > kMaxLoadPixels || bytes > kMaxImageSize)
            RaiseImagingError("%s texture of %d surfaces is larger than the %d pixels a loaded image may have.",
                              {kFormatName, static_cast<std::int64_t>(surfaces.size()), kMaxLoadPixels});
    }
    return bytes;
}

// Reads up to count bytes; a file that ends early leaves the rest as it was.
bool ReadUpTo(TIOContext& context, std::uint8_t* buffer, std::int64_t count) {
    while (count > 0) {
        const auto chunk = static_cast<std::int32_t>(std::min<std::int64_t>(count, 1 << 30));
        const std::int32_t read = context.Read(buffer, chunk);
        if (read <= 0) return false;
        buffer += read;
        count -= read;
    }
    return true;
}

void WriteExactly(TIOContext& context, const void* buffer, std::int64_t count) {
    detail::WriteExactly(context, buffer, static_cast<std::size_t>(count), kFormatName);
}

// Reads a surface stored as rows pitch bytes apart; what lies between a
// row's pixels and the next row is skipped, never read into the image.
// Answers whether every row was there.
bool ReadRows(TIOContext& context, TImageData& image, std::int64_t rowBytes, std::int64_t pitch) {
    if (pitch == rowBytes) return ReadUpTo(context, image.Bits.data(), image.Size);
    for (std::int32_t y = 0; y < image.Height; ++y) {
        if (!ReadUpTo(context, image.Bits.data() + y * rowBytes, rowBytes)) return false;
        context.Seek(pitch - rowBytes, TSeekMode::smFromCurrent);
    }
    return true;
}

std::uint32_t BitsOf(bool condition, std::uint32_t bits) { return condition ? bits : 0; }

}  // namespace

void TDDSFileFormat::Define() {
    FName = "DirectDraw Surface";
    AddMasks("*.dds");
    FFeatures = {TFileFormatFeature::ffLoad, TFileFormatFeature::ffSave, TFileFormatFeature::ffMultiImage};
    FSupportedFormats = {ifGray8,        ifA8Gray8,  ifGray16,        ifR3G3B2, ifR5G6B5,        ifA1R5G5B5,
                         ifA4R4G4B4,     ifX1R5G5B5, ifX4R4G4B4,      ifR8G8B8, ifA8R8G8B8,      ifX8R8G8B8,
                         ifA16B16G16R16, ifR32F,     ifA32B32G32R32F, ifR16F,   ifA16B16G16R16F, ifDXT1,
                         ifDXT3,         ifDXT5,     ifATI1N,         ifATI2N};
    RegisterImagingOption(OptionDdsLoadedCubeMap, &FLoadedCubeMap);
    RegisterImagingOption(OptionDdsLoadedVolume, &FLoadedVolume);
    RegisterImagingOption(OptionDdsLoadedMipMapCount, &FLoadedMipMapCount);
    RegisterImagingOption(OptionDdsLoadedDepth, &FLoadedDepth);
    RegisterImagingOption(OptionDdsSaveCubeMap, &FSaveCubeMap);
    RegisterImagingOption(OptionDdsSaveVolume, &FSaveVolume);
    RegisterImagingOption(OptionDdsSaveMipMapCount, &FSaveMipMapCount);
    RegisterImagingOption(OptionDdsSaveDepth, &FSaveDepth);
}

void TDDSFileFormat::CheckOptionsValidity() {
    // Only invalid values are replaced, atomically, so a value the UI thread
    // sets at the same moment is never overwritten. Saves take their own
    // corrected copies and do not rely on this.
    if (FSaveCubeMap.load(std::memory_order_relaxed) != 0) FSaveVolume.store(0, std::memory_order_relaxed);
    for (TOptionVariable* count : {&FSaveDepth, &FSaveMipMapCount}) {
        std::int32_t value = count->load(std::memory_order_relaxed);
        if (value <= 0) count->compare_exchange_strong(value, 1, std::memory_order_relaxed);
    }
}

bool TDDSFileFormat::TestFormat(TIOContext& context) {
    if (context.Handle == nullptr) return false;
    std::array<std::uint8_t, kHeaderSize> raw{};
    const std::int32_t read = context.Read(raw.data(), kHeaderSize);
    if (read > 0) context.Seek(-read, TSeekMode::smFromCurrent);
    return read == kHeaderSize && GetU32LE(raw.data()) == kMagic && (GetU32LE(&raw[kOffCaps1]) & kCapsTexture) != 0;
}

void TDDSFileFormat::ConvertToSupported(TImageData& image, const TImageFormatInfo& info) {
    TImageFormat target;
    if (info.IsIndexed || info.IsSpecial)
        target = ifA8R8G8B8;
    else if (info.IsFloatingPoint)
        target = info.Format == ifA16R16G16B16F ? ifA16B16G16R16F : ifA32B32G32R32F;
    else if (info.HasGrayChannel)
        target = info.HasAlphaChannel ? ifA8Gray8 : info.BytesPerPixel == 1 ? ifGray8 : ifGray16;
    else if (info.BytesPerPixel >= 5)
        target = ifA16B16G16R16;
    else
        target = info.HasAlphaChannel ? ifA8R8G8B8 : ifX8R8G8B8;
    ConvertImageFormat(image, target);
}

bool TDDSFileFormat::LoadData(TIOContext& context, TDynImageDataArray& images, bool onlyFirstLevel) {
    FLoadedCubeMap.store(0, std::memory_order_relaxed);
    FLoadedVolume.store(0, std::memory_order_relaxed);
    FLoadedMipMapCount.store(1, std::memory_order_relaxed);
    FLoadedDepth.store(1, std::memory_order_relaxed);

    std::array<std::uint8_t, kHeaderSize> raw{};
    if (context.Read(raw.data(), kHeaderSize) != kHeaderSize)
        RaiseImagingError("%s header is truncated.", {kFormatName});
    const TDdsHeader h = ParseHeader(raw);

    TChosenFormat chosen;
    if ((h.PfFlags & kPfFourCC) != 0 && h.FourCC == kFourCCDx10) {
        std::array<std::uint8_t, kDx10HeaderSize> dx10{};
        if (context.Read(dx10.data(), kDx10HeaderSize) != kDx10HeaderSize)
            RaiseImagingError("%s extended header is truncated.", {kFormatName});
        const std::uint32_t dxgi = GetU32LE(&dx10[0]);
        const detail::TDxgiMapping mapping = detail::DdsFormatOfDxgi(dxgi);
        chosen = {mapping.Format, mapping.SwapRB};
        FMetadata->SetMetaItem("DdsDxgiFormat", std::int64_t{dxgi});
        FMetadata->SetMetaItem("DdsArraySize", std::int64_t{GetU32LE(&dx10[12])});
    } else if ((h.PfFlags & kPfFourCC) != 0) {
        chosen = {detail::DdsFormatOfFourCC(h.FourCC)};
    } else {
        chosen = FormatOfMasks(h);
    }
    if (chosen.Format == ifUnknown) return false;
    const TImageFormatInfo& info = *GetFormatInfo(chosen.Format);
    CheckDeclaredImageSize(kFormatName, chosen.Format, h.Width, h.Height);

    TDdsLayout layout;
    layout.Width = static_cast<std::int32_t>(h.Width);
    layout.Height = static_cast<std::int32_t>(h.Height);
    layout.Volume = (h.Caps2 & kCaps2Volume) != 0 && (h.Flags & kFlagDepth) != 0;
    layout.Cube = (h.Caps2 & kCaps2CubeMap) != 0;
    if (layout.Volume && layout.Cube)
        RaiseImagingError("%s texture claims to be both a cube map and a volume.", {kFormatName});
    if (layout.Volume) {
        if (h.Depth < 1 || h.Depth > kMaxDdsVolumeDepth)
            RaiseImagingError("%s volume depth %d is not between 1 and %d.",
                              {kFormatName, std::int64_t{h.Depth}, kMaxDdsVolumeDepth});
        layout.Depth = static_cast<std::int32_t>(h.Depth);
    } else if (layout.Cube) {
        layout.Depth = std::popcount(h.Caps2 & kCaps2AllFaces);
        if (layout.Depth == 0) RaiseImagingError("%s cube map names none of its faces.", {kFormatName});
    }
    // Levels beyond 1 x 1 (and a count near 2^32) would only repeat
    // single-pixel surfaces that no writer stores.
    if (h.MipMapCount >= 2)
        layout.MipMaps = static_cast<std::int32_t>(std::min<std::int64_t>(
            h.MipMapCount, PossibleLevels(layout.Width, layout.Height, layout.Volume ? layout.Depth : 1)));
    if (layout.MipMaps >= 2) {
        FLoadedMipMapCount.store(layout.MipMaps, std::memory_order_relaxed);
        FMetadata->SetMetaItem("DdsMipMapCount", std::int64_t{layout.MipMaps});
    }
    FLoadedVolume.store(layout.Volume ? 1 : 0, std::memory_order_relaxed);
    FLoadedCubeMap.store(layout.Cube ? 1 : 0, std::memory_order_relaxed);
    FLoadedDepth.store(layout.Depth, std::memory_order_relaxed);

    std::vector<TSurface> surfaces = ListSurfaces(layout);
    if (onlyFirstLevel) surfaces.resize(1);
    const std::int64_t surfaceBytes = CheckSurfaceBudget(chosen.Format, surfaces);

    // Block data has no rows to pad, whatever the flags say.
    const bool linear = info.IsSpecial || (h.Flags & kFlagLinearSize) != 0 || (h.Flags & kFlagPitch) == 0;
    const std::int64_t firstSize = CheckedImageSize(chosen.Format, layout.Width, layout.Height);
    const std::int64_t firstRowBytes = std::int64_t{layout.Width} * info.BytesPerPixel;
    std::int64_t firstBytes = h.PitchOrLinearSize;  // linear: the first surface's bytes
    std::int64_t firstPitch = h.PitchOrLinearSize;  // otherwise: its row pitch
    // A first surface whose pitch is its row length says the file stores
    // rows as they are, as current writers do on every level; any other
    // pitch (none at all among them) means rows padded to whole words.
    const bool padRows = firstPitch != firstRowBytes;
    auto paddedPitch = [&](std::int32_t width) {
        const std::int64_t row = std::int64_t{width} * info.BytesPerPixel;
        return padRows ? (row + 3) / 4 * 4 : row;
    };
    if (linear) {
        // A size below the surface's, or a row pitch written in its place,
        // would leave part of the surface unread; a larger one is read up
        // to the surface's size and the rest skipped.
        if (firstBytes < firstSize || firstBytes * layout.Height == firstSize) firstBytes = firstSize;
        CheckBytesLeft(context, kFormatName, CheckedImageSize(chosen.Format, layout.Width, 1));
    } else {
        // A pitch shorter than a row would read each row into the next.
        if (firstPitch < firstRowBytes) firstPitch = paddedPitch(layout.Width);
        CheckBytesLeft(context, kFormatName, firstRowBytes);
    }
    // Surface data is stored as it is, every surface's bytes one to one.
    CheckDataFillsDeclared(context, kFormatName, layout.Width, layout.Height, surfaceBytes, kRawExpansion);

    for (std::size_t i = 0; i < surfaces.size(); ++i) {
        TImageData image;
        if (!CreateImageData(surfaces[i].Width, surfaces[i].Height, chosen.Format, image))
            RaiseImagingError("%s surface of %d x %d pixels cannot be made.",
                              {kFormatName, surfaces[i].Width, surfaces[i].Height});
        bool whole = true;
        if (linear) {
            const std::int64_t bytes = i == 0 ? firstBytes : image.Size;
            whole = ReadUpTo(context, image.Bits.data(), image.Size);
            if (bytes > image.Size) context.Seek(bytes - image.Size, TSeekMode::smFromCurrent);
        } else {
            whole = ReadRows(context, image, std::int64_t{image.Width} * info.BytesPerPixel,
                             i == 0 ? firstPitch : paddedPitch(image.Width));
        }
        if (!whole) image.Damage = std::string(kDamageEndsEarly);
        if (chosen.SwapRB) SwapImageChannels(image, ChannelRed, ChannelBlue);
        images.push_back(std::move(image));
    }
    return true;
}

bool TDDSFileFormat::SaveData(TIOContext& context, std::span<const TImageData> images, std::int32_t) {
    const std::int64_t count = std::int64_t{context.LastIdx} - context.FirstIdx + 1;
    const TImageData& source = images[static_cast<std::size_t>(context.FirstIdx)];
    // Corrected copies: another thread may set the options meanwhile.
    const bool cubeAsked = FSaveCubeMap.load(std::memory_order_relaxed) != 0;
    const std::int32_t depth = std::max(FSaveDepth.load(std::memory_order_relaxed), 1);
    const std::int32_t mipMaps = std::max(FSaveMipMapCount.load(std::memory_order_relaxed), 1);
    // A cube has at most six faces: more bits would run into the volume flag.
    const bool cube = cubeAsked && depth <= kCubeFaces && count >= std::int64_t{depth} * mipMaps;
    const bool volume = !cubeAsked && FSaveVolume.load(std::memory_order_relaxed) != 0 &&
                        depth <= kMaxDdsVolumeDepth && count >= CountVolumeLevels(depth, mipMaps);

    TCompatibleImage compatible;
    if (!MakeCompatible(source, compatible)) return false;
    const TImageData& first = compatible.Image();
    const TImageFormatInfo& info = *GetFormatInfo(first.Format);

    TDdsLayout layout;
    layout.Width = first.Width;
    layout.Height = first.Height;
    layout.Cube = cube;
    layout.Volume = volume;
    layout.Depth = cube || volume ? depth : 1;
    // More levels than the size allows would only repeat 1 x 1 surfaces,
    // which readers (this one among them) do not expect.
    const std::int32_t possible = PossibleLevels(first.Width, first.Height, volume ? depth : 1);
    layout.MipMaps = cube || volume ? std::min(mipMaps, possible)
                                    : static_cast<std::int32_t>(std::min<std::int64_t>(count, possible));

    std::array<std::uint8_t, kHeaderSize> header{};
    const bool mipMapped = layout.MipMaps > 1;
    PutU32LE(&header[0], kMagic);
    PutU32LE(&header[kOffSize], kHeaderSize - 4);
    PutU32LE(&header[kOffFlags], (mipMapped ? kFlagsMipMapped : kFlagsPlain) | BitsOf(volume, kFlagDepth));
    PutU32LE(&header[kOffHeight], static_cast<std::uint32_t>(first.Height));
    PutU32LE(&header[kOffWidth], static_cast<std::uint32_t>(first.Width));
    PutU32LE(&header[kOffPitchOrLinearSize], static_cast<std::uint32_t>(first.Size));
    PutU32LE(&header[kOffDepth], BitsOf(volume, static_cast<std::uint32_t>(depth)));
    PutU32LE(&header[kOffMipMapCount], BitsOf(mipMapped, static_cast<std::uint32_t>(layout.MipMaps)));
    PutU32LE(&header[kOffPfSize], 32);
    PutU32LE(&header[kOffCaps1],
           kCapsTexture | BitsOf(mipMapped, kCapsMipMap | kCapsComplex) | BitsOf(cube || volume, kCapsComplex));
    const std::uint32_t faces = cube ? ((kCaps2FirstFace << depth) - kCaps2FirstFace) : 0;
    PutU32LE(&header[kOffCaps2], BitsOf(cube, kCaps2CubeMap | faces) | BitsOf(volume, kCaps2Volume));

    std::uint32_t pfFlags = 0;
    std::uint32_t masks[4] = {};  // red, green, blue, alpha
    if (info.IsSpecial || info.IsFloatingPoint || info.BytesPerPixel > 4) {
        pfFlags = kPfFourCC;
        PutU32LE(&header[kOffFourCC], detail::DdsFourCCOfFormat(first.Format));
    } else if (info.HasGrayChannel) {
        pfFlags = kPfLuminance | BitsOf(info.HasAlphaChannel, kPfAlphaPixels);
        masks[0] = first.Format == ifGray16 ? 0xFFFF : 0xFF;
        masks[3] = BitsOf(info.HasAlphaChannel, 0xFF00);
    } else {
        pfFlags = kPfRGB | BitsOf(info.HasAlphaChannel, kPfAlphaPixels);
        if (info.PixelFormat != nullptr) {
            const TPixelFormatInfo& pf = *info.PixelFormat;
            masks[0] = pf.RBitMask;
            masks[1] = pf.GBitMask;
            masks[2] = pf.BBitMask;
            masks[3] = pf.ABitMask;
        } else {
            masks[0] = 0xFF0000;
            masks[1] = 0xFF00;
            masks[2] = 0xFF;
            masks[3] = BitsOf(info.HasAlphaChannel, 0xFF000000);
        }
    }
    PutU32LE(&header[kOffPfFlags], pfFlags);
    if ((pfFlags & kPfFourCC) == 0) {
        PutU32LE(&header[kOffRGBBitCount], static_cast<std::uint32_t>(8 * info.BytesPerPixel));
        for (std::size_t i = 0; i < 4; ++i) PutU32LE(&header[kOffRBitMask + 4 * i], masks[i]);
    }
    WriteExactly(context, header.data(), kHeaderSize);
    WriteExactly(context, first.Bits.data(), first.Size);

    // Which image of the array each surface comes from: the array holds a
    // cube map's faces with all requested levels each, so when fewer levels
    // fit the size, each face's surplus ones are passed over.
    const std::vector<TSurface> surfaces = ListSurfaces(layout);
    auto sourceIndex = [&](std::size_t surface) {
        if (!cube) return static_cast<std::size_t>(context.FirstIdx) + surface;
        const auto levels = static_cast<std::size_t>(layout.MipMaps);
        return static_cast<std::size_t>(context.FirstIdx) + surface / levels * static_cast<std::size_t>(mipMaps) +
               surface % levels;
    };
    for (std::size_t i = 1; i < surfaces.size(); ++i) {
        const TImageData& image = images[sourceIndex(i)];
        const TSurface expected = surfaces[i];
        const bool sized = image.Width == expected.Width && image.Height == expected.Height;
        if (sized && image.Format == first.Format) {
            WriteExactly(context, image.Bits.data(), image.Size);
            continue;
        }
        TImageData clone;
        CloneImageData(image, clone);
        if (!sized) ResizeImage(clone, expected.Width, expected.Height, rfBilinear);
        ConvertImageFormat(clone, first.Format);
        WriteExactly(context, clone.Bits.data(), clone.Size);
    }
    return true;
}

}  // namespace imaging
