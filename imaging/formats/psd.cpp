#include "imaging/formats/psd.h"

#include <algorithm>
#include <array>
#include <cstring>
#include <functional>
#include <optional>
#include <limits>
#include <string_view>
#include <type_traits>

#include "imaging/colors.h"
#include "imaging/format_conversion.h"
#include "imaging/formats/format_io.h"
#include "imaging/image_functions.h"
#include "imaging/load_allowance.h"
#include "imaging/utility.h"

namespace imaging {

namespace {

constexpr std::string_view kFormatName = "PSD";
constexpr std::int32_t kHeaderSize = 26;
constexpr std::int32_t kPaletteBytes = 768;
// A row's byte count is a 16-bit word in the file.
constexpr std::size_t kMaxPackedRow = 0xFFFF;

enum TColorMode : std::uint16_t {
    kModeBitmap = 0,
    kModeGrayscale = 1,
    kModeIndexed = 2,
    kModeRGB = 3,
    kModeCMYK = 4,
    kModeMultichannel = 7,
    kModeDuotone = 8,
    kModeLab = 9,
};

enum TCompression : std::uint16_t { kRaw = 0, kPackBits = 1 };

std::uint16_t GetU16(const std::uint8_t* p) { return static_cast<std::uint16_t>((p[0] << 8) | p[1]); }
std::uint32_t GetU32(const std::uint8_t* p) {
    return (std::uint32_t{p[0]} << 24) | (std::uint32_t{p[1]} << 16) | (std::uint32_t{p[2]} << 8) | p[3];
}

// Big-endian fields appended to a block written in one piece.
class TBigEndianBlock {
public:
    void U8(std::uint32_t v) { m_bytes.push_back(static_cast<std::uint8_t>(v)); }
    void U16(std::uint32_t v) {
        U8(v >> 8);
        U8(v);
    }
    void U32(std::uint32_t v) {
        U16(v >> 16);
        U16(v);
    }
    void Text(std::string_view text) { m_bytes.insert(m_bytes.end(), text.begin(), text.end()); }
    void Zeros(std::size_t count) { m_bytes.insert(m_bytes.end(), count, 0); }
    const std::vector<std::uint8_t>& Bytes() const { return m_bytes; }

private:
    std::vector<std::uint8_t> m_bytes;
};

void ReadExactly(TIOContext& context, void* buffer, std::int64_t count, const char* what) {
    if (count > 0 && context.Read(buffer, static_cast<std::int32_t>(count)) != count)
        RaiseImagingError("%s %s is truncated.", {kFormatName, what});
}

std::uint32_t ReadU32(TIOContext& context, const char* what) {
    std::array<std::uint8_t, 4> raw{};
    ReadExactly(context, raw.data(), 4, what);
    return GetU32(raw.data());
}

void WriteExactly(TIOContext& context, const std::uint8_t* bytes, std::size_t count) {
    while (count > 0) {
        const auto chunk = static_cast<std::int32_t>(std::min<std::size_t>(count, 1 << 30));
        if (context.Write(bytes, chunk) != chunk)
            RaiseImagingError("Cannot write %s data: the target took fewer bytes than given.", {kFormatName});
        bytes += chunk;
        count -= static_cast<std::size_t>(chunk);
    }
}
void WriteExactly(TIOContext& context, const std::vector<std::uint8_t>& bytes) {
    WriteExactly(context, bytes.data(), bytes.size());
}

// The pixel format of a document; ifUnknown for combinations this reader
// does not take (bitmap mode among them).
TImageFormat FormatOf(std::uint16_t mode, std::uint16_t depth, std::uint16_t channels) {
    if (channels < 1) return ifUnknown;
    switch (mode) {
    case kModeGrayscale:
    case kModeDuotone:
        if (depth == 8) return channels == 1 ? ifGray8 : ifA8Gray8;
        if (depth == 16) return channels == 1 ? ifGray16 : ifA16Gray16;
        if (depth == 32 && channels == 1) return ifR32F;
        return ifUnknown;
    case kModeIndexed: return depth == 8 ? ifIndex8 : ifUnknown;
    case kModeCMYK:
        // The conversion reads four samples a pixel: three channels would
        // leave it reading the next pixel's. No writer stores float CMYK.
        if (channels < 4) return ifUnknown;
        return depth == 8 ? ifA8R8G8B8 : depth == 16 ? ifA16R16G16B16 : ifUnknown;
    case kModeRGB:
    case kModeMultichannel:
    case kModeLab:
        if (channels < 3) return ifUnknown;
        if (depth == 8) return channels == 3 ? ifR8G8B8 : ifA8R8G8B8;
        if (depth == 16) return channels == 3 ? ifR16G16B16 : ifA16R16G16B16;
        if (depth == 32) return channels == 3 ? ifR32G32B32F : ifA32R32G32B32F;
        return ifUnknown;
    default: return ifUnknown;
    }
}

// Where file channel c lies in a pixel, in samples: the file runs red,
// green, blue, alpha, memory blue, green, red, alpha. -1 for a channel the
// image has no place for.
std::int32_t ChannelOffset(const TImageFormatInfo& info, bool cmyk, std::int32_t c) {
    if (c > 4) return -1;
    if (info.HasAlphaChannel && !cmyk)
        return c == info.ChannelCount - 1 ? info.ChannelCount - 1 : info.ChannelCount - c - 2;
    return info.ChannelCount - c - 1;
}

// Samples of a row to big-endian order or back (the same swap both ways).
void SwapSamples(std::uint8_t* row, std::size_t bytes, std::int32_t sampleSize) {
    if (sampleSize == 2) ByteSwapWords(row, static_cast<std::int64_t>(bytes / 2));
    if (sampleSize == 4) ByteSwapLongWords(row, static_cast<std::int64_t>(bytes / 4));
}

template <typename T>
void CmykToRgb(TImageData& image, T full) {
    auto* p = reinterpret_cast<T*>(image.Bits.data());
    const std::int64_t pixels = std::int64_t{image.Width} * image.Height;
    for (std::int64_t i = 0; i < pixels; ++i, p += 4) {
        // Samples land as K, Y, M, C, stored inverted (0 is full ink).
        T r, g, b;
        if constexpr (sizeof(T) == 1)
            CMYKToRGB(full - p[3], full - p[2], full - p[1], full - p[0], r, g, b);
        else
            CMYKToRGB16(full - p[3], full - p[2], full - p[1], full - p[0], r, g, b);
        p[0] = b;
        p[1] = g;
        p[2] = r;
        p[3] = full;
    }
}

// The merged image of a document with transparency is composed over white,
// as every editor writes it and every reader takes it apart again: colour
// c with alpha a is stored as c * a + full * (1 - a). Layers keep their
// colours as they are. Whole rows of one sample type, alpha last.
template <typename T>
void MatteRows(std::uint8_t* bits, std::int64_t pixels, std::int32_t channels, bool matte) {
    auto* p = reinterpret_cast<T*>(bits);
    const std::int32_t colours = channels - 1;
    for (std::int64_t i = 0; i < pixels; ++i, p += channels) {
        const T a = p[colours];
        if constexpr (std::is_floating_point_v<T>) {
            for (std::int32_t k = 0; k < colours; ++k) {
                if (matte)
                    p[k] = p[k] * a + (T{1} - a);
                else if (a > T{0})
                    p[k] = std::clamp((p[k] - (T{1} - a)) / a, T{0}, T{1});
            }
        } else {
            constexpr std::int64_t full = std::numeric_limits<T>::max();
            const std::int64_t alpha = a;
            if (alpha == full || (!matte && alpha == 0)) continue;  // nothing to take apart over white
            for (std::int32_t k = 0; k < colours; ++k) {
                const std::int64_t c = p[k];
                // Rounded to the nearest (halves up), in integers.
                const std::int64_t v = matte ? (c * alpha + full * (full - alpha) + full / 2) / full
                                             : ((c - (full - alpha)) * full * 2 + alpha) / (2 * alpha);
                p[k] = static_cast<T>(std::clamp<std::int64_t>(v, 0, full));
            }
        }
    }
}

void MatteAgainstWhite(TImageData& image, const TImageFormatInfo& info, bool matte) {
    const std::int64_t pixels = std::int64_t{image.Width} * image.Height;
    switch (info.BytesPerPixel / info.ChannelCount) {
    case 1: MatteRows<std::uint8_t>(image.Bits.data(), pixels, info.ChannelCount, matte); break;
    case 2: MatteRows<std::uint16_t>(image.Bits.data(), pixels, info.ChannelCount, matte); break;
    case 4: MatteRows<float>(image.Bits.data(), pixels, info.ChannelCount, matte); break;
    default: break;
    }
}

// Reads the rows of one channel into its place in the image (offset in
// samples); lengths holds each row's PackBits byte count, or is null for
// raw rows. Short reads leave zeros: a damaged file loads with what it
// holds, and once it ends nothing more is read. Answers whether the data
// was all there.
bool ReadChannelRows(TIOContext& context, const std::uint16_t* lengths, TImageData& image,
                     const TImageFormatInfo& info, std::int32_t offset, std::int32_t u) {
    const auto width = static_cast<std::size_t>(image.Width);
    const auto bpp = static_cast<std::size_t>(info.BytesPerPixel);
    const auto rowBytes = static_cast<std::int64_t>(width) * u;
    std::vector<std::uint8_t> row = NewLoadBuffer(static_cast<std::size_t>(rowBytes));
    std::vector<std::uint8_t> packed = NewLoadBuffer(lengths != nullptr ? kMaxPackedRow : 0);
    bool dataLeft = true;
    for (std::int32_t y = 0; y < image.Height && dataLeft; ++y) {
        std::fill(row.begin(), row.end(), std::uint8_t{0});
        if (lengths != nullptr) {
            const std::int32_t read = std::max(context.Read(packed.data(), lengths[y]), 0);
            detail::DecodePackBits(std::span(packed.data(), static_cast<std::size_t>(read)), row);
            dataLeft = read == lengths[y];
        } else {
            dataLeft = context.Read(row.data(), static_cast<std::int32_t>(rowBytes)) == rowBytes;
        }
        SwapSamples(row.data(), row.size(), u);
        std::uint8_t* dst = image.Bits.data() + static_cast<std::size_t>(y) * width * bpp;
        if (info.ChannelCount == 1) {
            std::memcpy(dst, row.data(), row.size());
            continue;
        }
        dst += static_cast<std::size_t>(offset * u);
        for (std::size_t x = 0; x < width; ++x, dst += bpp)
            std::memcpy(dst, &row[x * static_cast<std::size_t>(u)], static_cast<std::size_t>(u));
    }
    return dataLeft;
}

// Sets every sample of one channel (at offset, in samples) to full.
void FillChannel(TImageData& image, const TImageFormatInfo& info, std::int32_t offset, std::int32_t u) {
    const auto bpp = static_cast<std::size_t>(info.BytesPerPixel);
    for (std::size_t at = static_cast<std::size_t>(offset * u); at < image.Bits.size(); at += bpp)
        std::memset(image.Bits.data() + at, 0xFF, static_cast<std::size_t>(u));
}

// What the layer section says about the merged image, and the one layer it
// may hold.
struct TLayerSection {
    // The first alpha channel of the merged image is the document's
    // transparency (a negative layer count): its colours are over white.
    bool MergedTransparency = false;
    // The section's only layer covers the picture unblended with a channel
    // for every channel of the image, and the image holds its pixels: the
    // colours as they are, whichever way the writer stored the merged image.
    bool LayerRead = false;
    // The data ended inside that layer's pixels: the merged image, stored
    // after them, is not there either, and the layer is what can be read.
    bool LayerCut = false;
};

// Reads the layer section (the position just after its length; it ends at
// sectionEnd). Only a document of one plain layer gives its pixels; any
// other leaves the merged image to be read.
// pixels() makes the image when the first channel's data is reached, so a
// file that only declares a picture allocates nothing for it.
TLayerSection ReadLayerSection(TIOContext& context, std::int64_t sectionEnd, const TImageFormatInfo& info,
                               std::int32_t u, std::uint32_t width, std::uint32_t height,
                               const std::function<TImageData&()>& pixels) {
    TLayerSection result;
    const auto left = [&] { return sectionEnd - context.Tell(); };
    std::array<std::uint8_t, 18> head{};
    if (left() < 6) return result;
    ReadExactly(context, head.data(), 6, "layer information");
    if (GetU32(head.data()) == 0) return result;
    const auto count = static_cast<std::int16_t>(GetU16(&head[4]));
    result.MergedTransparency = count < 0;
    if ((count != 1 && count != -1) || info.IsIndexed || u > 2 || left() < 18) return result;
    ReadExactly(context, head.data(), 18, "layer record");
    const std::uint32_t rect[4] = {GetU32(&head[0]), GetU32(&head[4]), GetU32(&head[8]), GetU32(&head[12])};
    const std::uint16_t channelCount = GetU16(&head[16]);
    if (rect[0] != 0 || rect[1] != 0 || rect[2] != height || rect[3] != width || channelCount < 1 || channelCount > 8 ||
        left() < 6 * std::int64_t{channelCount} + 16)
        return result;
    struct TLayerChannel {
        std::int16_t Id;
        std::uint32_t Length;
    };
    std::vector<TLayerChannel> layerChannels(channelCount);
    for (TLayerChannel& channel : layerChannels) {
        ReadExactly(context, head.data(), 6, "layer channel");
        channel = {static_cast<std::int16_t>(GetU16(head.data())), GetU32(&head[2])};
    }
    ReadExactly(context, head.data(), 16, "layer record");
    const bool plain = std::string_view(reinterpret_cast<const char*>(head.data()), 8) == "8BIMnorm" &&
                       head[8] == 255 && (head[10] & 2) == 0;  // full opacity, not hidden
    const std::int64_t extra = GetU32(&head[12]);
    if (!plain || extra > left()) return result;
    context.Seek(extra, TSeekMode::smFromCurrent);

    // The layer's channels are all the data its picture is made from: a
    // picture they cannot fill a real part of, even in the longest runs, is
    // refused before it is allocated.
    std::int64_t channelBytes = 0;
    for (const TLayerChannel& channel : layerChannels) channelBytes += channel.Length;
    // The section's length is a claim too: only what the file still holds
    // counts (a cut file keeps its declared section end, so that the channel
    // the cut falls into is read as far as it goes).
    CheckDataFillsDeclared(kFormatName, width, height, std::min({channelBytes, left(), BytesLeft(context)}),
                           CheckedImageSize(info.Format, width, height), kRunLengthExpansion);

    // Every channel of the image must come from the layer.
    const std::int32_t colours = info.ChannelCount - (info.HasAlphaChannel ? 1 : 0);
    std::uint32_t found = 0;
    // The data ends inside the channel at offset; with nothing read before
    // it the file holds nothing of the picture.
    const auto cut = [&](std::int32_t offset, bool rowsRead) {
        if (!rowsRead && found == 0) return result;
        result.LayerCut = true;
        // Transparency the data does not reach would hide the colours that
        // were read.
        const std::int32_t alpha = info.ChannelCount - 1;
        const bool alphaBegun = (found & (1u << alpha)) != 0 || (offset == alpha && rowsRead);
        if (info.HasAlphaChannel && !alphaBegun) FillChannel(pixels(), info, alpha, u);
        return result;
    };
    for (const TLayerChannel& channel : layerChannels) {
        const std::int64_t start = context.Tell();
        if (channel.Length < 2 || channel.Length > left()) return result;
        std::int32_t offset = -1;
        if (channel.Id >= 0 && channel.Id < colours) offset = ChannelOffset(info, false, channel.Id);
        if (channel.Id == -1 && info.HasAlphaChannel) offset = info.ChannelCount - 1;
        if (offset >= 0 && (found & (1u << offset)) == 0) {
            if (detail::ReadUpTo(context, head.data(), 2) < 2) return cut(offset, false);
            const std::uint16_t compression = GetU16(head.data());
            std::vector<std::uint16_t> lengths;
            if (compression == kPackBits) {
                const std::int64_t tableBytes = 2 * std::int64_t{height};
                if (tableBytes > channel.Length - 2) return result;
                std::vector<std::uint8_t> table = NewLoadBuffer(static_cast<std::size_t>(tableBytes));
                if (detail::ReadUpTo(context, table.data(), tableBytes) < tableBytes) return cut(offset, false);
                lengths.resize(height);
                for (std::size_t i = 0; i < lengths.size(); ++i) lengths[i] = GetU16(&table[2 * i]);
            } else if (compression != kRaw || std::int64_t{width} * u * height > channel.Length - 2) {
                return result;
            }
            if (!ReadChannelRows(context, lengths.empty() ? nullptr : lengths.data(), pixels(), info, offset, u))
                return cut(offset, true);
            found |= 1u << offset;
        }
        context.Seek(start + channel.Length, TSeekMode::smFromBeginning);
    }
    result.LayerRead = found == (1u << info.ChannelCount) - 1;
    return result;
}

// Whether the source holds all of the merged image that starts at start,
// rowBytes a row when raw: a document whose layer gave the picture is
// still damaged when the copy other programs read is cut.
bool MergedDataWhole(TIOContext& context, std::int64_t start, std::int64_t channels, std::int64_t height,
                     std::int64_t rowBytes) {
    context.Seek(start, TSeekMode::smFromBeginning);
    std::array<std::uint8_t, 2> word{};
    if (detail::ReadUpTo(context, word.data(), 2) < 2) return false;
    const std::int64_t rows = channels * height;
    if (GetU16(word.data()) != kPackBits) return BytesLeft(context) >= rows * rowBytes;
    if (BytesLeft(context) < rows * 2) return false;
    std::vector<std::uint8_t> table = NewLoadBuffer(static_cast<std::size_t>(rows * 2));
    detail::ReadUpTo(context, table.data(), rows * 2);
    std::int64_t data = 0;
    for (std::size_t i = 0; i < table.size(); i += 2) data += GetU16(&table[i]);
    return BytesLeft(context) >= data;
}

// One channel of an image as it is written: its rows PackBits-encoded
// (or raw) one after another, and each row's length.
struct TPackedChannel {
    std::vector<std::uint16_t> RowLengths;
    std::vector<std::uint8_t> Data;
};

TPackedChannel PackChannel(const TImageData& image, const TImageFormatInfo& info, std::int32_t offset,
                           std::int32_t sampleSize, bool packBits) {
    TPackedChannel channel;
    const auto width = static_cast<std::size_t>(image.Width);
    const auto bpp = static_cast<std::size_t>(info.BytesPerPixel);
    const auto u = static_cast<std::size_t>(sampleSize);
    std::vector<std::uint8_t> row(width * u);
    for (std::int32_t y = 0; y < image.Height; ++y) {
        const std::uint8_t* src = image.Bits.data() + static_cast<std::size_t>(y) * width * bpp;
        for (std::size_t x = 0; x < width; ++x)
            std::memcpy(&row[x * u], src + x * bpp + static_cast<std::size_t>(offset) * u, u);
        SwapSamples(row.data(), row.size(), sampleSize);
        if (!packBits) {
            channel.Data.insert(channel.Data.end(), row.begin(), row.end());
            continue;
        }
        const std::size_t before = channel.Data.size();
        detail::EncodePackBits(row, channel.Data);
        const std::size_t length = channel.Data.size() - before;
        if (length > kMaxPackedRow)
            RaiseImagingError(
                "%s rows are limited to %d compressed bytes; a row of this %d pixels wide image takes %d.",
                {kFormatName, static_cast<std::int64_t>(kMaxPackedRow), image.Width,
                 static_cast<std::int64_t>(length)});
        channel.RowLengths.push_back(static_cast<std::uint16_t>(length));
    }
    return channel;
}

}  // namespace

namespace detail {

std::size_t DecodePackBits(std::span<const std::uint8_t> input, std::span<std::uint8_t> out) {
    std::size_t in = 0;
    std::size_t done = 0;
    while (in < input.size() && done < out.size()) {
        const auto control = static_cast<std::int8_t>(input[in++]);
        if (control >= 0) {
            const std::size_t count =
                std::min<std::size_t>({static_cast<std::size_t>(control) + 1, input.size() - in, out.size() - done});
            std::memcpy(out.data() + done, input.data() + in, count);
            in += count;
            done += count;
        } else if (control != -128) {
            if (in >= input.size()) break;
            const std::size_t count = std::min<std::size_t>(1 - control, out.size() - done);
            std::memset(out.data() + done, input[in++], count);
            done += count;
        }
    }
    return done;
}

void EncodePackBits(std::span<const std::uint8_t> row, std::vector<std::uint8_t>& out) {
    const std::size_t length = row.size();
    std::size_t pos = 0;
    auto threeEqualAt = [&](std::size_t i) { return i + 2 < length && row[i] == row[i + 1] && row[i] == row[i + 2]; };
    while (pos < length) {
        std::size_t run = 1;
        while (run < 128 && pos + run < length && row[pos + run] == row[pos]) ++run;
        if (run >= 3) {
            out.push_back(static_cast<std::uint8_t>(1 - static_cast<std::int32_t>(run)));
            out.push_back(row[pos]);
            pos += run;
            continue;
        }
        // The first byte is always taken: a stretch of none would never
        // move on.
        const std::size_t start = pos++;
        while (pos - start < 128 && length - pos > 2 && !threeEqualAt(pos)) ++pos;
        out.push_back(static_cast<std::uint8_t>(pos - start - 1));
        out.insert(out.end(), row.begin() + static_cast<std::ptrdiff_t>(start),
                   row.begin() + static_cast<std::ptrdiff_t>(pos));
    }
}

}  // namespace detail

void TPSDFileFormat::Define() {
    FName = "Photoshop Image";
    AddMasks("*.psd,*.pdd");
    FFeatures = {TFileFormatFeature::ffLoad, TFileFormatFeature::ffSave};
    FSupportedFormats = {ifIndex8,   ifGray8,     ifA8Gray8,      ifGray16, ifA16Gray16,     ifR8G8B8,
                         ifA8R8G8B8, ifR16G16B16, ifA16R16G16B16, ifR32F,   ifA32R32G32B32F, ifR32G32B32F};
    RegisterImagingOption(OptionPsdSaveAsLayer, &FSaveAsLayer);
}

bool TPSDFileFormat::TestFormat(TIOContext& context) {
    if (context.Handle == nullptr) return false;
    std::array<std::uint8_t, kHeaderSize> head{};
    const std::int32_t read = context.Read(head.data(), kHeaderSize);
    if (read > 0) context.Seek(-read, TSeekMode::smFromCurrent);
    return read == kHeaderSize && std::memcmp(head.data(), "8BPS", 4) == 0 && GetU16(&head[4]) == 1;
}

void TPSDFileFormat::ConvertToSupported(TImageData& image, const TImageFormatInfo& info) {
    TImageFormat target;
    if (info.IsFloatingPoint)
        target = info.ChannelCount == 1 ? ifR32F : info.HasAlphaChannel ? ifA32R32G32B32F : ifR32G32B32F;
    else if (info.HasGrayChannel)
        target = info.HasAlphaChannel ? ifA16Gray16 : ifGray16;
    else if (info.RBSwapFormat != ifUnknown && GetSupportedFormats().Contains(info.RBSwapFormat))
        target = info.RBSwapFormat;
    else
        target = info.HasAlphaChannel ? ifA8R8G8B8 : ifR8G8B8;
    ConvertImageFormat(image, target);
}

bool TPSDFileFormat::LoadData(TIOContext& context, TDynImageDataArray& images, bool) {
    std::array<std::uint8_t, kHeaderSize> head{};
    ReadExactly(context, head.data(), kHeaderSize, "header");
    const std::uint16_t channels = GetU16(&head[12]);
    const std::uint32_t height = GetU32(&head[14]);
    const std::uint32_t width = GetU32(&head[18]);
    const std::uint16_t depth = GetU16(&head[22]);
    const std::uint16_t mode = GetU16(&head[24]);
    const TImageFormat format = FormatOf(mode, depth, channels);
    if (format == ifUnknown) return false;
    CheckDeclaredImageSize(kFormatName, format, width, height);
    const TImageFormatInfo& info = *GetFormatInfo(format);
    const std::int32_t u = info.BytesPerPixel / info.ChannelCount;
    const bool cmyk = mode == kModeCMYK;

    // Colour mode data: the palette of an indexed document, which may
    // carry more than the 768 bytes it needs.
    TPalette32 palette;
    const std::int64_t colorDataLength = ReadU32(context, "colour mode data");
    const std::int64_t colorDataEnd = context.Tell() + colorDataLength;
    if (format == ifIndex8) {
        std::array<std::uint8_t, kPaletteBytes> raw{};
        ReadExactly(context, raw.data(), std::min<std::int64_t>(colorDataLength, kPaletteBytes), "palette");
        palette.resize(256);
        for (std::size_t i = 0; i < 256; ++i) palette[i] = {raw[512 + i], raw[256 + i], raw[i], 255};
    }
    context.Seek(colorDataEnd, TSeekMode::smFromBeginning);
    context.Seek(ReadU32(context, "image resources"), TSeekMode::smFromCurrent);

    std::optional<TImageData> made;
    const auto pixels = [&]() -> TImageData& {
        if (!made) {
            made.emplace();
            if (!CreateImageData(static_cast<std::int32_t>(width), static_cast<std::int32_t>(height), format, *made))
                RaiseImagingError("%s image of %d x %d pixels cannot be made.", {kFormatName, width, height});
            if (format == ifIndex8) made->Palette = palette;
        }
        return *made;
    };
    // The declared end stays even past the file's: the layer reader holds
    // its data against what the file still has, and reads a cut channel as
    // far as it goes.
    const std::int64_t layersLength = ReadU32(context, "layer and mask information");
    const std::int64_t layersEnd = context.Tell() + layersLength;
    const TLayerSection layers =
        cmyk ? TLayerSection{} : ReadLayerSection(context, layersEnd, info, u, width, height, pixels);
    if (layers.LayerRead || layers.LayerCut) {
        if (layers.LayerCut || !MergedDataWhole(context, layersEnd, channels, height, std::int64_t{width} * u))
            made->Damage = std::string(kDamageEndsEarly);
        images.push_back(std::move(*made));
        return true;
    }
    // A layer given up halfway leaves nothing of itself in the merged image.
    if (made) std::fill(made->Bits.begin(), made->Bits.end(), std::uint8_t{0});
    context.Seek(layersEnd, TSeekMode::smFromBeginning);

    std::array<std::uint8_t, 2> compressionWord{};
    ReadExactly(context, compressionWord.data(), 2, "image data");
    const std::uint16_t compression = GetU16(compressionWord.data());
    if (compression != kRaw && compression != kPackBits)
        RaiseImagingError("%s image data compression %d is not supported.", {kFormatName, compression});
    const std::int64_t rowBytes = std::int64_t{width} * u;
    std::vector<std::uint16_t> rowLengths;
    if (compression == kPackBits) {
        // The table alone may claim more than the file holds.
        const std::int64_t rows = std::int64_t{channels} * height;
        CheckBytesLeft(context, kFormatName, rows * 2);
        std::vector<std::uint8_t> table = NewLoadBuffer(static_cast<std::size_t>(rows * 2));
        ReadExactly(context, table.data(), rows * 2, "row length table");
        rowLengths.resize(static_cast<std::size_t>(rows));
        for (std::size_t i = 0; i < rowLengths.size(); ++i) rowLengths[i] = GetU16(&table[2 * i]);
    } else {
        CheckBytesLeft(context, kFormatName, rowBytes);
    }
    CheckDataFillsDeclared(context, kFormatName, width, height,
                           std::int64_t{width} * height * info.BytesPerPixel,
                           compression == kPackBits ? kRunLengthExpansion : kRawExpansion);

    TImageData& image = pixels();
    bool dataLeft = true;
    for (std::int32_t c = 0; c < channels && dataLeft; ++c) {
        const std::int32_t offset = ChannelOffset(info, cmyk, c);
        const std::uint16_t* lengths =
            compression == kPackBits ? rowLengths.data() + static_cast<std::size_t>(c) * height : nullptr;
        if (offset < 0) {
            std::int64_t skip = rowBytes * height;
            if (lengths != nullptr) {
                skip = 0;
                for (std::uint32_t y = 0; y < height; ++y) skip += lengths[y];
            }
            context.Seek(skip, TSeekMode::smFromCurrent);
            continue;
        }
        dataLeft = ReadChannelRows(context, lengths, image, info, offset, u);
    }
    if (cmyk && u == 1) CmykToRgb<std::uint8_t>(image, 255);
    if (cmyk && u == 2) CmykToRgb<std::uint16_t>(image, 65535);
    if (layers.MergedTransparency && info.HasAlphaChannel && !cmyk) MatteAgainstWhite(image, info, false);
    if (!dataLeft) image.Damage = std::string(kDamageEndsEarly);
    images.push_back(std::move(image));
    return true;
}

bool TPSDFileFormat::SaveData(TIOContext& context, std::span<const TImageData> images, std::int32_t index) {
    TCompatibleImage compatible;
    if (!MakeCompatible(images[static_cast<std::size_t>(index)], compatible)) return false;
    const TImageData& image = compatible.Image();
    const TImageFormatInfo& info = *GetFormatInfo(image.Format);
    const std::int32_t u = info.BytesPerPixel / info.ChannelCount;
    const std::int32_t channels = info.ChannelCount;
    const bool packBits = !info.IsFloatingPoint;
    // An indexed document's one channel is its palette index: no editor
    // takes that as a layer, and the merged data carries the picture.
    const bool asLayer = ReadImagingOption(FSaveAsLayer) != 0 && u < 4 && !info.IsIndexed;
    const bool alpha = info.HasAlphaChannel && !info.IsIndexed;

    std::vector<TPackedChannel> packed;
    for (std::int32_t c = 0; c < channels; ++c)
        packed.push_back(PackChannel(image, info, ChannelOffset(info, false, c), u, packBits));
    // With a layer, the alpha channel is the document's transparency and
    // the merged image is over white; without one it is a channel like
    // the others, and the colours stay as they are.
    const bool matteMerged = alpha && asLayer;
    std::vector<TPackedChannel> mattedMerged;
    if (matteMerged) {
        TImageData matted;
        if (!CloneImageData(image, matted)) RaiseImagingError("%s image cannot be copied.", {kFormatName});
        MatteAgainstWhite(matted, info, true);
        for (std::int32_t c = 0; c < channels; ++c)
            mattedMerged.push_back(PackChannel(matted, info, ChannelOffset(info, false, c), u, packBits));
    }
    const std::vector<TPackedChannel>& merged = matteMerged ? mattedMerged : packed;

    TBigEndianBlock block;
    block.Text("8BPS");
    block.U16(1);
    block.Zeros(6);
    block.U16(static_cast<std::uint32_t>(channels));
    block.U32(static_cast<std::uint32_t>(image.Height));
    block.U32(static_cast<std::uint32_t>(image.Width));
    block.U16(static_cast<std::uint32_t>(u * 8));
    block.U16(info.IsIndexed ? kModeIndexed : info.HasGrayChannel || channels == 1 ? kModeGrayscale : kModeRGB);
    if (info.IsIndexed) {
        block.U32(kPaletteBytes);
        for (int channel : {ChannelRed, ChannelGreen, ChannelBlue})
            for (const TColor32Rec& entry : image.Palette) block.U8(entry.Channel(channel));
    } else {
        block.U32(0);
    }
    block.U32(0);  // image resources

    if (asLayer) {
        // Every length is known before anything is written: the channels
        // are packed already.
        std::uint32_t channelData = 0;
        for (const TPackedChannel& p : packed)
            channelData += static_cast<std::uint32_t>(2 + 2 * p.RowLengths.size() + p.Data.size());
        constexpr std::uint32_t kRecordFixed = 16 + 2 + 4 + 4 + 4 + 4 + 16;
        std::uint32_t layerInfo = 2 + kRecordFixed + 6 * static_cast<std::uint32_t>(channels) + channelData;
        layerInfo += layerInfo & 1;  // padded to an even length
        block.U32(4 + layerInfo + 4);
        block.U32(layerInfo);
        // A negative count: the first alpha channel holds the merged transparency.
        block.U16(alpha ? 0xFFFF : 1);
        block.U32(0);
        block.U32(0);
        block.U32(static_cast<std::uint32_t>(image.Height));
        block.U32(static_cast<std::uint32_t>(image.Width));
        block.U16(static_cast<std::uint32_t>(channels));
        for (std::int32_t c = 0; c < channels; ++c) {
            const bool transparency = alpha && c == channels - 1;
            block.U16(transparency ? 0xFFFF : static_cast<std::uint32_t>(c));
            const TPackedChannel& p = packed[static_cast<std::size_t>(c)];
            block.U32(static_cast<std::uint32_t>(2 + 2 * p.RowLengths.size() + p.Data.size()));
        }
        block.Text("8BIMnorm");
        block.U8(255);  // opacity
        block.U8(0);    // clipping
        block.U8(0);    // flags
        block.U8(0);    // filler
        block.U32(16);  // extra data: mask and blending ranges (both empty) and the name
        block.U32(0);
        block.U32(0);
        block.U8(7);
        block.Text("Layer 0");
        WriteExactly(context, block.Bytes());
        for (const TPackedChannel& p : packed) {
            TBigEndianBlock lengths;
            lengths.U16(kPackBits);
            for (std::uint16_t length : p.RowLengths) lengths.U16(length);
            WriteExactly(context, lengths.Bytes());
            WriteExactly(context, p.Data);
        }
        block = TBigEndianBlock();
        block.Zeros(layerInfo - 2 - kRecordFixed - 6 * static_cast<std::uint32_t>(channels) - channelData);
        block.U32(0);  // global layer mask information
    } else {
        block.U32(0);
    }

    block.U16(packBits ? kPackBits : kRaw);
    for (const TPackedChannel& p : merged)
        for (std::uint16_t length : p.RowLengths) block.U16(length);
    WriteExactly(context, block.Bytes());
    for (const TPackedChannel& p : merged) WriteExactly(context, p.Data);
    return true;
}

}  // namespace imaging
