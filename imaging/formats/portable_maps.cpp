#include "imaging/formats/portable_maps.h"

#include <algorithm>
#include <array>
#include <cstring>
#include <string>
#include <string_view>
#include <vector>

#include "base/format.h"
#include "base/strings.h"
#include "imaging/format_conversion.h"
#include "imaging/formats/format_io.h"
#include "imaging/image_functions.h"
#include "imaging/load_allowance.h"
#include "imaging/utility.h"

namespace imaging {

namespace {

constexpr std::int32_t kBufferSize = 16384;
// Longer tokens are no number or keyword a header can hold; collecting them
// whole would let one endless token fill memory.
constexpr std::size_t kMaxTokenLength = 64;
// A text line is ended as soon as it holds more characters than this.
constexpr std::size_t kTextLineLength = 65;

constexpr std::array<std::string_view, 9> kTupleTypeNames = {
    "INVALID",         "BLACKANDWHITE", "GRAYSCALE",   "RGB",  "BLACKANDWHITE_ALPHA",
    "GRAYSCALE_ALPHA", "RGB_ALPHA",     "GRAYSCALEFP", "RGBFP"};

bool IsSpace(int c) { return c == ' ' || c == '\t' || c == '\n' || c == '\r'; }

// What a header says about the data after it.
struct TMapInfo {
    char Magic = 0;
    std::int64_t Width = 0;
    std::int64_t Height = 0;
    std::int32_t MaxVal = 0;
    std::int32_t BitCount = 0;
    std::int32_t Depth = 0;
    TTupleType TupleType = ttInvalid;
    bool Binary = false;
    // 16-bit samples of binary maps; files whose header lines end in CR LF
    // come from writers that store them in machine order.
    bool BigEndian16 = true;
    // Float maps: a positive scale marks big-endian samples.
    bool FloatBigEndian = false;
};

// Reads through a 16384-byte window ahead of the handle; GiveBack moves the
// handle back to the first byte not used, so raw data after the header and
// whatever follows the image are read from where they start.
class TMapReader {
public:
    explicit TMapReader(TIOContext& context) : m_context(context), m_buffer(kBufferSize) {}

    /// The next byte, or -1 at the end of the data.
    int Peek() {
        if (m_pos == m_count && !Fill()) return -1;
        return m_buffer[static_cast<std::size_t>(m_pos)];
    }
    int Get() {
        const int c = Peek();
        if (c >= 0) ++m_pos;
        return c;
    }
    void GiveBack() {
        if (m_count > m_pos) m_context.Seek(-static_cast<std::int64_t>(m_count - m_pos), TSeekMode::smFromCurrent);
        m_pos = m_count = 0;
    }

private:
    bool Fill() {
        m_pos = 0;
        m_count = std::max(m_context.Read(m_buffer.data(), kBufferSize), 0);
        return m_count > 0;
    }

    TIOContext& m_context;
    std::vector<std::uint8_t> m_buffer;
    std::int32_t m_pos = 0;
    std::int32_t m_count = 0;
};

// The header's tokens: blanks and comments ("#" to the end of the line) are
// skipped; the first line end met tells which line endings the file uses.
class TTokenizer {
public:
    explicit TTokenizer(TMapReader& reader) : m_reader(reader) {}

    void SkipSpaceAndComments() {
        for (;;) {
            const int c = m_reader.Peek();
            if (IsSpace(c)) {
                m_reader.Get();
                if (c == '\n' && !m_sawLineEnd) {
                    m_sawLineEnd = true;
                    m_crlf = m_last == '\r';
                }
                m_last = c;
            } else if (c == '#') {
                while (m_reader.Peek() >= 0 && m_reader.Peek() != '\n' && m_reader.Peek() != '\r') m_reader.Get();
                m_last = '#';
            } else {
                return;
            }
        }
    }

    /// The next token; empty at the end of the data.
    std::string Next() {
        SkipSpaceAndComments();
        std::string token;
        for (int c = m_reader.Peek(); c >= 0 && !IsSpace(c) && c != '#'; c = m_reader.Peek()) {
            m_reader.Get();
            m_last = c;
            if (token.size() <= kMaxTokenLength) token.push_back(static_cast<char>(c));
        }
        return token;
    }

    /// The first line end the header met was CR LF.
    bool CrLf() const { return m_crlf; }

private:
    TMapReader& m_reader;
    int m_last = 0;
    bool m_sawLineEnd = false;
    bool m_crlf = false;
};

[[noreturn]] void RaiseNotANumber(std::string_view formatName, std::string_view token) {
    RaiseImagingError("%s holds \"%s\" where a number belongs.", {formatName, token});
}

// A header number; a token that is no number at all raises, as text samples do.
std::int64_t HeaderNumber(std::string_view formatName, const std::string& token) {
    const std::optional<std::int64_t> value = base::TryStrToInt64(token);
    if (!value) RaiseNotANumber(formatName, token);
    return *value;
}

// Reads and checks the header; false when it is not one this format reads.
bool ReadHeader(TMapReader& reader, std::string_view formatName, TMapInfo& info) {
    if (reader.Get() != 'P') return false;
    const int magic = reader.Get();
    if (magic < 0) return false;
    info.Magic = static_cast<char>(magic);
    // The header may go on on the magic's own line ("P6 3 2 255"), as the
    // format allows; only the whitespace after the magic is required.
    if (!IsSpace(reader.Peek())) return false;
    TTokenizer tokens(reader);
    auto number = [&] { return HeaderNumber(formatName, tokens.Next()); };

    switch (info.Magic) {
    case '1':
    case '2':
    case '3':
    case '4':
    case '5':
    case '6':
        info.Width = number();
        info.Height = number();
        if (info.Magic == '1' || info.Magic == '4') {
            info.MaxVal = 1;
            info.BitCount = 1;
            info.TupleType = ttBlackAndWhite;
        } else {
            const std::int64_t maxVal = number();
            // 0 would divide by zero when samples are scaled, and more than 16
            // bits fit no sample.
            if (maxVal < 1 || maxVal > 65535) return false;
            info.MaxVal = static_cast<std::int32_t>(maxVal);
            info.BitCount = info.MaxVal > 255 ? 16 : 8;
            info.TupleType = info.Magic == '2' || info.Magic == '5' ? ttGrayScale : ttRGB;
        }
        info.Depth = info.TupleType == ttRGB ? 3 : 1;
        break;
    case '7': {
        // The keys in this order and no other.
        auto keyed = [&](std::string_view key) { return tokens.Next() == key; };
        if (!keyed("WIDTH")) return false;
        info.Width = number();
        if (!keyed("HEIGHT")) return false;
        info.Height = number();
        if (!keyed("DEPTH")) return false;
        const std::int64_t depth = number();
        if (!keyed("MAXVAL")) return false;
        const std::int64_t maxVal = number();
        if (!keyed("TUPLTYPE")) return false;
        const std::string tupleType = tokens.Next();
        if (!keyed("ENDHDR")) return false;
        if (maxVal < 1 || maxVal > 65535 || depth < 1 || depth > 4) return false;
        info.Depth = static_cast<std::int32_t>(depth);
        info.MaxVal = static_cast<std::int32_t>(maxVal);
        info.BitCount = info.MaxVal > 255 ? 16 : 8;
        for (std::size_t i = 0; i < kTupleTypeNames.size(); ++i)
            if (base::SameText(tupleType, kTupleTypeNames[i])) info.TupleType = static_cast<TTupleType>(i);
        break;
    }
    case 'F':
    case 'f': {
        info.Width = number();
        info.Height = number();
        const std::string scaleText = tokens.Next();
        const std::optional<double> scale = base::TryStrToFloat(scaleText);
        if (!scale) RaiseNotANumber(formatName, scaleText);
        info.FloatBigEndian = *scale > 0;
        info.TupleType = info.Magic == 'F' ? ttRGBFP : ttGrayScaleFP;
        info.Depth = info.Magic == 'F' ? 3 : 1;
        info.BitCount = info.Magic == 'F' ? 96 : 32;
        break;
    }
    default: return false;
    }

    info.Binary = info.Magic >= '4';
    info.BigEndian16 = !tokens.CrLf();
    if (info.Width <= 0 || info.Height <= 0) return false;
    // The depth each tuple type needs; float tuple types only with float
    // samples, which only float maps have.
    static constexpr std::array<std::int32_t, 9> kDepthOf = {0, 1, 1, 3, 2, 2, 4, 1, 3};
    if (info.TupleType == ttInvalid || info.Depth != kDepthOf[info.TupleType]) return false;
    const bool floatType = info.TupleType == ttGrayScaleFP || info.TupleType == ttRGBFP;
    if (floatType != (info.BitCount >= 32)) return false;
    // Exactly one whitespace character ends the header of a binary map: a
    // first pixel byte of 10 or 32 is data.
    if (info.Binary && !IsSpace(reader.Get())) return false;
    return true;
}

TImageFormat PixelFormatOf(const TMapInfo& info) {
    const bool wide = info.BitCount == 16;
    switch (info.TupleType) {
    case ttBlackAndWhite: return wide ? ifUnknown : ifGray8;
    case ttBlackAndWhiteAlpha: return wide ? ifUnknown : ifA8Gray8;
    case ttGrayScale: return wide ? ifGray16 : ifGray8;
    case ttRGB: return wide ? ifR16G16B16 : ifR8G8B8;
    case ttGrayScaleAlpha: return wide ? ifA16Gray16 : ifA8Gray8;
    case ttRGBAlpha: return wide ? ifA16R16G16B16 : ifA8R8G8B8;
    case ttGrayScaleFP: return ifR32F;
    case ttRGBFP: return ifB32G32R32F;
    default: return ifUnknown;
    }
}

// A text sample: digits only. Values beyond 16 bits stop growing, so any
// run of digits stays in range; samples are clamped to MaxVal afterwards.
std::int32_t SampleValue(std::string_view formatName, const std::string& token) {
    if (token.empty()) RaiseNotANumber(formatName, token);
    std::int32_t value = 0;
    for (char c : token) {
        if (c < '0' || c > '9') RaiseNotANumber(formatName, token);
        value = std::min(value * 10 + (c - '0'), 1 << 20);
    }
    return value;
}

// Samples of P1, P2 and P3 as text, in row order; the data ending early
// leaves the rest zero. Answers whether every sample was there.
bool ReadTextSamples(TMapReader& reader, std::string_view formatName, const TMapInfo& info, TImageData& image) {
    TTokenizer tokens(reader);
    const std::int64_t pixels = std::int64_t{image.Width} * image.Height;
    if (info.Magic == '1') {
        // Bits need no blanks between them ("0110" is four pixels).
        for (std::int64_t i = 0; i < pixels; ++i) {
            tokens.SkipSpaceAndComments();
            const int c = reader.Get();
            if (c < 0) return false;
            if (c != '0' && c != '1') RaiseNotANumber(formatName, std::string(1, static_cast<char>(c)));
            image.Bits[static_cast<std::size_t>(i)] = c == '0' ? 255 : 0;
        }
        return true;
    }
    const std::int32_t channels = info.Depth;
    const bool wide = info.BitCount == 16;
    auto* words = reinterpret_cast<std::uint16_t*>(image.Bits.data());
    for (std::int64_t i = 0; i < pixels; ++i)
        for (std::int32_t c = 0; c < channels; ++c) {
            const std::string token = tokens.Next();
            if (token.empty()) return false;
            const std::int32_t value = std::min(SampleValue(formatName, token), info.MaxVal);
            // Red comes first in the file; the image holds blue first.
            const std::int64_t at = i * channels + (channels == 3 ? 2 - c : c);
            if (wide)
                words[at] = static_cast<std::uint16_t>(value);
            else
                image.Bits[static_cast<std::size_t>(at)] = static_cast<std::uint8_t>(value);
        }
    return true;
}

// Stretches samples of 0..maxVal to the channel's full range; samples
// above maxVal count as maxVal.
void ScaleSamples(TImageData& image, std::int32_t bitCount, std::int32_t maxVal) {
    if (bitCount == 16) {
        auto* words = reinterpret_cast<std::uint16_t*>(image.Bits.data());
        const std::size_t count = image.Bits.size() / 2;
        for (std::size_t i = 0; i < count; ++i)
            words[i] = static_cast<std::uint16_t>(std::uint32_t{std::min<std::uint16_t>(
                                                      words[i], static_cast<std::uint16_t>(maxVal))} *
                                                  65535u / static_cast<std::uint32_t>(maxVal));
        return;
    }
    std::array<std::uint8_t, 256> table{};
    for (std::int32_t v = 0; v < 256; ++v) table[v] = static_cast<std::uint8_t>(std::min(v, maxVal) * 255 / maxVal);
    for (std::uint8_t& b : image.Bits) b = table[b];
}

void WriteText(TIOContext& context, const std::string& text) {
    detail::WriteExactly(context, text.data(), text.size(), "portable map");
}

// One row in file order: blue-first colour pixels turned red-first, 16-bit
// samples big-endian.
void FileRow(const std::uint8_t* src, std::int32_t width, const TImageFormatInfo& info, std::uint8_t* dst) {
    const std::int32_t channels = info.ChannelCount;
    const std::int32_t sampleBytes = info.BytesPerPixel / channels;
    const bool colour = !info.HasGrayChannel && channels >= 3 && !info.IsFloatingPoint;
    for (std::int32_t x = 0; x < width; ++x) {
        for (std::int32_t c = 0; c < channels; ++c) {
            // File channel c comes from memory channel m: R, G, B from 2, 1, 0.
            const std::int32_t m = colour && c < 3 ? 2 - c : c;
            const std::uint8_t* s = src + (x * channels + m) * sampleBytes;
            std::uint8_t* d = dst + (x * channels + c) * sampleBytes;
            if (sampleBytes == 2 && !info.IsFloatingPoint) {
                d[0] = s[1];
                d[1] = s[0];
            } else {
                std::memcpy(d, s, static_cast<std::size_t>(sampleBytes));
            }
        }
    }
}

// Grey and pixel maps take 16-bit samples for floats, for grey of more than
// a byte a channel, and for colour of more than 4 bytes a pixel.
bool NeedsWideSamples(const TImageFormatInfo& info) {
    return info.IsFloatingPoint ||
           (info.HasGrayChannel ? info.BytesPerPixel / info.ChannelCount > 1 : info.BytesPerPixel >= 5);
}

void WriteTextData(TIOContext& context, const TImageData& image, const TImageFormatInfo& info) {
    const std::int32_t channels = info.ChannelCount;
    const bool wide = info.BytesPerPixel / channels == 2;
    const auto* words = reinterpret_cast<const std::uint16_t*>(image.Bits.data());
    auto sample = [&](std::int64_t at) {
        return wide ? std::int32_t{words[at]} : std::int32_t{image.Bits[static_cast<std::size_t>(at)]};
    };
    std::string out;
    std::size_t lineStart = 0;
    const std::int64_t pixels = std::int64_t{image.Width} * image.Height;
    for (std::int64_t i = 0; i < pixels; ++i) {
        for (std::int32_t c = 0; c < channels; ++c) {
            out += std::to_string(sample(i * channels + (channels == 3 ? 2 - c : c)));
            out += ' ';
        }
        if (out.size() - lineStart > kTextLineLength) {
            out += '\n';
            lineStart = out.size();
        }
        if (out.size() >= kBufferSize) {
            WriteText(context, out);
            out.clear();
            lineStart = 0;
        }
    }
    if (out.size() > lineStart) out += '\n';
    WriteText(context, out);
}

}  // namespace

// ---- The shared reader and writer ----

void TPortableMapFileFormat::Define() {
    FFeatures = {TFileFormatFeature::ffLoad, TFileFormatFeature::ffSave};
    FSaveBinary.store(1, std::memory_order_relaxed);
}

TPortableMapFileFormat::TSaveSetup TPortableMapFileFormat::SetUpSave(const TImageData&) const {
    const bool binary = FSaveBinary.load(std::memory_order_relaxed) != 0;
    return {binary ? FIdNumbers[1] : FIdNumbers[0], binary, ttInvalid};
}

bool TPortableMapFileFormat::TestFormat(TIOContext& context) {
    if (context.Handle == nullptr) return false;
    std::array<std::uint8_t, 4> head{};
    const std::int32_t read = detail::PeekBytes(context, head.data(), static_cast<std::int32_t>(head.size()));
    return read >= 3 && head[0] == 'P' && (head[1] == FIdNumbers[0] || head[1] == FIdNumbers[1]) &&
           IsSpace(head[2]);
}

bool TPortableMapFileFormat::LoadData(TIOContext& context, TDynImageDataArray& images, bool) {
    TMapReader reader(context);
    TMapInfo info;
    if (!ReadHeader(reader, FName, info)) return false;
    const TImageFormat format = PixelFormatOf(info);
    if (format == ifUnknown) return false;
    CheckDeclaredImageSize(FName, format, info.Width, info.Height);
    const std::int64_t rowBytes = !info.Binary          ? info.Width * info.Depth
                                  : info.BitCount == 1 ? (info.Width + 7) / 8
                                                       : info.Width * GetFormatInfo(format)->BytesPerPixel;
    reader.GiveBack();
    // One row of data at least: for text maps one character a sample.
    CheckBytesLeft(context, FName, rowBytes);
    // Text samples take two characters at least (a digit and a separator),
    // text bitmaps one; binary data fills its raster byte for byte.
    CheckDataFillsDeclared(context, FName, info.Width, info.Height, rowBytes * info.Height,
                           info.Binary || info.BitCount == 1 ? kRawExpansion : kTextSampleExpansion);

    TImageData image;
    if (!CreateImageData(static_cast<std::int32_t>(info.Width), static_cast<std::int32_t>(info.Height), format,
                         image))
        RaiseImagingError("%s of %d x %d pixels cannot be loaded.", {FName, info.Width, info.Height});

    bool whole = true;
    if (!info.Binary) {
        whole = ReadTextSamples(reader, FName, info, image);
        reader.GiveBack();
    } else if (info.BitCount == 1) {
        std::vector<std::uint8_t> packed = NewLoadBuffer(static_cast<std::size_t>(rowBytes * info.Height));
        // Data that ends early leaves the rest of the picture as created.
        whole = detail::ReadUpTo(context, packed.data(), static_cast<std::int64_t>(packed.size())) ==
                static_cast<std::int64_t>(packed.size());
        Convert1To8(packed.data(), image.Bits.data(), image.Width, image.Height, static_cast<std::int32_t>(rowBytes),
                    false);
        // A set bit is black.
        for (std::uint8_t& b : image.Bits) b = static_cast<std::uint8_t>(b - 1);
    } else {
        whole = detail::ReadUpTo(context, image.Bits.data(), image.Size) == image.Size;
        if (info.TupleType == ttGrayScaleFP || info.TupleType == ttRGBFP) {
            if (info.FloatBigEndian) ByteSwapLongWords(image.Bits.data(), image.Size / 4);
            // Float maps are stored bottom row first, as every other program
            // writes and reads them.
            FlipImage(image);
        } else {
            if (info.TupleType == ttBlackAndWhite || info.TupleType == ttBlackAndWhiteAlpha)
                for (std::uint8_t& b : image.Bits) b = static_cast<std::uint8_t>(-b);
            if (info.TupleType == ttRGB || info.TupleType == ttRGBAlpha)
                SwapImageChannels(image, ChannelRed, ChannelBlue);
            if (info.BitCount == 16 && info.BigEndian16) ByteSwapWords(image.Bits.data(), image.Size / 2);
        }
    }
    const bool scaled = info.TupleType == ttGrayScale || info.TupleType == ttRGB ||
                        info.TupleType == ttGrayScaleAlpha || info.TupleType == ttRGBAlpha;
    if (scaled && (std::int64_t{1} << info.BitCount) != std::int64_t{info.MaxVal} + 1)
        ScaleSamples(image, info.BitCount, info.MaxVal);
    if (!whole) image.Damage = std::string(kDamageEndsEarly);
    images.push_back(std::move(image));
    return true;
}

bool TPortableMapFileFormat::SaveData(TIOContext& context, std::span<const TImageData> images, std::int32_t index) {
    TCompatibleImage compatible;
    if (!MakeCompatible(images[static_cast<std::size_t>(index)], compatible)) return false;
    const TImageData& image = compatible.Image();
    const TImageFormatInfo& info = *GetFormatInfo(image.Format);
    TSaveSetup setup = SetUpSave(image);
    const std::int32_t channels = info.ChannelCount;
    const std::int32_t bitCount = 8 * info.BytesPerPixel / channels;
    if (setup.TupleType == ttInvalid) {
        if (info.HasGrayChannel)
            setup.TupleType = info.HasAlphaChannel ? ttGrayScaleAlpha : ttGrayScale;
        else
            setup.TupleType = info.HasAlphaChannel ? ttRGBAlpha : ttRGB;
    }
    const std::int32_t maxVal = static_cast<std::int32_t>((std::int64_t{1} << bitCount) - 1);
    std::string header = base::Format("P%s\n", {setup.Magic});
    if (setup.Magic == '7') {
        header += base::Format("%s %d\n%s %d\n%s %d\n%s %d\n%s %s\nENDHDR\n",
                               {"WIDTH", image.Width, "HEIGHT", image.Height, "DEPTH", channels, "MAXVAL", maxVal,
                                "TUPLTYPE", kTupleTypeNames[setup.TupleType]});
    } else {
        header += base::Format("%d\n%d\n", {image.Width, image.Height});
        if (setup.TupleType == ttGrayScale || setup.TupleType == ttRGB) header += base::Format("%d\n", {maxVal});
        // Negative: little-endian samples.
        if (info.IsFloatingPoint) header += "-1\n";
    }
    WriteText(context, header);

    if (!setup.Binary) {
        WriteTextData(context, image, info);
        return true;
    }
    const std::size_t lineSize = static_cast<std::size_t>(image.Width) * static_cast<std::size_t>(info.BytesPerPixel);
    std::vector<std::uint8_t> row(lineSize);
    for (std::int32_t y = 0; y < image.Height; ++y) {
        // Float maps bottom row first.
        const std::int32_t srcRow = info.IsFloatingPoint ? image.Height - 1 - y : y;
        FileRow(image.Bits.data() + static_cast<std::size_t>(srcRow) * lineSize, image.Width, info, row.data());
        detail::WriteExactly(context, row.data(), lineSize, "portable map");
    }
    return true;
}

// ---- The five formats ----

void TPBMFileFormat::Define() {
    TPortableMapFileFormat::Define();
    FName = "Portable Bit Map";
    AddMasks("*.pbm");
    FFeatures = {TFileFormatFeature::ffLoad};
    FIdNumbers = {'1', '4'};
}

void TPGMFileFormat::Define() {
    TPortableMapFileFormat::Define();
    FName = "Portable Gray Map";
    AddMasks("*.pgm");
    FIdNumbers = {'2', '5'};
    FSupportedFormats = {ifGray8, ifGray16};
    RegisterImagingOption(OptionPgmSaveBinary, &FSaveBinary);
}

void TPGMFileFormat::ConvertToSupported(TImageData& image, const TImageFormatInfo& info) {
    ConvertImageFormat(image, NeedsWideSamples(info) ? ifGray16 : ifGray8);
}

void TPPMFileFormat::Define() {
    TPortableMapFileFormat::Define();
    FName = "Portable Pixel Map";
    AddMasks("*.ppm");
    FIdNumbers = {'3', '6'};
    FSupportedFormats = {ifR8G8B8, ifR16G16B16};
    RegisterImagingOption(OptionPpmSaveBinary, &FSaveBinary);
}

void TPPMFileFormat::ConvertToSupported(TImageData& image, const TImageFormatInfo& info) {
    ConvertImageFormat(image, NeedsWideSamples(info) ? ifR16G16B16 : ifR8G8B8);
}

void TPAMFileFormat::Define() {
    TPortableMapFileFormat::Define();
    FName = "Portable Arbitrary Map";
    AddMasks("*.pam");
    FIdNumbers = {'7', '7'};
    FSupportedFormats = {ifGray8,  ifA8Gray8,  ifGray16,    ifA16Gray16,
                         ifR8G8B8, ifA8R8G8B8, ifR16G16B16, ifA16R16G16B16};
}

void TPAMFileFormat::ConvertToSupported(TImageData& image, const TImageFormatInfo& info) {
    const bool alpha = info.HasAlphaChannel;
    TImageFormat target;
    if (info.IsFloatingPoint)
        target = PickFormat(alpha, ifA16R16G16B16, ifR16G16B16);
    else if (info.HasGrayChannel)
        target = PickFormat(alpha, ifA16Gray16, ifGray16);
    else if (info.BytesPerPixel <= 4)
        target = PickFormat(alpha, ifA8R8G8B8, ifR8G8B8);
    else
        target = PickFormat(alpha, ifA16R16G16B16, ifR16G16B16);
    ConvertImageFormat(image, target);
}

void TPFMFileFormat::Define() {
    TPortableMapFileFormat::Define();
    FName = "Portable Float Map";
    AddMasks("*.pfm");
    FIdNumbers = {'F', 'f'};
    FSupportedFormats = {ifR32F, ifB32G32R32F};
}

TPortableMapFileFormat::TSaveSetup TPFMFileFormat::SetUpSave(const TImageData& image) const {
    return image.Format == ifR32F ? TSaveSetup{FIdNumbers[1], true, ttGrayScaleFP}
                                  : TSaveSetup{FIdNumbers[0], true, ttRGBFP};
}

void TPFMFileFormat::ConvertToSupported(TImageData& image, const TImageFormatInfo& info) {
    ConvertImageFormat(image, info.ChannelCount > 1 || info.IsIndexed ? ifB32G32R32F : ifR32F);
}

}  // namespace imaging
