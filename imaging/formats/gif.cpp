#include "imaging/formats/gif.h"

#include <algorithm>
#include <array>
#include <cstring>
#include <memory>
#include <optional>
#include <string_view>
#include <variant>

#include "base/strings.h"
#include "imaging/format_conversion.h"
#include "imaging/formats/format_io.h"
#include "imaging/image_functions.h"
#include "imaging/load_allowance.h"

namespace imaging {

namespace {

constexpr std::string_view kLzwError = "Error when decoding GIF LZW data";
constexpr std::string_view kMetaAnimationLoops = "AnimationLoops";
constexpr std::string_view kMetaFrameDelay = "FrameDelay";

constexpr std::int32_t kHeaderSize = 13;
constexpr std::int32_t kDescriptorSize = 9;
constexpr std::uint8_t kExtensionIntroducer = 0x21;
constexpr std::uint8_t kImageSeparator = 0x2C;
constexpr std::uint8_t kTrailer = 0x3B;
constexpr std::uint8_t kGraphicControlLabel = 0xF9;
constexpr std::uint8_t kApplicationLabel = 0xFF;
constexpr std::int32_t kMaxCodes = 4096;  // 12-bit codes
constexpr std::int32_t kMaxScreenSide = 0xFFFF;
// Hundredths of a second between frames saved without a "FrameDelay" item.
constexpr std::int64_t kDefaultDelay = 65;

enum TDisposalMethod : std::uint8_t {
    dmNoRemoval,
    dmLeave,
    dmRestoreBackground,
    dmRestorePrevious,
    dmReserved4,
    dmReserved5,
    dmReserved6,
    dmReserved7
};

// One frame as the file describes it; kept beside the frame's pixels until
// the animation is composed.
struct TFrameInfo {
    std::int32_t Left = 0;
    std::int32_t Top = 0;
    std::int32_t Width = 0;
    std::int32_t Height = 0;
    TDisposalMethod Disposal = dmNoRemoval;
    bool HasTransparency = false;
    bool HasLocalPal = false;
    std::int32_t TransIndex = 0;
    std::int32_t BackIndex = 0;
};

struct TFrame {
    TFrameInfo Info;
    TImageData Image;
};

// What went wrong with the data of the frames read so far; the data
// ending early is named before other damage.
void NoteDamage(std::string& damage, std::string_view what) {
    if (damage.empty() || what == kDamageEndsEarly) damage = std::string(what);
}

// The graphic control extension of the run of extensions before a frame.
struct TGraphicControl {
    bool Present = false;
    std::uint8_t Packed = 0;
    std::uint16_t Delay = 0;
    std::uint8_t TransIndex = 0;
};

using detail::GetU16LE;

void PutU16(std::vector<std::uint8_t>& out, std::uint32_t v) {
    out.push_back(static_cast<std::uint8_t>(v));
    out.push_back(static_cast<std::uint8_t>(v >> 8));
}

// Reads the block structure through the call's context. Every read stops
// at the end of the data, and a byte past it reads as -1, which the block
// loop takes for the trailer: a file that ends early keeps what came.
class TGifReader {
public:
    explicit TGifReader(TIOContext& context) : m_context(context) {}

    std::int32_t Byte() {
        std::uint8_t b = 0;
        return m_context.Read(&b, 1) == 1 ? b : -1;
    }
    std::int32_t Read(void* buffer, std::int32_t count) { return std::max(m_context.Read(buffer, count), 0); }

    void SkipSubBlocks() {
        std::array<std::uint8_t, 255> block{};
        for (;;) {
            const std::int32_t length = Byte();
            if (length <= 0 || Read(block.data(), length) < length) return;
        }
    }
    // Appends the bytes of the sub-blocks that follow, without their
    // lengths; false when the data ends before their terminator.
    bool CollectSubBlocks(std::vector<std::uint8_t>& out) {
        for (;;) {
            const std::int32_t length = Byte();
            if (length <= 0) return length == 0;
            const std::size_t at = out.size();
            out.resize(at + static_cast<std::size_t>(length));
            const std::int32_t read = Read(out.data() + at, length);
            if (read < length) {
                out.resize(at + static_cast<std::size_t>(read));
                return false;
            }
        }
    }
    // count R, G, B entries into palette from index 0, opaque; entries the
    // file does not hold stay as they are.
    void ReadColorTable(std::int32_t count, TPalette32& palette) {
        std::array<std::uint8_t, 256 * 3> rgb{};
        const std::int32_t read = Read(rgb.data(), count * 3);
        for (std::int32_t i = 0; i < read / 3; ++i)
            palette[static_cast<std::size_t>(i)] = MakeColor32(255, rgb[i * 3u], rgb[i * 3u + 1], rgb[i * 3u + 2]);
    }

private:
    TIOContext& m_context;
};

// ---- LZW ----

// Codes of a frame's data, least significant bit first.
class TLzwCodeReader {
public:
    explicit TLzwCodeReader(std::span<const std::uint8_t> data) : m_data(data) {}

    // False once no bit is left. The last code may lack bits at the top:
    // they read as zeros.
    bool Next(std::int32_t size, std::int32_t& code) {
        if (m_count < size) {
            while (m_count <= 56 && m_pos < m_data.size()) {
                m_buffer |= std::uint64_t{m_data[m_pos++]} << m_count;
                m_count += 8;
            }
            if (m_count == 0) return false;
        }
        code = static_cast<std::int32_t>(m_buffer & ((std::uint64_t{1} << size) - 1));
        const std::int32_t used = std::min(size, m_count);
        m_buffer >>= used;
        m_count -= used;
        return true;
    }

private:
    std::span<const std::uint8_t> m_data;
    std::size_t m_pos = 0;
    std::uint64_t m_buffer = 0;
    std::int32_t m_count = 0;
};

// Where decoded pixels go: rows in order, or GIF's interlaced order. Rows
// in order are one long row, so a string is one copy.
class TLzwRowWriter {
public:
    // Strings are handed over followed by this many zero bytes, so that
    // short ones are copied as one fixed-size block: the zeros land where
    // the next strings go, or stay as the zeros an image starts with when
    // the data ends.
    static constexpr std::int64_t kSlack = 16;

    TLzwRowWriter(std::uint8_t* bits, std::int32_t width, std::int32_t height, bool interlaced)
        : m_bits(bits),
          m_width(interlaced ? width : std::int64_t{width} * height),
          m_height(interlaced ? height : 1),
          m_interlaced(interlaced) {}

    bool Done() const { return m_row >= m_height; }

    void Put(const std::uint8_t* string, std::int64_t length) {
        if (length <= kSlack && m_width - m_x >= kSlack) {
            std::memcpy(m_bits + m_row * m_width + m_x, string, kSlack);
            m_x += length;
            if (m_x == m_width) NextRow();
            return;
        }
        while (length > 0 && m_row < m_height) {
            const std::int64_t take = std::min(length, m_width - m_x);
            std::memcpy(m_bits + m_row * m_width + m_x, string, static_cast<std::size_t>(take));
            string += take;
            length -= take;
            m_x += take;
            if (m_x == m_width) NextRow();
        }
    }

private:
    void NextRow() {
        m_x = 0;
        m_row = m_interlaced ? detail::NextInterlacedRow(static_cast<std::int32_t>(m_row),
                                                         static_cast<std::int32_t>(m_height), m_pass)
                             : m_row + 1;
    }

    std::uint8_t* m_bits;
    std::int64_t m_width;
    std::int64_t m_height;
    bool m_interlaced;
    std::int64_t m_row = 0;
    std::int64_t m_x = 0;
    std::int32_t m_pass = 0;
};

// Packs codes least significant bit first into sub-blocks of 255 bytes.
class TLzwCodeWriter {
public:
    explicit TLzwCodeWriter(std::vector<std::uint8_t>& out) : m_out(out) {}

    void Put(std::uint32_t code, std::int32_t size) {
        m_buffer |= std::uint64_t{code} << m_count;
        m_count += size;
        while (m_count >= 8) {
            m_block[m_blockLength++] = static_cast<std::uint8_t>(m_buffer);
            m_buffer >>= 8;
            m_count -= 8;
            if (m_blockLength == m_block.size()) WriteBlock();
        }
    }
    // The last bits in a last sub-block, then the 0 terminator.
    void Finish() {
        if (m_count > 0) m_block[m_blockLength++] = static_cast<std::uint8_t>(m_buffer);
        m_buffer = 0;
        m_count = 0;
        if (m_blockLength > 0) WriteBlock();
        m_out.push_back(0);
    }

private:
    void WriteBlock() {
        m_out.push_back(static_cast<std::uint8_t>(m_blockLength));
        m_out.insert(m_out.end(), m_block.begin(), m_block.begin() + static_cast<std::ptrdiff_t>(m_blockLength));
        m_blockLength = 0;
    }

    std::vector<std::uint8_t>& m_out;
    std::uint64_t m_buffer = 0;
    std::int32_t m_count = 0;
    std::array<std::uint8_t, 255> m_block{};
    std::size_t m_blockLength = 0;
};

// The encoder's table of strings: (prefix code, pixel) -> code, open
// addressing. At most 3838 strings live between two clear codes, so the
// table never fills beyond a quarter and a probe ends quickly.
class TLzwDictionary {
public:
    // The slot of (prefix, pixel): holding its code when found is true,
    // else the empty slot where Add puts it.
    std::uint32_t Find(std::uint32_t prefix, std::uint8_t pixel, bool& found) const {
        const std::uint32_t key = Key(prefix, pixel);
        std::uint32_t slot = (key * 2654435761u) >> (32 - kBits);
        while (m_keys[slot] != 0) {
            if (m_keys[slot] == key) {
                found = true;
                return slot;
            }
            slot = (slot + 1) & (kSlots - 1);
        }
        found = false;
        return slot;
    }
    std::uint32_t CodeAt(std::uint32_t slot) const { return m_codes[slot]; }
    void Add(std::uint32_t slot, std::uint32_t prefix, std::uint8_t pixel, std::uint32_t code) {
        m_keys[slot] = Key(prefix, pixel);
        m_codes[slot] = static_cast<std::uint16_t>(code);
    }
    void Clear() { m_keys.fill(0); }

private:
    static constexpr std::uint32_t kBits = 14;
    static constexpr std::uint32_t kSlots = 1u << kBits;
    // Never 0, which marks an empty slot.
    static std::uint32_t Key(std::uint32_t prefix, std::uint8_t pixel) { return ((prefix << 8) | pixel) + 1; }

    std::array<std::uint32_t, kSlots> m_keys{};
    std::array<std::uint16_t, kSlots> m_codes{};
};

// ---- Metadata values ----

// An item's value as an integer: integers as they are, numbers rounded,
// texts parsed; nothing for null or an unreadable text.
std::optional<std::int64_t> MetaInteger(const TMetadataValue& value) {
    if (const auto* i = std::get_if<std::int64_t>(&value)) return *i;
    if (const auto* d = std::get_if<double>(&value)) {
        if (!(*d > -9.0e18 && *d < 9.0e18)) return std::nullopt;
        return base::Round(*d);
    }
    if (const auto* s = std::get_if<std::string>(&value)) return base::TryStrToInt64(base::Trim(*s));
    return std::nullopt;
}

// ---- Composing ----

// Copies each pixel of frame whose palette entry is not fully transparent,
// as that entry's colour, to its place on the canvas; the others leave the
// canvas as it is.
void DrawFrame(const TFrame& frame, TImageData& canvas) {
    std::array<std::uint32_t, 256> colors{};
    for (std::size_t i = 0; i < colors.size(); ++i) colors[i] = frame.Image.Palette[i].Color();
    const TFrameInfo& f = frame.Info;
    for (std::int32_t y = 0; y < f.Height; ++y) {
        const std::uint8_t* src = frame.Image.Bits.data() + std::int64_t{y} * f.Width;
        std::uint8_t* dst = canvas.Bits.data() + ((std::int64_t{f.Top} + y) * canvas.Width + f.Left) * 4;
        for (std::int32_t x = 0; x < f.Width; ++x) {
            const std::uint32_t color = colors[src[x]];
            if ((color >> 24) != 0) std::memcpy(dst + std::int64_t{x} * 4, &color, 4);
        }
    }
}

void FillRect(TImageData& canvas, std::int32_t x, std::int32_t y, std::int32_t width, std::int32_t height,
              std::uint32_t color) {
    const TColor32Rec fill = TColor32Rec::FromColor(color);
    FillImageRect(canvas, x, y, width, height, &fill);
}

std::uint32_t PaletteColor(const TFrame& frame, std::int32_t index) {
    return frame.Image.Palette[static_cast<std::size_t>(index & 0xFF)].Color();
}

TImageData NewCanvas(std::int32_t width, std::int32_t height) {
    TImageData canvas;
    if (!CreateImageData(width, height, ifA8R8G8B8, canvas))
        RaiseImagingError("GIF canvas of %d x %d pixels cannot be made.", {width, height});
    return canvas;
}

TImageData CopyOf(const TImageData& canvas) {
    TImageData copy;
    if (!CloneImageData(canvas, copy)) RaiseImagingError("GIF canvas cannot be copied.");
    return copy;
}

// The frames as the animation shows them, one canvas-sized A8R8G8B8 image
// each. Frame k is drawn over frame k - 1's picture after that frame's
// disposal: left as it is, its rectangle cleared to the background colour
// (its transparent colour when it has one), or, for a frame that restores
// what lay before it, the picture it was drawn on, kept aside while it
// showed. The first frame is drawn on its background colour, or its
// transparent colour when it has one. Each raw frame is freed once drawn.
TDynImageDataArray ComposeFrames(std::vector<TFrame>& frames, std::int32_t canvasWidth, std::int32_t canvasHeight) {
    TDynImageDataArray composed;
    composed.reserve(frames.size());
    TImageData beneath;  // what the last frame that restores it was drawn on
    for (std::size_t k = 0; k < frames.size(); ++k) {
        const TFrame& frame = frames[k];
        const std::uint32_t background = PaletteColor(frame, frame.Info.BackIndex);
        TImageData image;
        if (k == 0) {
            image = NewCanvas(canvasWidth, canvasHeight);
            FillRect(image, 0, 0, canvasWidth, canvasHeight,
                     frame.Info.HasTransparency ? PaletteColor(frame, frame.Info.TransIndex) : background);
        } else {
            const TFrame& previous = frames[k - 1];
            const TFrameInfo& p = previous.Info;
            if (p.Disposal == dmRestorePrevious) {
                image = CopyOf(beneath);
            } else {
                image = CopyOf(composed.back());
                if (p.Disposal == dmRestoreBackground)
                    FillRect(image, p.Left, p.Top, p.Width, p.Height,
                             p.HasTransparency ? PaletteColor(previous, p.TransIndex) : background);
            }
        }
        if (frame.Info.Disposal == dmRestorePrevious) beneath = CopyOf(image);
        DrawFrame(frame, image);
        composed.push_back(std::move(image));
        // Only the frame's rectangle, disposal and colours are needed from here on.
        frames[k].Image.Bits = {};
    }
    return composed;
}

// ---- Loading ----

class TGifLoader {
public:
    TGifLoader(TIOContext& context, TMetadata& metadata, bool animated, bool onlyFirstFrame)
        : m_reader(context), m_metadata(metadata), m_animated(animated), m_onlyFirstFrame(onlyFirstFrame) {}

    TDynImageDataArray Load() {
        ReadHeader();
        std::int32_t b = m_reader.Byte();
        while (b >= 0 && b != kTrailer) {
            if (b != kExtensionIntroducer && b != kImageSeparator) {
                b = m_reader.Byte();  // stray bytes before the first block
                continue;
            }
            TGraphicControl control;
            b = ReadExtensions(b, control);
            if (b == kImageSeparator) {
                ReadFrame(control);
                if (m_onlyFirstFrame && !m_frames.empty()) break;
            } else {
                break;  // the trailer, or the end of the data
            }
            b = m_reader.Byte();
            if (b != kExtensionIntroducer && b != kImageSeparator) break;
        }
        if (!m_animated) {
            TDynImageDataArray raw;
            for (TFrame& frame : m_frames) raw.push_back(std::move(frame.Image));
            if (!raw.empty() && raw.front().Damage.empty()) raw.front().Damage = m_damage;
            return raw;
        }
        if (m_frames.empty()) return {};
        // Composing makes a 4-byte canvas per frame, and one more for the
        // picture a later frame goes back to, if any. The frames' data pays
        // only for the frames: a small first frame on a larger screen is
        // real, and the rest of its canvas is the background no data fills.
        // The canvases are the load's to afford, refused as a whole before
        // the first is made.
        const bool restores = std::any_of(m_frames.begin(), m_frames.end(),
                                          [](const TFrame& f) { return f.Info.Disposal == dmRestorePrevious; });
        const std::int64_t canvases = static_cast<std::int64_t>(m_frames.size()) + (restores ? 1 : 0);
        ExpectLoadBytes(canvases * CheckedImageSize(ifA8R8G8B8, m_canvasWidth, m_canvasHeight));
        TDynImageDataArray composed = ComposeFrames(m_frames, m_canvasWidth, m_canvasHeight);
        // A composed frame shows every frame before it, damage and all.
        std::string damage;
        for (std::size_t k = 0; k < composed.size(); ++k) {
            if (!m_frames[k].Image.Damage.empty()) NoteDamage(damage, m_frames[k].Image.Damage);
            composed[k].Damage = damage;
        }
        if (composed.front().Damage.empty()) composed.front().Damage = m_damage;
        return composed;
    }

private:
    void ReadHeader() {
        std::array<std::uint8_t, kHeaderSize> header{};
        if (m_reader.Read(header.data(), kHeaderSize) != kHeaderSize) RaiseImagingError("GIF header is truncated.");
        m_screenWidth = GetU16LE(&header[6]);
        m_screenHeight = GetU16LE(&header[8]);
        m_canvasWidth = m_screenWidth;
        m_canvasHeight = m_screenHeight;
        const std::uint8_t packed = header[10];
        m_backIndex = header[11];
        m_globalCount = 2 << (packed & 7);
        m_hasGlobal = (packed & 0x80) != 0;
        m_globalPalette.assign(256, TColor32Rec{});
        if (m_hasGlobal) m_reader.ReadColorTable(m_globalCount, m_globalPalette);
        // Composed frames are all as large as the canvas, which is never
        // smaller than the screen: refuse a screen no frame could be made
        // for before decoding anything.
        if (m_animated && m_screenWidth > 0 && m_screenHeight > 0)
            CheckDeclaredImageSize("GIF", ifA8R8G8B8, m_screenWidth, m_screenHeight);
    }

    // Reads the run of extensions starting at b; answers the byte after it.
    std::int32_t ReadExtensions(std::int32_t b, TGraphicControl& control) {
        bool applicationRead = false;
        while (b == kExtensionIntroducer) {
            const std::int32_t label = m_reader.Byte();
            if (label == kGraphicControlLabel) {
                ReadGraphicControl(control);
            } else if (label == kApplicationLabel && !applicationRead) {
                applicationRead = ReadApplication();
            } else if (label >= 0) {
                m_reader.SkipSubBlocks();
            }
            b = m_reader.Byte();
        }
        return b;
    }

    // The block's own size comes first; a block of 4 bytes or more gives
    // the fields, and whatever follows up to the terminator is skipped, so
    // an odd block size cannot throw the reading off.
    void ReadGraphicControl(TGraphicControl& control) {
        const std::int32_t size = m_reader.Byte();
        if (size <= 0) return;  // the end of the data, or an empty block that is its own terminator
        std::array<std::uint8_t, 255> block{};
        if (m_reader.Read(block.data(), size) < size) return;
        if (size >= 4) {
            control.Present = true;
            control.Packed = block[0];
            control.Delay = GetU16LE(&block[1]);
            control.TransIndex = block[3];
        }
        m_reader.SkipSubBlocks();
    }

    // Loop counts of "NETSCAPE2.0" and "ANIMEXTS1.0"; true when one was read.
    bool ReadApplication() {
        const std::int32_t size = m_reader.Byte();
        if (size <= 0) return false;
        std::array<std::uint8_t, 255> id{};
        if (m_reader.Read(id.data(), size) < size) return false;
        const std::string_view identifier(reinterpret_cast<const char*>(id.data()), 11);
        if (size < 11 || (identifier != "NETSCAPE2.0" && identifier != "ANIMEXTS1.0")) {
            m_reader.SkipSubBlocks();
            return false;
        }
        std::int32_t left = m_reader.Byte();
        std::array<std::uint8_t, 255> data{};
        left = std::max(m_reader.Read(data.data(), std::max(left, 0)), 0);
        for (std::int32_t at = 0; at < left;) {
            const std::uint8_t subId = data[static_cast<std::size_t>(at++)];
            if (subId == 1 && left - at >= 2) {
                std::int64_t loops = GetU16LE(&data[static_cast<std::size_t>(at)]);
                at += 2;
                // The file counts repeats after the first play (0: for ever);
                // the item counts plays.
                if (loops > 0) ++loops;
                m_metadata.SetMetaItem(kMetaAnimationLoops, loops);
            } else if (subId == 2) {
                at += 2;
            }
        }
        if (left > 0) m_reader.SkipSubBlocks();
        return true;
    }

    void ReadFrame(const TGraphicControl& control) {
        std::array<std::uint8_t, kDescriptorSize> d{};
        if (m_reader.Read(d.data(), kDescriptorSize) != kDescriptorSize) return;
        TFrameInfo info;
        info.Left = GetU16LE(&d[0]);
        info.Top = GetU16LE(&d[2]);
        info.Width = GetU16LE(&d[4]);
        info.Height = GetU16LE(&d[6]);
        const std::uint8_t packed = d[8];
        const bool interlaced = (packed & 0x40) != 0;
        // A side of 0, or beyond the screen, is the screen's. A screen side
        // of 0 says nothing, so frames keep their own.
        if (info.Width == 0 || (m_screenWidth > 0 && info.Width > m_screenWidth)) info.Width = m_screenWidth;
        if (info.Height == 0 || (m_screenHeight > 0 && info.Height > m_screenHeight)) info.Height = m_screenHeight;
        info.BackIndex = m_backIndex;
        info.HasLocalPal = (packed & 0x80) != 0;

        TPalette32 palette(256);
        if (info.HasLocalPal)
            m_reader.ReadColorTable(2 << (packed & 7), palette);
        else if (m_hasGlobal)
            palette = m_globalPalette;
        else
            FillBitsPalette(palette.data(), m_globalCount, 3, 3, 2, 255);

        // A frame without pixels has nothing to show (and nothing to
        // decode into); one placed beyond the screen is not part of it.
        const bool offScreen = (m_screenWidth > 0 && info.Left > m_screenWidth + 1) ||
                               (m_screenHeight > 0 && info.Top > m_screenHeight + 1);
        if (info.Width == 0 || info.Height == 0 || offScreen) {
            SkipImageData();
            return;
        }
        CheckBudget(info);

        if (control.Present) {
            info.HasTransparency = (control.Packed & 1) != 0;
            info.Disposal = static_cast<TDisposalMethod>((control.Packed >> 2) & 7);
            if (info.HasTransparency) {
                info.TransIndex = control.TransIndex;
                palette[control.TransIndex].A = 0;
            }
        }

        std::vector<std::uint8_t> lzw;
        const std::int32_t codeSize = m_reader.Byte();
        bool dataLeft = codeSize >= 0;
        if (dataLeft) {
            lzw.push_back(static_cast<std::uint8_t>(codeSize));
            dataLeft = m_reader.CollectSubBlocks(lzw);
        }
        // Data that cannot fill the frame refuses the file when it is the
        // first; a later one (a file cut short) is left out like a frame
        // that cannot be decoded.
        const std::int64_t dataBytes = std::max<std::int64_t>(static_cast<std::int64_t>(lzw.size()) - 1, 0);
        const std::int64_t largest = LzwLargestOutput(dataBytes, codeSize);
        try {
            CheckOutputFillsDeclared("GIF", info.Width, info.Height, dataBytes, largest,
                                     std::int64_t{info.Width} * info.Height);
        } catch (const EImagingError&) {
            if (m_frames.empty()) throw;
            NoteDamage(m_damage, dataLeft ? kDamageCorrupt : kDamageEndsEarly);
            return;
        }
        TFrame frame;
        frame.Info = info;
        if (!CreateImageData(info.Width, info.Height, ifIndex8, frame.Image))
            RaiseImagingError("GIF frame of %d x %d pixels cannot be made.", {info.Width, info.Height});
        frame.Image.Palette = std::move(palette);
        try {
            // Codes that end before the frame is full leave the rest of it
            // in the first colour.
            if (!detail::DecodeLzwData(lzw, frame.Image.Bits.data(), interlaced, info.Height, info.Width))
                frame.Image.Damage = std::string(dataLeft ? kDamageCorrupt : kDamageEndsEarly);
        } catch (const EImagingError&) {
            // A frame whose data cannot be decoded is left out; the others stay.
            NoteDamage(m_damage, kDamageCorrupt);
            return;
        }
        const auto index = static_cast<std::int32_t>(m_frames.size());
        if (control.Present) m_metadata.SetMetaItem(kMetaFrameDelay, std::int64_t{control.Delay} * 10, index);
        m_canvasWidth = std::max(m_canvasWidth, info.Left + info.Width);
        m_canvasHeight = std::max(m_canvasHeight, info.Top + info.Height);
        m_rawPixels += std::int64_t{info.Width} * info.Height;
        m_frames.push_back(std::move(frame));
    }

    // Refuses a frame that would take the load beyond what one loaded image
    // may have: the raw frames together, and (when composing) a canvas-sized
    // picture per frame. Without it a small file of many frames on a large
    // canvas asks for gigabytes.
    void CheckBudget(const TFrameInfo& info) {
        CheckDeclaredImageSize("GIF", ifIndex8, info.Width, info.Height);
        const std::int64_t frames = static_cast<std::int64_t>(m_frames.size()) + 1;
        if (m_rawPixels + std::int64_t{info.Width} * info.Height > kMaxLoadPixels)
            RaiseImagingError("GIF frames together have more than the %d pixels a load may have.", {kMaxLoadPixels});
        if (!m_animated) return;
        const std::int32_t width = std::max(m_canvasWidth, info.Left + info.Width);
        const std::int32_t height = std::max(m_canvasHeight, info.Top + info.Height);
        CheckDeclaredImageSize("GIF", ifA8R8G8B8, width, height);
        if (std::int64_t{width} * height > kMaxLoadPixels / frames)
            RaiseImagingError("GIF animation of %d frames on a canvas of %d x %d pixels has more than the %d pixels a "
                              "load may have.",
                              {frames, width, height, kMaxLoadPixels});
    }

    void SkipImageData() {
        if (m_reader.Byte() >= 0) m_reader.SkipSubBlocks();
    }

    TGifReader m_reader;
    TMetadata& m_metadata;
    bool m_animated;
    bool m_onlyFirstFrame;
    std::int32_t m_screenWidth = 0;
    std::int32_t m_screenHeight = 0;
    std::int32_t m_canvasWidth = 0;
    std::int32_t m_canvasHeight = 0;
    std::int32_t m_backIndex = 0;
    std::int32_t m_globalCount = 2;
    bool m_hasGlobal = false;
    TPalette32 m_globalPalette;
    std::vector<TFrame> m_frames;
    std::int64_t m_rawPixels = 0;
    std::string m_damage;  // of the frames left out
};

}  // namespace

namespace detail {

std::int32_t NextInterlacedRow(std::int32_t row, std::int32_t height, std::int32_t& pass) {
    static constexpr std::array<std::int32_t, 4> kStart{0, 4, 2, 1};
    static constexpr std::array<std::int32_t, 4> kStep{8, 8, 4, 2};
    if (pass < 0 || pass > 3) return height;
    row += kStep[static_cast<std::size_t>(pass)];
    while (row >= height && pass < 3) {
        ++pass;
        row = kStart[static_cast<std::size_t>(pass)];
    }
    return row;
}

bool DecodeLzwData(std::span<const std::uint8_t> data, std::uint8_t* bits, bool interlaced, std::int32_t height,
                   std::int32_t width) {
    if (data.empty() || data[0] < 2 || data[0] > 9) RaiseImagingError(kLzwError);
    const std::int32_t minCodeSize = data[0];
    const std::int32_t clearCode = 1 << minCodeSize;
    const std::int32_t endCode = clearCode + 1;
    TLzwCodeReader codes(data.subspan(1));
    TLzwRowWriter out(bits, width, height, interlaced);

    // Code c stands for the string of prefix[c] followed by suffix[c]; codes
    // below clearCode stand for themselves.
    std::array<std::uint16_t, kMaxCodes> prefix{};
    std::array<std::uint8_t, kMaxCodes> suffix{};
    // A string is built backwards from its end: a chain of at most
    // kMaxCodes suffixes, the root and the repeated first character; the
    // zeros after the end go with it (see TLzwRowWriter::kSlack).
    constexpr std::size_t kStringEnd = kMaxCodes + 2;
    std::array<std::uint8_t, kStringEnd + TLzwRowWriter::kSlack> string{};

    std::int32_t codeSize = minCodeSize + 1;
    std::int32_t limit = 1 << codeSize;
    std::int32_t nextFree = clearCode + 2;
    bool tableFull = false;
    // Data without a leading clear code starts with no string to refer to.
    bool havePrevious = false;
    std::int32_t previous = 0;
    std::uint8_t firstChar = 0;
    std::int32_t code = 0;
    while (!out.Done() && codes.Next(codeSize, code)) {
        if (code == endCode) return out.Done();
        if (code == clearCode) {
            codeSize = minCodeSize + 1;
            limit = 1 << codeSize;
            nextFree = clearCode + 2;
            tableFull = false;
            // Another clear code, or the end, right after a clear code stands for no pixel.
            do {
                if (!codes.Next(codeSize, code)) return out.Done();
            } while (code == clearCode);
            if (code == endCode) return out.Done();
            previous = code;
            havePrevious = true;
            firstChar = static_cast<std::uint8_t>(code & (clearCode - 1));
            string[kStringEnd - 1] = firstChar;
            out.Put(&string[kStringEnd - 1], 1);
            continue;
        }
        std::size_t start = kStringEnd;
        std::int32_t c = code;
        if (code >= nextFree) {
            // The string being defined: the previous one and its own first character.
            if (!havePrevious) RaiseImagingError(kLzwError);
            string[--start] = firstChar;
            c = previous;
        }
        for (std::int32_t chain = 0; c >= clearCode; ++chain) {
            if (chain == kMaxCodes) RaiseImagingError(kLzwError);
            string[--start] = suffix[static_cast<std::size_t>(c)];
            c = prefix[static_cast<std::size_t>(c)];
        }
        firstChar = static_cast<std::uint8_t>(c);
        string[--start] = firstChar;
        out.Put(string.data() + start, static_cast<std::int64_t>(kStringEnd - start));
        if (havePrevious && !tableFull) {
            prefix[static_cast<std::size_t>(nextFree)] = static_cast<std::uint16_t>(previous);
            suffix[static_cast<std::size_t>(nextFree)] = firstChar;
            if (++nextFree == limit) {
                if (codeSize > 11) {
                    tableFull = true;
                } else {
                    ++codeSize;
                    limit <<= 1;
                }
            }
        }
        previous = code;
        havePrevious = true;
    }
    return out.Done();
}

void EncodeLzwData(const std::uint8_t* bits, std::int32_t height, std::int32_t width, std::vector<std::uint8_t>& out) {
    constexpr std::uint32_t kClearCode = 256;
    constexpr std::uint32_t kEndCode = 257;
    // Past this code the table starts again, a little before it is full.
    constexpr std::uint32_t kLastCode = 4093;
    out.push_back(8);
    TLzwCodeWriter codes(out);
    auto dictionary = std::make_unique<TLzwDictionary>();
    std::int32_t codeSize = 9;
    std::uint32_t limit = 512;
    std::uint32_t lastAssigned = kEndCode;
    codes.Put(kClearCode, codeSize);

    bool haveString = false;
    std::uint32_t current = 0;
    const std::int64_t count = std::int64_t{width} * height;
    for (std::int64_t i = 0; i < count; ++i) {
        const std::uint8_t pixel = bits[i];
        if (!haveString) {
            current = pixel;
            haveString = true;
            continue;
        }
        bool found = false;
        const std::uint32_t slot = dictionary->Find(current, pixel, found);
        if (found) {
            current = dictionary->CodeAt(slot);
            continue;
        }
        codes.Put(current, codeSize);
        dictionary->Add(slot, current, pixel, ++lastAssigned);
        current = pixel;
        if (lastAssigned == limit) {
            limit <<= 1;
            ++codeSize;
        } else if (lastAssigned > kLastCode) {
            codes.Put(pixel, codeSize);
            codes.Put(kClearCode, codeSize);
            dictionary->Clear();
            codeSize = 9;
            limit = 512;
            lastAssigned = kEndCode;
            haveString = false;
        }
    }
    if (haveString) codes.Put(current, codeSize);
    codes.Put(kEndCode, codeSize);
    codes.Finish();
}

}  // namespace detail

void TGIFFileFormat::Define() {
    FName = "Graphics Interchange Format";
    AddMasks("*.gif");
    FFeatures = {TFileFormatFeature::ffLoad, TFileFormatFeature::ffSave, TFileFormatFeature::ffMultiImage};
    FSupportedFormats = {ifIndex8};
    RegisterImagingOption(OptionGifLoadAnimated, &FLoadAnimated);
}

bool TGIFFileFormat::TestFormat(TIOContext& context) {
    if (context.Handle == nullptr) return false;
    std::array<std::uint8_t, kHeaderSize> head{};
    const std::int32_t read = context.Read(head.data(), kHeaderSize);
    if (read > 0) context.Seek(-read, TSeekMode::smFromCurrent);
    const std::string_view text(reinterpret_cast<const char*>(head.data()), 6);
    return read > 12 && (text == "GIF87a" || text == "GIF89a");
}

void TGIFFileFormat::ConvertToSupported(TImageData& image, const TImageFormatInfo&) {
    ConvertImageFormat(image, ifIndex8);
}

bool TGIFFileFormat::LoadData(TIOContext& context, TDynImageDataArray& images, bool onlyFirstLevel) {
    TGifLoader loader(context, *FMetadata, FLoadAnimated.load(std::memory_order_relaxed) != 0, onlyFirstLevel);
    images = loader.Load();
    return true;
}

bool TGIFFileFormat::SaveData(TIOContext& context, std::span<const TImageData> images, std::int32_t) {
    const auto first = static_cast<std::size_t>(context.FirstIdx);
    const auto last = static_cast<std::size_t>(context.LastIdx);
    std::int32_t screenWidth = 0;
    std::int32_t screenHeight = 0;
    for (std::size_t i = first; i <= last; ++i) {
        // The file's sides are 16-bit: a larger picture would be written cut
        // to its low bits, a corrupt file.
        if (images[i].Width > kMaxScreenSide || images[i].Height > kMaxScreenSide) return false;
        screenWidth = std::max(screenWidth, images[i].Width);
        screenHeight = std::max(screenHeight, images[i].Height);
    }

    std::vector<std::uint8_t> out = {'G', 'I', 'F', '8', '9', 'a'};
    PutU16(out, static_cast<std::uint32_t>(screenWidth));
    PutU16(out, static_cast<std::uint32_t>(screenHeight));
    out.insert(out.end(), {0x70, 0, 0});  // no global table, 8-bit colour resolution
    // The item counts plays (0: for ever); the file counts repeats after
    // the first. One play is a file without the block.
    if (const std::optional<std::int64_t> plays = MetaInteger(FMetadata->GetSaveMetaById(kMetaAnimationLoops));
        plays.has_value() && *plays != 1) {
        const std::int64_t repeats = *plays <= 0 ? 0 : std::min<std::int64_t>(*plays - 1, 0xFFFF);
        out.insert(out.end(), {kExtensionIntroducer, kApplicationLabel, 11});
        const std::string_view id = "NETSCAPE2.0";
        out.insert(out.end(), id.begin(), id.end());
        out.insert(out.end(), {3, 1});
        PutU16(out, static_cast<std::uint32_t>(repeats));
        out.push_back(0);
    }

    bool wroteFrame = false;
    for (std::size_t i = first; i <= last; ++i) {
        TCompatibleImage compatible;
        if (!MakeCompatible(images[i], compatible)) continue;  // left out, as no GIF can hold it
        const TImageData& image = compatible.Image();
        if (image.Width > kMaxScreenSide || image.Height > kMaxScreenSide) return false;
        std::int64_t delay = kDefaultDelay;
        if (const std::optional<std::int64_t> ms =
                MetaInteger(FMetadata->GetSaveMetaByIdMulti(kMetaFrameDelay, static_cast<std::int32_t>(i))))
            delay = std::clamp<std::int64_t>(*ms / 10, 0, 0xFFFF);
        out.insert(out.end(), {kExtensionIntroducer, kGraphicControlLabel, 4, 0});
        PutU16(out, static_cast<std::uint32_t>(delay));
        out.insert(out.end(), {0, 0});
        out.insert(out.end(), {kImageSeparator, 0, 0, 0, 0});
        PutU16(out, static_cast<std::uint32_t>(image.Width));
        PutU16(out, static_cast<std::uint32_t>(image.Height));
        out.push_back(0x87);  // a local table of 256 entries, rows in order
        for (const TColor32Rec& entry : image.Palette) out.insert(out.end(), {entry.R, entry.G, entry.B});
        detail::EncodeLzwData(image.Bits.data(), image.Height, image.Width, out);
        detail::WriteExactly(context, out.data(), out.size(), "GIF");
        out.clear();
        wroteFrame = true;
    }
    // A file of no frame holds no picture: not a successful save.
    if (!wroteFrame) return false;
    out.push_back(kTrailer);
    detail::WriteExactly(context, out.data(), out.size(), "GIF");
    return true;
}

}  // namespace imaging
