#include "imaging/formats/radiance_hdr.h"

#include <algorithm>
#include <array>
#include <cmath>
#include <cstring>
#include <limits>
#include <string>
#include <string_view>

#include "base/format.h"
#include "base/strings.h"
#include "imaging/format_conversion.h"
#include "imaging/formats/format_io.h"
#include "imaging/image_functions.h"
#include "imaging/load_allowance.h"
#include "imaging/utility.h"

namespace imaging {

namespace {

constexpr std::string_view kFormatName = "Radiance HDR";
// A header of more lines than this is not read.
constexpr int kMaxHeaderLines = 16;
// Run-length scanlines store their width in 15 bits (the high bit of the
// first width byte tells them from flat pixels), so wider rows are flat.
constexpr std::int32_t kMinRleWidth = 8;
constexpr std::int32_t kMaxRleWidth = 0x7FFF;
constexpr int kMinRun = 4;
constexpr int kMaxRun = 127;
constexpr int kMaxLiteral = 128;
// The largest value RGBE holds: mantissa 255 at the top exponent.
const float kMaxRgbeValue = std::ldexp(255.0f, 127 - 8);

struct THeader {
    bool Valid = false;
    bool Xyz = false;
    std::int64_t X = 0;
    std::int64_t Y = 0;
};

// A resolution number: digits only, blanks around it allowed.
std::optional<std::int64_t> ResolutionNumber(std::string_view text) {
    const std::string trimmed = base::Trim(text);
    if (trimmed.empty() || trimmed.find_first_not_of("0123456789") != std::string::npos) return std::nullopt;
    return base::TryStrToInt64(trimmed);
}

// The text after the first "=" of a "Key=value" line, without blanks around it.
std::string ValueOf(const std::string& line) { return base::Trim(std::string_view(line).substr(line.find('=') + 1)); }

THeader ReadHeader(TIOContext& context, TMetadata& metadata) {
    THeader header;
    std::string line;
    for (int i = 0; i < kMaxHeaderLines; ++i) {
        if (!ReadTextLine(*context.IO, context.Handle, line, false)) return header;
        if (line.empty() || line[0] == '#' || line[0] == '!') continue;
        if (MatchWildcardMask(line, "Format=*", false)) {
            const std::string value = ValueOf(line);
            if (base::SameText(value, "32-bit_rle_xyze"))
                header.Xyz = true;
            else if (!base::SameText(value, "32-bit_rle_rgbe"))
                return header;
        } else if (MatchWildcardMask(line, "Gamma=*", false)) {
            if (const auto gamma = base::TryStrToFloat(ValueOf(line))) metadata.SetMetaItem("Gamma", *gamma);
        } else if (MatchWildcardMask(line, "Exposure=*", false)) {
            if (const auto exposure = base::TryStrToFloat(ValueOf(line))) metadata.SetMetaItem("Exposure", *exposure);
        } else if (MatchWildcardMask(line, "?Y * ?X *", false)) {
            // "-Y 480 +X 640": the signs give the orientation.
            const std::size_t x = line.find_first_of("Xx", 2);
            if (x < 5) return header;
            const auto y = ResolutionNumber(std::string_view(line).substr(3, x - 5));
            const auto width = ResolutionNumber(std::string_view(line).substr(x + 1));
            if (!y || !width) return header;
            header.Y = line[0] == '-' ? -*y : *y;
            header.X = line[x - 1] == '-' ? -*width : *width;
            header.Valid = true;
            return header;
        }
    }
    return header;
}

// A mantissa byte m with exponent byte e is m / 256 x 2^(e - 128), the
// inverse of what FloatToRgbe writes (so a value read and written again
// keeps its bytes); the power of two is looked up and the product is exact.
struct TRgbeTables {
    std::array<float, 256> Power{};
    TRgbeTables() {
        for (int i = 0; i < 256; ++i) Power[static_cast<std::size_t>(i)] = std::ldexp(1.0f, i - (128 + 8));
    }
};

// One row of RGBE pixels into blue, green, red floats.
void RgbeRowToFloat(const std::uint8_t* rgbe, std::int32_t width, float* out, const TRgbeTables& tables) {
    for (std::int32_t x = 0; x < width; ++x, rgbe += 4, out += 3) {
        if (rgbe[3] == 0) {
            out[0] = out[1] = out[2] = 0.0f;
            continue;
        }
        const float power = tables.Power[rgbe[3]];
        out[0] = static_cast<float>(rgbe[2]) * power;
        out[1] = static_cast<float>(rgbe[1]) * power;
        out[2] = static_cast<float>(rgbe[0]) * power;
    }
}

enum class TScanline { Whole, EndsEarly, Corrupt };

// Decodes the four run-length channels of one scanline from data at pos
// into row (width RGBE pixels). Counts that reach past the row are cut at
// its end. What was read before the data ended or went wrong stays.
TScanline DecodeRleScanline(std::span<const std::uint8_t> data, std::size_t& pos, std::int32_t width,
                            std::uint8_t* row) {
    for (std::int32_t channel = 0; channel < 4; ++channel) {
        std::int32_t x = 0;
        while (x < width) {
            if (pos >= data.size()) return TScanline::EndsEarly;
            std::int32_t count = data[pos++];
            // A count of 0 would never move on.
            if (count == 0) return TScanline::Corrupt;
            if (count > 128) {
                if (pos >= data.size()) return TScanline::EndsEarly;
                const std::uint8_t value = data[pos++];
                count = std::min(count - 128, width - x);
                for (std::int32_t i = 0; i < count; ++i, ++x) row[x * 4 + channel] = value;
            } else {
                const auto available = static_cast<std::int32_t>(std::min<std::size_t>(count, data.size() - pos));
                const std::int32_t used = std::min(available, width - x);
                for (std::int32_t i = 0; i < used; ++i, ++x) row[x * 4 + channel] = data[pos + i];
                pos += static_cast<std::size_t>(available);
                if (available < count) return TScanline::EndsEarly;
                x += count - used;
            }
        }
    }
    return TScanline::Whole;
}

bool UsesRle(std::int32_t width) { return width >= kMinRleWidth && width <= kMaxRleWidth; }

}  // namespace

namespace detail {

void EncodeRgbeChannel(const std::uint8_t* bytes, std::int32_t count, std::vector<std::uint8_t>& out) {
    std::int32_t cur = 0;
    while (cur < count) {
        // The next run of at least kMinRun equal bytes, and the run just before it.
        std::int32_t begRun = cur;
        std::int32_t runCount = 0;
        std::int32_t oldRunCount = 0;
        while (runCount < kMinRun && begRun < count) {
            begRun += runCount;
            oldRunCount = runCount;
            runCount = 1;
            while (begRun + runCount < count && runCount < kMaxRun && bytes[begRun] == bytes[begRun + runCount])
                ++runCount;
        }
        if (oldRunCount > 1 && oldRunCount == begRun - cur) {
            out.push_back(static_cast<std::uint8_t>(128 + oldRunCount));
            out.push_back(bytes[cur]);
            cur = begRun;
        }
        while (cur < begRun) {
            const std::int32_t literal = std::min(begRun - cur, kMaxLiteral);
            out.push_back(static_cast<std::uint8_t>(literal));
            out.insert(out.end(), bytes + cur, bytes + cur + literal);
            cur += literal;
        }
        if (runCount >= kMinRun) {
            out.push_back(static_cast<std::uint8_t>(128 + runCount));
            out.push_back(bytes[begRun]);
            cur += runCount;
        }
    }
}

void FloatToRgbe(float red, float green, float blue, std::uint8_t rgbe[4]) {
    // NaN becomes 0 and infinity the largest value, so no pixel turns into
    // garbage exponents; negative values come out as 0.
    auto clean = [](float v) { return std::isnan(v) || v < 0.0f ? 0.0f : std::min(v, kMaxRgbeValue); };
    red = clean(red);
    green = clean(green);
    blue = clean(blue);
    const float v = std::max({red, green, blue});
    if (v < 1e-32f) {
        rgbe[0] = rgbe[1] = rgbe[2] = rgbe[3] = 0;
        return;
    }
    int exponent = 0;
    const float mantissa = std::frexp(v, &exponent);
    const float scale = mantissa * 256.0f / v;
    // c x scale lies in 0..256; the default rounding mode takes halves to even.
    auto toByte = [&](float c) { return static_cast<std::uint8_t>(std::min(std::nearbyint(c * scale), 255.0f)); };
    rgbe[0] = toByte(red);
    rgbe[1] = toByte(green);
    rgbe[2] = toByte(blue);
    rgbe[3] = static_cast<std::uint8_t>(std::clamp(exponent + 128, 0, 255));
}

}  // namespace detail

void THdrFileFormat::Define() {
    FName = "Radiance HDR/RGBE";
    AddMasks("*.hdr");
    FFeatures = {TFileFormatFeature::ffLoad, TFileFormatFeature::ffSave};
    FSupportedFormats = {ifR32G32B32F};
}

bool THdrFileFormat::TestFormat(TIOContext& context) {
    if (context.Handle == nullptr) return false;
    std::array<char, 10> head{};
    const std::int32_t read = detail::PeekBytes(context, head.data(), static_cast<std::int32_t>(head.size()));
    const std::string_view text(head.data(), head.size());
    return read == static_cast<std::int32_t>(head.size()) && (text == "#?RADIANCE" || text.starts_with("#?RGBE"));
}

void THdrFileFormat::ConvertToSupported(TImageData& image, const TImageFormatInfo&) {
    ConvertImageFormat(image, ifR32G32B32F);
}

bool THdrFileFormat::LoadData(TIOContext& context, TDynImageDataArray& images, bool) {
    const THeader header = ReadHeader(context, *FMetadata);
    if (!header.Valid) RaiseImagingError("Bad HDR/RGBE header format.");
    if (header.Xyz) RaiseImagingError("XYZ color space not supported.");
    const std::int64_t width = std::abs(header.X);
    const std::int64_t height = std::abs(header.Y);
    CheckDeclaredImageSize(kFormatName, ifR32G32B32F, width, height);
    const auto w = static_cast<std::int32_t>(width);
    const auto h = static_cast<std::int32_t>(height);

    std::array<std::uint8_t, 4> start{};
    const std::int32_t peeked = detail::PeekBytes(context, start.data(), 4);
    const bool rle = UsesRle(w) && peeked == 4 && start[0] == 2 && start[1] == 2 && start[2] < 128;
    // A run-length row takes its 4-byte head and at least one packet of two
    // bytes per 127 pixels of each channel; a flat one 4 bytes a pixel.
    const std::int64_t minRowBytes = rle ? 4 + 4 * 2 * ((width + kMaxRun - 1) / kMaxRun) : width * 4;
    CheckBytesLeft(context, kFormatName, minRowBytes);
    // A run of two bytes makes at most 127 bytes of one channel.
    CheckDataFillsDeclared(context, kFormatName, width, height, width * height * 4,
                           rle ? TDataExpansion{kMaxRun, 2} : kRawExpansion);

    TImageData image;
    if (!CreateImageData(w, h, ifR32G32B32F, image))
        RaiseImagingError("Radiance HDR image of %d x %d pixels cannot be loaded.", {width, height});
    // The scanlines, as far as the data goes.
    const std::vector<std::uint8_t> data = detail::ReadRest(context);

    const TRgbeTables tables;
    std::vector<std::uint8_t> row = NewLoadBuffer(static_cast<std::size_t>(w) * 4);
    auto* pixels = reinterpret_cast<float*>(image.Bits.data());
    std::size_t pos = 0;
    TScanline state = TScanline::Whole;
    for (std::int32_t y = 0; y < h && state == TScanline::Whole; ++y) {
        float* out = pixels + static_cast<std::size_t>(y) * static_cast<std::size_t>(w) * 3;
        if (rle) {
            if (data.size() - pos < 4) {
                state = TScanline::EndsEarly;
                break;
            }
            const std::int32_t rowWidth = data[pos + 2] * 256 + data[pos + 3];
            state = rowWidth == w ? TScanline::Whole : TScanline::Corrupt;
            if (state == TScanline::Whole) {
                pos += 4;
                std::fill(row.begin(), row.end(), std::uint8_t{0});
                state = DecodeRleScanline(data, pos, w, row.data());
                RgbeRowToFloat(row.data(), w, out, tables);
            }
            // A first row gone wrong leaves nothing of the picture.
            if (state == TScanline::Corrupt && y == 0) RaiseImagingError("Wrong scanline width.");
        } else {
            // Whole pixels only, as far as the data goes.
            const auto pixelsThere = static_cast<std::int32_t>(std::min<std::size_t>((data.size() - pos) / 4, w));
            RgbeRowToFloat(data.data() + pos, pixelsThere, out, tables);
            pos += static_cast<std::size_t>(pixelsThere) * 4;
            if (pixelsThere < w) state = TScanline::EndsEarly;
        }
    }
    if (state != TScanline::Whole)
        image.Damage = std::string(state == TScanline::EndsEarly ? kDamageEndsEarly : kDamageCorrupt);
    if (header.X < 0) MirrorImage(image);
    if (header.Y > 0) FlipImage(image);
    images.push_back(std::move(image));
    return true;
}

bool THdrFileFormat::SaveData(TIOContext& context, std::span<const TImageData> images, std::int32_t index) {
    TCompatibleImage compatible;
    if (!MakeCompatible(images[static_cast<std::size_t>(index)], compatible)) return false;
    const TImageData& image = compatible.Image();
    const std::string header = base::Format(
        "#?RADIANCE\n#Made with Mordrin Imaging Library\nFORMAT=32-bit_rle_rgbe\n\n-Y %d +X %d\n",
        {image.Height, image.Width});
    detail::WriteExactly(context, header.data(), header.size(), kFormatName);

    const std::int32_t width = image.Width;
    const bool rle = UsesRle(width);
    const auto* pixels = reinterpret_cast<const float*>(image.Bits.data());
    std::vector<std::uint8_t> rgbe(static_cast<std::size_t>(width) * 4);
    std::vector<std::uint8_t> channel(static_cast<std::size_t>(width));
    std::vector<std::uint8_t> out;
    for (std::int32_t y = 0; y < image.Height; ++y) {
        const float* src = pixels + static_cast<std::size_t>(y) * static_cast<std::size_t>(width) * 3;
        for (std::int32_t x = 0; x < width; ++x)
            detail::FloatToRgbe(src[x * 3 + 2], src[x * 3 + 1], src[x * 3], &rgbe[static_cast<std::size_t>(x) * 4]);
        out.clear();
        if (rle) {
            out.insert(out.end(), {2, 2, static_cast<std::uint8_t>(width >> 8), static_cast<std::uint8_t>(width & 255)});
            for (std::int32_t c = 0; c < 4; ++c) {
                for (std::int32_t x = 0; x < width; ++x)
                    channel[static_cast<std::size_t>(x)] = rgbe[static_cast<std::size_t>(x) * 4 + c];
                detail::EncodeRgbeChannel(channel.data(), width, out);
            }
            detail::WriteExactly(context, out.data(), out.size(), kFormatName);
        } else {
            detail::WriteExactly(context, rgbe.data(), rgbe.size(), kFormatName);
        }
    }
    return true;
}

}  // namespace imaging
