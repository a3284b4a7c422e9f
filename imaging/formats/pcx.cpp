#include "imaging/formats/pcx.h"

#include <algorithm>
#include <array>
#include <cstring>
#include <initializer_list>
#include <span>
#include <string_view>
#include <vector>

#include "imaging/format_conversion.h"
#include "imaging/formats/format_io.h"
#include "imaging/image_functions.h"
#include "imaging/load_allowance.h"

namespace imaging {

namespace {

constexpr std::string_view kFormatName = "PCX";
constexpr std::int32_t kHeaderSize = 128;
constexpr std::uint8_t kPaletteMarker = 12;
constexpr std::int32_t kEndPaletteBytes = 768;
// A run byte's two top bits are set; the rest count the repeats.
constexpr std::uint8_t kRunFlag = 0xC0;
constexpr std::uint8_t kRunCountMask = 0x3F;

using detail::GetU16LE;

struct TPcxHeader {
    std::uint8_t Id = 0, Version = 0, Encoding = 0, BitsPerPixel = 0;
    std::uint16_t XMin = 0, YMin = 0, XMax = 0, YMax = 0;
    std::array<std::uint8_t, 48> Palette16{};
    std::uint8_t Planes = 0;
    std::uint16_t BytesPerLine = 0, PaletteType = 0;
};

TPcxHeader ParseHeader(const std::array<std::uint8_t, kHeaderSize>& raw) {
    TPcxHeader h;
    h.Id = raw[0];
    h.Version = raw[1];
    h.Encoding = raw[2];
    h.BitsPerPixel = raw[3];
    h.XMin = GetU16LE(&raw[4]);
    h.YMin = GetU16LE(&raw[6]);
    h.XMax = GetU16LE(&raw[8]);
    h.YMax = GetU16LE(&raw[10]);
    std::copy_n(&raw[16], 48, h.Palette16.begin());
    h.Planes = raw[65];
    h.BytesPerLine = GetU16LE(&raw[66]);
    h.PaletteType = GetU16LE(&raw[68]);
    return h;
}

enum class TPcxKind { Unsupported, Mono, Planar16, Packed2, Packed4, Indexed8, Rgb, Rgba };

TPcxKind KindOf(const TPcxHeader& h) {
    switch (h.BitsPerPixel) {
    case 1: return h.Planes == 1 ? TPcxKind::Mono : h.Planes == 4 ? TPcxKind::Planar16 : TPcxKind::Unsupported;
    case 2: return TPcxKind::Packed2;
    case 4: return TPcxKind::Packed4;
    case 8:
        return h.Planes == 1   ? TPcxKind::Indexed8
               : h.Planes == 3 ? TPcxKind::Rgb
               : h.Planes == 4 ? TPcxKind::Rgba
                               : TPcxKind::Unsupported;
    default: return TPcxKind::Unsupported;
    }
}

// The scan lines of the file, decoded one at a time. Runs may cross the
// end of a line; the input is read in blocks, never a byte per call.
class TScanLineReader {
public:
    TScanLineReader(TIOContext& context, bool runLength) : m_context(context), m_runLength(runLength) {}

    /// Fills line; what the data does not hold stays zero. False once the
    /// data has ended.
    bool Next(std::span<std::uint8_t> line) {
        std::fill(line.begin(), line.end(), std::uint8_t{0});
        std::size_t done = 0;
        while (done < line.size()) {
            if (m_repeat > 0) {
                const std::size_t count = std::min<std::size_t>(m_repeat, line.size() - done);
                std::memset(line.data() + done, m_value, count);
                done += count;
                m_repeat -= count;
                continue;
            }
            std::uint8_t byte = 0;
            if (!NextByte(byte)) return false;
            if (!m_runLength || byte < kRunFlag) {
                line[done++] = byte;
                continue;
            }
            m_repeat = byte & kRunCountMask;
            if (!NextByte(m_value)) return false;
        }
        return true;
    }

    /// Leaves the handle just after the last byte the lines used; a run
    /// reaching past the last line is cut there.
    void Finish() {
        m_context.Seek(m_start + m_used, TSeekMode::smFromBeginning);
        m_repeat = 0;
    }

private:
    bool NextByte(std::uint8_t& byte) {
        if (m_pos == m_filled) {
            m_filled = static_cast<std::size_t>(std::max(m_context.Read(m_block.data(), kBlockSize), 0));
            m_pos = 0;
            if (m_filled == 0) return false;
        }
        byte = m_block[m_pos++];
        ++m_used;
        return true;
    }

    static constexpr std::int32_t kBlockSize = 65536;
    TIOContext& m_context;
    const bool m_runLength;
    const std::int64_t m_start = m_context.Tell();
    std::int64_t m_used = 0;
    std::vector<std::uint8_t> m_block = std::vector<std::uint8_t>(kBlockSize);
    std::size_t m_pos = 0, m_filled = 0;
    std::size_t m_repeat = 0;
    std::uint8_t m_value = 0;
};

}  // namespace

void TPCXFileFormat::Define() {
    FName = "ZSoft Paintbrush Image";
    AddMasks("*.pcx");
    FFeatures = {TFileFormatFeature::ffLoad};
}

bool TPCXFileFormat::TestFormat(TIOContext& context) {
    if (context.Handle == nullptr) return false;
    std::array<std::uint8_t, kHeaderSize> raw{};
    const std::int32_t read = context.Read(raw.data(), kHeaderSize);
    if (read > 0) context.Seek(-read, TSeekMode::smFromCurrent);
    if (read != kHeaderSize) return false;
    const TPcxHeader h = ParseHeader(raw);
    auto oneOf = [](std::uint32_t value, std::initializer_list<std::uint32_t> allowed) {
        return std::find(allowed.begin(), allowed.end(), value) != allowed.end();
    };
    // The palette type is not asked: many writers leave it at 0.
    return h.Id == 10 && oneOf(h.Version, {0, 2, 3, 4, 5}) && oneOf(h.Encoding, {0, 1}) &&
           oneOf(h.BitsPerPixel, {1, 2, 4, 8}) && oneOf(h.Planes, {1, 3, 4});
}

bool TPCXFileFormat::LoadData(TIOContext& context, TDynImageDataArray& images, bool) {
    std::array<std::uint8_t, kHeaderSize> raw{};
    if (context.Read(raw.data(), kHeaderSize) != kHeaderSize)
        RaiseImagingError("%s header is truncated.", {kFormatName});
    const TPcxHeader h = ParseHeader(raw);
    const TPcxKind kind = KindOf(h);
    if (kind == TPcxKind::Unsupported) return false;
    // A window whose far edge lies before its near one would wrap to a
    // width of nearly 65536.
    if (h.XMax < h.XMin || h.YMax < h.YMin)
        RaiseImagingError("%s window %d,%d - %d,%d is not valid.", {kFormatName, h.XMin, h.YMin, h.XMax, h.YMax});
    const std::int32_t width = h.XMax - h.XMin + 1;
    const std::int32_t height = h.YMax - h.YMin + 1;
    const TImageFormat format = kind == TPcxKind::Rgb ? ifR8G8B8 : kind == TPcxKind::Rgba ? ifA8R8G8B8 : ifIndex8;
    CheckDeclaredImageSize(kFormatName, format, width, height);
    // Each plane's line must hold its pixels, or placing them would read
    // past it.
    const std::int64_t planeBits = kind == TPcxKind::Planar16 ? 1 : h.BitsPerPixel;
    const std::int64_t needed = (std::int64_t{width} * planeBits + 7) / 8;
    if (h.BytesPerLine < needed)
        RaiseImagingError("%s lines of %d bytes cannot hold %d pixels of %d bits.",
                          {kFormatName, h.BytesPerLine, width, planeBits});
    const std::size_t lineBytes = std::size_t{h.BytesPerLine} * h.Planes;
    const bool runLength = h.Encoding == 1;
    // One line takes at least a run pair for every 63 bytes, and a run
    // pair makes at most 63 bytes.
    CheckBytesLeft(context, kFormatName,
                   runLength ? 2 * ((static_cast<std::int64_t>(lineBytes) + kRunCountMask - 1) / kRunCountMask)
                             : static_cast<std::int64_t>(lineBytes));
    CheckDataFillsDeclared(context, kFormatName, width, height, static_cast<std::int64_t>(lineBytes) * height,
                           runLength ? TDataExpansion{kRunCountMask, 2} : kRawExpansion);

    TImageData image;
    if (!CreateImageData(width, height, format, image))
        RaiseImagingError("%s image of %d x %d pixels cannot be made.", {kFormatName, width, height});
    if (format == ifIndex8 && kind != TPcxKind::Indexed8) {
        for (std::size_t i = 0; i < 16; ++i)
            image.Palette[i] = {h.Palette16[3 * i + 2], h.Palette16[3 * i + 1], h.Palette16[3 * i], 255};
        // Writers of monochrome files often leave the palette empty: two
        // equal entries would show a picture of one colour.
        if (kind == TPcxKind::Mono && image.Palette[0] == image.Palette[1]) {
            image.Palette[0] = {0, 0, 0, 255};
            image.Palette[1] = {255, 255, 255, 255};
        }
    }

    TScanLineReader reader(context, runLength);
    std::vector<std::uint8_t> line = NewLoadBuffer(lineBytes);
    const std::size_t bpl = h.BytesPerLine;
    const auto bpp = static_cast<std::size_t>(GetFormatInfo(format)->BytesPerPixel);
    // Rows beyond the end of the data stay as created.
    bool dataLeft = true;
    for (std::int32_t y = 0; y < height && dataLeft; ++y) {
        dataLeft = reader.Next(line);
        std::uint8_t* dst = image.Bits.data() + static_cast<std::size_t>(y) * static_cast<std::size_t>(width) * bpp;
        const std::uint8_t* src = line.data();
        switch (kind) {
        case TPcxKind::Rgb:
        case TPcxKind::Rgba:
            // Planes run red, green, blue (and alpha); memory blue, green, red, alpha.
            for (std::int32_t x = 0; x < width; ++x, dst += bpp) {
                dst[0] = src[2 * bpl + static_cast<std::size_t>(x)];
                dst[1] = src[bpl + static_cast<std::size_t>(x)];
                dst[2] = src[static_cast<std::size_t>(x)];
                if (kind == TPcxKind::Rgba) dst[3] = src[3 * bpl + static_cast<std::size_t>(x)];
            }
            break;
        case TPcxKind::Indexed8: std::memcpy(dst, src, static_cast<std::size_t>(width)); break;
        case TPcxKind::Mono: Convert1To8(src, dst, width, 1, h.BytesPerLine, false); break;
        case TPcxKind::Packed2: Convert2To8(src, dst, width, 1, h.BytesPerLine, false); break;
        case TPcxKind::Packed4: Convert4To8(src, dst, width, 1, h.BytesPerLine, false); break;
        case TPcxKind::Planar16:
            for (std::int32_t x = 0; x < width; ++x) {
                const std::size_t byte = static_cast<std::size_t>(x) / 8;
                const int shift = 7 - x % 8;
                std::uint8_t index = 0;
                for (std::size_t plane = 0; plane < 4; ++plane)
                    index |= static_cast<std::uint8_t>(((src[plane * bpl + byte] >> shift) & 1) << plane);
                dst[x] = index;
            }
            break;
        case TPcxKind::Unsupported: break;
        }
    }
    reader.Finish();

    if (kind == TPcxKind::Indexed8) {
        std::uint8_t marker = 0;
        const std::int32_t read = context.Read(&marker, 1);
        // 256-colour pictures keep their colours after the pixels: without
        // them every pixel is black.
        if (read < 1) dataLeft = false;
        if (read == 1 && marker == kPaletteMarker) {
            std::array<std::uint8_t, kEndPaletteBytes> entries{};
            if (detail::ReadUpTo(context, entries.data(), kEndPaletteBytes) < kEndPaletteBytes) dataLeft = false;
            for (std::size_t i = 0; i < 256; ++i)
                image.Palette[i] = {entries[3 * i + 2], entries[3 * i + 1], entries[3 * i], 255};
        } else if (read == 1) {
            context.Seek(-1, TSeekMode::smFromCurrent);
        }
    }
    if (!dataLeft) image.Damage = std::string(kDamageEndsEarly);
    images.push_back(std::move(image));
    return true;
}

}  // namespace imaging
