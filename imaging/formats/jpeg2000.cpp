#include "imaging/formats/jpeg2000.h"

#include <algorithm>
#include <array>
#include <cmath>
#include <cstring>
#include <limits>
#include <memory>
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
struct TDeclaredCodestream {
    std::int64_t Width = 0;
    std::int64_t Height = 0;
    std::int64_t Tiles = 0;
    std::int64_t Components = 0;
    std::int64_t FirstPrecision = 0;
    // Bytes of the codec's sample buffers.
    std::int64_t SampleBytes = 0;
    // Bytes of the codestream, as far as the data holds it.
    std::int64_t Length = 0;
};

std::uint64_t BE(std::span<const std::uint8_t> data, std::size_t at, std::size_t bytes) {
    std::uint64_t v = 0;
    for (std::size_t i = 0; i < bytes; ++i) v = v << 8 | data[at + i];
    return v;
}

// The codestream inside a JP2 file's boxes (the whole data for a bare
// codestream); empty when there is none.
std::span<const std::uint8_t> FindCodestream(std::span<const std::uint8_t> data, bool boxed) {
    if (!boxed) return data;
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
        if (BE(data, at + 4, 4) == 0x6A703263)  // 'jp2c'
            return data.subspan(at + header, end - at - header);
        at = end;
    }
    return {};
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
    const std::int64_t x1 = static_cast<std::int64_t>(BE(cs, 8, 4));
    const std::int64_t y1 = static_cast<std::int64_t>(BE(cs, 12, 4));
    const std::int64_t x0 = static_cast<std::int64_t>(BE(cs, 16, 4));
    const std::int64_t y0 = static_cast<std::int64_t>(BE(cs, 20, 4));
    const std::int64_t tileWidth = static_cast<std::int64_t>(BE(cs, 24, 4));
    const std::int64_t tileHeight = static_cast<std::int64_t>(BE(cs, 28, 4));
    const std::int64_t tileX0 = static_cast<std::int64_t>(BE(cs, 32, 4));
    const std::int64_t tileY0 = static_cast<std::int64_t>(BE(cs, 36, 4));
    d.Components = static_cast<std::int64_t>(BE(cs, 40, 2));
    if (x1 <= x0 || y1 <= y0 || tileWidth == 0 || tileHeight == 0 || tileX0 > x0 || tileY0 > y0 ||
        d.Components == 0 || cs.size() < kFixedSiz + 3 * static_cast<std::size_t>(d.Components))
        return false;
    d.Width = x1 - x0;
    d.Height = y1 - y0;
    d.Tiles = SaturatingMul((x1 - tileX0 + tileWidth - 1) / tileWidth, (y1 - tileY0 + tileHeight - 1) / tileHeight);
    d.FirstPrecision = (cs[kFixedSiz] & 0x7F) + 1;
    d.Length = static_cast<std::int64_t>(cs.size());
    for (std::int64_t c = 0; c < d.Components; ++c) {
        const std::size_t at = kFixedSiz + 3 * static_cast<std::size_t>(c);
        const std::int64_t dx = cs[at + 1];
        const std::int64_t dy = cs[at + 2];
        if (dx == 0 || dy == 0) return false;
        const std::int64_t w = (x1 + dx - 1) / dx - (x0 + dx - 1) / dx;
        const std::int64_t h = (y1 + dy - 1) / dy - (y0 + dy - 1) / dy;
        d.SampleBytes = SaturatingAdd(d.SampleBytes, SaturatingMul(SaturatingMul(w, h), 4));
    }
    return true;
}

// Refuses what the codestream cannot be: more components than a picture
// here has, more tiles than its bytes can hold (each needs its tile-part
// header and a packet a component), or sample buffers its data cannot
// fill. JPEG 2000 packs a flat picture of any size into a few packets, so
// the last is a ceiling: only pictures beyond it need data of a real
// photograph's density.
void CheckDeclaredCodestream(const TDeclaredCodestream& d) {
    const TImageFormat format = FormatFor(static_cast<OPJ_UINT32>(std::min<std::int64_t>(d.Components, 4)),
                                          static_cast<OPJ_UINT32>(d.FirstPrecision));
    CheckDeclaredImageSize(kFormatName, format != ifUnknown ? format : ifA16R16G16B16, d.Width, d.Height);
    constexpr std::int64_t kTilePartBytes = 14;  // SOT and SOD markers
    if (d.Tiles > d.Length / (kTilePartBytes + d.Components))
        RaiseImagingError("JPEG 2000 data of %d bytes cannot hold the %d tiles of the declared %d x %d image.",
                          {d.Length, d.Tiles, d.Width, d.Height});
    const std::int64_t pixelBytes = format != ifUnknown ? GetFormatInfo(format)->BytesPerPixel : 8;
    // At about 1000:1 a photograph is a blur; 8192 bytes of buffers a byte
    // lies beyond that even for 16-bit samples.
    CheckUnboundedCodingFills(kFormatName, d.Width, d.Height, d.Length, SaturatingAdd(d.SampleBytes, d.Width * d.Height * pixelBytes),
                              {1024, 1});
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
    TDeclaredCodestream declared;
    if (ReadDeclaredCodestream(FindCodestream(data, kind == OPJ_CODEC_JP2), declared)) {
        // No pixel format holds more components (a palette only makes more).
        if (declared.Components > 4) return false;
        CheckDeclaredCodestream(declared);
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
