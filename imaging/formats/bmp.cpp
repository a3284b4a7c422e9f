/*
 * Reads and writes Windows bitmaps through a stream that need not start at the bitmap, so each
 * file offset is taken relative to the position held on entry. Loading parses the headers into one
 * record, checks its claims before making the image, then reads the palette and fills the top-down
 * pixel buffer from raw rows or run-length codes. Data that ends early marks the image as damaged
 * instead of failing the load. Saving writes provisional headers, streams the rows bottom-up, then
 * seeks back to fill in the sizes, so its output must be seekable. The run-length decoder and row
 * encoder work on memory alone and know nothing of headers or streams.
 */
#include "imaging/formats/bmp.h"

#include <algorithm>
#include <array>
#include <climits>
#include <cstring>
#include <vector>

#include "imaging/format_conversion.h"
#include "imaging/formats/format_io.h"
#include "imaging/image_functions.h"
#include "imaging/load_allowance.h"

namespace imaging {

namespace {

constexpr std::int32_t kFileHeaderSize = 14;
constexpr std::int32_t kCoreHeaderSize = 12;
constexpr std::int32_t kInfoHeaderSize = 40;
constexpr std::int32_t kV4HeaderSize = 108;
// A flush threshold, not a limit: SaveData tests it after a whole row, so its buffer can grow past
// this.
constexpr std::int32_t kRleBufferSize = 8192;
constexpr std::uint32_t kPelsPerMeter = 2835;  // 72 dpi

// The values are those stored in the header. LoadData refuses anything above kBitFields, so that
// must stay the highest supported value.
enum TCompression : std::uint32_t { kRgb = 0, kRle8 = 1, kRle4 = 2, kBitFields = 3 };

using detail::GetU16LE;
using detail::GetU32LE;
using detail::PutU16LE;
using detail::PutU32LE;
using detail::ReadUpTo;

// The fields of the file and info headers that loading uses; the core
// header's are widened into the same record.
struct TBitmapHeader {
    std::uint32_t FileSize = 0;
    // Counted from the file header, not from the start of the stream; LoadData adds its own start
    // position.
    std::uint32_t Offset = 0;
    std::uint32_t Size = 0;
    std::int32_t Width = 0;
    // The sign carries the row order: positive means the bottom row comes first in the file,
    // negative the top row.
    std::int32_t Height = 0;
    std::uint16_t BitCount = 0;
    std::uint32_t Compression = kRgb;
    // Signed and 64 bits wide because the fallback in ReadHeader subtracts two unsigned file
    // values and may go below zero.
    std::int64_t SizeImage = 0;
    std::uint32_t ClrUsed = 0;
    // The only colour mask kept, since FormatOf tells the 16-bit layouts apart by red alone.
    std::uint32_t RedMask = 0;
    // Zero means the file names no alpha, which makes LoadData run DropUnusedAlpha.
    std::uint32_t AlphaMask = 0;
};

void ReadExactly(TIOContext& context, void* buffer, std::int32_t count) {
    if (context.Read(buffer, count) != count) RaiseImagingError("Bitmap header is truncated.");
}

void WriteExactly(TIOContext& context, const void* buffer, std::size_t count) {
    detail::WriteExactly(context, buffer, count, "bitmap");
}

// Reads in stages because the header's length is known only after its first four bytes. Afterwards
// the stream may stand short of the palette or pixels, so callers seek to those themselves.
TBitmapHeader ReadHeader(TIOContext& context) {
    // Zeroed so that fields beyond a short header read as 0, which later code takes as "not
    // given".
    std::array<std::uint8_t, kFileHeaderSize + kV4HeaderSize> raw{};
    ReadExactly(context, raw.data(), kFileHeaderSize + 4);
    TBitmapHeader h;
    h.FileSize = GetU32LE(&raw[2]);
    h.Offset = GetU32LE(&raw[10]);
    h.Size = GetU32LE(&raw[14]);
    // A size that does not even cover the fields read below would make the
    // remaining read negative.
    if (h.Size < kCoreHeaderSize || (h.Size > kCoreHeaderSize && h.Size < 16))
        RaiseImagingError("Bitmap info header size %d is not valid.", {h.Size});
    const std::uint8_t* info = &raw[kFileHeaderSize];
    if (h.Size == kCoreHeaderSize) {
        // The size field is already in raw, so only the other 8 of the 12 bytes are read, right
        // behind it.
        ReadExactly(context, &raw[kFileHeaderSize + 4], kCoreHeaderSize - 4);
        // Core dimensions are unsigned 16-bit values, so such a file is never top-down.
        // Compression and masks keep their defaults.
        h.Width = GetU16LE(info + 4);
        h.Height = GetU16LE(info + 6);
        h.BitCount = GetU16LE(info + 10);
        return h;
    }
    // At most the V4 part is read, however large the header claims to be, which keeps the read
    // inside raw. A size of 40 gives 36 more bytes, a size of 124 gives 104.
    const auto rest = static_cast<std::int32_t>(std::min<std::uint32_t>(h.Size, kV4HeaderSize) - 4);
    ReadExactly(context, &raw[kFileHeaderSize + 4], rest);
    h.Width = static_cast<std::int32_t>(GetU32LE(info + 4));
    h.Height = static_cast<std::int32_t>(GetU32LE(info + 8));
    h.BitCount = GetU16LE(info + 14);
    h.Compression = GetU32LE(info + 16);
    h.SizeImage = GetU32LE(info + 20);
    h.ClrUsed = GetU32LE(info + 32);
    h.RedMask = GetU32LE(info + 40);
    h.AlphaMask = GetU32LE(info + 52);
    // A missing data size is taken as everything from the pixel offset to the file's end. The
    // result may be negative or too large; LoadData clamps it before use.
    if (h.SizeImage == 0) h.SizeImage = std::int64_t{h.FileSize} - h.Offset;
    // A plain info header has its three masks right behind it, while longer ones hold them inside
    // at offset 40, already read above. AlphaMask stays 0 here, as there is no fourth mask.
    if (h.Compression == kBitFields && h.Size == kInfoHeaderSize) {
        std::array<std::uint8_t, 12> masks{};
        ReadExactly(context, masks.data(), 12);
        h.RedMask = GetU32LE(masks.data());
    }
    return h;
}

// Picks the in-memory format. Depths below 8 are unpacked to one index per byte, so they share
// ifIndex8. For 16 and 32 bits without an alpha mask the answer is provisional, as DropUnusedAlpha
// may turn it into the X variant.
TImageFormat FormatOf(const TBitmapHeader& h) {
    switch (h.BitCount) {
    case 1:
    case 4:
    case 8: return ifIndex8;
    case 16:
        if (h.RedMask == 0x0F00) return h.AlphaMask == 0 ? ifX4R4G4B4 : ifA4R4G4B4;
        // Also the case for files without masks: their RedMask is 0, so they come out as 1-5-5-5.
        return h.RedMask == 0xF800 ? ifR5G6B5 : ifA1R5G5B5;
    case 24: return ifR8G8B8;
    case 32: return ifA8R8G8B8;
    default: return ifUnknown;
    }
}

// The palette of an indexed file; entries the file does not give stay
// black, and every entry is opaque.
void ReadPalette(TIOContext& context, const TBitmapHeader& h, std::int64_t start, TPalette32& palette) {
    // The palette follows the info header, whose length is the file's own h.Size and not the part
    // ReadHeader kept.
    context.Seek(start + kFileHeaderSize + h.Size, TSeekMode::smFromBeginning);
    // The caller only comes here with 1, 4 or 8 bits, giving 2, 16 or 256 entries.
    const std::uint32_t full = 1u << h.BitCount;
    if (h.Size == kCoreHeaderSize) {
        std::vector<std::uint8_t> entries(full * 3);
        // A failed read may answer a negative count; it is treated as no entries. Below, only
        // complete 3-byte entries are used, so 10 bytes read give 3 colours.
        const std::int32_t read = std::max(context.Read(entries.data(), static_cast<std::int32_t>(entries.size())), 0);
        for (std::int32_t i = 0; i < read / 3; ++i)
            palette[static_cast<std::size_t>(i)] = {entries[i * 3u], entries[i * 3u + 1], entries[i * 3u + 2], 0};
    } else {
        // Zero colours used means the full palette for the depth. The cap of 256 keeps a large
        // claim from reading past the palette.
        const std::uint32_t count = std::min<std::uint32_t>(h.ClrUsed == 0 ? full : h.ClrUsed, 256);
        context.Read(palette.data(), static_cast<std::int32_t>(count * 4));
    }
    // Runs last because the file's fourth byte, just read into A, is not an opacity.
    for (TColor32Rec& entry : palette) entry.A = 255;
}

// Answers whether the data held every row.
bool ReadUncompressed(TIOContext& context, const TBitmapHeader& h, std::int64_t alignedSize, TImageData& image) {
    const std::int32_t height = image.Height;
    const bool bottomUp = h.Height > 0;
    // Maps a row's place in the file to its place in the image: with height 10 and bottom-up
    // order, file row 0 is image row 9.
    auto imageRow = [&](std::int32_t fileRow) { return bottomUp ? height - 1 - fileRow : fileRow; };
    if (h.BitCount >= 8) {
        // lineSize counts the pixels alone, alignedSize the padded row in the file. At 24 bits and
        // width 5 that is 15 against 16 bytes.
        const std::int64_t lineSize = image.Size / height;
        const std::int64_t pixelSize = lineSize / image.Width;
        // Each row goes through this buffer so that its padding never reaches the image, where
        // rows lie without gaps.
        std::vector<std::uint8_t> row = NewLoadBuffer(static_cast<std::size_t>(alignedSize));
        for (std::int32_t y = 0; y < height; ++y) {
            const std::int64_t read = ReadUpTo(context, row.data(), alignedSize);
            // A file that ends inside a row still gives the whole pixels
            // read before its end; a part of a pixel is no colour.
            const std::int64_t keep = std::min(read, lineSize) / pixelSize * pixelSize;
            // With 3-byte pixels and 10 bytes read, keep is 9: three pixels are copied and the odd
            // byte is dropped.
            std::memcpy(image.Bits.data() + imageRow(y) * lineSize, row.data(), static_cast<std::size_t>(keep));
            // The last row's padding may be missing without a pixel lost.
            if (read < alignedSize) return read >= lineSize && y == height - 1;
        }
        return true;
    }
    std::vector<std::uint8_t> packed = NewLoadBuffer(static_cast<std::size_t>(alignedSize * height));
    const std::int64_t read = ReadUpTo(context, packed.data(), static_cast<std::int64_t>(packed.size()));
    const auto srcRow = static_cast<std::int32_t>(alignedSize);
    for (std::int32_t y = 0; y < height; ++y) {
        const std::uint8_t* src = packed.data() + y * alignedSize;
        // The target holds one byte per pixel, so a row is image.Width bytes long whatever the
        // file's depth.
        std::uint8_t* dst = image.Bits.data() + std::int64_t{imageRow(y)} * image.Width;
        if (h.BitCount == 1)
            Convert1To8(src, dst, image.Width, 1, srcRow, false);
        else
            Convert4To8(src, dst, image.Width, 1, srcRow, false);
    }
    // The last row counts without its padding. At 1 bit, width 10 and height 3, rows take 4 bytes
    // but hold 2, so 4 * 2 + 2 = 10 bytes are enough.
    return read >= alignedSize * (height - 1) + (std::int64_t{image.Width} * h.BitCount + 7) / 8;
}

// A file without an alpha mask says nothing about its fourth bytes or top
// bits: only pixels that actually use them keep the alpha format.
void DropUnusedAlpha(TImageData& image) {
    // The alpha bits sit in the last byte of each little-endian pixel.
    auto anyAlpha = [&](std::size_t bytesPerPixel, std::uint8_t mask) {
        // Starts at the first pixel's last byte and steps by whole pixels: bytes 3, 7, 11 at 32
        // bits. The search stops at the first alpha bit found.
        for (std::size_t i = bytesPerPixel - 1; i < image.Bits.size(); i += bytesPerPixel)
            if ((image.Bits[i] & mask) != 0) return true;
        return false;
    };
    // Only the format label changes; the pixel bytes stay as they are. The 4-4-4-4 formats need no
    // test, as FormatOf already chose between them by the mask.
    if (image.Format == ifA1R5G5B5 && !anyAlpha(2, 0x80)) image.Format = ifX1R5G5B5;
    if (image.Format == ifA8R8G8B8 && !anyAlpha(4, 0xFF)) image.Format = ifX8R8G8B8;
}

// Builds the 14-byte file header; the four bytes between the two sizes stay zero. SaveData calls
// it twice, first with zeros to hold the place.
std::vector<std::uint8_t> MakeFileHeader(std::uint32_t fileSize, std::uint32_t offset) {
    std::vector<std::uint8_t> header(kFileHeaderSize, 0);
    header[0] = 'B';
    header[1] = 'M';
    PutU32LE(&header[2], fileSize);
    PutU32LE(&header[10], offset);
    return header;
}

}  // namespace

namespace detail {

bool DecodeBitmapRLE(std::span<const std::uint8_t> data, bool rle4, bool bottomUp, std::int32_t width,
                     std::int32_t height, std::uint8_t* pixels) {
    std::size_t pos = 0;
    std::int64_t x = 0;
    std::int64_t rowCount = 0;  // rows done, in file order
    // Valid only while rowCount < height, which the loop condition checks before each code. It is
    // evaluated anew for each run because line ends and deltas move rowCount.
    auto row = [&]() { return pixels + (bottomUp ? height - 1 - rowCount : rowCount) * std::int64_t{width}; };
    // Pixel i of a 4-bit run: high nibble first.
    auto nibble = [](std::uint8_t byte, std::size_t i) {
        return static_cast<std::uint8_t>((i & 1) == 0 ? byte >> 4 : byte & 0x0F);
    };
    while (rowCount < height && pos + 2 <= data.size()) {
        const std::uint8_t count = data[pos];
        const std::uint8_t value = data[pos + 1];
        pos += 2;
        if (count > 0) {
            std::uint8_t* dst = row();
            // Pixels beyond the row's end are dropped and not wrapped into the next row. A 4-bit
            // run alternates the two nibbles: count 5 with value 0x12 gives 1 2 1 2 1.
            for (std::int32_t i = 0; i < count && x < width; ++i, ++x)
                dst[x] = rle4 ? nibble(value, i) : value;
            continue;
        }
        if (value == 0) {  // end of line
            x = 0;
            ++rowCount;
        } else if (value == 1) {  // end of bitmap
            return true;
        } else if (value == 2) {  // delta
            if (pos + 2 > data.size()) break;
            // The jump is relative and may leave the picture. A large x makes later runs write
            // nothing until the next line end, and a large rowCount ends the loop.
            x += data[pos];
            rowCount += data[pos + 1];
            pos += 2;
        } else {  // absolute run of value pixels
            // A 4-bit run packs two pixels per byte, rounded up: 5 pixels take 3 bytes.
            const std::size_t runBytes = rle4 ? (value + 1u) / 2 : value;
            // A run cut off by the end of the data still gives the pixels whose bytes are there.
            const std::size_t available = std::min(runBytes, data.size() - pos);
            std::uint8_t* dst = row();
            for (std::size_t i = 0; i < value && x < width; ++i, ++x) {
                const std::size_t byte = rle4 ? i / 2 : i;
                if (byte >= available) break;
                dst[x] = rle4 ? nibble(data[pos + byte], i) : data[pos + byte];
            }
            // Absolute runs are padded to an even length, so 3 bytes advance pos by 4. The step
            // uses the full run even when pixels were cut at the row's edge, or the next code
            // would be read from the wrong place.
            pos += std::min(runBytes + (runBytes & 1), data.size() - pos);
        }
    }
    // Without its end-of-bitmap pair the data is whole once its last row is
    // full: some writers leave the last pairs out.
    return rowCount >= height || (rowCount == height - 1 && x >= width);
}

// Chooses between repeated runs and absolute runs as it goes. The row 7 7 7 1 2 3 becomes 3 7,
// then 0 3 1 2 3 and a 0 as padding. Both kinds stop at 255, the most a count byte can hold.
void EncodeBitmapRLE8Row(const std::uint8_t* row, std::int32_t width, std::vector<std::uint8_t>& out) {
    std::int32_t x = 0;
    while (x < width) {
        std::int32_t run = 1;
        while (run < 255 && x + run < width && row[x + run] == row[x]) ++run;
        std::int32_t literal = 0;
        if (run == 1) {
            // Bytes that each differ from the next; the row's last byte ends the stretch.
            while (literal < 255 && x + literal < width) {
                const std::int32_t i = x + literal;
                if (i + 1 < width && row[i] == row[i + 1]) break;
                ++literal;
            }
        }
        // An absolute run needs at least 3 pixels, because 0, 1 and 2 in its place mean line end,
        // bitmap end and delta. Shorter stretches go out as runs of one.
        if (literal < 3) {
            out.push_back(static_cast<std::uint8_t>(run));
            out.push_back(row[x]);
            x += run;
        } else {
            out.push_back(0);
            out.push_back(static_cast<std::uint8_t>(literal));
            out.insert(out.end(), row + x, row + x + literal);
            // The decoder skips this byte after an odd run; both sides must agree on it.
            if ((literal & 1) != 0) out.push_back(0);
            x += literal;
        }
    }
}

}  // namespace detail

void TBitmapFileFormat::Define() {
    FName = "Windows Bitmap Image";
    AddMasks("*.bmp,*.dib");
    FFeatures = {TFileFormatFeature::ffLoad, TFileFormatFeature::ffSave};
    FSupportedFormats = {ifIndex8,   ifR5G6B5, ifA1R5G5B5, ifA4R4G4B4, ifX1R5G5B5,
                         ifX4R4G4B4, ifR8G8B8, ifA8R8G8B8, ifX8R8G8B8};
    RegisterImagingOption(OptionBitmapRLE, &FUseRLE);
}

bool TBitmapFileFormat::TestFormat(TIOContext& context) {
    if (context.Handle == nullptr) return false;
    std::array<std::uint8_t, kFileHeaderSize> head{};
    const std::int32_t read = context.Read(head.data(), kFileHeaderSize);
    // Steps back by what was actually read, so the stream is where it was even after a short read.
    if (read > 0) context.Seek(-read, TSeekMode::smFromCurrent);
    return read == kFileHeaderSize && head[0] == 'B' && head[1] == 'M';
}

// The order of the tests matters: alpha wins over everything else, and floating point is tested
// before gray so that a float gray image does not end up in 8-bit indices.
void TBitmapFileFormat::ConvertToSupported(TImageData& image, const TImageFormatInfo& info) {
    TImageFormat target = ifR8G8B8;
    if (info.HasAlphaChannel)
        target = ifA8R8G8B8;
    else if (info.IsFloatingPoint)
        target = ifR8G8B8;
    else if (info.HasGrayChannel || info.IsIndexed)
        target = ifIndex8;
    else if (info.UsePixelFormat)
        target = ifX1R5G5B5;
    ConvertImageFormat(image, target);
}

bool TBitmapFileFormat::LoadData(TIOContext& context, TDynImageDataArray& images, bool) {
    const std::int64_t start = context.Tell();
    const TBitmapHeader h = ReadHeader(context);
    // INT_MIN is refused because its negation, needed for a top-down height, does not fit in 32
    // bits.
    if (h.Width <= 0 || h.Height == 0 || h.Height == INT_MIN)
        RaiseImagingError("Bitmap dimensions %d x %d are not valid.", {h.Width, h.Height});
    if (h.Compression > kBitFields) RaiseImagingError("Bitmap compression %d is not supported.", {h.Compression});
    // Run-length data holds one index per pixel of its own depth; read into
    // pixels of another size it would be garbage.
    if ((h.Compression == kRle8 && h.BitCount != 8) || (h.Compression == kRle4 && h.BitCount != 4))
        RaiseImagingError("Bitmap compression %d does not go with %d bits per pixel.", {h.Compression, h.BitCount});
    const TImageFormat format = FormatOf(h);
    if (format == ifUnknown) RaiseImagingError("Bitmap bit count %d is not supported.", {h.BitCount});
    const std::int32_t height = h.Height < 0 ? -h.Height : h.Height;
    // Rows are padded to whole 32-bit words: width 5 at 24 bits is 120 bits, rounded up to 4 words
    // or 16 bytes.
    const std::int64_t alignedSize = (std::int64_t{h.Width} * h.BitCount + 31) / 32 * 4;
    CheckDeclaredImageSize("Bitmap", format, h.Width, height);
    const bool rle = h.Compression == kRle8 || h.Compression == kRle4;
    // A run of two bytes makes at most 255 pixels of one byte each (the
    // jumps of the run-length codes are taken for blank space no real
    // picture is mostly made of).
    context.Seek(start + h.Offset, TSeekMode::smFromBeginning);
    if (!rle) CheckBytesLeft(context, "Bitmap", alignedSize);
    CheckDataFillsDeclared(context, "Bitmap", h.Width, height,
                           rle ? std::int64_t{h.Width} * height : alignedSize * height,
                           rle ? TDataExpansion{255, 2} : kRawExpansion);
    TImageData image;
    if (alignedSize * height > kMaxImageSize || !CreateImageData(h.Width, height, format, image))
        RaiseImagingError("Bitmap of %d x %d pixels cannot be loaded.", {h.Width, height});

    if (h.BitCount <= 8) ReadPalette(context, h, start, image.Palette);
    // Needed again because ReadPalette moved the stream, and a gap may lie between palette and
    // pixels.
    context.Seek(start + h.Offset, TSeekMode::smFromBeginning);
    bool whole = true;
    if (rle) {
        // The size in the header is only a claim: never read past the data.
        const std::int64_t blockSize = std::clamp<std::int64_t>(h.SizeImage, 0, BytesLeft(context));
        // Clamping at 0 also covers a negative size from the header fallback; the decoder then
        // gets an empty block.
        std::vector<std::uint8_t> block = NewLoadBuffer(static_cast<std::size_t>(blockSize));
        ReadUpTo(context, block.data(), blockSize);
        whole = detail::DecodeBitmapRLE(block, h.Compression == kRle4, h.Height > 0, image.Width, image.Height,
                                        image.Bits.data());
    } else {
        whole = ReadUncompressed(context, h, alignedSize, image);
    }
    // The image is still delivered with the rows that were read; only this note tells the caller
    // it is incomplete.
    if (!whole) image.Damage = std::string(kDamageEndsEarly);
    if (h.AlphaMask == 0) DropUnusedAlpha(image);
    images.push_back(std::move(image));
    return true;
}

bool TBitmapFileFormat::SaveData(TIOContext& context, std::span<const TImageData> images, std::int32_t index) {
    TCompatibleImage compatible;
    // The image may be converted to a supported format here, so everything below must use
    // compatible.Image() and not the caller's image.
    if (!MakeCompatible(images[static_cast<std::size_t>(index)], compatible)) return false;
    const TImageData& image = compatible.Image();
    const TImageFormatInfo& info = *GetFormatInfo(image.Format);
    const std::int32_t bpp = info.BytesPerPixel;
    const bool useRle = bpp == 1 && ReadImagingOption(FUseRLE) != 0;
    // Without masks a 16-bit file is read as 1-5-5-5, so only ifX1R5G5B5 can go without them.
    const bool bitFields = bpp == 2 && (info.HasAlphaChannel || image.Format != ifX1R5G5B5);
    // The three masks behind a plain info header have no room for alpha, so 16-bit formats with
    // alpha take the V4 header, which holds a fourth.
    const std::uint32_t headerSize = info.HasAlphaChannel && bpp == 2 ? kV4HeaderSize : kInfoHeaderSize;

    const std::int64_t start = context.Tell();
    std::vector<std::uint8_t> infoHeader(headerSize, 0);
    PutU32LE(&infoHeader[0], headerSize);
    PutU32LE(&infoHeader[4], static_cast<std::uint32_t>(image.Width));
    PutU32LE(&infoHeader[8], static_cast<std::uint32_t>(image.Height));
    PutU16LE(&infoHeader[12], 1);
    PutU16LE(&infoHeader[14], static_cast<std::uint32_t>(bpp * 8));
    PutU32LE(&infoHeader[16], useRle ? kRle8 : bitFields ? kBitFields : kRgb);
    PutU32LE(&infoHeader[24], kPelsPerMeter);
    PutU32LE(&infoHeader[28], kPelsPerMeter);
    std::array<std::uint8_t, 16> masks{};
    if (bitFields && info.PixelFormat != nullptr) {
        PutU32LE(&masks[0], info.PixelFormat->RBitMask);
        PutU32LE(&masks[4], info.PixelFormat->GBitMask);
        PutU32LE(&masks[8], info.PixelFormat->BBitMask);
        PutU32LE(&masks[12], info.PixelFormat->ABitMask);
        // Offset 40 is where ReadHeader looks for the red mask of a long header; alpha lands at
        // 52.
        if (headerSize == kV4HeaderSize) std::copy(masks.begin(), masks.end(), infoHeader.begin() + 40);
    }
    // Holds the place until the sizes are known. The rewrite at the end must produce the same
    // number of bytes, or it would overwrite what follows.
    WriteExactly(context, MakeFileHeader(0, 0).data(), kFileHeaderSize);
    WriteExactly(context, infoHeader.data(), infoHeader.size());
    if (bitFields && headerSize == kInfoHeaderSize) WriteExactly(context, masks.data(), 12);
    if (!image.Palette.empty()) WriteExactly(context, image.Palette.data(), image.Palette.size() * 4);
    // Measured rather than computed, so it covers whichever masks and palette were written.
    const std::int64_t offset = context.Tell() - start;

    const std::size_t lineSize = static_cast<std::size_t>(image.Width) * static_cast<std::size_t>(bpp);
    if (useRle) {
        std::vector<std::uint8_t> out;
        out.reserve(kRleBufferSize + 1024);
        for (std::int32_t y = image.Height - 1; y >= 0; --y) {
            detail::EncodeBitmapRLE8Row(image.Bits.data() + y * lineSize, image.Width, out);
            out.push_back(0);
            // Each row ends with a 0 0 pair, except the last one written, image row 0, which gets
            // 0 1 to end the bitmap.
            out.push_back(y == 0 ? 1 : 0);
            if (out.size() >= kRleBufferSize) {
                WriteExactly(context, out.data(), out.size());
                out.clear();
            }
        }
        WriteExactly(context, out.data(), out.size());
    } else {
        const std::size_t alignedSize = (lineSize + 3) / 4 * 4;
        // The padding bytes stay zero throughout, since each copy below touches only the first
        // lineSize bytes.
        std::vector<std::uint8_t> row(alignedSize, 0);
        for (std::int32_t y = image.Height - 1; y >= 0; --y) {
            std::memcpy(row.data(), image.Bits.data() + y * lineSize, lineSize);
            WriteExactly(context, row.data(), alignedSize);
        }
    }

    const std::int64_t end = context.Tell();
    // The data size is everything after the headers and palette, padding or run-length codes
    // included.
    PutU32LE(&infoHeader[20], static_cast<std::uint32_t>(end - start - offset));
    context.Seek(start, TSeekMode::smFromBeginning);
    WriteExactly(context,
                 MakeFileHeader(static_cast<std::uint32_t>(end - start), static_cast<std::uint32_t>(offset)).data(),
                 kFileHeaderSize);
    WriteExactly(context, infoHeader.data(), infoHeader.size());
    // Leaves the stream behind the bitmap and not behind the rewritten headers, so that anything
    // written next follows it.
    context.Seek(end, TSeekMode::smFromBeginning);
    return true;
}

}  // namespace imaging
