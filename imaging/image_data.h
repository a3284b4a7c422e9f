#pragma once

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

namespace imaging {

/// Pixel-format id. Ids without a table row are unknown formats; any byte is
/// a legal value, so files and callers may hand in ids that are not listed.
enum TImageFormat : std::uint8_t {
    ifUnknown = 0,
    ifDefault = 1,  // looks up as A8R8G8B8
    ifIndex8 = 10,
    ifGray8 = 40,
    ifA8Gray8 = 41,
    ifGray16 = 42,
    ifGray32 = 43,
    ifGray64 = 44,
    ifA16Gray16 = 45,
    ifX5R1G1B1 = 80,
    ifR3G3B2 = 81,
    ifR5G6B5 = 82,
    ifA1R5G5B5 = 83,
    ifA4R4G4B4 = 84,
    ifX1R5G5B5 = 85,
    ifX4R4G4B4 = 86,
    ifR8G8B8 = 87,
    ifA8R8G8B8 = 88,
    ifX8R8G8B8 = 89,
    ifR16G16B16 = 90,
    ifA16R16G16B16 = 91,
    ifB16G16R16 = 92,
    ifA16B16G16R16 = 93,
    ifR32F = 160,
    ifA32R32G32B32F = 161,
    ifA32B32G32R32F = 162,
    ifR16F = 163,
    ifA16R16G16B16F = 164,
    ifA16B16G16R16F = 165,
    ifR32G32B32F = 166,
    ifB32G32R32F = 167,
    ifDXT1 = 200,
    ifDXT3 = 201,
    ifDXT5 = 202,
    ifBTC = 203,
    ifATI1N = 204,
    ifATI2N = 205,
    ifBinary = 206,
};

/// Channel indices shared by both colour forms and by channel swapping.
inline constexpr int ChannelBlue = 0;
inline constexpr int ChannelGreen = 1;
inline constexpr int ChannelRed = 2;
inline constexpr int ChannelAlpha = 3;

/// One 8-bit colour; memory order B, G, R, A, so Color() reads $AARRGGBB.
struct TColor32Rec {
    std::uint8_t B = 0, G = 0, R = 0, A = 0;

    /// The colour as one $AARRGGBB value.
    constexpr std::uint32_t Color() const {
        return (std::uint32_t{A} << 24) | (std::uint32_t{R} << 16) | (std::uint32_t{G} << 8) | B;
    }
    /// The colour of an $AARRGGBB value.
    static constexpr TColor32Rec FromColor(std::uint32_t argb) {
        return {static_cast<std::uint8_t>(argb), static_cast<std::uint8_t>(argb >> 8),
                static_cast<std::uint8_t>(argb >> 16), static_cast<std::uint8_t>(argb >> 24)};
    }
    /// Channel by index (0 blue, 1 green, 2 red, 3 alpha).
    constexpr std::uint8_t& Channel(int index) { return index == 0 ? B : index == 1 ? G : index == 2 ? R : A; }
    constexpr std::uint8_t Channel(int index) const { return index == 0 ? B : index == 1 ? G : index == 2 ? R : A; }
    friend constexpr bool operator==(const TColor32Rec&, const TColor32Rec&) = default;
};
static_assert(sizeof(TColor32Rec) == 4);

struct TColor24Rec {
    std::uint8_t B = 0, G = 0, R = 0;
    friend constexpr bool operator==(const TColor24Rec&, const TColor24Rec&) = default;
};
static_assert(sizeof(TColor24Rec) == 3);

/// One floating-point colour, nominally 0..1 per channel, fields in memory order.
struct TColorFPRec {
    float B = 0, G = 0, R = 0, A = 0;

    /// Channel by index (0 blue, 1 green, 2 red, 3 alpha).
    constexpr float& Channel(int index) { return index == 0 ? B : index == 1 ? G : index == 2 ? R : A; }
    constexpr float Channel(int index) const { return index == 0 ? B : index == 1 ? G : index == 2 ? R : A; }
    friend constexpr bool operator==(const TColorFPRec&, const TColorFPRec&) = default;
};
static_assert(sizeof(TColorFPRec) == 16);

struct TColor96FPRec {
    float B = 0, G = 0, R = 0;
    friend constexpr bool operator==(const TColor96FPRec&, const TColor96FPRec&) = default;
};

/// The 16-bit intermediate of the integer pixel paths.
struct TChannel16Rec {
    std::uint16_t B = 0, G = 0, R = 0, A = 0;
    friend constexpr bool operator==(const TChannel16Rec&, const TChannel16Rec&) = default;
};

using PPalette32 = TColor32Rec*;
using TPalette32 = std::vector<TColor32Rec>;

/// The colour with the given channels.
constexpr TColor32Rec MakeColor32(std::uint8_t a, std::uint8_t r, std::uint8_t g, std::uint8_t b) {
    return {b, g, r, a};
}
constexpr TColorFPRec MakeColorFP(float a, float r, float g, float b) { return {b, g, r, a}; }

/// Bit layout of a packed 1- or 2-byte format; channels lie A, R, G, B from the top bit down.
struct TPixelFormatInfo {
    std::uint8_t ABitCount = 0, RBitCount = 0, GBitCount = 0, BBitCount = 0;
    std::uint32_t ABitMask = 0, RBitMask = 0, GBitMask = 0, BBitMask = 0;
    std::uint8_t AShift = 0, RShift = 0, GShift = 0, BShift = 0;
    std::uint8_t ARecDiv = 1, RRecDiv = 1, GRecDiv = 1, BRecDiv = 1;
};

/// The layout of a packed format with the given bit counts per channel.
constexpr TPixelFormatInfo MakePixelFormat(std::uint8_t a, std::uint8_t r, std::uint8_t g, std::uint8_t b) {
    auto maxOf = [](std::uint8_t bits) { return static_cast<std::uint32_t>((1u << bits) - 1); };
    auto recDiv = [&](std::uint8_t bits) { return static_cast<std::uint8_t>(bits == 0 ? 1 : maxOf(bits)); };
    TPixelFormatInfo pf;
    pf.ABitCount = a;
    pf.RBitCount = r;
    pf.GBitCount = g;
    pf.BBitCount = b;
    pf.BShift = 0;
    pf.GShift = b;
    pf.RShift = static_cast<std::uint8_t>(g + b);
    pf.AShift = static_cast<std::uint8_t>(r + g + b);
    pf.ABitMask = maxOf(a) << pf.AShift;
    pf.RBitMask = maxOf(r) << pf.RShift;
    pf.GBitMask = maxOf(g) << pf.GShift;
    pf.BBitMask = maxOf(b) << pf.BShift;
    pf.ARecDiv = recDiv(a);
    pf.RRecDiv = recDiv(r);
    pf.GRecDiv = recDiv(g);
    pf.BRecDiv = recDiv(b);
    return pf;
}

struct TImageFormatInfo;

// Sizes are 64-bit so that no header, however large, can wrap them.
using TFormatGetPixelsSizeFunc = std::int64_t (*)(TImageFormat format, std::int32_t width, std::int32_t height);
using TFormatCheckDimensionsProc = void (*)(TImageFormat format, std::int32_t& width, std::int32_t& height);
using TGetPixel32Func = TColor32Rec (*)(const std::uint8_t* bits, const TImageFormatInfo& info,
                                        const TColor32Rec* palette);
using TGetPixelFPFunc = TColorFPRec (*)(const std::uint8_t* bits, const TImageFormatInfo& info,
                                        const TColor32Rec* palette);
using TSetPixel32Proc = void (*)(std::uint8_t* bits, const TImageFormatInfo& info, const TColor32Rec* palette,
                                 const TColor32Rec& color);
using TSetPixelFPProc = void (*)(std::uint8_t* bits, const TImageFormatInfo& info, const TColor32Rec* palette,
                                 const TColorFPRec& color);

/// One row of the pixel-format table. Special (block and 1-bit) rows have
/// no pixel accessors: their pixels are only reached through conversion.
struct TImageFormatInfo {
    TImageFormat Format = ifUnknown;
    const char* Name = "";
    std::int32_t BytesPerPixel = 0;
    std::int32_t ChannelCount = 0;
    std::int32_t PaletteEntries = 0;
    bool HasGrayChannel = false;
    bool HasAlphaChannel = false;
    bool IsFloatingPoint = false;
    bool UsePixelFormat = false;
    bool IsRBSwapped = false;
    TImageFormat RBSwapFormat = ifUnknown;
    bool IsIndexed = false;
    bool IsSpecial = false;
    bool IsPasstrough = false;
    const TPixelFormatInfo* PixelFormat = nullptr;
    TFormatGetPixelsSizeFunc GetPixelsSize = nullptr;
    TFormatCheckDimensionsProc CheckDimensions = nullptr;
    TGetPixel32Func GetPixel32 = nullptr;
    TGetPixelFPFunc GetPixelFP = nullptr;
    TSetPixel32Proc SetPixel32 = nullptr;
    TSetPixelFPProc SetPixelFP = nullptr;
    TImageFormat SpecialNearestFormat = ifUnknown;
};
using PImageFormatInfo = const TImageFormatInfo*;

/// An image: Width x Height pixels of Format, rows top to bottom without
/// padding; pixel (X, Y) starts at byte (X + Y x Width) x BytesPerPixel.
/// The record owns its pixels and palette. It moves but does not copy:
/// a copy that shares pixels is how images got freed twice, so a second
/// image is made explicitly by cloning.
struct TImageData {
    std::int32_t Width = 0;
    std::int32_t Height = 0;
    TImageFormat Format = ifUnknown;
    /// Bytes of pixel data; equals Bits.size() in a valid image.
    std::int32_t Size = 0;
    std::vector<std::uint8_t> Bits;
    /// PaletteEntries entries for indexed formats, else empty.
    TPalette32 Palette;
    /// Free for the caller; nothing in the library reads it.
    void* Tag = nullptr;
    /// What a load found wrong with its source ("data ends early",
    /// "corrupt data: 3 warnings"); empty for a whole source. The pixels
    /// hold what could be read.
    std::string Damage;

    TImageData() = default;
    TImageData(TImageData&&) noexcept = default;
    TImageData& operator=(TImageData&&) noexcept = default;
    TImageData(const TImageData&) = delete;
    TImageData& operator=(const TImageData&) = delete;
};
using PImageData = TImageData*;

// The texts of TImageData::Damage, untranslated; kDamageWarnings takes the
// count of the codec's warnings.
inline constexpr std::string_view kDamageEndsEarly = "data ends early";
inline constexpr std::string_view kDamageCorrupt = "corrupt data";
inline constexpr std::string_view kDamageWarnings = "corrupt data: %d warnings";
using TDynImageDataArray = std::vector<TImageData>;

/// The largest pixel-data size an image may have. Sizes travel as 32-bit
/// values through the record and the file formats, so anything beyond is refused.
inline constexpr std::int64_t kMaxImageSize = 0x7FFFFFFF;

/// The table row of a format id (ifDefault gives the A8R8G8B8 row); nullptr
/// when the id has no row. Constant time; the table never changes.
const TImageFormatInfo* GetFormatInfo(TImageFormat format);
/// Info zeroed, then the row copied; false when the id has no row.
bool FetchFormatInfo(TImageFormat format, TImageFormatInfo& info);
/// True when the id has a table row.
bool IsFormatKnown(TImageFormat format);
/// The row's display name, else "Unknown and unsupported format".
std::string FormatDisplayName(TImageFormat format);

/// The byte size of a width x height image of the format after the format's
/// dimension rule, or -1 when such an image must not be made: the id has no
/// row, a dimension is below 1 or beyond 32 bits, or the size exceeds
/// kMaxImageSize. Every allocation of pixel data, and every loader before it
/// trusts header dimensions, goes through this one check.
std::int64_t CheckedImageSize(TImageFormat format, std::int64_t width, std::int64_t height);
/// True when the image has a known format, dimensions that pass
/// CheckedImageSize as they stand, Size equal to the format's size and to
/// the bytes held, and a full palette when the format has one.
bool IsImageValid(const TImageData& image);

/// The image's palette as the accessors take it: nullptr when it has none.
inline const TColor32Rec* PaletteOf(const TImageData& image) {
    return image.Palette.empty() ? nullptr : image.Palette.data();
}

/// trueFormat when condition holds, else falseFormat.
constexpr TImageFormat PickFormat(bool condition, TImageFormat trueFormat, TImageFormat falseFormat) {
    return condition ? trueFormat : falseFormat;
}

}  // namespace imaging
