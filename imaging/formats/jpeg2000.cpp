#include "imaging/formats/jpeg2000.h"

#include <algorithm>
#include <array>
#include <cmath>
#include <cstring>
#include <limits>
#include <map>
#include <memory>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include <openjpeg.h>

#include "base/format.h"
#include "imaging/colors.h"
#include "imaging/format_conversion.h"
#include "imaging/formats/format_io.h"
#include "imaging/image_functions.h"
#include "imaging/load_allowance.h"

namespace imaging {

namespace {

constexpr std::string_view kFormatName = "JPEG 2000";
constexpr std::array<std::uint8_t, 8> kJp2Signature = {0x00, 0x00, 0x00, 0x0C, 0x6A, 0x50, 0x20, 0x20};
constexpr std::array<std::uint8_t, 4> kCodestreamStart = {0xFF, 0x4F, 0xFF, 0x51};
constexpr OPJ_SIZE_T kStreamChunk = 1 << 16;
constexpr std::int32_t kMaxResolutions = 6;

std::int32_t ValidQuality(std::int32_t quality) {
    return quality >= 1 && quality <= 100 ? quality : kDefaultJpeg2000Quality;
}

// ---- The codec's objects, released in every case ----

struct TCodecDeleter {
    void operator()(opj_codec_t* codec) const { opj_destroy_codec(codec); }
};
struct TStreamDeleter {
    void operator()(opj_stream_t* stream) const { opj_stream_destroy(stream); }
};
struct TCodecImageDeleter {
    void operator()(opj_image_t* image) const { opj_image_destroy(image); }
};
using TCodecPtr = std::unique_ptr<opj_codec_t, TCodecDeleter>;
using TStreamPtr = std::unique_ptr<opj_stream_t, TStreamDeleter>;
using TCodecImagePtr = std::unique_ptr<opj_image_t, TCodecImageDeleter>;

// The codec's last error of one call and the count of its warnings; notes
// are dropped.
struct TMessages {
    std::string LastError;
    std::int32_t Warnings = 0;
};

void KeepError(const char* message, void* userData) noexcept {
    try {
        std::string& text = static_cast<TMessages*>(userData)->LastError;
        text = message != nullptr ? message : "";
        while (!text.empty() && (text.back() == '\n' || text.back() == '\r')) text.pop_back();
    } catch (...) {
        // Out of memory for a message: the failure itself is still reported.
    }
}

void DropMessage(const char*, void*) noexcept {}

void CountWarning(const char*, void* userData) noexcept { ++static_cast<TMessages*>(userData)->Warnings; }

void SetMessageHandlers(opj_codec_t* codec, TMessages& messages) {
    opj_set_error_handler(codec, KeepError, &messages);
    opj_set_warning_handler(codec, CountWarning, &messages);
    opj_set_info_handler(codec, DropMessage, &messages);
}

[[noreturn]] void RaiseCodecError(const TMessages& messages, std::string_view what) {
    if (messages.LastError.empty()) RaiseImagingError(what);
    RaiseImagingError("JPEG 2000 codec: %s", {messages.LastError});
}

// ---- Memory streams ----

// The data being decoded; Furthest is how far the codec read.
struct TInputBuffer {
    const std::uint8_t* Data = nullptr;
    std::size_t Size = 0;
    std::size_t Pos = 0;
    std::size_t Furthest = 0;
};

OPJ_SIZE_T ReadInput(void* buffer, OPJ_SIZE_T count, void* userData) {
    auto& in = *static_cast<TInputBuffer*>(userData);
    if (in.Pos >= in.Size) return static_cast<OPJ_SIZE_T>(-1);
    const std::size_t n = std::min<std::size_t>(count, in.Size - in.Pos);
    std::memcpy(buffer, in.Data + in.Pos, n);
    in.Pos += n;
    in.Furthest = std::max(in.Furthest, in.Pos);
    return n;
}

OPJ_OFF_T SkipInput(OPJ_OFF_T count, void* userData) {
    auto& in = *static_cast<TInputBuffer*>(userData);
    if (count < 0 && static_cast<std::uint64_t>(-count) > in.Pos) return -1;
    if (count > 0 && static_cast<std::uint64_t>(count) > in.Size - std::min(in.Pos, in.Size)) return -1;
    in.Pos = static_cast<std::size_t>(static_cast<OPJ_OFF_T>(in.Pos) + count);
    return count;
}

OPJ_BOOL SeekInput(OPJ_OFF_T offset, void* userData) {
    auto& in = *static_cast<TInputBuffer*>(userData);
    if (offset < 0 || static_cast<std::uint64_t>(offset) > in.Size) return OPJ_FALSE;
    in.Pos = static_cast<std::size_t>(offset);
    return OPJ_TRUE;
}

// The encoded file; the codec seeks back to fill in box lengths.
struct TOutputBuffer {
    std::vector<std::uint8_t> Data;
    std::size_t Pos = 0;
};

OPJ_SIZE_T WriteOutput(void* buffer, OPJ_SIZE_T count, void* userData) {
    auto& out = *static_cast<TOutputBuffer*>(userData);
    try {
        if (out.Pos + count > out.Data.size()) out.Data.resize(out.Pos + count);
    } catch (...) {
        return static_cast<OPJ_SIZE_T>(-1);
    }
    std::memcpy(out.Data.data() + out.Pos, buffer, count);
    out.Pos += count;
    return count;
}

OPJ_OFF_T SkipOutput(OPJ_OFF_T count, void* userData) {
    auto& out = *static_cast<TOutputBuffer*>(userData);
    if (count < 0 && static_cast<std::uint64_t>(-count) > out.Pos) return -1;
    out.Pos = static_cast<std::size_t>(static_cast<OPJ_OFF_T>(out.Pos) + count);
    return count;
}

OPJ_BOOL SeekOutput(OPJ_OFF_T offset, void* userData) {
    if (offset < 0) return OPJ_FALSE;
    static_cast<TOutputBuffer*>(userData)->Pos = static_cast<std::size_t>(offset);
    return OPJ_TRUE;
}

// ---- Loading ----

// The pixel format for a layout: the count of components and the first
// one's precision; ifUnknown for layouts no format holds.
TImageFormat FormatFor(OPJ_UINT32 components, OPJ_UINT32 precision) {
    const bool byte = precision >= 1 && precision <= 8;
    const bool word = precision >= 9 && precision <= 16;
    switch (components) {
    case 1: return byte ? ifGray8 : word ? ifGray16 : precision >= 17 && precision <= 32 ? ifGray32 : ifUnknown;
    case 2: return byte ? ifA8Gray8 : word ? ifA16Gray16 : ifUnknown;
    case 3: return byte ? ifR8G8B8 : word ? ifR16G16B16 : ifUnknown;
    case 4: return byte ? ifA8R8G8B8 : word ? ifA16R16G16B16 : ifUnknown;
    default: return ifUnknown;
    }
}

// The channel (0 blue, 1 green, 2 red, 3 alpha; for grey 0 grey, 1 alpha)
// each component fills. Colour components in their order fill red, green,
// blue (or Y, Cb, Cr, converted later); the component the file marks as
// opacity, else the last of two or four, fills the last channel. Channels
// come from a fixed list, so no component can land outside the pixel.
std::array<std::int32_t, 4> ChannelsOf(const opj_image_t& image) {
    const OPJ_UINT32 count = image.numcomps;
    const bool hasAlpha = count == 2 || count == 4;
    OPJ_UINT32 alpha = count;  // none
    if (hasAlpha) {
        alpha = count - 1;
        for (OPJ_UINT32 i = 0; i < count; ++i)
            if (image.comps[i].alpha != 0) {
                alpha = i;
                break;
            }
    }
    static constexpr std::array<std::int32_t, 3> kColourOrder = {2, 1, 0};
    std::array<std::int32_t, 4> channels{};
    std::size_t colour = 0;
    for (OPJ_UINT32 i = 0; i < count; ++i) {
        if (i == alpha)
            channels[i] = static_cast<std::int32_t>(count) - 1;
        else
            channels[i] = count <= 2 ? 0 : kColourOrder[colour++];
    }
    return channels;
}

// Writes one component's samples into its channel: the sign offset added,
// scaled from the component's precision to the channel's range (or cut to
// it), each sample repeated over the dx x dy pixels it covers.
template <typename TChannel>
void PlaceComponent(const opj_image_comp_t& comp, bool scale, std::int32_t channel, TImageData& image) {
    const std::uint64_t srcMax = (std::uint64_t{1} << comp.prec) - 1;
    const std::uint64_t dstMax = std::numeric_limits<TChannel>::max();
    const std::int64_t shift = comp.sgnd ? std::int64_t{1} << (comp.prec - 1) : 0;
    const bool doScale = scale && srcMax != dstMax;
    auto convert = [&](std::int64_t sample) {
        const auto v = static_cast<std::uint64_t>(std::clamp<std::int64_t>(sample + shift, 0, static_cast<std::int64_t>(srcMax)));
        return static_cast<TChannel>(doScale ? v * dstMax / srcMax : std::min(v, dstMax));
    };
    // Up to 16 bits a table saves a division per sample.
    std::vector<TChannel> table;
    if (doScale && srcMax <= 0xFFFF) {
        table.resize(static_cast<std::size_t>(srcMax) + 1);
        for (std::uint64_t v = 0; v <= srcMax; ++v)
            table[static_cast<std::size_t>(v)] = static_cast<TChannel>(v * dstMax / srcMax);
    }
    const auto width = static_cast<std::uint64_t>(image.Width);
    const auto height = static_cast<std::uint64_t>(image.Height);
    const std::size_t pixelBytes = static_cast<std::size_t>(image.Size) / (width * height);
    auto* bits = image.Bits.data() + static_cast<std::size_t>(channel) * sizeof(TChannel);
    for (std::uint64_t cy = 0; cy < comp.h; ++cy) {
        const std::uint64_t y0 = cy * comp.dy;
        if (y0 >= height) break;
        const std::uint64_t y1 = std::min(y0 + comp.dy, height);
        const OPJ_INT32* row = comp.data + cy * comp.w;
        for (std::uint64_t cx = 0; cx < comp.w; ++cx) {
            const std::uint64_t x0 = cx * comp.dx;
            if (x0 >= width) break;
            const std::uint64_t x1 = std::min(x0 + comp.dx, width);
            const std::int64_t sample = row[cx];
            TChannel value;
            if (!table.empty()) {
                const auto v = std::clamp<std::int64_t>(sample + shift, 0, static_cast<std::int64_t>(srcMax));
                value = table[static_cast<std::size_t>(v)];
            } else {
                value = convert(sample);
            }
            for (std::uint64_t y = y0; y < y1; ++y)
                for (std::uint64_t x = x0; x < x1; ++x)
                    std::memcpy(bits + (y * width + x) * pixelBytes, &value, sizeof value);
        }
    }
}

// What the codestream's size marker declares, read before the codec sees
// the stream: the codec builds structures for every tile, and buffers of
// 4 bytes a sample for every component, before it finds the data missing.
struct TDeclaredComponent {
    std::int64_t Dx = 1, Dy = 1;
    std::int64_t Precision = 0;
    std::int64_t Samples = 0;
};

struct TDeclaredCodestream {
    std::int64_t X0 = 0, Y0 = 0, X1 = 0, Y1 = 0;
    std::int64_t TileX0 = 0, TileY0 = 0, TileWidth = 0, TileHeight = 0;
    std::int64_t TilesAcross = 0, TilesDown = 0;
    std::int64_t Width = 0;
    std::int64_t Height = 0;
    std::int64_t Tiles = 0;
    std::int64_t Components = 0;
    std::int64_t FirstPrecision = 0;
    std::vector<TDeclaredComponent> Sampling;
    // The samples of every component.
    std::int64_t Samples = 0;
    // Bytes of the codestream, as far as the data holds it.
    std::int64_t Length = 0;
    // Where the main header's markers after the size marker start.
    std::size_t MainHeader = 0;
};

std::uint64_t BE(std::span<const std::uint8_t> data, std::size_t at, std::size_t bytes) {
    std::uint64_t v = 0;
    for (std::size_t i = 0; i < bytes; ++i) v = v << 8 | data[at + i];
    return v;
}

// Calls visit(type, contents) for each box of a JP2 file's level in data
// until it answers false; a box that runs past the data ends there.
template <class TVisit>
void ForEachBox(std::span<const std::uint8_t> data, const TVisit& visit) {
    std::size_t at = 0;
    while (at + 8 <= data.size()) {
        std::uint64_t length = BE(data, at, 4);
        std::size_t header = 8;
        if (length == 1) {
            if (at + 16 > data.size()) break;
            length = BE(data, at + 8, 8);
            header = 16;
        } else if (length == 0) {
            length = data.size() - at;
        }
        if (length < header) break;
        const std::size_t end = length > data.size() - at ? data.size() : at + static_cast<std::size_t>(length);
        if (!visit(static_cast<std::uint32_t>(BE(data, at + 4, 4)), data.subspan(at + header, end - at - header))) break;
        at = end;
    }
}

constexpr std::uint32_t BoxType(const char (&name)[5]) {
    return std::uint32_t{static_cast<std::uint8_t>(name[0])} << 24 | std::uint32_t{static_cast<std::uint8_t>(name[1])} << 16 |
           std::uint32_t{static_cast<std::uint8_t>(name[2])} << 8 | static_cast<std::uint8_t>(name[3]);
}

// The codestream inside a JP2 file's boxes (the whole data for a bare
// codestream); empty when there is none.
std::span<const std::uint8_t> FindCodestream(std::span<const std::uint8_t> data, bool boxed) {
    if (!boxed) return data;
    std::span<const std::uint8_t> codestream;
    ForEachBox(data, [&](std::uint32_t type, std::span<const std::uint8_t> contents) {
        if (type != BoxType("jp2c")) return true;
        codestream = contents;
        return false;
    });
    return codestream;
}

// A JP2 palette as the codec applies it after decoding: each channel the
// component mapping names becomes a new component of 4 bytes a sample.
struct TJp2Palette {
    std::int64_t Channels = 0;
    // The precision of the first channel, by which the pixel format is chosen.
    std::int64_t FirstPrecision = 0;
};

// The palette of a JP2 file's header; no channels when there is none the
// codec would apply (it needs both the palette and the component mapping).
TJp2Palette ReadJp2Palette(std::span<const std::uint8_t> data, const std::vector<TDeclaredComponent>& sampling) {
    std::span<const std::uint8_t> pclr, cmap;
    ForEachBox(data, [&](std::uint32_t type, std::span<const std::uint8_t> contents) {
        if (type != BoxType("jp2h")) return true;
        ForEachBox(contents, [&](std::uint32_t inner, std::span<const std::uint8_t> box) {
            if (inner == BoxType("pclr")) pclr = box;
            if (inner == BoxType("cmap")) cmap = box;
            return true;
        });
        return false;
    });
    TJp2Palette palette;
    if (pclr.size() < 3 || cmap.size() < 4) return palette;
    const std::size_t columns = pclr[2];
    palette.Channels = static_cast<std::int64_t>(cmap.size() / 4);
    const std::size_t component = BE(cmap, 0, 2);
    const std::size_t column = cmap[3];
    if (cmap[2] == 1 && column < columns && pclr.size() > 3 + column)
        palette.FirstPrecision = (pclr[3 + column] & 0x7F) + 1;
    else if (component < sampling.size())
        palette.FirstPrecision = sampling[component].Precision;
    return palette;
}

// Products and sums of declared sizes stop at the largest count instead of
// wrapping: four 32-bit fields multiply far past 64 bits.
std::int64_t SaturatingMul(std::int64_t a, std::int64_t b) {
    constexpr std::int64_t kMax = std::numeric_limits<std::int64_t>::max();
    return a != 0 && b > kMax / a ? kMax : a * b;
}
std::int64_t SaturatingAdd(std::int64_t a, std::int64_t b) {
    constexpr std::int64_t kMax = std::numeric_limits<std::int64_t>::max();
    return b > kMax - a ? kMax : a + b;
}

// False when the size marker cannot be read: the codec then says why.
bool ReadDeclaredCodestream(std::span<const std::uint8_t> cs, TDeclaredCodestream& d) {
    constexpr std::size_t kFixedSiz = 42;
    if (cs.size() < kFixedSiz || BE(cs, 0, 4) != 0xFF4FFF51) return false;
    d.X1 = static_cast<std::int64_t>(BE(cs, 8, 4));
    d.Y1 = static_cast<std::int64_t>(BE(cs, 12, 4));
    d.X0 = static_cast<std::int64_t>(BE(cs, 16, 4));
    d.Y0 = static_cast<std::int64_t>(BE(cs, 20, 4));
    d.TileWidth = static_cast<std::int64_t>(BE(cs, 24, 4));
    d.TileHeight = static_cast<std::int64_t>(BE(cs, 28, 4));
    d.TileX0 = static_cast<std::int64_t>(BE(cs, 32, 4));
    d.TileY0 = static_cast<std::int64_t>(BE(cs, 36, 4));
    d.Components = static_cast<std::int64_t>(BE(cs, 40, 2));
    if (d.X1 <= d.X0 || d.Y1 <= d.Y0 || d.TileWidth == 0 || d.TileHeight == 0 || d.TileX0 > d.X0 || d.TileY0 > d.Y0 ||
        d.Components == 0 || cs.size() < kFixedSiz + 3 * static_cast<std::size_t>(d.Components))
        return false;
    d.Width = d.X1 - d.X0;
    d.Height = d.Y1 - d.Y0;
    d.TilesAcross = (d.X1 - d.TileX0 + d.TileWidth - 1) / d.TileWidth;
    d.TilesDown = (d.Y1 - d.TileY0 + d.TileHeight - 1) / d.TileHeight;
    d.Tiles = SaturatingMul(d.TilesAcross, d.TilesDown);
    d.FirstPrecision = (cs[kFixedSiz] & 0x7F) + 1;
    d.Length = static_cast<std::int64_t>(cs.size());
    d.MainHeader = 4 + BE(cs, 4, 2);
    for (std::int64_t c = 0; c < d.Components; ++c) {
        const std::size_t at = kFixedSiz + 3 * static_cast<std::size_t>(c);
        const std::int64_t dx = cs[at + 1];
        const std::int64_t dy = cs[at + 2];
        if (dx == 0 || dy == 0) return false;
        const std::int64_t w = (d.X1 + dx - 1) / dx - (d.X0 + dx - 1) / dx;
        const std::int64_t h = (d.Y1 + dy - 1) / dy - (d.Y0 + dy - 1) / dy;
        d.Sampling.push_back({dx, dy, (cs[at] & 0x7F) + 1, SaturatingMul(w, h)});
        d.Samples = SaturatingAdd(d.Samples, SaturatingMul(w, h));
    }
    return true;
}

// Refuses what the codestream cannot be: a picture larger than a load may
// have, or more tiles than its bytes can hold (each needs its tile-part
// header and a packet a component). What the codec takes for the rest is
// charged to the load before it decodes (DecoderBytes): JPEG 2000 packs a
// flat picture of any size into a few bytes, so no rule of density can
// tell a real file from a hostile one.
void CheckDeclaredCodestream(const TDeclaredCodestream& d) {
    const TImageFormat format = FormatFor(static_cast<OPJ_UINT32>(std::min<std::int64_t>(d.Components, 4)),
                                          static_cast<OPJ_UINT32>(d.FirstPrecision));
    CheckDeclaredImageSize(kFormatName, format != ifUnknown ? format : ifA16R16G16B16, d.Width, d.Height);
    constexpr std::int64_t kTilePartBytes = 14;  // SOT and SOD markers
    if (d.Tiles > d.Length / (kTilePartBytes + d.Components))
        RaiseImagingError("JPEG 2000 data of %d bytes cannot hold the %d tiles of the declared %d x %d image.",
                          {d.Length, d.Tiles, d.Width, d.Height});
}

// ---- What the codec takes ----

// The codec's own limit on decomposition levels.
constexpr std::int32_t kMaxLevels = 32;

// Precinct sizes where the stream gives none: the largest at every
// resolution.
constexpr std::array<std::uint8_t, kMaxLevels + 1> kLargestPrecincts = [] {
    std::array<std::uint8_t, kMaxLevels + 1> sizes{};
    sizes.fill(0xFF);
    return sizes;
}();

// How one component of a tile is coded, as far as the codec's structures
// depend on it: its decomposition levels, its code-block size and its
// precinct sizes per resolution (exponents; PPx | PPy << 4).
struct TCoding {
    std::int32_t Levels = 5;
    std::int32_t BlockWidth = 6;
    std::int32_t BlockHeight = 6;
    std::array<std::uint8_t, kMaxLevels + 1> Precincts = kLargestPrecincts;
};

// The coding styles a header gives: the default (COD) with its layer
// count, and those of single components (COC).
struct TCodingStyles {
    std::optional<TCoding> Default;
    std::int64_t Layers = 0;
    std::map<std::int64_t, TCoding> Components;
};

// Reads a coding style's fields from at (decomposition levels onwards);
// precincts tells whether precinct sizes follow. Values the codec refuses
// are brought into its range: it stops before building anything then.
TCoding ReadCoding(std::span<const std::uint8_t> segment, std::size_t at, bool precincts) {
    TCoding coding;
    if (segment.size() < at + 3) return coding;
    coding.Levels = std::min<std::int32_t>(segment[at], kMaxLevels);
    coding.BlockWidth = std::clamp(segment[at + 1] + 2, 2, 10);
    coding.BlockHeight = std::clamp(segment[at + 2] + 2, 2, 10);
    if (precincts)
        for (std::int32_t r = 0; r <= coding.Levels && at + 5 + static_cast<std::size_t>(r) < segment.size(); ++r)
            coding.Precincts[static_cast<std::size_t>(r)] = segment[at + 5 + static_cast<std::size_t>(r)];
    return coding;
}

// Reads the coding-style markers from at until the marker stop (the first
// tile-part of the main header, the data of a tile-part's), or until the
// markers make no sense; answers where it stopped.
std::size_t ReadCodingStyles(std::span<const std::uint8_t> cs, std::size_t at, std::uint32_t stop,
                             std::int64_t components, TCodingStyles& styles) {
    while (at + 4 <= cs.size()) {
        const auto marker = static_cast<std::uint32_t>(BE(cs, at, 2));
        if (marker == stop || (marker & 0xFF00) != 0xFF00) return at;
        const std::size_t length = BE(cs, at + 2, 2);
        if (length < 2 || length > cs.size() - at - 2) return at;
        const std::span<const std::uint8_t> segment = cs.subspan(at + 4, length - 2);
        if (marker == 0xFF52 && segment.size() >= 5) {  // COD: style, order, layers, colour transform
            styles.Default = ReadCoding(segment, 5, (segment[0] & 1) != 0);
            styles.Layers = static_cast<std::int64_t>(BE(segment, 2, 2));
        } else if (marker == 0xFF53) {  // COC: component, style
            const std::size_t index = components < 257 ? 1 : 2;
            if (segment.size() > index)
                styles.Components[static_cast<std::int64_t>(BE(segment, 0, index))] =
                    ReadCoding(segment, index + 1, (segment[index] & 1) != 0);
        }
        at += 2 + length;
    }
    return at;
}

std::int64_t CeilShift(std::int64_t value, std::int64_t bits) { return -((-value) >> bits); }

// What the codec builds for one component of one tile (the component's
// samples of the tile are x0..x1, y0..y1).
struct TTileComponentWork {
    std::int64_t CodeBlocks = 0;
    // Precincts of every band (each band keeps its own).
    std::int64_t BandPrecincts = 0;
    // The most precincts of any one resolution.
    std::int64_t MostPrecincts = 0;
};

TTileComponentWork TileComponentWork(const TCoding& coding, std::int64_t x0, std::int64_t y0, std::int64_t x1,
                                     std::int64_t y1) {
    TTileComponentWork work;
    for (std::int32_t r = 0; r <= coding.Levels; ++r) {
        const std::int32_t down = coding.Levels - r;
        const std::int64_t rx0 = CeilShift(x0, down), ry0 = CeilShift(y0, down);
        const std::int64_t rx1 = CeilShift(x1, down), ry1 = CeilShift(y1, down);
        const std::uint8_t sizes = coding.Precincts[static_cast<std::size_t>(r)];
        // Above the lowest resolution the codec takes no precinct below 2 x 2.
        const std::int32_t px = std::max(sizes & 15, r > 0 ? 1 : 0);
        const std::int32_t py = std::max(sizes >> 4, r > 0 ? 1 : 0);
        const std::int64_t across = rx1 > rx0 ? CeilShift(rx1, px) - (rx0 >> px) : 0;
        const std::int64_t high = ry1 > ry0 ? CeilShift(ry1, py) - (ry0 >> py) : 0;
        const std::int64_t precincts = SaturatingMul(across, high);
        work.MostPrecincts = std::max(work.MostPrecincts, precincts);
        // The lowest resolution is one band; every other holds three, each
        // of half its size, whose code-blocks stay inside their precincts.
        std::array<std::array<std::int64_t, 4>, 3> bands{};
        std::size_t bandCount = 1;
        std::int32_t blockWidth = std::min(coding.BlockWidth, px), blockHeight = std::min(coding.BlockHeight, py);
        if (r == 0) {
            bands[0] = {rx0, ry0, rx1, ry1};
        } else {
            const std::int32_t level = down + 1;
            const std::int64_t half = std::int64_t{1} << (level - 1);
            constexpr std::array<std::array<std::int64_t, 2>, 3> kOffsets = {{{1, 0}, {0, 1}, {1, 1}}};
            for (std::size_t b = 0; b < 3; ++b)
                bands[b] = {CeilShift(x0 - half * kOffsets[b][0], level), CeilShift(y0 - half * kOffsets[b][1], level),
                            CeilShift(x1 - half * kOffsets[b][0], level), CeilShift(y1 - half * kOffsets[b][1], level)};
            bandCount = 3;
            blockWidth = std::min(coding.BlockWidth, px - 1);
            blockHeight = std::min(coding.BlockHeight, py - 1);
        }
        for (std::size_t b = 0; b < bandCount; ++b) {
            const auto& [bx0, by0, bx1, by1] = bands[b];
            work.BandPrecincts = SaturatingAdd(work.BandPrecincts, precincts);
            if (bx1 <= bx0 || by1 <= by0) continue;
            work.CodeBlocks = SaturatingAdd(
                work.CodeBlocks, SaturatingMul(CeilShift(bx1, blockWidth) - (bx0 >> blockWidth),
                                               CeilShift(by1, blockHeight) - (by0 >> blockHeight)));
        }
    }
    return work;
}

// The bytes OpenJPEG takes to decode the codestream, estimated from its
// headers before it starts: its structures cannot be charged as it
// allocates them, and tiny code-blocks, precincts of 2 x 2 samples or
// thousands of layers make a few bytes of header cost gigabytes. Measured
// against OpenJPEG 2.5: a code-block takes about 400 bytes with its share
// of the tag trees, the precinct of a band about 144, a tile about 6 KiB
// and 2 KiB a component, the packet iterator 2 bytes for every layer (and
// one more), resolution, component and precinct of a tile, and a sample 4
// bytes, in the picture and again in the tile being decoded when there are
// several. The tiles are built in turn; all of them count, as the work
// they are. A palette adds its channels as components of the picture.
std::int64_t DecoderBytes(std::span<const std::uint8_t> cs, const TDeclaredCodestream& d, const TJp2Palette& palette) {
    constexpr std::int64_t kFixedBytes = std::int64_t{1} << 20;
    constexpr std::int64_t kCodeBlockBytes = 400;
    constexpr std::int64_t kBandPrecinctBytes = 144;
    constexpr std::int64_t kTileBytes = 6144;
    constexpr std::int64_t kTileComponentBytes = 2048;
    constexpr std::int64_t kPacketBytes = 2;
    constexpr std::int64_t kSampleBytes = 4;

    TCodingStyles shared;
    const std::size_t firstTilePart = ReadCodingStyles(cs, d.MainHeader, 0xFF90, d.Components, shared);
    // Tiles whose first tile-part header codes them otherwise, by tile.
    std::map<std::int64_t, TCodingStyles> tiles;
    for (std::size_t at = firstTilePart; at + 12 <= cs.size() && BE(cs, at, 2) == 0xFF90;) {
        const auto tile = static_cast<std::int64_t>(BE(cs, at + 4, 2));
        const std::uint64_t partLength = BE(cs, at + 6, 4);
        TCodingStyles styles;
        ReadCodingStyles(cs, at + 12, 0xFF93, d.Components, styles);
        if (styles.Default || !styles.Components.empty()) tiles[tile] = std::move(styles);
        if (partLength < 14 || partLength > cs.size() - at) break;
        at += static_cast<std::size_t>(partLength);
    }
    if (!shared.Default) shared.Default.emplace();

    std::int64_t bytes = SaturatingAdd(kFixedBytes, SaturatingMul(d.Tiles, kTileBytes + d.Components * kTileComponentBytes));
    bytes = SaturatingAdd(bytes, SaturatingMul(d.Samples, kSampleBytes));
    std::int64_t largestTileSamples = 0;
    for (std::int64_t t = 0; t < d.Tiles; ++t) {
        const auto found = tiles.find(t);
        const TCodingStyles* own = found != tiles.end() ? &found->second : nullptr;
        const std::int64_t layers = own != nullptr && own->Default ? own->Layers : shared.Layers;
        const std::int64_t p = t % d.TilesAcross, q = t / d.TilesAcross;
        const std::int64_t tx0 = std::max(d.TileX0 + p * d.TileWidth, d.X0);
        const std::int64_t ty0 = std::max(d.TileY0 + q * d.TileHeight, d.Y0);
        const std::int64_t tx1 = std::min(d.TileX0 + (p + 1) * d.TileWidth, d.X1);
        const std::int64_t ty1 = std::min(d.TileY0 + (q + 1) * d.TileHeight, d.Y1);
        std::int64_t samples = 0, mostPrecincts = 0, mostResolutions = 0;
        for (std::int64_t c = 0; c < d.Components; ++c) {
            // A tile's own styles come before the main header's, a
            // component's before the default of the same header.
            const TCoding* coding = &*shared.Default;
            if (const auto it = shared.Components.find(c); it != shared.Components.end()) coding = &it->second;
            if (own != nullptr && own->Default) coding = &*own->Default;
            if (own != nullptr)
                if (const auto it = own->Components.find(c); it != own->Components.end()) coding = &it->second;
            const TDeclaredComponent& component = d.Sampling[static_cast<std::size_t>(c)];
            const std::int64_t dx = component.Dx, dy = component.Dy;
            const std::int64_t cx0 = (tx0 + dx - 1) / dx, cy0 = (ty0 + dy - 1) / dy;
            const std::int64_t cx1 = (tx1 + dx - 1) / dx, cy1 = (ty1 + dy - 1) / dy;
            samples = SaturatingAdd(samples, SaturatingMul(cx1 - cx0, cy1 - cy0));
            const TTileComponentWork work = TileComponentWork(*coding, cx0, cy0, cx1, cy1);
            bytes = SaturatingAdd(bytes, SaturatingAdd(SaturatingMul(work.CodeBlocks, kCodeBlockBytes),
                                                       SaturatingMul(work.BandPrecincts, kBandPrecinctBytes)));
            mostPrecincts = std::max(mostPrecincts, work.MostPrecincts);
            mostResolutions = std::max<std::int64_t>(mostResolutions, coding->Levels + 1);
        }
        const std::int64_t packets =
            SaturatingMul(SaturatingMul(layers + 1, mostResolutions), SaturatingMul(d.Components, mostPrecincts));
        bytes = SaturatingAdd(bytes, SaturatingMul(packets, kPacketBytes));
        largestTileSamples = std::max(largestTileSamples, samples);
    }
    if (d.Tiles > 1) bytes = SaturatingAdd(bytes, SaturatingMul(largestTileSamples, kSampleBytes));
    if (palette.Channels > 0) {
        std::int64_t mostSamples = 0;
        for (const TDeclaredComponent& component : d.Sampling) mostSamples = std::max(mostSamples, component.Samples);
        bytes = SaturatingAdd(bytes, SaturatingMul(SaturatingMul(palette.Channels, mostSamples), kSampleBytes));
    }
    return bytes;
}

// Y, Cb and Cr stand where red, green and blue go; the pixels become RGB.
void YCbCrPixelsToRGB(TImageData& image, std::size_t channelBytes, std::size_t pixelBytes) {
    std::uint8_t* p = image.Bits.data();
    const std::uint8_t* end = p + image.Bits.size();
    if (channelBytes == 1) {
        for (; p < end; p += pixelBytes) YCbCrToRGB(p[2], p[1], p[0], p[2], p[1], p[0]);
        return;
    }
    for (; p < end; p += pixelBytes) {
        std::uint16_t c[3];
        std::memcpy(c, p, sizeof c);
        std::uint16_t r = 0, g = 0, b = 0;
        YCbCrToRGB16(c[2], c[1], c[0], r, g, b);
        const std::uint16_t out[3] = {b, g, r};
        std::memcpy(p, out, sizeof out);
    }
}

// Chroma components at a lower resolution than the first are what a YCbCr
// picture stores; OpenJPEG's own decoder reads them so too, whatever colour
// space the file names.
bool IsYCbCr(const opj_image_t& image) {
    if (image.numcomps < 3) return false;
    if (image.color_space == OPJ_CLRSPC_SYCC) return true;
    return image.comps[0].dx == 1 && image.comps[0].dy == 1 && image.comps[1].dx != 1;
}

// ---- Saving ----

void FillComponent(const TImageData& image, std::size_t channel, std::size_t channelBytes, std::size_t pixelBytes,
                   opj_image_comp_t& comp) {
    const std::uint8_t* src = image.Bits.data() + channel * channelBytes;
    const std::size_t count = static_cast<std::size_t>(image.Width) * static_cast<std::size_t>(image.Height);
    for (std::size_t i = 0; i < count; ++i, src += pixelBytes) {
        std::uint32_t v = 0;
        if (channelBytes == 1) {
            v = *src;
        } else if (channelBytes == 2) {
            std::uint16_t w;
            std::memcpy(&w, src, 2);
            v = w;
        } else {
            std::memcpy(&v, src, 4);
        }
        comp.data[i] = static_cast<OPJ_INT32>(v);
    }
}

}  // namespace

namespace detail {

float Jpeg2000Rate(std::int64_t rawBytes, std::int32_t channels, std::int32_t quality) {
    const auto raw = static_cast<float>(rawBytes);
    const auto d = static_cast<float>(115 - quality);
    const float target = raw * 100.0f / (d * d) + 550.0f + 142.0f * static_cast<float>(channels - 1);
    return raw / target;
}

std::int32_t Jpeg2000Resolutions(std::int32_t width, std::int32_t height) {
    std::int32_t levels = 1;
    for (std::int32_t side = std::min(width, height); side > 1 && levels < kMaxResolutions; side /= 2) ++levels;
    return levels;
}

}  // namespace detail

void TJpeg2000FileFormat::Define() {
    FName = "JPEG 2000 Image";
    AddMasks("*.jp2,*.j2k,*.j2c,*.jpx,*.jpc");
    FFeatures = {TFileFormatFeature::ffLoad, TFileFormatFeature::ffSave};
    FSupportedFormats = {ifGray8, ifA8Gray8, ifGray16, ifA16Gray16, ifR8G8B8, ifA8R8G8B8, ifR16G16B16, ifA16R16G16B16};
    RegisterImagingOption(OptionJpeg2000Quality, &FQuality, ValidQuality);
    RegisterImagingOption(OptionJpeg2000CodeStreamOnly, &FCodeStreamOnly);
    RegisterImagingOption(OptionJpeg2000LossLess, &FLosslessCompression);
    RegisterImagingOption(OptionJpeg2000ScaleOutput, &FScaleOutput);
}

void TJpeg2000FileFormat::CheckOptionsValidity() {
    std::int32_t quality = FQuality.load(std::memory_order_relaxed);
    if (ValidQuality(quality) != quality)
        FQuality.compare_exchange_strong(quality, kDefaultJpeg2000Quality, std::memory_order_relaxed);
}

bool TJpeg2000FileFormat::TestFormat(TIOContext& context) {
    if (context.Handle == nullptr) return false;
    std::array<std::uint8_t, 8> head{};
    const std::int32_t read = detail::PeekBytes(context, head.data(), static_cast<std::int32_t>(head.size()));
    return read == 8 && (head == kJp2Signature || std::equal(kCodestreamStart.begin(), kCodestreamStart.end(), head.begin()));
}

void TJpeg2000FileFormat::ConvertToSupported(TImageData& image, const TImageFormatInfo& info) {
    const bool alpha = info.HasAlphaChannel;
    const bool bytes = info.BytesPerPixel <= info.ChannelCount;
    TImageFormat target;
    if (info.IsFloatingPoint)
        target = info.ChannelCount == 1 ? ifGray16 : ifA16R16G16B16;
    else if (info.HasGrayChannel)
        target = alpha ? ifA16Gray16 : ifGray16;
    else if (info.IsIndexed)
        target = ifA8R8G8B8;
    else if (bytes)
        target = alpha ? ifA8R8G8B8 : ifR8G8B8;
    else
        target = alpha ? ifA16R16G16B16 : ifR16G16B16;
    ConvertImageFormat(image, target);
}

bool TJpeg2000FileFormat::LoadData(TIOContext& context, TDynImageDataArray& images, bool) {
    const std::int64_t start = context.Tell();
    std::array<std::uint8_t, 8> head{};
    const std::int32_t peeked = detail::PeekBytes(context, head.data(), static_cast<std::int32_t>(head.size()));
    OPJ_CODEC_FORMAT kind;
    if (peeked == 8 && head == kJp2Signature)
        kind = OPJ_CODEC_JP2;
    else if (peeked >= 4 && std::equal(kCodestreamStart.begin(), kCodestreamStart.end(), head.begin()))
        kind = OPJ_CODEC_J2K;
    else
        return false;

    // The codec reads from memory: the rest of the source, as far as it goes.
    const std::vector<std::uint8_t> data = detail::ReadRest(context);
    TInputBuffer input{data.data(), data.size(), 0, 0};
    const std::span<const std::uint8_t> codestream = FindCodestream(data, kind == OPJ_CODEC_JP2);
    TDeclaredCodestream declared;
    if (ReadDeclaredCodestream(codestream, declared)) {
        // No pixel format holds more components (a palette only makes more).
        if (declared.Components > 4) return false;
        CheckDeclaredCodestream(declared);
        const TJp2Palette palette = kind == OPJ_CODEC_JP2 ? ReadJp2Palette(data, declared.Sampling) : TJp2Palette{};
        // The layout the codec hands over, the palette applied: none that a
        // pixel format holds is not worth decoding.
        const TImageFormat format =
            palette.Channels > 0
                ? FormatFor(static_cast<OPJ_UINT32>(std::min<std::int64_t>(palette.Channels, 5)),
                            static_cast<OPJ_UINT32>(palette.FirstPrecision))
                : FormatFor(static_cast<OPJ_UINT32>(declared.Components), static_cast<OPJ_UINT32>(declared.FirstPrecision));
        if (format == ifUnknown) return false;
        // What the codec builds is charged before it builds it, and judged
        // with the picture made from it (charged when it is made): a load
        // that cannot have both stops before decoding.
        ChargeLoadBytes(DecoderBytes(codestream, declared, palette));
        ExpectLoadBytes(CheckedImageSize(format, declared.Width, declared.Height));
    }

    TMessages messages;
    const TCodecPtr codec(opj_create_decompress(kind));
    if (!codec) RaiseImagingError("Cannot set up the JPEG 2000 decoder.");
    SetMessageHandlers(codec.get(), messages);
    opj_dparameters_t parameters;
    opj_set_default_decoder_parameters(&parameters);
    if (!opj_setup_decoder(codec.get(), &parameters)) RaiseCodecError(messages, "Cannot set up the JPEG 2000 decoder.");
    // A codestream cut short decodes as far as it goes, and is named below.
    opj_decoder_set_strict_mode(codec.get(), OPJ_FALSE);
    const TStreamPtr stream(opj_stream_create(kStreamChunk, OPJ_TRUE));
    if (!stream) RaiseImagingError("Cannot set up the JPEG 2000 decoder.");
    opj_stream_set_read_function(stream.get(), ReadInput);
    opj_stream_set_skip_function(stream.get(), SkipInput);
    opj_stream_set_seek_function(stream.get(), SeekInput);
    opj_stream_set_user_data(stream.get(), &input, nullptr);
    opj_stream_set_user_data_length(stream.get(), data.size());

    opj_image_t* header = nullptr;
    const bool headerRead = opj_read_header(stream.get(), codec.get(), &header);
    const TCodecImagePtr decoded(header);
    if (!headerRead || !decoded) RaiseCodecError(messages, "Cannot read the JPEG 2000 header.");
    // Refused before the codec allocates the picture: a layout no format
    // holds, or more pixels than a load may have.
    if (FormatFor(decoded->numcomps, decoded->comps[0].prec) == ifUnknown) return false;
    const std::int64_t width = std::int64_t{decoded->x1} - decoded->x0;
    const std::int64_t height = std::int64_t{decoded->y1} - decoded->y0;
    CheckDeclaredImageSize(kFormatName, FormatFor(decoded->numcomps, decoded->comps[0].prec), width, height);
    // Only what goes wrong with the pixels counts as damage.
    messages.Warnings = 0;
    if (!opj_decode(codec.get(), stream.get(), decoded.get()) || !opj_end_decompress(codec.get(), stream.get()))
        RaiseCodecError(messages, "Cannot decode the JPEG 2000 image.");
    const bool ranOut = input.Furthest >= data.size();

    // A palette in the file may have made more components.
    const opj_image_t& result = *decoded;
    const TImageFormat format = result.numcomps >= 1 ? FormatFor(result.numcomps, result.comps[0].prec) : ifUnknown;
    if (format == ifUnknown) return false;
    for (OPJ_UINT32 i = 0; i < result.numcomps; ++i) {
        const opj_image_comp_t& comp = result.comps[i];
        if (comp.data == nullptr || comp.prec < 1 || comp.prec > 32 || comp.dx < 1 || comp.dy < 1)
            RaiseImagingError("JPEG 2000 component %d cannot be read.", {i});
    }
    CheckDeclaredImageSize(kFormatName, format, width, height);
    TImageData image;
    if (!CreateImageData(static_cast<std::int32_t>(width), static_cast<std::int32_t>(height), format, image))
        RaiseImagingError("JPEG 2000 image of %d x %d pixels cannot be loaded.", {width, height});
    const TImageFormatInfo& info = *GetFormatInfo(format);
    const auto channelBytes = static_cast<std::size_t>(info.BytesPerPixel / info.ChannelCount);
    const bool scale = FScaleOutput.load(std::memory_order_relaxed) != 0;
    const std::array<std::int32_t, 4> channels = ChannelsOf(result);
    for (OPJ_UINT32 i = 0; i < result.numcomps; ++i) {
        switch (channelBytes) {
        case 1: PlaceComponent<std::uint8_t>(result.comps[i], scale, channels[i], image); break;
        case 2: PlaceComponent<std::uint16_t>(result.comps[i], scale, channels[i], image); break;
        default: PlaceComponent<std::uint32_t>(result.comps[i], scale, channels[i], image); break;
        }
    }
    if (IsYCbCr(result)) YCbCrPixelsToRGB(image, channelBytes, static_cast<std::size_t>(info.BytesPerPixel));
    // The codec warns where it decodes only part of the data; having read
    // to the end of the source then means the data ends early.
    if (messages.Warnings > 0)
        image.Damage = ranOut ? std::string(kDamageEndsEarly)
                              : base::Format(kDamageWarnings, {static_cast<std::int64_t>(messages.Warnings)});
    context.Seek(start + static_cast<std::int64_t>(input.Furthest), TSeekMode::smFromBeginning);
    images.push_back(std::move(image));
    return true;
}

bool TJpeg2000FileFormat::SaveData(TIOContext& context, std::span<const TImageData> images, std::int32_t index) {
    TCompatibleImage compatible;
    if (!MakeCompatible(images[static_cast<std::size_t>(index)], compatible)) return false;
    const TImageData& image = compatible.Image();
    const TImageFormatInfo& info = *GetFormatInfo(image.Format);
    // Taken once: the UI thread may set the options while workers save.
    const std::int32_t quality = ValidQuality(ReadImagingOption(FQuality));
    const bool lossless = ReadImagingOption(FLosslessCompression) != 0;
    const bool codestream = FCodeStreamOnly.load(std::memory_order_relaxed) != 0;

    const auto count = static_cast<OPJ_UINT32>(info.ChannelCount);
    const auto pixelBytes = static_cast<std::size_t>(info.BytesPerPixel);
    const std::size_t channelBytes = pixelBytes / count;
    std::vector<opj_image_cmptparm_t> parts(count);
    for (opj_image_cmptparm_t& part : parts) {
        std::memset(&part, 0, sizeof part);
        part.dx = part.dy = 1;
        part.w = static_cast<OPJ_UINT32>(image.Width);
        part.h = static_cast<OPJ_UINT32>(image.Height);
        part.prec = static_cast<OPJ_UINT32>(8 * channelBytes);
        part.sgnd = 0;
    }
    const TCodecImagePtr encoded(
        opj_image_create(count, parts.data(), info.HasGrayChannel ? OPJ_CLRSPC_GRAY : OPJ_CLRSPC_SRGB));
    if (!encoded) RaiseImagingError("Cannot set up the JPEG 2000 image.");
    encoded->x0 = encoded->y0 = 0;
    encoded->x1 = static_cast<OPJ_UINT32>(image.Width);
    encoded->y1 = static_cast<OPJ_UINT32>(image.Height);
    // Components red, green, blue from a blue-first pixel; alpha last, and
    // marked as opacity so the file says what it is.
    const bool alpha = info.HasAlphaChannel;
    for (OPJ_UINT32 i = 0; i < count; ++i) {
        const bool isAlpha = alpha && i == count - 1;
        const std::size_t channel = isAlpha ? count - 1 : (alpha ? count - 2 : count - 1) - i;
        FillComponent(image, channel, channelBytes, pixelBytes, encoded->comps[i]);
        encoded->comps[i].alpha = isAlpha ? 1 : 0;
    }

    opj_cparameters_t parameters;
    opj_set_default_encoder_parameters(&parameters);
    parameters.tcp_numlayers = 1;
    parameters.cp_disto_alloc = 1;
    parameters.numresolution = detail::Jpeg2000Resolutions(image.Width, image.Height);
    parameters.tcp_rates[0] = lossless ? 0.0f
                                       : detail::Jpeg2000Rate(std::int64_t{image.Width} * image.Height *
                                                                  static_cast<std::int64_t>(pixelBytes),
                                                              static_cast<std::int32_t>(count), quality);

    TMessages messages;
    const TCodecPtr codec(opj_create_compress(codestream ? OPJ_CODEC_J2K : OPJ_CODEC_JP2));
    if (!codec) RaiseImagingError("Cannot set up the JPEG 2000 encoder.");
    SetMessageHandlers(codec.get(), messages);
    if (!opj_setup_encoder(codec.get(), &parameters, encoded.get()))
        RaiseCodecError(messages, "Cannot set up the JPEG 2000 encoder.");
    TOutputBuffer output;
    {
        const TStreamPtr stream(opj_stream_create(kStreamChunk, OPJ_FALSE));
        if (!stream) RaiseImagingError("Cannot set up the JPEG 2000 encoder.");
        opj_stream_set_write_function(stream.get(), WriteOutput);
        opj_stream_set_skip_function(stream.get(), SkipOutput);
        opj_stream_set_seek_function(stream.get(), SeekOutput);
        opj_stream_set_user_data(stream.get(), &output, nullptr);
        if (!opj_start_compress(codec.get(), encoded.get(), stream.get()) || !opj_encode(codec.get(), stream.get()) ||
            !opj_end_compress(codec.get(), stream.get()))
            RaiseCodecError(messages, "Cannot encode the JPEG 2000 image.");
    }
    // Nothing reaches the target unless the whole file was made.
    detail::WriteExactly(context, output.Data.data(), output.Data.size(), kFormatName);
    return true;
}

}  // namespace imaging
