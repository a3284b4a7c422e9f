#include "imaging/formats/tiff.h"

#include <algorithm>
#include <array>
#include <cstdarg>
#include <cstdio>
#include <cstring>
#include <exception>
#include <limits>
#include <map>
#include <memory>
#include <string>
#include <string_view>
#include <type_traits>
#include <utility>
#include <vector>

#include <tiffio.h>

#include "base/format.h"
#include "imaging/format_conversion.h"
#include "imaging/formats/format_io.h"
#include "imaging/image_functions.h"
#include "imaging/load_allowance.h"
#include "imaging/pixel_access.h"

namespace imaging {

namespace {

constexpr std::string_view kFormatName = "TIFF";

// The compression option's values and the TIFF codes written for them.
constexpr std::array<std::uint16_t, 6> kCompressionCodes = {
    COMPRESSION_NONE,     // 0
    COMPRESSION_LZW,      // 1
    COMPRESSION_PACKBITS, // 2
    COMPRESSION_DEFLATE,  // 3: the old Deflate code 32946
    COMPRESSION_JPEG,     // 4
    COMPRESSION_CCITTFAX4 // 5
};
constexpr std::int32_t kCompressionGroup4 = 5;

std::int32_t ValidCompression(std::int32_t value) {
    return value >= 0 && value <= kCompressionGroup4 ? value : kCompressionGroup4;
}

// What libtiff's callbacks of one load or save share: the I/O context, the
// handle position where the TIFF starts (its offsets count from there), the
// last error text and an exception of the I/O layer to pass on unchanged.
struct TTiffCall {
    TIOContext* Context = nullptr;
    std::int64_t Base = 0;
    std::string LastError;
    std::exception_ptr IOFailure;
    // libtiff's errors and warnings since the pixels began to be read.
    std::int32_t Errors = 0;
    std::int32_t Warnings = 0;
    // Reads past the end of the source give up to this many zeros: a strip
    // the source ends inside then decodes as far as its data goes instead
    // of not at all. Bounded, since libtiff sizes its buffers by what reads.
    std::int64_t ZerosPastEnd = 0;
};

TTiffCall& CallOf(thandle_t handle) { return *static_cast<TTiffCall*>(handle); }

// Runs a call of the I/O layer for libtiff, which cannot take an exception:
// one is kept to be raised after libtiff has returned, and failed answers.
template <class TResult, class TFunction>
TResult GuardedIO(thandle_t handle, TResult failed, const TFunction& function) noexcept {
    TTiffCall& call = CallOf(handle);
    try {
        return function(call);
    } catch (...) {
        if (!call.IOFailure) call.IOFailure = std::current_exception();
        return failed;
    }
}

tmsize_t TiffRead(thandle_t handle, void* buffer, tmsize_t size) {
    return GuardedIO(handle, tmsize_t{-1}, [&](TTiffCall& call) {
        const auto read = static_cast<tmsize_t>(detail::ReadUpTo(*call.Context, buffer, size));
        const auto zeros = static_cast<tmsize_t>(std::min<std::int64_t>(size - read, call.ZerosPastEnd));
        std::memset(static_cast<std::uint8_t*>(buffer) + read, 0, static_cast<std::size_t>(zeros));
        call.ZerosPastEnd -= zeros;
        return read + zeros;
    });
}

tmsize_t TiffWrite(thandle_t handle, void* buffer, tmsize_t size) {
    return GuardedIO(handle, tmsize_t{-1}, [&](TTiffCall& call) {
        return static_cast<tmsize_t>(detail::WriteUpTo(*call.Context, buffer, size));
    });
}

toff_t TiffSeek(thandle_t handle, toff_t offset, int whence) {
    return GuardedIO(handle, static_cast<toff_t>(-1), [&](TTiffCall& call) {
        const auto signedOffset = static_cast<std::int64_t>(offset);
        std::int64_t position = 0;
        if (whence == SEEK_CUR)
            position = call.Context->Seek(signedOffset, TSeekMode::smFromCurrent);
        else if (whence == SEEK_END)
            position = call.Context->Seek(signedOffset, TSeekMode::smFromEnd);
        else
            position = call.Context->Seek(call.Base + signedOffset, TSeekMode::smFromBeginning);
        return static_cast<toff_t>(position - call.Base);
    });
}

toff_t TiffSize(thandle_t handle) {
    return GuardedIO(handle, toff_t{0}, [](TTiffCall& call) {
        return static_cast<toff_t>(std::max<std::int64_t>(
            GetHandleSize(*call.Context->IO, call.Context->Handle) - call.Base, 0));
    });
}

// The handle belongs to the caller, who closes it.
int TiffClose(thandle_t) { return 0; }
int TiffMap(thandle_t, void**, toff_t*) { return 0; }
void TiffUnmap(thandle_t, void*, toff_t) {}

int KeepError(TIFF*, void* userData, const char* module, const char* format, va_list args) {
    char text[1024];
    std::vsnprintf(text, sizeof text, format, args);
    try {
        auto& call = *static_cast<TTiffCall*>(userData);
        ++call.Errors;
        call.LastError = module != nullptr ? std::string(module) + ": " + text : std::string(text);
    } catch (...) {
        // Out of memory for a message: the failure itself is still reported.
    }
    return 1;  // handled: the process-wide handler is not called
}

int CountWarning(TIFF*, void* userData, const char*, const char*, va_list) {
    ++static_cast<TTiffCall*>(userData)->Warnings;
    return 1;
}

void QuietHandler(const char*, const char*, va_list) {}
void QuietHandlerExt(thandle_t, const char*, const char*, va_list) {}

struct TTiffCloser {
    void operator()(TIFF* tif) const { TIFFClose(tif); }
};
using TTiffPtr = std::unique_ptr<TIFF, TTiffCloser>;

// Opens libtiff over the call's context with the call's own handlers. None
// of its own allocations (codec states, strip buffers, tag arrays) may pass
// what the running load may still take, nor the largest image the library
// makes.
TTiffPtr OpenTiff(TTiffCall& call, const char* mode) {
    std::unique_ptr<TIFFOpenOptions, decltype(&TIFFOpenOptionsFree)> options(TIFFOpenOptionsAlloc(),
                                                                             TIFFOpenOptionsFree);
    if (!options) RaiseImagingError("Cannot set up libtiff.");
    TIFFOpenOptionsSetErrorHandlerExtR(options.get(), KeepError, &call);
    TIFFOpenOptionsSetWarningHandlerExtR(options.get(), CountWarning, &call);
    // (0 would mean no limit at all.)
    TIFFOpenOptionsSetMaxSingleMemAlloc(
        options.get(), std::clamp<std::int64_t>(TLoadAllowanceScope::Left(), 1, kMaxImageSize));
    return TTiffPtr(TIFFClientOpenExt("LibTIFF", mode, &call, TiffRead, TiffWrite, TiffSeek, TiffClose, TiffSize,
                                      TiffMap, TiffUnmap, options.get()));
}

// Raises what went wrong: the I/O layer's own exception, else libtiff's
// last message, else what.
[[noreturn]] void RaiseTiffError(const TTiffCall& call, std::string_view what) {
    if (call.IOFailure) std::rethrow_exception(call.IOFailure);
    RaiseImagingError(call.LastError.empty() ? std::string(what) : call.LastError);
}

const char* CompressionName(std::uint16_t compression) {
    switch (compression) {
    case COMPRESSION_NONE: return "None";
    case COMPRESSION_CCITTRLE:
    case COMPRESSION_CCITTFAX3: return "CCITT";
    case COMPRESSION_CCITTFAX4: return "CCITT Group 4 Fax";
    case COMPRESSION_LZW: return "LZW";
    case COMPRESSION_OJPEG: return "Old JPEG";
    case COMPRESSION_JPEG: return "JPEG";
    case COMPRESSION_PACKBITS: return "Packbits RLE";
    case COMPRESSION_DEFLATE: return "Deflate";
    default: return "Unknown";
    }
}

// The tags that choose how a directory is read.
struct TDirectoryInfo {
    std::uint32_t Width = 0;
    std::uint32_t Height = 0;
    std::uint16_t Orientation = ORIENTATION_TOPLEFT;
    std::uint16_t BitsPerSample = 1;
    std::uint16_t SamplesPerPixel = 1;
    std::uint16_t SampleFormat = SAMPLEFORMAT_UINT;
    std::uint16_t Photometric = 0xFFFF;  // none given
    std::uint16_t Planar = PLANARCONFIG_CONTIG;
    // The last sample is alpha already multiplied into the colour.
    bool AssociatedAlpha = false;
};

TDirectoryInfo ReadDirectoryInfo(TIFF* tif, const TTiffCall& call) {
    TDirectoryInfo d;
    if (!TIFFGetField(tif, TIFFTAG_IMAGEWIDTH, &d.Width) || !TIFFGetField(tif, TIFFTAG_IMAGELENGTH, &d.Height))
        RaiseTiffError(call, "TIFF directory has no image size.");
    TIFFGetFieldDefaulted(tif, TIFFTAG_ORIENTATION, &d.Orientation);
    TIFFGetFieldDefaulted(tif, TIFFTAG_BITSPERSAMPLE, &d.BitsPerSample);
    TIFFGetFieldDefaulted(tif, TIFFTAG_SAMPLESPERPIXEL, &d.SamplesPerPixel);
    TIFFGetFieldDefaulted(tif, TIFFTAG_SAMPLEFORMAT, &d.SampleFormat);
    TIFFGetField(tif, TIFFTAG_PHOTOMETRIC, &d.Photometric);
    TIFFGetFieldDefaulted(tif, TIFFTAG_PLANARCONFIG, &d.Planar);
    std::uint16_t extraCount = 0;
    const std::uint16_t* extraTypes = nullptr;
    if (TIFFGetField(tif, TIFFTAG_EXTRASAMPLES, &extraCount, &extraTypes) && extraCount > 0 && extraTypes != nullptr)
        d.AssociatedAlpha = extraTypes[extraCount - 1] == EXTRASAMPLE_ASSOCALPHA;
    return d;
}

// The pixel format the samples can be read into as they are stored, or
// ifUnknown for everything libtiff's RGBA reader has to convert. 64-bit
// floats, which that reader refuses, are read into the 32-bit formats.
TImageFormat DirectFormat(const TDirectoryInfo& d) {
    if (d.Planar != PLANARCONFIG_CONTIG && d.SamplesPerPixel != 1) return ifUnknown;
    const std::uint16_t bits = d.BitsPerSample == 64 && d.SampleFormat == SAMPLEFORMAT_IEEEFP ? 32 : d.BitsPerSample;
    const std::uint16_t samples = d.SamplesPerPixel;
    const bool uint = d.SampleFormat == SAMPLEFORMAT_UINT;
    const bool fp = d.SampleFormat == SAMPLEFORMAT_IEEEFP;
    switch (d.Photometric) {
    case PHOTOMETRIC_MINISWHITE:
    case PHOTOMETRIC_MINISBLACK:
        if (uint && bits == 1 && samples == 1) return ifBinary;
        if (uint && bits == 8) return samples == 1 ? ifGray8 : samples == 2 ? ifA8Gray8 : ifUnknown;
        if (uint && bits == 16) return samples == 1 ? ifGray16 : samples == 2 ? ifA16Gray16 : ifUnknown;
        if (uint && bits == 32 && samples == 1) return ifGray32;
        if (fp && samples == 1) return bits == 16 ? ifR16F : bits == 32 ? ifR32F : ifUnknown;
        return ifUnknown;
    case PHOTOMETRIC_RGB:
        if (uint && bits == 8) return samples == 3 ? ifR8G8B8 : samples == 4 ? ifA8R8G8B8 : ifUnknown;
        if (uint && bits == 16) return samples == 3 ? ifR16G16B16 : samples == 4 ? ifA16R16G16B16 : ifUnknown;
        // Float colour without alpha is what other programs write for
        // high-range pictures; the RGBA reader cannot read floats at all.
        if (fp && samples == 3 && bits == 32) return ifR32G32B32F;
        if (fp && samples == 4) return bits == 16 ? ifA16R16G16B16F : bits == 32 ? ifA32R32G32B32F : ifUnknown;
        return ifUnknown;
    case PHOTOMETRIC_PALETTE: return uint && bits == 8 && samples == 1 ? ifIndex8 : ifUnknown;
    default: return ifUnknown;
    }
}

// Where a strip's (or tile's) data lies in the file; strips naming the
// same bytes decode to the same rows.
using TStripData = std::pair<std::uint64_t, std::uint64_t>;  // offset, byte count

bool StripDataOf(TIFF* tif, std::uint32_t strip, TStripData& data) {
    int failed = 0;
    data.first = TIFFGetStrileOffsetWithErr(tif, strip, &failed);
    if (failed != 0) return false;
    data.second = TIFFGetStrileByteCountWithErr(tif, strip, &failed);
    return failed == 0;
}

// The bytes of a tile of a tiled directory of height rows, as stored (of
// one plane when the planes are stored apart).
std::int64_t TileBytesOf(TIFF* tif, const TTiffCall& call, std::uint32_t height) {
    std::uint32_t tileWidth = 0, tileHeight = 0;
    TIFFGetField(tif, TIFFTAG_TILEWIDTH, &tileWidth);
    TIFFGetField(tif, TIFFTAG_TILELENGTH, &tileHeight);
    const tmsize_t tileSize = TIFFTileSize(tif);
    if (tileWidth == 0 || tileHeight == 0 || tileSize <= 0 || TIFFTileRowSize(tif) <= 0)
        RaiseTiffError(call, "TIFF tiles have no size.");
    // A tile may stick out of a small picture, but one far larger than the
    // picture only makes a few bytes of file allocate gigabytes.
    const auto pictureBytes = static_cast<std::int64_t>(TIFFScanlineSize64(tif)) * height;
    if (tileSize > std::max<std::int64_t>(pictureBytes, std::int64_t{64} << 20))
        RaiseImagingError("TIFF tiles of %d x %d pixels are too large.", {tileWidth, tileHeight});
    return tileSize;
}

// Reads the stored rows of width x height pixels, rowBytes each, straight
// into bits, strip by strip, or tile by tile through tile (a scratch of a
// whole tile). A strip or tile that cannot be read stays zero and the
// others are read; when none can be, libtiff's message is raised: a blank
// picture must not pass for a loaded one. Strips or tiles that name the
// same data as one read before are copied from its rows instead of decoded
// again: a few bytes named by thousands of strips cost a copy each.
void ReadRows(TIFF* tif, const TTiffCall& call, std::uint8_t* bits, std::size_t rowBytes, std::uint32_t width,
              std::uint32_t height, std::vector<std::uint8_t>& tile) {
    if (TIFFScanlineSize64(tif) != rowBytes) RaiseTiffError(call, "TIFF rows have an unexpected size.");
    // The source ends inside the strips: what they hold is kept.
    const bool cut = call.ZerosPastEnd > 0;
    // Where each distinct block of data was read to: its first row and
    // byte of the row, and the rows and bytes of each row it filled.
    struct TRead {
        std::uint64_t Row, Offset, Rows, Bytes;
    };
    std::map<TStripData, TRead> done;
    bool anyRead = false;
    // Copies rows x bytes from where the same data was read before to row,
    // offset; false when it filled less than that there.
    auto copyDone = [&](const TStripData& data, bool known, std::uint64_t row, std::uint64_t offset,
                        std::uint64_t rows, std::uint64_t bytes) {
        const auto found = known ? done.find(data) : done.end();
        if (found == done.end() || found->second.Rows < rows || found->second.Bytes < bytes) return false;
        const TRead& read = found->second;
        for (std::uint64_t r = 0; r < rows; ++r)
            std::memcpy(bits + (row + r) * rowBytes + offset, bits + (read.Row + r) * rowBytes + read.Offset, bytes);
        return true;
    };
    if (!TIFFIsTiled(tif)) {
        std::uint32_t rowsPerStrip = 0;
        TIFFGetFieldDefaulted(tif, TIFFTAG_ROWSPERSTRIP, &rowsPerStrip);
        rowsPerStrip = std::clamp<std::uint32_t>(rowsPerStrip, 1, height);
        for (std::uint32_t row = 0; row < height; row += rowsPerStrip) {
            const std::uint32_t rows = std::min(rowsPerStrip, height - row);
            const std::uint32_t strip = TIFFComputeStrip(tif, row, 0);
            TStripData data;
            const bool known = StripDataOf(tif, strip, data);
            if (copyDone(data, known, row, 0, rows, rowBytes)) continue;
            const auto size = static_cast<tmsize_t>(rows * rowBytes);
            const bool ok = TIFFReadEncodedStrip(tif, strip, bits + row * rowBytes, size) >= 0;
            if (!ok && call.IOFailure) std::rethrow_exception(call.IOFailure);
            anyRead = anyRead || ok;
            if (known) done[data] = {row, 0, rows, rowBytes};
        }
        // A strip the source ends inside decodes as far as its data goes.
        if (!anyRead && !cut) RaiseTiffError(call, "Cannot read a TIFF strip.");
        return;
    }
    std::uint32_t tileWidth = 0, tileHeight = 0;
    TIFFGetField(tif, TIFFTAG_TILEWIDTH, &tileWidth);
    TIFFGetField(tif, TIFFTAG_TILELENGTH, &tileHeight);
    // Both checked by TileBytesOf before the tile was made.
    const auto tileRowBytes = static_cast<std::size_t>(TIFFTileRowSize(tif));
    // Bytes of the image row a tile's column range takes; 1-bit tiles are
    // multiples of 16 pixels wide, so their columns start on whole bytes.
    auto bytesFor = [&](std::uint64_t pixels) { return rowBytes * pixels / width; };
    for (std::uint64_t y = 0; y < height; y += tileHeight)
        for (std::uint64_t x = 0; x < width; x += tileWidth) {
            const auto tileIndex =
                TIFFComputeTile(tif, static_cast<std::uint32_t>(x), static_cast<std::uint32_t>(y), 0, 0);
            const auto rows = static_cast<std::uint32_t>(std::min<std::uint64_t>(tileHeight, height - y));
            const std::size_t offset = bytesFor(x);
            const std::size_t count = std::min<std::size_t>(rowBytes - offset, tileRowBytes);
            TStripData data;
            const bool known = StripDataOf(tif, tileIndex, data);
            if (copyDone(data, known, y, offset, rows, count)) continue;
            // Of a tile the source ends inside, what decodes is kept.
            if (cut) std::fill(tile.begin(), tile.end(), std::uint8_t{0});
            const bool ok = TIFFReadEncodedTile(tif, tileIndex, tile.data(), static_cast<tmsize_t>(tile.size())) >= 0;
            if (!ok && call.IOFailure) std::rethrow_exception(call.IOFailure);
            anyRead = anyRead || ok;
            // A tile that cannot be read stays zero.
            if (ok || cut)
                for (std::uint32_t r = 0; r < rows; ++r)
                    std::memcpy(bits + (y + r) * rowBytes + offset, tile.data() + r * tileRowBytes, count);
            if (known) done[data] = {y, offset, rows, count};
        }
    if (!anyRead && !cut) RaiseTiffError(call, "Cannot read a TIFF tile.");
}

// Reads the image's rows as they are stored; 64-bit float samples through
// wide (a scratch of twice the image's bytes), each narrowed to a 32-bit
// float.
void ReadDirect(TIFF* tif, TTiffCall& call, const TDirectoryInfo& d, TImageData& image, std::vector<std::uint8_t>& tile,
                std::vector<std::uint8_t>& wide) {
    // Only what goes wrong with the pixels counts as damage.
    call.Errors = call.Warnings = 0;
    const auto rowBytes = static_cast<std::size_t>(image.Size / image.Height);
    const auto width = static_cast<std::uint32_t>(image.Width);
    const auto height = static_cast<std::uint32_t>(image.Height);
    if (d.BitsPerSample != 64) {
        ReadRows(tif, call, image.Bits.data(), rowBytes, width, height, tile);
        return;
    }
    ReadRows(tif, call, wide.data(), 2 * rowBytes, width, height, tile);
    const std::size_t count = image.Bits.size() / sizeof(float);
    for (std::size_t i = 0; i < count; ++i)
        detail::StoreUnaligned(image.Bits.data() + i * sizeof(float),
                               static_cast<float>(detail::LoadUnaligned<double>(wide.data() + i * sizeof(double))));
}

// Colour samples of one pixel multiplied by alpha are divided by it again;
// where alpha is 0 the colour is 0. Alpha is the last of samples.
template <class TSample>
void UnpremultiplyPixels(std::uint8_t* bits, std::size_t pixels, std::size_t samples) {
    constexpr bool kFloat = std::is_floating_point_v<TSample>;
    constexpr std::uint64_t kFull = kFloat ? 1 : std::numeric_limits<TSample>::max();
    auto* p = reinterpret_cast<TSample*>(bits);
    for (std::size_t i = 0; i < pixels; ++i, p += samples) {
        const TSample a = p[samples - 1];
        for (std::size_t c = 0; c + 1 < samples; ++c) {
            if constexpr (kFloat) {
                p[c] = a > 0 ? p[c] / a : TSample{0};
            } else if (a == 0) {
                p[c] = 0;
            } else if (a != kFull) {
                // Rounded to nearest, halves to even.
                const std::uint64_t scaled = std::uint64_t{p[c]} * kFull;
                std::uint64_t v = scaled / a;
                const std::uint64_t twice = 2 * (scaled % a);
                if (twice > a || (twice == a && v % 2 == 1)) ++v;
                p[c] = static_cast<TSample>(std::min(v, kFull));
            }
        }
    }
}

// Undoes associated alpha in an image whose alpha is its last channel.
void Unpremultiply(TImageData& image) {
    const auto pixels = static_cast<std::size_t>(image.Width) * static_cast<std::size_t>(image.Height);
    std::uint8_t* bits = image.Bits.data();
    switch (image.Format) {
    case ifA8Gray8: UnpremultiplyPixels<std::uint8_t>(bits, pixels, 2); break;
    case ifA8R8G8B8: UnpremultiplyPixels<std::uint8_t>(bits, pixels, 4); break;
    case ifA16Gray16: UnpremultiplyPixels<std::uint16_t>(bits, pixels, 2); break;
    case ifA16R16G16B16: UnpremultiplyPixels<std::uint16_t>(bits, pixels, 4); break;
    case ifA32R32G32B32F: UnpremultiplyPixels<float>(bits, pixels, 4); break;
    case ifA16R16G16B16F: {
        // Half floats are divided as singles, a row at a time.
        ChargeLoadBytes(4 * std::int64_t{image.Width} * static_cast<std::int64_t>(sizeof(float)));
        std::vector<float> row(4 * static_cast<std::size_t>(image.Width));
        for (std::int32_t y = 0; y < image.Height; ++y) {
            std::uint8_t* line = bits + static_cast<std::size_t>(y) * row.size() * 2;
            for (std::size_t i = 0; i < row.size(); ++i)
                row[i] = HalfToSingle(detail::LoadUnaligned<std::uint16_t>(line + 2 * i));
            UnpremultiplyPixels<float>(reinterpret_cast<std::uint8_t*>(row.data()), row.size() / 4, 4);
            for (std::size_t i = 0; i < row.size(); ++i) detail::StoreUnaligned(line + 2 * i, SingleToHalf(row[i]));
        }
        break;
    }
    default: break;
    }
}

// White is zero: the grey sample (and only it) is turned around; alpha and
// padding bits stay as stored.
void InvertGrey(TImageData& image) {
    const std::size_t count = image.Bits.size();
    std::uint8_t* bits = image.Bits.data();
    switch (image.Format) {
    case ifBinary: {
        const std::size_t rowBytes = (static_cast<std::size_t>(image.Width) + 7) / 8;
        const auto lastMask = static_cast<std::uint8_t>(0xFF << ((8 - image.Width % 8) % 8));
        for (std::size_t i = 0; i < count; ++i)
            bits[i] = static_cast<std::uint8_t>(~bits[i] & ((i + 1) % rowBytes == 0 ? lastMask : 0xFF));
        break;
    }
    case ifGray8:
        for (std::size_t i = 0; i < count; ++i) bits[i] = static_cast<std::uint8_t>(~bits[i]);
        break;
    case ifA8Gray8:
        for (std::size_t i = 0; i < count; i += 2) bits[i] = static_cast<std::uint8_t>(~bits[i]);
        break;
    case ifGray16:
    case ifA16Gray16: {
        const std::size_t step = image.Format == ifGray16 ? 2 : 4;
        for (std::size_t i = 0; i < count; i += step) {
            bits[i] = static_cast<std::uint8_t>(~bits[i]);
            bits[i + 1] = static_cast<std::uint8_t>(~bits[i + 1]);
        }
        break;
    }
    case ifGray32:
        for (std::size_t i = 0; i < count; ++i) bits[i] = static_cast<std::uint8_t>(~bits[i]);
        break;
    case ifR32F:
        for (std::size_t i = 0; i < count; i += 4) detail::StoreUnaligned(bits + i, 1.0f - detail::LoadUnaligned<float>(bits + i));
        break;
    case ifR16F:
        for (std::size_t i = 0; i < count; i += 2)
            detail::StoreUnaligned(bits + i, SingleToHalf(1.0f - HalfToSingle(detail::LoadUnaligned<std::uint16_t>(bits + i))));
        break;
    default: break;
    }
}

// The palette from the colour map's high bytes; a palette file without a
// usable map cannot be shown and fails.
void ReadPalette(TIFF* tif, const TTiffCall& call, TImageData& image) {
    std::uint16_t* red = nullptr;
    std::uint16_t* green = nullptr;
    std::uint16_t* blue = nullptr;
    if (!TIFFGetField(tif, TIFFTAG_COLORMAP, &red, &green, &blue) || !red || !green || !blue)
        RaiseTiffError(call, "TIFF palette image has no colour map.");
    for (std::size_t i = 0; i < image.Palette.size(); ++i)
        image.Palette[i] = {static_cast<std::uint8_t>(blue[i] >> 8), static_cast<std::uint8_t>(green[i] >> 8),
                            static_cast<std::uint8_t>(red[i] >> 8), 255};
}

void StoreMetadata(TIFF* tif, TMetadata& metadata, std::int32_t index) {
    std::uint16_t unit = RESUNIT_INCH;
    float xResolution = 0, yResolution = 0;
    std::uint16_t compression = COMPRESSION_NONE;
    TIFFGetFieldDefaulted(tif, TIFFTAG_RESOLUTIONUNIT, &unit);
    TIFFGetFieldDefaulted(tif, TIFFTAG_XRESOLUTION, &xResolution);
    TIFFGetFieldDefaulted(tif, TIFFTAG_YRESOLUTION, &yResolution);
    TIFFGetFieldDefaulted(tif, TIFFTAG_COMPRESSION, &compression);
    if (unit != RESUNIT_NONE && xResolution >= 0.1f && yResolution >= 0.1f)
        metadata.SetPhysicalPixelSize(unit == RESUNIT_CENTIMETER ? ruDpcm : ruDpi, xResolution, yResolution, false,
                                      index);
    // These two describe image 0, so the first directory gives them.
    if (index == 0) {
        metadata.SetMetaItem("TiffResolutionUnit", std::int64_t{unit});
        metadata.SetMetaItem("TiffCompressionName", std::string(CompressionName(compression)));
    }
}

const char* SampleFormatName(std::uint16_t sampleFormat) {
    switch (sampleFormat) {
    case SAMPLEFORMAT_UINT: return "unsigned integer";
    case SAMPLEFORMAT_INT: return "signed integer";
    case SAMPLEFORMAT_IEEEFP: return "floating-point";
    case SAMPLEFORMAT_COMPLEXINT: return "complex integer";
    case SAMPLEFORMAT_COMPLEXIEEEFP: return "complex floating-point";
    default: return "unknown";
    }
}

// Lets libtiff's RGBA reader convert what cannot be read as stored. What
// the reader cannot handle is refused saying what the samples are, with
// libtiff's reason after it. The reader keeps the rows in stored order when
// asked for the orientation the file declares, writes red in the lowest
// byte, and multiplies colour by alpha: that is undone.
void ReadThroughRgbaReader(TIFF* tif, TTiffCall& call, const TDirectoryInfo& d, TImageData& image) {
    char message[1024] = {};
    TIFFRGBAImage reader{};
    if (!TIFFRGBAImageOK(tif, message) || !TIFFRGBAImageBegin(&reader, tif, 0, message)) {
        if (call.IOFailure) std::rethrow_exception(call.IOFailure);
        RaiseImagingError("TIFF images of %d-bit %s samples, %d per pixel (photometric %d), cannot be loaded: %s",
                          {d.BitsPerSample, SampleFormatName(d.SampleFormat), d.SamplesPerPixel, d.Photometric,
                           message});
    }
    reader.req_orientation = d.Orientation;
    // Only what goes wrong with the pixels counts as damage.
    call.Errors = call.Warnings = 0;
    const int read = TIFFRGBAImageGet(&reader, reinterpret_cast<std::uint32_t*>(image.Bits.data()), d.Width, d.Height);
    const bool alpha = reader.alpha != 0;
    TIFFRGBAImageEnd(&reader);
    if (!read) RaiseTiffError(call, "Cannot read the TIFF image.");
    if (alpha) Unpremultiply(image);
    SwapImageChannels(image, ChannelRed, ChannelBlue);
}

// How many strips (or tiles) the directory has, and how many of them lie
// wholly inside the source.
struct TStripsInSource {
    std::uint32_t Inside = 0;
    std::uint32_t Count = 0;
    // Strips that start at or past the end of the source.
    std::vector<bool> Outside;
    std::uint32_t Starting = 0;
};

TStripsInSource CountStripsInSource(TIFF* tif, const TTiffCall& call) {
    const std::int64_t fileBytes =
        std::max<std::int64_t>(GetHandleSize(*call.Context->IO, call.Context->Handle) - call.Base, 0);
    TStripsInSource result;
    result.Count = TIFFIsTiled(tif) ? TIFFNumberOfTiles(tif) : TIFFNumberOfStrips(tif);
    result.Outside.assign(result.Count, true);
    for (std::uint32_t i = 0; i < result.Count; ++i) {
        TStripData data;
        if (!StripDataOf(tif, i, data) || data.first >= static_cast<std::uint64_t>(fileBytes)) continue;
        const auto [offset, bytes] = data;
        result.Outside[i] = false;
        ++result.Starting;
        if (bytes <= static_cast<std::uint64_t>(fileBytes) - offset) ++result.Inside;
    }
    return result;
}

// The bytes of the B, G, R, A picture that one plane stored apart fills,
// as a mask of byte offsets; 0 when a plane cannot be told from the others
// (inks, chroma: each gives every colour).
std::uint32_t PlaneBytes(const TDirectoryInfo& d, std::uint32_t plane) {
    const bool grey = d.Photometric == PHOTOMETRIC_MINISBLACK || d.Photometric == PHOTOMETRIC_MINISWHITE;
    if (d.Photometric != PHOTOMETRIC_RGB && !grey) return 0;
    const std::uint32_t colourPlanes = grey ? 1 : 3;
    if (plane >= colourPlanes) return plane == colourPlanes ? 1u << ChannelAlpha : 0;
    if (grey) return (1u << ChannelBlue) | (1u << ChannelGreen) | (1u << ChannelRed);
    constexpr int kByPlane[3] = {ChannelRed, ChannelGreen, ChannelBlue};
    return 1u << kByPlane[plane];
}

// Clears the rows of the strips the source does not hold: the RGBA reader
// leaves there what it read for the strip before. Of planes stored apart
// only the missing plane's samples go (a missing alpha is opaque), so the
// planes the source still held keep what was read of them.
void ClearMissingStrips(TIFF* tif, const TDirectoryInfo& d, const TStripsInSource& strips, TImageData& image) {
    if (TIFFIsTiled(tif) || strips.Starting == strips.Count) return;
    std::uint32_t rowsPerStrip = 0;
    TIFFGetFieldDefaulted(tif, TIFFTAG_ROWSPERSTRIP, &rowsPerStrip);
    const auto height = static_cast<std::uint32_t>(image.Height);
    rowsPerStrip = std::clamp<std::uint32_t>(rowsPerStrip, 1, height);
    // Planes stored apart have a run of strips each.
    const std::uint32_t perPlane = (height + rowsPerStrip - 1) / rowsPerStrip;
    const bool apart = d.Planar == PLANARCONFIG_SEPARATE;
    const auto width = static_cast<std::size_t>(image.Width);
    const auto rowBytes = width * 4;
    for (std::uint32_t i = 0; i < strips.Count; ++i) {
        if (!strips.Outside[i]) continue;
        const std::uint32_t first = i % perPlane * rowsPerStrip;
        const std::uint32_t rows = std::min(rowsPerStrip, height - first);
        std::uint8_t* start = image.Bits.data() + static_cast<std::size_t>(first) * rowBytes;
        const std::uint32_t mask = apart ? PlaneBytes(d, i / perPlane) : 0;
        if (mask == 0) {
            std::fill_n(start, rows * rowBytes, std::uint8_t{0});
            continue;
        }
        for (std::size_t p = 0; p < rows * width; ++p)
            for (int b = 0; b < 4; ++b)
                if ((mask >> b & 1u) != 0) start[p * 4 + static_cast<std::size_t>(b)] = b == ChannelAlpha ? 0xFF : 0;
    }
}

// What reading the pixels found wrong with them, in the words of every
// loader: strips the source ends before first, then libtiff's errors, then
// its warnings.
std::string TiffDamage(const TTiffCall& call, const TStripsInSource& strips) {
    if (strips.Inside < strips.Count) return std::string(kDamageEndsEarly);
    if (call.Errors > 0) return std::string(kDamageCorrupt);
    if (call.Warnings > 0) return base::Format(kDamageWarnings, {static_cast<std::int64_t>(call.Warnings)});
    return {};
}

using TByteRange = std::pair<std::int64_t, std::int64_t>;  // [first, end)

// The bytes the ranges cover together.
std::int64_t CoveredBytes(std::vector<TByteRange> ranges) {
    std::sort(ranges.begin(), ranges.end());
    std::int64_t covered = 0;
    std::int64_t reached = 0;
    for (const auto& [first, end] : ranges) {
        const std::int64_t from = std::max(first, reached);
        if (end > from) covered += end - from;
        reached = std::max(reached, end);
    }
    return covered;
}

// The bytes of the file that are the TIFF's own structure: its header,
// the current directory and every value the directory keeps outside
// itself (the colour map, the strip tables, ...). Clipped to fileBytes.
std::vector<TByteRange> StructureRanges(TIFF* tif, const TTiffCall& call, std::int64_t fileBytes) {
    const bool big = TIFFIsBigTIFF(tif) != 0;
    std::vector<TByteRange> ranges = {{0, std::min<std::int64_t>(big ? 16 : 8, fileBytes)}};
    const auto directory = static_cast<std::int64_t>(TIFFCurrentDirOffset(tif));
    if (directory <= 0 || directory >= fileBytes) return ranges;
    const std::int32_t countBytes = big ? 8 : 2;
    const std::int32_t entryBytes = big ? 20 : 12;
    const std::int32_t inlineBytes = big ? 8 : 4;
    // The directory as libtiff read it: libtiff seeks before every read,
    // so the position is put back only for good manners.
    TIOContext& io = *call.Context;
    const std::int64_t position = io.Tell();
    std::array<std::uint8_t, 2> order{};
    io.Seek(call.Base, TSeekMode::smFromBeginning);
    detail::ReadUpTo(io, order.data(), 2);
    std::array<std::uint8_t, 8> countField{};
    io.Seek(call.Base + directory, TSeekMode::smFromBeginning);
    detail::ReadUpTo(io, countField.data(), countBytes);
    const bool little = order[0] == 'I';
    auto get = [little](const std::uint8_t* p, std::int32_t bytes) {
        std::uint64_t v = 0;
        for (std::int32_t k = 0; k < bytes; ++k) v |= std::uint64_t{p[little ? k : bytes - 1 - k]} << (8 * k);
        return v;
    };
    const std::int64_t entries = static_cast<std::int64_t>(
        std::min<std::uint64_t>(get(countField.data(), countBytes), static_cast<std::uint64_t>(fileBytes / entryBytes)));
    std::vector<std::uint8_t> table(static_cast<std::size_t>(entries * entryBytes));
    const std::int64_t read = detail::ReadUpTo(io, table.data(), static_cast<std::int64_t>(table.size()));
    io.Seek(position, TSeekMode::smFromBeginning);
    ranges.emplace_back(directory, std::min(fileBytes, directory + countBytes + entries * entryBytes + inlineBytes));
    static constexpr std::array<std::int32_t, 19> kTypeBytes = {0, 1, 1, 2, 4, 8, 1, 1, 2, 4, 8, 4, 8, 4, 0, 0, 8, 8, 8};
    for (std::int64_t at = 0; at + entryBytes <= read; at += entryBytes) {
        const std::uint8_t* entry = table.data() + at;
        const std::uint64_t type = get(entry + 2, 2);
        const std::uint64_t count = get(entry + 4, inlineBytes);
        const std::int32_t size = type < kTypeBytes.size() ? kTypeBytes[type] : 0;
        if (size == 0 || count > static_cast<std::uint64_t>(fileBytes) / static_cast<std::uint64_t>(size)) continue;
        const auto bytes = static_cast<std::int64_t>(count) * size;
        if (bytes <= inlineBytes) continue;
        const auto offset = static_cast<std::int64_t>(
            std::min<std::uint64_t>(get(entry + 4 + inlineBytes, inlineBytes), static_cast<std::uint64_t>(fileBytes)));
        ranges.emplace_back(offset, std::min(fileBytes, offset + bytes));
    }
    return ranges;
}

// The bytes of image data the strips (or tiles) can hold: their byte
// counts are claims, so only what lies within the file counts, each byte
// once, and never the header, the directory or its values.
std::int64_t StripDataBytes(TIFF* tif, const TTiffCall& call) {
    const std::int64_t fileBytes =
        std::max<std::int64_t>(GetHandleSize(*call.Context->IO, call.Context->Handle) - call.Base, 0);
    const std::vector<TByteRange> structure = StructureRanges(tif, call, fileBytes);
    std::vector<TByteRange> all = structure;
    // A tiled directory counts its tiles: libtiff's strip count is 1 there.
    const std::uint32_t strips = TIFFIsTiled(tif) ? TIFFNumberOfTiles(tif) : TIFFNumberOfStrips(tif);
    for (std::uint32_t i = 0; i < strips; ++i) {
        TStripData data;
        if (!StripDataOf(tif, i, data)) break;
        const auto [offset, count] = data;
        const auto first = static_cast<std::int64_t>(std::min<std::uint64_t>(offset, static_cast<std::uint64_t>(fileBytes)));
        const auto end = static_cast<std::int64_t>(
            std::min<std::uint64_t>(count, static_cast<std::uint64_t>(fileBytes - first))) + first;
        all.emplace_back(first, end);
    }
    return CoveredBytes(std::move(all)) - CoveredBytes(structure);
}

// Refuses a directory whose strips or tiles cannot fill a real part of
// their samples as stored at their compression's largest expansion. Codings
// without a useful bound (fax codes, JPEG and the newer ones) may allocate
// up to the ceiling whatever their data (allocationBytes: what loading the
// directory allocates). What the samples are loaded into (4 bytes a pixel
// through the RGBA reader) is charged to the load's allowance where it is
// allocated; scaling both sides of this rule by it would change nothing.
void CheckStripsFillTheImage(TIFF* tif, const TTiffCall& call, const TDirectoryInfo& d,
                             std::int64_t allocationBytes) {
    std::uint16_t compression = COMPRESSION_NONE;
    TIFFGetFieldDefaulted(tif, TIFFTAG_COMPRESSION, &compression);
    const std::int64_t dataBytes = StripDataBytes(tif, call);
    const std::int64_t rowBytes = (std::int64_t{d.Width} * d.SamplesPerPixel * d.BitsPerSample + 7) / 8;
    const std::int64_t storedBytes = std::max<std::int64_t>(rowBytes * d.Height, 1);
    std::int64_t largest = 0;
    switch (compression) {
    case COMPRESSION_NONE: largest = dataBytes; break;
    case COMPRESSION_PACKBITS: largest = dataBytes * kRunLengthExpansion.RasterBytes; break;
    case COMPRESSION_ADOBE_DEFLATE:
    case COMPRESSION_DEFLATE: largest = dataBytes * kDeflateExpansion.RasterBytes; break;
    case COMPRESSION_LZW: largest = LzwLargestOutput(dataBytes, 8); break;
    case COMPRESSION_CCITTRLE:
    case COMPRESSION_CCITTRLEW:
    case COMPRESSION_CCITTFAX3:
    case COMPRESSION_CCITTFAX4:
        // A blank row takes a bit or so: a scanned page is far denser.
        CheckUnboundedCodingFills(kFormatName, d.Width, d.Height, dataBytes, allocationBytes, {8192, 1});
        return;
    case COMPRESSION_JPEG:
    case COMPRESSION_OJPEG:
        // Huffman-coded blocks of 64 pixels take a bit or more each.
        CheckUnboundedCodingFills(kFormatName, d.Width, d.Height, dataBytes, allocationBytes,
                                  {8 * 64 * allocationBytes, std::max<std::int64_t>(std::int64_t{d.Width} * d.Height, 1)});
        return;
    default:
        CheckUnboundedCodingFills(kFormatName, d.Width, d.Height, dataBytes, allocationBytes, {4096, 1});
        return;
    }
    CheckOutputFillsDeclared(kFormatName, d.Width, d.Height, dataBytes, largest, storedBytes);
}

// The bytes libtiff decodes again for strips (or tiles) that name data one
// before them named: the RGBA reader decodes each as it comes, so the
// repeats are charged to the load like memory it takes, and data cannot
// make it decode more than the allowance pays for.
std::int64_t RepeatedDecodeBytes(TIFF* tif) {
    const bool tiled = TIFFIsTiled(tif) != 0;
    const std::uint32_t count = tiled ? TIFFNumberOfTiles(tif) : TIFFNumberOfStrips(tif);
    std::vector<TStripData> data;
    data.reserve(count);
    for (std::uint32_t i = 0; i < count; ++i)
        if (TStripData strip; StripDataOf(tif, i, strip)) data.push_back(strip);
    std::sort(data.begin(), data.end());
    const auto repeats =
        static_cast<std::int64_t>(data.size() - static_cast<std::size_t>(std::unique(data.begin(), data.end()) - data.begin()));
    const std::uint64_t each = tiled ? TIFFTileSize64(tif) : TIFFStripSize64(tif);
    constexpr std::uint64_t kMax = std::numeric_limits<std::int64_t>::max();
    return repeats == 0 ? 0 : static_cast<std::int64_t>(std::min(each, kMax / static_cast<std::uint64_t>(repeats))) * repeats;
}

// What libtiff's RGBA reader allocates besides the image: a strip or tile
// of the stored samples, of each of the three or four planes of red, green,
// blue (and alpha) when they are stored apart.
std::int64_t RgbaReaderScratchBytes(TIFF* tif, const TTiffCall& call, const TDirectoryInfo& d) {
    const std::uint64_t each =
        TIFFIsTiled(tif) ? static_cast<std::uint64_t>(TileBytesOf(tif, call, d.Height)) : TIFFStripSize64(tif);
    const std::uint64_t planes =
        d.Planar == PLANARCONFIG_SEPARATE ? std::clamp<std::uint64_t>(d.SamplesPerPixel, 3, 4) : 1;
    return static_cast<std::int64_t>(std::min<std::uint64_t>(each, kMaxImageSize) * planes);
}

// Reads the directory libtiff stands on.
TImageData ReadImage(TIFF* tif, TTiffCall& call) {
    const TDirectoryInfo d = ReadDirectoryInfo(tif, call);
    const TImageFormat direct = DirectFormat(d);
    TImageData image;
    const TImageFormat format = direct != ifUnknown ? direct : ifA8R8G8B8;
    CheckDeclaredImageSize(kFormatName, format, d.Width, d.Height);
    // 64-bit samples are read whole before they are narrowed.
    const std::int64_t imageBytes = CheckedImageSize(format, d.Width, d.Height);
    CheckStripsFillTheImage(tif, call, d, d.BitsPerSample == 64 ? 3 * imageBytes : imageBytes);
    // What reading takes besides the image is judged with it first, so
    // that a load that cannot have both stops before either exists.
    std::vector<std::uint8_t> tile, wide;
    if (direct == ifUnknown) {
        ChargeLoadBytes(RgbaReaderScratchBytes(tif, call, d));
        ChargeLoadBytes(RepeatedDecodeBytes(tif));
    } else {
        const std::int64_t tileBytes = TIFFIsTiled(tif) ? TileBytesOf(tif, call, d.Height) : 0;
        const std::int64_t wideBytes = d.BitsPerSample == 64 ? 2 * imageBytes : 0;
        ExpectLoadBytes(tileBytes + wideBytes + imageBytes);
        tile = NewLoadBuffer(static_cast<std::size_t>(tileBytes));
        wide = NewLoadBuffer(static_cast<std::size_t>(wideBytes));
    }
    if (!CreateImageData(static_cast<std::int32_t>(d.Width), static_cast<std::int32_t>(d.Height), format, image))
        RaiseImagingError("TIFF image of %d x %d pixels cannot be loaded.", {d.Width, d.Height});
    const TStripsInSource strips = CountStripsInSource(tif, call);
    // A source that holds none of the strips holds no picture.
    if (strips.Starting == 0 && strips.Count > 0)
        RaiseImagingError("TIFF data ends before the first of its %d strips.", {strips.Count});
    // Enough for the strip the source ends inside at any sane coding, and
    // never more than the load may still take: libtiff holds the zeros.
    if (strips.Inside < strips.Count)
        call.ZerosPastEnd = std::min(2 * std::int64_t{image.Size} + (std::int64_t{1} << 20), TLoadAllowanceScope::Left());
    if (direct == ifUnknown) {
        ReadThroughRgbaReader(tif, call, d, image);
        ClearMissingStrips(tif, d, strips, image);
    } else {
        if (direct == ifIndex8) ReadPalette(tif, call, image);
        ReadDirect(tif, call, d, image, tile, wide);
    }
    call.ZerosPastEnd = 0;
    image.Damage = TiffDamage(call, strips);
    if (direct == ifUnknown) return image;
    if (d.AssociatedAlpha) Unpremultiply(image);
    // Files hold red first.
    if (d.Photometric == PHOTOMETRIC_RGB) SwapImageChannels(image, ChannelRed, ChannelBlue);
    if (d.Photometric == PHOTOMETRIC_MINISWHITE) InvertGrey(image);
    return image;
}

struct TSaveLayout {
    std::uint16_t BitsPerSample;
    std::uint16_t SampleFormat;
    std::uint16_t Samples;
    std::uint16_t Compression;
    std::uint16_t Photometric;
    bool Alpha;
};

TSaveLayout LayoutFor(const TImageFormatInfo& info, std::int32_t compressionOption) {
    TSaveLayout layout{};
    const bool binary = info.Format == ifBinary;
    layout.Samples = static_cast<std::uint16_t>(info.ChannelCount);
    layout.BitsPerSample = binary ? 1 : static_cast<std::uint16_t>(info.BytesPerPixel / info.ChannelCount * 8);
    layout.SampleFormat = info.IsFloatingPoint ? SAMPLEFORMAT_IEEEFP : SAMPLEFORMAT_UINT;
    layout.Alpha = info.HasAlphaChannel && !info.IsIndexed;
    std::uint16_t compression = kCompressionCodes[static_cast<std::size_t>(compressionOption)];
    const bool jpegFits = layout.BitsPerSample == 8 && (layout.Samples == 1 || layout.Samples == 3) &&
                          !info.IsIndexed && !info.IsFloatingPoint;
    if (compression == COMPRESSION_JPEG && !jpegFits) compression = COMPRESSION_LZW;
    if (compression == COMPRESSION_CCITTFAX4 && !binary) compression = COMPRESSION_LZW;
    if (binary) compression = compressionOption == 0 ? COMPRESSION_NONE : COMPRESSION_CCITTFAX4;
    layout.Compression = compression;
    if (info.IsIndexed)
        layout.Photometric = PHOTOMETRIC_PALETTE;
    else if (info.HasGrayChannel || info.ChannelCount == 1)
        layout.Photometric = PHOTOMETRIC_MINISBLACK;
    else
        layout.Photometric = PHOTOMETRIC_RGB;
    return layout;
}

// The resolution offered for saving image index (else image 0), in dots per
// centimetre unless "TiffResolutionUnit" says inches.
void WriteResolution(TIFF* tif, const TMetadata& metadata, std::int32_t index) {
    const TMetadataValue unitItem = metadata.GetSaveMetaById("TiffResolutionUnit");
    const bool inches = std::holds_alternative<std::int64_t>(unitItem) && std::get<std::int64_t>(unitItem) == 2;
    const TResolutionUnit unit = inches ? ruDpi : ruDpcm;
    float x = 0, y = 0;
    if (!metadata.GetPhysicalPixelSize(unit, x, y, true, index) && !metadata.GetPhysicalPixelSize(unit, x, y, true, 0))
        return;
    if (!(x > 0) || !(y > 0)) return;
    TIFFSetField(tif, TIFFTAG_RESOLUTIONUNIT, static_cast<std::uint16_t>(inches ? RESUNIT_INCH : RESUNIT_CENTIMETER));
    TIFFSetField(tif, TIFFTAG_XRESOLUTION, x);
    TIFFSetField(tif, TIFFTAG_YRESOLUTION, y);
}

// Writes one image as the current directory and closes the directory.
void WriteImage(TIFF* tif, const TTiffCall& call, const TImageData& image, const TMetadata& metadata,
                std::int32_t index, std::int32_t compressionOption, std::int32_t jpegQuality) {
    const TImageFormatInfo& info = *GetFormatInfo(image.Format);
    const TSaveLayout layout = LayoutFor(info, compressionOption);
    TIFFSetField(tif, TIFFTAG_IMAGEWIDTH, static_cast<std::uint32_t>(image.Width));
    TIFFSetField(tif, TIFFTAG_IMAGELENGTH, static_cast<std::uint32_t>(image.Height));
    TIFFSetField(tif, TIFFTAG_PHOTOMETRIC, layout.Photometric);
    TIFFSetField(tif, TIFFTAG_PLANARCONFIG, static_cast<std::uint16_t>(PLANARCONFIG_CONTIG));
    TIFFSetField(tif, TIFFTAG_ORIENTATION, static_cast<std::uint16_t>(ORIENTATION_TOPLEFT));
    TIFFSetField(tif, TIFFTAG_BITSPERSAMPLE, layout.BitsPerSample);
    TIFFSetField(tif, TIFFTAG_SAMPLESPERPIXEL, layout.Samples);
    TIFFSetField(tif, TIFFTAG_SAMPLEFORMAT, layout.SampleFormat);
    TIFFSetField(tif, TIFFTAG_COMPRESSION, layout.Compression);
    if (layout.Compression == COMPRESSION_JPEG) TIFFSetField(tif, TIFFTAG_JPEGQUALITY, jpegQuality);
    // Readers must be told that the last sample is plain alpha; without it a
    // fourth sample means nothing in particular.
    if (layout.Alpha) {
        const std::uint16_t extra[1] = {EXTRASAMPLE_UNASSALPHA};
        TIFFSetField(tif, TIFFTAG_EXTRASAMPLES, std::uint16_t{1}, extra);
    }
    TIFFSetField(tif, TIFFTAG_ROWSPERSTRIP, TIFFDefaultStripSize(tif, static_cast<std::uint32_t>(image.Height)));
    WriteResolution(tif, metadata, index);
    if (image.Format == ifIndex8) {
        // The map is 16-bit with 65535 full: a byte goes in as v x 257, so
        // readers that scale and readers that take the high byte agree.
        std::array<std::array<std::uint16_t, 256>, 3> map{};
        for (std::size_t i = 0; i < image.Palette.size() && i < 256; ++i) {
            map[0][i] = static_cast<std::uint16_t>(image.Palette[i].R * 257);
            map[1][i] = static_cast<std::uint16_t>(image.Palette[i].G * 257);
            map[2][i] = static_cast<std::uint16_t>(image.Palette[i].B * 257);
        }
        TIFFSetField(tif, TIFFTAG_COLORMAP, map[0].data(), map[1].data(), map[2].data());
    }

    // Each row goes through a scratch row: the file wants red first, and
    // libtiff may change the buffer it is given; the caller's image stays.
    const auto rowBytes = static_cast<std::size_t>(image.Size / image.Height);
    const bool swap = layout.Photometric == PHOTOMETRIC_RGB;
    const std::size_t sampleBytes = layout.BitsPerSample / 8;
    const std::size_t pixelBytes = sampleBytes * layout.Samples;
    std::vector<std::uint8_t> row(rowBytes);
    for (std::int32_t y = 0; y < image.Height; ++y) {
        std::memcpy(row.data(), image.Bits.data() + static_cast<std::size_t>(y) * rowBytes, rowBytes);
        if (swap)
            for (std::size_t p = 0; p + pixelBytes <= rowBytes; p += pixelBytes)
                std::swap_ranges(&row[p], &row[p] + sampleBytes, &row[p + 2 * sampleBytes]);
        if (TIFFWriteScanline(tif, row.data(), static_cast<std::uint32_t>(y), 0) < 0)
            RaiseTiffError(call, "Cannot write a TIFF row.");
    }
    if (!TIFFWriteDirectory(tif)) RaiseTiffError(call, "Cannot write a TIFF directory.");
}

}  // namespace

void InstallQuietTiffHandlers() {
    TIFFSetErrorHandler(QuietHandler);
    TIFFSetWarningHandler(QuietHandler);
    TIFFSetErrorHandlerExt(QuietHandlerExt);
    TIFFSetWarningHandlerExt(QuietHandlerExt);
}

// ---- TBaseTiffFileFormat ----

void TBaseTiffFileFormat::Define() {
    FName = "Tagged Image File Format";
    AddMasks("*.tif,*.tiff");
    FFeatures = {TFileFormatFeature::ffLoad, TFileFormatFeature::ffSave, TFileFormatFeature::ffMultiImage};
    // Corrected as they are set: a worker never writes an option back.
    RegisterImagingOption(OptionTiffCompression, &FCompression, ValidCompression);
    RegisterImagingOption(OptionTiffJpegQuality, &FJpegQuality);
}

void TBaseTiffFileFormat::CheckOptionsValidity() {
    std::int32_t compression = FCompression.load(std::memory_order_relaxed);
    if (ValidCompression(compression) != compression)
        FCompression.compare_exchange_strong(compression, kCompressionGroup4, std::memory_order_relaxed);
}

bool TBaseTiffFileFormat::TestFormat(TIOContext& context) {
    if (context.Handle == nullptr) return false;
    std::array<std::uint8_t, 4> head{};
    const std::int32_t read = detail::PeekBytes(context, head.data(), static_cast<std::int32_t>(head.size()));
    static constexpr std::array<std::uint8_t, 4> kLittle = {0x49, 0x49, 0x2A, 0x00};
    static constexpr std::array<std::uint8_t, 4> kBig = {0x4D, 0x4D, 0x00, 0x2A};
    return read == 4 && (head == kLittle || head == kBig);
}

// ---- TTiffLibFileFormat ----

void TTiffLibFileFormat::Define() {
    TBaseTiffFileFormat::Define();
    FSupportedFormats = {ifIndex8,    ifGray8,        ifA8Gray8,      ifGray16,        ifGray32,
                         ifA16Gray16, ifR8G8B8,       ifA8R8G8B8,     ifR16G16B16,     ifA16R16G16B16,
                         ifR32F,      ifA32R32G32B32F, ifR16F,        ifA16R16G16B16F, ifBinary};
}

void TTiffLibFileFormat::ConvertToSupported(TImageData& image, const TImageFormatInfo& info) {
    TImageFormat target;
    if (info.RBSwapFormat != ifUnknown && GetSupportedFormats().Contains(info.RBSwapFormat))
        target = info.RBSwapFormat;
    else if (info.IsFloatingPoint)
        target = info.ChannelCount == 1 ? ifR32F : ifA32R32G32B32F;
    else if (info.HasGrayChannel)
        target = info.HasAlphaChannel ? ifA16Gray16 : ifGray32;
    else
        target = info.HasAlphaChannel ? ifA8R8G8B8 : ifR8G8B8;
    ConvertImageFormat(image, target);
}

bool TTiffLibFileFormat::LoadData(TIOContext& context, TDynImageDataArray& images, bool onlyFirstLevel) {
    TTiffCall call;
    call.Context = &context;
    call.Base = context.Tell();
    TTiffPtr tif = OpenTiff(call, "r");
    if (!tif) RaiseTiffError(call, "Cannot open the TIFF file.");
    const tdir_t count = onlyFirstLevel ? 1 : TIFFNumberOfDirectories(tif.get());
    // Pages may share one strip of data: the pixels of all of them together
    // are held to what one loaded image may have.
    std::int64_t pixels = 0;
    for (tdir_t i = 0; i < count; ++i) {
        if (!TIFFSetDirectory(tif.get(), i)) RaiseTiffError(call, "Cannot read a TIFF directory.");
        TImageData image = ReadImage(tif.get(), call);
        pixels += std::int64_t{image.Width} * image.Height;
        if (pixels > kMaxLoadPixels)
            RaiseImagingError("TIFF pages hold more than the %d pixels a load may have.", {kMaxLoadPixels});
        StoreMetadata(tif.get(), *FMetadata, static_cast<std::int32_t>(i));
        images.push_back(std::move(image));
    }
    if (call.IOFailure) std::rethrow_exception(call.IOFailure);
    return true;
}

bool TTiffLibFileFormat::SaveData(TIOContext& context, std::span<const TImageData> images, std::int32_t) {
    // Taken once: the UI thread may set the options while workers save.
    const std::int32_t compression = ValidCompression(FCompression.load(std::memory_order_relaxed));
    const std::int32_t jpegQuality = std::clamp(FJpegQuality.load(std::memory_order_relaxed), 1, 100);
    TTiffCall call;
    call.Context = &context;
    call.Base = context.Tell();
    TTiffPtr tif = OpenTiff(call, "w");
    if (!tif) RaiseTiffError(call, "Cannot create the TIFF file.");
    std::int32_t written = 0;
    for (std::int32_t i = context.FirstIdx; i <= context.LastIdx; ++i) {
        TCompatibleImage compatible;
        // An image that cannot be made savable is left out.
        if (!MakeCompatible(images[static_cast<std::size_t>(i)], compatible)) continue;
        WriteImage(tif.get(), call, compatible.Image(), *FMetadata, i, compression, jpegQuality);
        ++written;
    }
    tif.reset();
    if (call.IOFailure) std::rethrow_exception(call.IOFailure);
    return written > 0;
}

}  // namespace imaging
