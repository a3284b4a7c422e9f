#include "imaging/formats/targa.h"

#include <algorithm>
#include <array>
#include <cstring>
#include <string_view>

#include "imaging/format_conversion.h"
#include "imaging/formats/format_io.h"
#include "imaging/image_functions.h"
#include "imaging/load_allowance.h"

namespace imaging {

namespace {

constexpr std::int32_t kHeaderSize = 18;
constexpr std::int32_t kFooterSize = 26;
constexpr std::int32_t kExtensionAreaSize = 495;
constexpr std::string_view kFooterSignature = "TRUEVISION-XFILE";
constexpr std::int32_t kMaxSide = 0xFFFF;
constexpr std::int32_t kMaxPacketPixels = 128;
constexpr std::uint8_t kTopToBottom = 0x20;
constexpr std::int32_t kChunkSize = 1 << 16;

struct TTargaHeader {
    std::uint8_t IDLength = 0;
    std::uint8_t ColorMapType = 0;
    std::uint8_t ImageType = 0;
    std::uint16_t ColorMapOff = 0;
    std::uint16_t ColorMapLength = 0;
    std::uint8_t ColorMapEntrySize = 0;
    std::uint16_t Width = 0;
    std::uint16_t Height = 0;
    std::uint8_t PixelSize = 0;
    std::uint8_t Desc = 0;
};

using detail::GetU16LE;
using detail::PutU16LE;

TTargaHeader ParseHeader(const std::array<std::uint8_t, kHeaderSize>& raw) {
    TTargaHeader h;
    h.IDLength = raw[0];
    h.ColorMapType = raw[1];
    h.ImageType = raw[2];
    h.ColorMapOff = GetU16LE(&raw[3]);
    h.ColorMapLength = GetU16LE(&raw[5]);
    h.ColorMapEntrySize = raw[7];
    h.Width = GetU16LE(&raw[12]);
    h.Height = GetU16LE(&raw[14]);
    h.PixelSize = raw[16];
    h.Desc = raw[17];
    return h;
}

bool IsColorMapped(std::uint8_t imageType) { return imageType == 1 || imageType == 9; }

TImageFormat FormatOf(const TTargaHeader& h) {
    if (IsColorMapped(h.ImageType)) return ifIndex8;
    // 16-bit grey pixels are a grey byte and an alpha byte.
    if (h.ImageType == 3 || h.ImageType == 11) return h.PixelSize == 16 ? ifA8Gray8 : ifGray8;
    switch (h.PixelSize) {
    case 8: return ifGray8;
    case 15: return ifX1R5G5B5;
    case 16: return ifA1R5G5B5;
    case 24: return ifR8G8B8;
    case 32: return ifA8R8G8B8;
    default: return ifUnknown;
    }
}

// The colour map of a colour-mapped image, its first entry at the index
// the header gives; entries the file does not hold stay zero. 16-bit
// entries carry alpha in their top bit only when some entry sets it: a map
// whose top bits are all clear is opaque, as 16-bit pixels are.
void ReadColorMap(TIOContext& context, const TTargaHeader& h, TPalette32& palette) {
    const std::int32_t entrySize = h.ColorMapEntrySize / 8;
    std::vector<std::uint8_t> map =
        NewLoadBuffer(static_cast<std::size_t>(h.ColorMapLength) * static_cast<std::size_t>(entrySize));
    const std::int32_t read = std::max(context.Read(map.data(), static_cast<std::int32_t>(map.size())), 0);
    const std::int32_t entries = entrySize == 0 ? 0 : std::min(read / entrySize, 256 - h.ColorMapOff);
    bool anyAlphaBit = false;
    for (std::int32_t i = 0; h.ColorMapEntrySize == 16 && i < entries; ++i)
        anyAlphaBit = anyAlphaBit || (map[static_cast<std::size_t>(i) * 2 + 1] & 0x80) != 0;
    for (std::int32_t i = 0; i < entries; ++i) {
        const std::uint8_t* e = map.data() + std::int64_t{i} * entrySize;
        TColor32Rec& c = palette[static_cast<std::size_t>(h.ColorMapOff + i)];
        switch (h.ColorMapEntrySize) {
        case 16: {
            const std::uint16_t v = GetU16LE(e);
            const bool opaque = !anyAlphaBit || (v & 0x8000) != 0;
            c = {static_cast<std::uint8_t>((v & 0x1F) * 8), static_cast<std::uint8_t>(((v >> 5) & 0x1F) * 8),
                 static_cast<std::uint8_t>(((v >> 10) & 0x1F) * 8), static_cast<std::uint8_t>(opaque ? 255 : 0)};
            break;
        }
        case 24: c = {e[0], e[1], e[2], 255}; break;
        case 32: c = {e[0], e[1], e[2], e[3]}; break;
        default: break;
        }
    }
}

// Reads what follows the header in pieces, so a decoder can take a byte at
// a time without a call through the I/O table for each; GiveBack returns
// what it did not use, leaving the handle just behind the last byte used.
class TChunkSource {
public:
    explicit TChunkSource(TIOContext& context) : m_context(context), m_buffer(kChunkSize) {}

    std::int32_t Byte() {
        if (m_pos == m_length && !Fill()) return -1;
        return m_buffer[m_pos++];
    }
    // Copies up to count bytes to out; answers how many there were.
    std::size_t Take(std::uint8_t* out, std::size_t count) {
        std::size_t done = 0;
        while (done < count && (m_pos < m_length || Fill())) {
            const std::size_t piece = std::min(count - done, m_length - m_pos);
            if (out != nullptr) std::memcpy(out + done, m_buffer.data() + m_pos, piece);
            m_pos += piece;
            done += piece;
        }
        return done;
    }
    void GiveBack() {
        if (m_length > m_pos) m_context.Seek(-static_cast<std::int64_t>(m_length - m_pos), TSeekMode::smFromCurrent);
        m_pos = m_length = 0;
    }

private:
    bool Fill() {
        m_pos = 0;
        m_length = static_cast<std::size_t>(std::max(m_context.Read(m_buffer.data(), kChunkSize), 0));
        return m_length > 0;
    }

    TIOContext& m_context;
    std::vector<std::uint8_t> m_buffer;
    std::size_t m_pos = 0;
    std::size_t m_length = 0;
};

// Expands packets straight from the source until pixels pixels are made.
// Packets may run from one row into the next; a packet that runs past the
// last pixel is cut there, and data that ends early leaves the rest zero.
// Answers whether every pixel was made.
template <std::size_t B>
bool DecodeRLE(TChunkSource& source, std::uint8_t* dst, std::int64_t pixels) {
    std::int64_t done = 0;
    while (done < pixels) {
        const std::int32_t header = source.Byte();
        if (header < 0) return false;
        const std::int64_t count = (header & 0x7F) + 1;
        const std::int64_t fits = std::min(count, pixels - done);
        std::uint8_t* at = dst + done * static_cast<std::int64_t>(B);
        if ((header & 0x80) != 0) {
            std::array<std::uint8_t, B> pixel{};
            if (source.Take(pixel.data(), B) < B) return false;
            if constexpr (B == 1) {
                std::memset(at, pixel[0], static_cast<std::size_t>(fits));
            } else {
                for (std::int64_t i = 0; i < fits; ++i) std::memcpy(at + i * static_cast<std::int64_t>(B), pixel.data(), B);
            }
        } else {
            const auto bytes = static_cast<std::size_t>(fits) * B;
            if (source.Take(at, bytes) < bytes) return false;
            source.Take(nullptr, static_cast<std::size_t>(count - fits) * B);
        }
        done += fits;
    }
    return true;
}

bool DecodeRLE(TIOContext& context, std::int32_t bytesPerPixel, TImageData& image) {
    TChunkSource source(context);
    const std::int64_t pixels = std::int64_t{image.Width} * image.Height;
    bool whole = false;
    switch (bytesPerPixel) {
    case 1: whole = DecodeRLE<1>(source, image.Bits.data(), pixels); break;
    case 2: whole = DecodeRLE<2>(source, image.Bits.data(), pixels); break;
    case 3: whole = DecodeRLE<3>(source, image.Bits.data(), pixels); break;
    default: whole = DecodeRLE<4>(source, image.Bits.data(), pixels); break;
    }
    source.GiveBack();
    return whole;
}

// Leaves the handle behind an extension area and a footer, in any order
// and number, that follow the pixels.
void SkipTrailingData(TIOContext& context) {
    for (bool passed = true; passed;) {
        passed = false;
        std::array<std::uint8_t, 2> size{};
        std::int32_t read = context.Read(size.data(), 2);
        if (read == 2 && GetU16LE(size.data()) == kExtensionAreaSize) {
            context.Seek(kExtensionAreaSize - 2, TSeekMode::smFromCurrent);
            passed = true;
        } else if (read > 0) {
            context.Seek(-read, TSeekMode::smFromCurrent);
        }
        std::array<std::uint8_t, kFooterSize> footer{};
        read = context.Read(footer.data(), kFooterSize);
        if (read == kFooterSize &&
            std::string_view(reinterpret_cast<const char*>(&footer[8]), kFooterSignature.size()) == kFooterSignature) {
            passed = true;
        } else if (read > 0) {
            context.Seek(-read, TSeekMode::smFromCurrent);
        }
    }
}

template <std::size_t B>
void EncodeRow(const std::uint8_t* row, std::int32_t width, std::vector<std::uint8_t>& out) {
    auto same = [row](std::int32_t a, std::int32_t b) {
        return std::memcmp(row + static_cast<std::size_t>(a) * B, row + static_cast<std::size_t>(b) * B, B) == 0;
    };
    std::int32_t x = 0;
    while (x < width) {
        // Raw pixels up to the first two equal neighbours; with none, all
        // but the row's last, which gets a packet of its own.
        std::int32_t raw = 1;
        if (x + 1 < width) {
            raw = 0;
            while (raw < kMaxPacketPixels && x + raw + 1 < width && !same(x + raw, x + raw + 1)) ++raw;
        }
        if (raw > 0) {
            out.push_back(static_cast<std::uint8_t>(raw - 1));
            out.insert(out.end(), row + static_cast<std::size_t>(x) * B, row + static_cast<std::size_t>(x + raw) * B);
            x += raw;
            continue;
        }
        std::int32_t run = 1;
        while (run < kMaxPacketPixels && x + run < width && same(x, x + run)) ++run;
        out.push_back(static_cast<std::uint8_t>(0x80 | (run - 1)));
        out.insert(out.end(), row + static_cast<std::size_t>(x) * B, row + static_cast<std::size_t>(x + 1) * B);
        x += run;
    }
}

}  // namespace

namespace detail {

void EncodeTargaRLERow(const std::uint8_t* row, std::int32_t width, std::int32_t bytesPerPixel,
                       std::vector<std::uint8_t>& out) {
    switch (bytesPerPixel) {
    case 1: EncodeRow<1>(row, width, out); break;
    case 2: EncodeRow<2>(row, width, out); break;
    case 3: EncodeRow<3>(row, width, out); break;
    case 4: EncodeRow<4>(row, width, out); break;
    default: break;
    }
}

}  // namespace detail

void TTargaFileFormat::Define() {
    FName = "Truevision Targa Image";
    AddMasks("*.tga");
    FFeatures = {TFileFormatFeature::ffLoad, TFileFormatFeature::ffSave};
    FSupportedFormats = {ifIndex8, ifGray8, ifA1R5G5B5, ifR8G8B8, ifA8R8G8B8};
    RegisterImagingOption(OptionTargaRLE, &FUseRLE);
}

bool TTargaFileFormat::TestFormat(TIOContext& context) {
    if (context.Handle == nullptr) return false;
    std::array<std::uint8_t, kHeaderSize> head{};
    const std::int32_t read = context.Read(head.data(), kHeaderSize);
    if (read > 0) context.Seek(-read, TSeekMode::smFromCurrent);
    if (read != kHeaderSize) return false;
    const TTargaHeader h = ParseHeader(head);
    const bool typeKnown = h.ImageType <= 3 || (h.ImageType >= 9 && h.ImageType <= 11);
    const bool sizeKnown = h.PixelSize == 1 || h.PixelSize == 8 || h.PixelSize == 15 || h.PixelSize == 16 ||
                           h.PixelSize == 24 || h.PixelSize == 32;
    const std::uint8_t entry = h.ColorMapEntrySize;
    return typeKnown && sizeKnown && (entry == 0 || entry == 16 || entry == 24 || entry == 32);
}

void TTargaFileFormat::ConvertToSupported(TImageData& image, const TImageFormatInfo& info) {
    TImageFormat target = ifR8G8B8;
    if (info.HasGrayChannel)
        target = info.HasAlphaChannel ? ifA8R8G8B8 : ifGray8;
    else if (info.IsIndexed)
        target = ifIndex8;
    else if (info.HasAlphaChannel)
        target = ifA8R8G8B8;
    else if (info.UsePixelFormat)
        target = ifA1R5G5B5;
    ConvertImageFormat(image, target);
}

bool TTargaFileFormat::LoadData(TIOContext& context, TDynImageDataArray& images, bool) {
    std::array<std::uint8_t, kHeaderSize> raw{};
    if (context.Read(raw.data(), kHeaderSize) != kHeaderSize) RaiseImagingError("Targa header is truncated.");
    const TTargaHeader h = ParseHeader(raw);
    context.Seek(h.IDLength, TSeekMode::smFromCurrent);

    // The pixels are read at the format's size, so a pixel size of another
    // width would run past the image (or leave it half read).
    const TImageFormat format = FormatOf(h);
    const TImageFormatInfo* info = GetFormatInfo(format);
    if (info == nullptr || (h.PixelSize + 7) / 8 != info->BytesPerPixel)
        RaiseImagingError("Targa image type %d with %d bits per pixel is not supported.", {h.ImageType, h.PixelSize});
    CheckDeclaredImageSize("Targa", format, h.Width, h.Height);

    TPalette32 palette(256);
    if (h.ColorMapType == 1 && IsColorMapped(h.ImageType))
        ReadColorMap(context, h, palette);
    else if (h.ColorMapType == 1)
        context.Seek(std::int64_t{h.ColorMapLength} * (h.ColorMapEntrySize / 8), TSeekMode::smFromCurrent);

    const std::int64_t bpp = info->BytesPerPixel;
    const bool rle = h.ImageType >= 9;
    // One row takes at least this much data, as raw pixels or as packets
    // of at most 128 pixels each.
    const std::int64_t rowBytes = rle ? (h.Width + kMaxPacketPixels - 1) / kMaxPacketPixels * (1 + bpp) : h.Width * bpp;
    CheckBytesLeft(context, "Targa", rowBytes);
    CheckDataFillsDeclared(context, "Targa", h.Width, h.Height, std::int64_t{h.Width} * h.Height * bpp,
                           rle ? TDataExpansion{kMaxPacketPixels * bpp, 1 + bpp} : kRawExpansion);

    TImageData image;
    if (!CreateImageData(h.Width, h.Height, format, image))
        RaiseImagingError("Targa image of %d x %d pixels cannot be loaded.", {h.Width, h.Height});
    if (format == ifIndex8) image.Palette = std::move(palette);
    const bool whole = rle ? DecodeRLE(context, info->BytesPerPixel, image)
                           : detail::ReadUpTo(context, image.Bits.data(), image.Size) == image.Size;
    if (!whole) image.Damage = std::string(kDamageEndsEarly);

    if (format == ifA1R5G5B5) {
        bool anyAlpha = false;
        for (std::size_t i = 1; i < image.Bits.size() && !anyAlpha; i += 2) anyAlpha = (image.Bits[i] & 0x80) != 0;
        if (!anyAlpha) image.Format = ifX1R5G5B5;
    }
    SkipTrailingData(context);
    if ((h.Desc & kTopToBottom) == 0) FlipImage(image);
    images.push_back(std::move(image));
    return true;
}

bool TTargaFileFormat::SaveData(TIOContext& context, std::span<const TImageData> images, std::int32_t index) {
    TCompatibleImage compatible;
    if (!MakeCompatible(images[static_cast<std::size_t>(index)], compatible)) return false;
    const TImageData& image = compatible.Image();
    // The file's sides are 16-bit: a larger picture would be written cut
    // to its low bits, a corrupt file.
    if (image.Width > kMaxSide || image.Height > kMaxSide) return false;
    const TImageFormatInfo& info = *GetFormatInfo(image.Format);
    const bool rle = ReadImagingOption(FUseRLE) != 0;
    const std::int32_t bpp = info.BytesPerPixel;
    const bool mapped = info.PaletteEntries > 0;

    std::vector<std::uint8_t> out(kHeaderSize, 0);
    out[1] = mapped ? 1 : 0;
    out[2] = static_cast<std::uint8_t>((info.IsIndexed ? 1 : info.HasGrayChannel ? 3 : 2) + (rle ? 8 : 0));
    PutU16LE(&out[5], static_cast<std::uint32_t>(info.PaletteEntries));
    out[7] = mapped ? 24 : 0;
    PutU16LE(&out[12], static_cast<std::uint32_t>(image.Width));
    PutU16LE(&out[14], static_cast<std::uint32_t>(image.Height));
    out[16] = static_cast<std::uint8_t>(bpp * 8);
    out[17] = image.Format == ifA8R8G8B8 ? 0x28 : image.Format == ifA1R5G5B5 ? 0x21 : kTopToBottom;
    for (std::int32_t i = 0; mapped && i < info.PaletteEntries; ++i) {
        const TColor32Rec& entry = image.Palette[static_cast<std::size_t>(i)];
        out.insert(out.end(), {entry.B, entry.G, entry.R});
    }
    detail::WriteExactly(context, out.data(), out.size(), "Targa");

    if (!rle) {
        detail::WriteExactly(context, image.Bits.data(), image.Bits.size(), "Targa");
        return true;
    }
    // Row by row: a buffer sized for the whole image is too small when
    // narrow rows cost more in packet headers than they save.
    const std::size_t rowSize = static_cast<std::size_t>(image.Width) * static_cast<std::size_t>(bpp);
    out.clear();
    for (std::int32_t y = 0; y < image.Height; ++y) {
        detail::EncodeTargaRLERow(image.Bits.data() + rowSize * static_cast<std::size_t>(y), image.Width, bpp, out);
        if (out.size() >= static_cast<std::size_t>(kChunkSize)) {
            detail::WriteExactly(context, out.data(), out.size(), "Targa");
            out.clear();
        }
    }
    detail::WriteExactly(context, out.data(), out.size(), "Targa");
    return true;
}

}  // namespace imaging
