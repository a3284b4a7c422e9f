// Pixels of PNG frames: inflating and unfiltering on load, with the
// transparency and background chunks applied; filtering and deflating on
// save.
#include <zlib.h>

#include <algorithm>
#include <cstring>
#include <limits>
#include <memory>
#include <utility>

#include "imaging/format_conversion.h"
#include "imaging/formats/png_chunks.h"
#include "imaging/formats/png_filters.h"
#include "imaging/image_functions.h"
#include "imaging/load_allowance.h"

namespace imaging {

namespace {

using detail::kAdam7Passes;

// zlib counts in 32 bits; longer buffers are handed over in pieces.
constexpr std::size_t kZLibStep = std::size_t{1} << 30;
// Rows are filtered into a buffer of about this size before deflate sees them.
constexpr std::size_t kDeflateBatch = 256 * 1024;

// Inflates input as one zlib stream into out, stopping when capacity bytes
// are there. Answers the bytes produced: fewer when the data ends early.
// Damaged data raises.
std::size_t Inflate(std::span<const std::uint8_t> input, std::uint8_t* out, std::size_t capacity) {
    // A zeroed stream gives zlib its default allocators and says that no input is waiting, which
    // inflateInit reads before anything is fed.
    z_stream stream{};
    if (inflateInit(&stream) != Z_OK) RaiseImagingError("Cannot start decompressing PNG data.");
    // Frees zlib's state on every way out, including the raise for damaged data further down.
    struct TEnd {
        z_stream& Stream;
        ~TEnd() { inflateEnd(&Stream); }
    } end{stream};
    std::size_t fed = 0;
    // Each round tops up whichever side has run dry, so input and output advance in pieces
    // independently of each other. The loop ends as soon as capacity bytes are there, so data
    // beyond them is left unread.
    while (stream.total_out < capacity) {
        if (stream.avail_in == 0 && fed < input.size()) {
            const std::size_t piece = std::min(kZLibStep, input.size() - fed);
            stream.next_in = const_cast<Bytef*>(input.data() + fed);  // zlib only reads it
            stream.avail_in = static_cast<uInt>(piece);
            fed += piece;
        }
        // The next output piece starts where the total so far ends. With a capacity of 2.5 GiB,
        // the output is handed over as 1 GiB, 1 GiB and 0.5 GiB.
        if (stream.avail_out == 0) {
            stream.next_out = out + stream.total_out;
            stream.avail_out = static_cast<uInt>(std::min(kZLibStep, capacity - stream.total_out));
        }
        const int result = inflate(&stream, Z_NO_FLUSH);
        // Once the input is used up nothing refills avail_in, so inflate can make no progress and
        // answers Z_BUF_ERROR. That is how data that ends early leaves the loop with what was
        // produced so far, instead of raising.
        if (result == Z_STREAM_END || result == Z_BUF_ERROR) break;  // done, or the data ends here
        // This also catches a stream that asks for a preset dictionary, as none is ever supplied.
        if (result != Z_OK)
            RaiseImagingError("PNG image data is damaged (%s).",
                              {stream.msg != nullptr ? stream.msg : "zlib error"});
    }
    return stream.total_out;
}

// One zlib stream written piece by piece into out.
class TDeflater {
public:
    TDeflater(std::int32_t level, std::int32_t strategy, std::vector<std::uint8_t>& out) : m_out(out) {
        // Window bits of 15 give the zlib header and checksum that PNG data needs, with the full
        // 32 KiB window. A negative value would write raw deflate data instead.
        if (deflateInit2(&m_stream, level, Z_DEFLATED, 15, 8, strategy) != Z_OK)
            RaiseImagingError("Cannot start compressing PNG data (level %d, strategy %d).", {level, strategy});
    }
    // Releases the state also when the stream was never finished, as after a raise in the middle
    // of a picture.
    ~TDeflater() { deflateEnd(&m_stream); }
    // zlib's internal state points back at its z_stream, so a copied or moved object would not
    // work, and two copies would free the same state.
    TDeflater(const TDeflater&) = delete;
    TDeflater& operator=(const TDeflater&) = delete;

    // Compresses count bytes and appends whatever deflate gives out. The last call must pass
    // finish, and no call may follow it. All input is taken before the call returns, so the caller
    // can reuse its buffer at once. The count must fit in 32 bits, which holds for the row batches
    // fed here unless a single row is longer than that.
    void Feed(const std::uint8_t* data, std::size_t count, bool finish) {
        m_stream.next_in = const_cast<Bytef*>(data);  // zlib only reads it
        m_stream.avail_in = static_cast<uInt>(count);
        int result = Z_OK;
        do {
            m_stream.next_out = m_buffer.data();
            m_stream.avail_out = static_cast<uInt>(m_buffer.size());
            result = deflate(&m_stream, finish ? Z_FINISH : Z_NO_FLUSH);
            if (result == Z_STREAM_ERROR) RaiseImagingError("Compressing PNG data failed.");
            // A completely filled buffer may mean that more output is waiting, so the loop goes
            // round again. Without finish it stops at the first buffer with room left; with finish
            // it runs until the end of the stream and its checksum have been written.
            m_out.insert(m_out.end(), m_buffer.data(), m_buffer.data() + (m_buffer.size() - m_stream.avail_out));
        } while (m_stream.avail_out == 0 || (finish && result != Z_STREAM_END));
    }

private:
    z_stream m_stream{};
    // The target must outlive the deflater. Output is appended, so anything already in it stays in
    // front of the stream.
    std::vector<std::uint8_t>& m_out;
    // Left uninitialised on purpose, as only the part deflate has written is copied out.
    std::array<std::uint8_t, 64 * 1024> m_buffer;
};

// ---- Loading ----

std::int32_t ChannelsOf(std::uint8_t colorType) {
    // Grey and indexed pixels have one channel. An unknown colour type also lands there, so the
    // loading code calls FormatOf first and drops such frames.
    switch (colorType) {
    case 2: return 3;
    case 4: return 2;
    case 6: return 4;
    default: return 1;
    }
}

bool IsBlackThenWhite(const std::vector<std::uint8_t>& palette) {
    // The size is compared first, which keeps std::equal within the six bytes. A palette with the
    // two colours the other way round does not match and its frame stays indexed, since its bits
    // would otherwise read inverted.
    static constexpr std::uint8_t kBlackWhite[6] = {0, 0, 0, 255, 255, 255};
    return palette.size() == 6 && std::equal(palette.begin(), palette.end(), kBlackWhite);
}

// The pixel format of a frame, or ifUnknown for a colour type and bit depth
// that do not go together.
TImageFormat FormatOf(const TIHDR& ihdr, const TFrameInfo& frame) {
    const std::uint8_t d = ihdr.BitDepth;
    // A 1-bit frame with transparency would lose it as Binary, which has no
    // colours to make transparent.
    const bool binary = d == 1 && frame.Transparency.empty();
    switch (ihdr.ColorType) {
    case 0:
        // Grey of 2 and 4 bits is widened to a byte. A 1-bit frame with tRNS goes the same way: it
        // loads as Gray8 with the values 0 and 255, and ApplyFrameSettings can then turn it into
        // A8Gray8.
        if (d == 1) return binary ? ifBinary : ifGray8;
        if (d == 2 || d == 4 || d == 8) return ifGray8;
        return d == 16 ? ifGray16 : ifUnknown;
    case 2: return d == 8 ? ifR8G8B8 : d == 16 ? ifR16G16B16 : ifUnknown;
    case 3:
        // With black at index 0 and white at index 1 the stored bits already are the picture, so
        // they can be copied without a palette.
        if (d == 1 && binary && IsBlackThenWhite(frame.Palette)) return ifBinary;
        return d == 1 || d == 2 || d == 4 || d == 8 ? ifIndex8 : ifUnknown;
    case 4: return d == 8 ? ifA8Gray8 : d == 16 ? ifA16Gray16 : ifUnknown;
    case 6: return d == 8 ? ifA8R8G8B8 : d == 16 ? ifA16R16G16B16 : ifUnknown;
    default: return ifUnknown;
    }
}

// The format a frame without an alpha channel takes for its tRNS colour,
// or ifUnknown when it has none to take (indexed frames keep tRNS in
// their palette).
TImageFormat WithAlphaFormat(TImageFormat format) {
    // The default covers indexed and Binary images as well as formats that already have an alpha
    // channel. Callers take ifUnknown to mean that no copy with alpha will be made, both when
    // counting memory and when applying tRNS.
    switch (format) {
    case ifGray8: return ifA8Gray8;
    case ifGray16: return ifA16Gray16;
    case ifR8G8B8: return ifA8R8G8B8;
    case ifR16G16B16: return ifA16R16G16B16;
    default: return ifUnknown;
    }
}

// Turns width samples of unfiltered PNG bytes (red first, 16-bit values
// big-endian) into the image's layout (blue first, machine order).
using TRowConverter = void (*)(const std::uint8_t* src, std::uint8_t* dst, std::size_t width);

template <int Channels, bool Wide>
void ConvertRow(const std::uint8_t* src, std::uint8_t* dst, std::size_t width) {
    // Three or four channels mean colour, where red and blue change places. Grey, with or without
    // alpha, keeps its order.
    constexpr bool kSwap = Channels >= 3;
    if constexpr (!Wide && !kSwap) {
        std::memcpy(dst, src, width * Channels);
    } else if constexpr (!Wide) {
        for (std::size_t x = 0; x < width; ++x, src += Channels, dst += Channels) {
            dst[0] = src[2];
            dst[1] = src[1];
            dst[2] = src[0];
            if constexpr (Channels == 4) dst[3] = src[3];
        }
    } else {
        for (std::size_t x = 0; x < width; ++x, src += 2 * Channels, dst += 2 * Channels)
            for (int c = 0; c < Channels; ++c) {
                const int from = kSwap && c < 3 ? 2 - c : c;
                // Shifting builds the value independently of the machine's byte order: the bytes
                // 0x12 0x34 become 0x1234. The result is stored with memcpy because the byte
                // pointers promise no 16-bit alignment.
                const auto value = static_cast<std::uint16_t>((src[2 * from] << 8) | src[2 * from + 1]);
                std::memcpy(dst + 2 * c, &value, 2);
            }
    }
}

// The choice is made once per frame, so the row loops run without testing channels or depth for
// every pixel.
TRowConverter RowConverterFor(std::int32_t channels, bool wide) {
    switch (channels) {
    case 2: return wide ? ConvertRow<2, true> : ConvertRow<2, false>;
    case 3: return wide ? ConvertRow<3, true> : ConvertRow<3, false>;
    case 4: return wide ? ConvertRow<4, true> : ConvertRow<4, false>;
    default: return wide ? ConvertRow<1, true> : ConvertRow<1, false>;
    }
}

// The MNG intrapixel filter stored red and blue as differences from green.
template <typename Sample>
void UndoIntrapixel(TImageData& image, std::int32_t channels) {
    // Works on the converted image, where each pixel starts with blue, green, red and 16-bit
    // samples are in machine order. Run on the raw PNG bytes, 16-bit sums would carry the wrong
    // way. The buffer is walked as one run of pixels, which relies on rows without padding.
    const std::size_t count = image.Bits.size() / sizeof(Sample);
    auto* samples = reinterpret_cast<Sample*>(image.Bits.data());
    for (std::size_t i = 0; i + 2 < count; i += static_cast<std::size_t>(channels)) {
        // The sum wraps at the sample's size, as the stored difference did: with 8 bits, green 200
        // and a stored 100 give 300 - 256 = 44.
        samples[i] = static_cast<Sample>(samples[i] + samples[i + 1]);
        samples[i + 2] = static_cast<Sample>(samples[i + 2] + samples[i + 1]);
    }
}

// Puts the pixels of one unfiltered pass row into their places in the
// packed image rows.
void ScatterPassRow(const std::uint8_t* src, std::uint8_t* dstRow, std::int64_t passWidth,
                    const detail::TAdam7Pass& pass, std::int32_t bitsPerPixel) {
    if (bitsPerPixel < 8) {
        const auto mask = static_cast<std::uint8_t>((1u << bitsPerPixel) - 1);
        for (std::int64_t px = 0; px < passWidth; ++px) {
            // Pixels fill a byte from its high bits down. At 2 bits per pixel in the second pass
            // (X0 4, DX 8), pixel 1 is read from bit 2 with a shift of 4, and goes to column 12,
            // which is bit 24: byte 3 with a shift of 6.
            const std::int64_t srcBit = px * bitsPerPixel;
            const auto value = static_cast<std::uint8_t>((src[srcBit / 8] >> (8 - bitsPerPixel - srcBit % 8)) & mask);
            const std::int64_t dstBit = (pass.X0 + px * pass.DX) * bitsPerPixel;
            // Several passes put pixels into the same byte, so the value is ORed in. That needs
            // the target bits to be zero beforehand and each pixel to be written once.
            dstRow[dstBit / 8] |= static_cast<std::uint8_t>(value << (8 - bitsPerPixel - dstBit % 8));
        }
        return;
    }
    const std::size_t bytes = static_cast<std::size_t>(bitsPerPixel / 8);
    const std::size_t step = bytes * static_cast<std::size_t>(pass.DX);
    std::uint8_t* dst = dstRow + bytes * static_cast<std::size_t>(pass.X0);
    for (std::int64_t px = 0; px < passWidth; ++px, src += bytes, dst += step) std::memcpy(dst, src, bytes);
}

// A tRNS or bKGD colour: up to four 16-bit big-endian words, brought into
// the image's channel order (blue first) and, for grey frames of fewer
// than 8 bits, onto the scale the loaded pixels have.
std::array<std::uint16_t, 4> ReadColour(const std::vector<std::uint8_t>& bytes, bool colour, std::uint8_t greyDepth) {
    // A chunk shorter than eight bytes leaves the missing words zero, and longer ones are cut. A
    // grey colour is just the first word.
    std::uint8_t raw[8] = {};
    std::memcpy(raw, bytes.data(), std::min<std::size_t>(bytes.size(), 8));
    std::array<std::uint16_t, 4> words{};
    for (int i = 0; i < 4; ++i) words[i] = static_cast<std::uint16_t>((raw[2 * i] << 8) | raw[2 * i + 1]);
    if (colour) std::swap(words[0], words[2]);
    // The factors spread the largest value of each depth to 255, matching what the pixel
    // conversion does when it scales. A 4-bit grey of 9 becomes 9 * 17 = 153; without this the
    // colour would match no loaded pixel. Depths of 8 and 16 stay unscaled.
    const std::uint16_t scale = greyDepth == 1 ? 255 : greyDepth == 2 ? 85 : greyDepth == 4 ? 17 : 1;
    words[0] = static_cast<std::uint16_t>(words[0] * scale);
    return words;
}

// The bytes of one pixel of format holding colour with the given alpha.
std::array<std::uint8_t, 8> PixelBytes(TImageFormat format, const std::array<std::uint16_t, 4>& colour,
                                       std::uint16_t alpha) {
    // The 8-bit formats keep the low byte of each word, so an alpha of 0xFFFF means opaque for
    // both sample sizes: it becomes 255 here and stays 65535 in the 16-bit formats.
    std::array<std::uint8_t, 8> pixel{};
    switch (format) {
    case ifA8Gray8: pixel = {static_cast<std::uint8_t>(colour[0]), static_cast<std::uint8_t>(alpha)}; break;
    case ifA8R8G8B8:
        for (int c = 0; c < 3; ++c) pixel[c] = static_cast<std::uint8_t>(colour[c]);
        pixel[3] = static_cast<std::uint8_t>(alpha);
        break;
    case ifA16Gray16: {
        const std::uint16_t words[2] = {colour[0], alpha};
        std::memcpy(pixel.data(), words, 4);
        break;
    }
    default: {  // ifA16R16G16B16
        const std::uint16_t words[4] = {colour[0], colour[1], colour[2], alpha};
        std::memcpy(pixel.data(), words, 8);
    }
    }
    return pixel;
}

// ---- Saving ----

// Brings a filtered row from the image's layout into PNG's: red first,
// 16-bit values big-endian. Filtering works byte by byte at the distance of
// one pixel, so exchanging bytes within each pixel after filtering gives
// what filtering the exchanged row would.
using TRowPermuter = void (*)(std::uint8_t* row, std::size_t width);

template <int Channels, bool SwapRB, bool Wide>
void PermuteRow(std::uint8_t* row, std::size_t width) {
    constexpr int kSize = Wide ? 2 * Channels : Channels;
    for (std::size_t x = 0; x < width; ++x, row += kSize) {
        std::uint8_t pixel[kSize];
        // The pixel is copied out first because its channels are exchanged in place; writing
        // directly would overwrite a value that is still to be read.
        std::memcpy(pixel, row, kSize);
        for (int c = 0; c < Channels; ++c) {
            const int from = SwapRB && c < 3 ? 2 - c : c;
            if constexpr (Wide) {
                // Exchanges the two bytes of each sample, which turns little-endian machine order
                // into PNG's big-endian one.
                row[2 * c] = pixel[2 * from + 1];
                row[2 * c + 1] = pixel[2 * from];
            } else {
                row[c] = pixel[from];
            }
        }
    }
}

TRowPermuter RowPermuterFor(std::int32_t channels, bool swapRB, bool wide) {
    if (!wide) {
        // A null result means the rows already have PNG's layout, and the caller tests for it.
        // Samples of 16 bits always need their bytes exchanged, so that case has a permuter even
        // for grey.
        if (!swapRB) return nullptr;
        return channels == 4 ? PermuteRow<4, true, false> : PermuteRow<3, true, false>;
    }
    switch (channels) {
    case 1: return PermuteRow<1, false, true>;
    case 2: return PermuteRow<2, false, true>;
    case 3: return swapRB ? PermuteRow<3, true, true> : PermuteRow<3, false, true>;
    default: return swapRB ? PermuteRow<4, true, true> : PermuteRow<4, false, true>;
    }
}

}  // namespace

// ---- Loading ----

bool TNGFileLoader::LoadImageFromPNGFrame(const TFrameInfo& frame, const TIHDR& ihdr,
                                          std::span<const std::uint8_t> idat, TImageData& image) const {
    const TImageFormat format = FormatOf(ihdr, frame);
    if (format == ifUnknown || ihdr.Interlacing > 1) return false;
    // The size comes from the frame and not from ihdr, because a frame of an animation may cover
    // just a part of the canvas that IHDR describes.
    const std::int32_t width = frame.FrameWidth;
    const std::int32_t height = frame.FrameHeight;
    CheckDeclaredImageSize("PNG", format, width, height);
    const std::int32_t channels = ChannelsOf(ihdr.ColorType);
    const std::int32_t bitsPerPixel = channels * ihdr.BitDepth;
    // Rows are rounded up to whole bytes: 10 pixels of 1 bit take (10 + 7) / 8 = 2 bytes. Filters
    // work on bytes, so depths below 8 bits use a distance of 1.
    const std::size_t rowBytes = (static_cast<std::size_t>(width) * static_cast<std::size_t>(bitsPerPixel) + 7) / 8;
    const int distance = std::max(1, bitsPerPixel / 8);
    const bool interlaced = ihdr.Interlacing == 1;

    // What the data must inflate to, and how long its first row is.
    std::size_t expected = 0;
    std::size_t firstRow = 0;
    if (!interlaced) {
        expected = (rowBytes + 1) * static_cast<std::size_t>(height);
        firstRow = rowBytes + 1;
    } else {
        for (const detail::TAdam7Pass& pass : kAdam7Passes) {
            const std::int64_t passWidth = detail::Adam7Span(width, pass.X0, pass.DX);
            const std::int64_t passHeight = detail::Adam7Span(height, pass.Y0, pass.DY);
            // A pass that covers no pixel has no rows and no filter bytes in the data, so counting
            // it would shift every later pass. An 8-bit grey image of 5 x 5 has passes of 1, 1, 1,
            // 2, 1, 3 and 2 rows: 25 pixel bytes and 11 filter bytes make 36, against 30 without
            // interlacing.
            if (passWidth == 0 || passHeight == 0) continue;
            const std::size_t passRow = (static_cast<std::size_t>(passWidth) * bitsPerPixel + 7) / 8 + 1;
            expected += passRow * static_cast<std::size_t>(passHeight);
            if (firstRow == 0) firstRow = passRow;
        }
    }
    CheckDataFillsDeclared("PNG", width, height, static_cast<std::int64_t>(idat.size()),
                           static_cast<std::int64_t>(expected), kDeflateExpansion);
    // Never more than the data can inflate to, so a few hostile bytes
    // cannot make us allocate what their header declares.
    const auto inflateRatio = static_cast<std::size_t>(kDeflateExpansion.RasterBytes);
    // The extra rowBytes + 1 leaves room for a complete first row however short the data is, so
    // the test against firstRow below judges the data and not the size of the buffer.
    const std::size_t capacity = std::min(expected, idat.size() * inflateRatio + 1024 + rowBytes + 1);
    // The inflated rows, the pixels and their copy with alpha for a tRNS
    // colour are known now: a frame the load cannot afford is refused
    // before any of them is taken.
    const TImageFormat withAlpha = frame.Transparency.empty() ? ifUnknown : WithAlphaFormat(format);
    // Interlaced rows need a second buffer in which the passes are put together. Other images are
    // unfiltered where they were inflated.
    const std::int64_t packedBytes = interlaced ? static_cast<std::int64_t>(rowBytes) * height : 0;
    ExpectLoadBytes(static_cast<std::int64_t>(capacity) + packedBytes + CheckedImageSize(format, width, height) +
                    (withAlpha == ifUnknown ? 0 : CheckedImageSize(withAlpha, width, height)));
    ChargeLoadBytes(static_cast<std::int64_t>(capacity));
    // The memory is not cleared on allocation: Inflate fills the front and the memset after it
    // clears the rest, so no byte is read before it is written.
    auto raw = std::make_unique_for_overwrite<std::uint8_t[]>(capacity);
    const std::size_t produced = Inflate(idat, raw.get(), capacity);
    if (produced < firstRow)
        RaiseImagingError("PNG image data of %d bytes holds no complete row of the %d x %d image.",
                          {static_cast<std::int64_t>(idat.size()), width, height});
    // Rows the data does not reach stay zero.
    std::memset(raw.get() + produced, 0, capacity - produced);

    // Stands in for the row above the first one, as the filters expect, and again at the start of
    // every interlacing pass.
    const std::vector<std::uint8_t> zeros = NewLoadBuffer(rowBytes + 1);
    const std::uint8_t* src = nullptr;
    std::size_t srcStride = 0;
    std::int32_t rows = 0;  // rows of src to turn into pixels
    std::vector<std::uint8_t> packed;
    if (!interlaced) {
        const std::size_t stride = rowBytes + 1;
        // A row that was only begun still counts. With 1000 bytes produced and a stride of 301,
        // four rows are used, the last with 97 bytes of data and zeros behind them. Dividing
        // capacity as well keeps the unfiltering inside the buffer when it ends within a row.
        rows = static_cast<std::int32_t>(
            std::min({static_cast<std::size_t>(height), (produced + stride - 1) / stride, capacity / stride}));
        // Rows must go from top to bottom, because each one is rebuilt from the row above in its
        // unfiltered state.
        for (std::int32_t r = 0; r < rows; ++r) {
            std::uint8_t* row = raw.get() + static_cast<std::size_t>(r) * stride;
            detail::UnfilterPngRow(row[0], row + 1, r == 0 ? zeros.data() : row + 1 - stride, rowBytes, distance);
        }
        src = raw.get() + 1;
        srcStride = stride;
    } else {
        // Holds whole image rows without filter bytes, at the file's own bit depth, so that the
        // conversion below can treat both kinds of image alike.
        packed = NewLoadBuffer(rowBytes * static_cast<std::size_t>(height));
        std::size_t offset = 0;
        for (const detail::TAdam7Pass& pass : kAdam7Passes) {
            const std::int64_t passWidth = detail::Adam7Span(width, pass.X0, pass.DX);
            const std::int64_t passHeight = detail::Adam7Span(height, pass.Y0, pass.DY);
            if (passWidth == 0 || passHeight == 0) continue;
            const std::size_t passBytes = (static_cast<std::size_t>(passWidth) * bitsPerPixel + 7) / 8;
            // A row is taken when at least its first byte was produced and all of it lies within
            // the buffer. The offset runs on from pass to pass, as the passes follow each other in
            // the data without a gap.
            for (std::int64_t pr = 0; pr < passHeight && offset < produced && offset + passBytes + 1 <= capacity;
                 ++pr) {
                std::uint8_t* row = raw.get() + offset;
                // The previous row starts passBytes + 1 bytes back, and its pixels one byte later,
                // which gives row - passBytes. A pass never looks back at the rows of the pass
                // before it, as those have other widths and columns.
                detail::UnfilterPngRow(row[0], row + 1, pr == 0 ? zeros.data() : row - passBytes, passBytes, distance);
                const std::size_t y = static_cast<std::size_t>(pass.Y0 + pr * pass.DY);
                ScatterPassRow(row + 1, packed.data() + y * rowBytes, passWidth, pass, bitsPerPixel);
                offset += passBytes + 1;
            }
        }
        src = packed.data();
        srcStride = rowBytes;
        // The rows of a pass are spread over the whole height, so even data that ends early may
        // have touched any of them and all are converted.
        rows = height;
    }

    // The picture is built in a local and moved out at the end, so a raise on the way leaves the
    // caller's image unchanged.
    TImageData decoded;
    if (!CreateImageData(width, height, format, decoded))
        RaiseImagingError("Cannot create a PNG image of %d x %d pixels.", {width, height});
    const auto stride32 = static_cast<std::int32_t>(srcStride);
    // Packed 1-bit rows already have the layout of the image, so just the filter byte between them
    // has to be skipped, which srcStride does.
    if (format == ifBinary) {
        for (std::int32_t r = 0; r < rows; ++r)
            std::memcpy(decoded.Bits.data() + static_cast<std::size_t>(r) * rowBytes, src + r * srcStride, rowBytes);
    } else if (bitsPerPixel < 8) {
        // Grey values are spread over 0..255; indices stay as they are.
        const bool scale = ihdr.ColorType == 0;
        if (bitsPerPixel == 1) Convert1To8(src, decoded.Bits.data(), width, rows, stride32, scale);
        if (bitsPerPixel == 2) Convert2To8(src, decoded.Bits.data(), width, rows, stride32, scale);
        if (bitsPerPixel == 4) Convert4To8(src, decoded.Bits.data(), width, rows, stride32, scale);
    } else {
        const TRowConverter convert = RowConverterFor(channels, ihdr.BitDepth == 16);
        const std::size_t dstStride = static_cast<std::size_t>(bitsPerPixel / 8) * static_cast<std::size_t>(width);
        for (std::int32_t r = 0; r < rows; ++r)
            convert(src + r * srcStride, decoded.Bits.data() + r * dstStride, static_cast<std::size_t>(width));
    }
    // This filter method relates red and blue to green, so it has no meaning for grey or indexed
    // frames. It is undone after the row filters and the channel conversion.
    if (ihdr.Filter == 64 && (ihdr.ColorType == 2 || ihdr.ColorType == 6)) {
        if (ihdr.BitDepth == 16)
            UndoIntrapixel<std::uint16_t>(decoded, channels);
        else
            UndoIntrapixel<std::uint8_t>(decoded, channels);
    }
    // A picture with missing rows still counts as loaded; the mark is what tells the caller that
    // it is incomplete.
    if (produced < expected) decoded.Damage = std::string(kDamageEndsEarly);
    image = std::move(decoded);
    return true;
}

void TNGFileLoader::ApplyFrameSettings(const TFrameInfo& frame, TImageData& image) const {
    // LoadFrames also comes here for JPEG frames it was told not to decode, whose images are still
    // empty.
    if (!IsImageValid(image)) return;
    const TImageFormatInfo& info = *GetFormatInfo(image.Format);
    const bool colour = frame.IsJpegFrame ? frame.JHDR.ColorType == 10 || frame.JHDR.ColorType == 14
                                          : frame.IHDR.ColorType == 2 || frame.IHDR.ColorType == 6;
    // Just grey PNG samples need their tRNS and bKGD colours scaled. The 8 given for everything
    // else makes ReadColour use a factor of 1.
    const std::uint8_t greyDepth =
        !frame.IsJpegFrame && (frame.IHDR.ColorType == 0 || frame.IHDR.ColorType == 4) ? frame.IHDR.BitDepth : 8;

    if (info.IsIndexed) {
        // Entries the file does not give are opaque white.
        std::fill(image.Palette.begin(), image.Palette.end(), TColor32Rec{255, 255, 255, 255});
        // Both bounds count: a palette chunk may be longer or shorter than the image's palette,
        // and an incomplete last triple is dropped.
        const std::size_t entries = std::min<std::size_t>(frame.Palette.size() / 3, image.Palette.size());
        for (std::size_t i = 0; i < entries; ++i) {
            image.Palette[i].R = frame.Palette[i * 3];
            image.Palette[i].G = frame.Palette[i * 3 + 1];
            image.Palette[i].B = frame.Palette[i * 3 + 2];
        }
        // tRNS may be shorter than the palette. With three bytes, entries 0 to 2 get their alpha
        // and the others keep the 255 set above.
        const std::size_t alphas = std::min(frame.Transparency.size(), image.Palette.size());
        for (std::size_t i = 0; i < alphas; ++i) image.Palette[i].A = frame.Transparency[i];
        return;
    }
    if (frame.Transparency.empty() || info.HasAlphaChannel) return;

    const TImageFormat withAlpha = WithAlphaFormat(image.Format);
    if (withAlpha == ifUnknown) return;
    const std::array<std::uint16_t, 4> transparent = ReadColour(frame.Transparency, colour, greyDepth);
    // Without a bKGD colour the transparent pixels keep their own colour and just lose their
    // opacity.
    const std::array<std::uint16_t, 4> background =
        frame.Background.empty() ? transparent : ReadColour(frame.Background, colour, greyDepth);
    // The conversion must come first, since the search below compares whole pixels including
    // alpha. A 2-bit grey tRNS of 2 becomes 170, so pixels of {170, 255} turn into {170, 0} when
    // there is no background.
    ConvertImageFormat(image, withAlpha);
    const std::array<std::uint8_t, 8> from = PixelBytes(withAlpha, transparent, 0xFFFF);
    const std::array<std::uint8_t, 8> to = PixelBytes(withAlpha, background, 0);
    ReplaceImageColor(image, 0, 0, image.Width, image.Height, from.data(), to.data());
}

void TNGFileLoader::CheckDataBudget(const char* name, bool composing) const {
    // A JPEG frame's blocks take a bit or more each: 64 pixels of 4 bytes
    // a bit at the densest.
    constexpr double kJpegExpansion = 64.0 * 4 * 8;
    // Sums over all frames what decoding will allocate and the most that the compressed data could
    // account for; the two are compared once at the end. Doubles are used because the totals of
    // many large frames could overflow 64-bit integers.
    double allocation = 0;
    double largest = 0;
    std::int64_t dataBytes = 0;
    for (const TFrameInfo& frame : Frames) {
        const std::int64_t pixels = std::int64_t{frame.FrameWidth} * frame.FrameHeight;
        if (frame.IsJpegFrame) {
            const std::int64_t data = static_cast<std::int64_t>(frame.JDATMemory.size() + frame.JDAAMemory.size() +
                                                                frame.IDATMemory.size());
            // The colour pixels at a bit a block; an alpha channel adds
            // itself and the picture it is merged into, a byte a pixel wider.
            const std::uint8_t type = frame.JHDR.ColorType;
            const double colour = type == 8 || type == 12 ? 1 : 3;
            // Bytes per pixel: colour with alpha (type 14) takes 3 for the colour, 1 for the alpha
            // and 4 for the merged picture, 8 in all. Grey with alpha (type 12) takes 1 + 1 + 2 =
            // 4.
            const double perPixel = type == 12 || type == 14 ? colour + 1 + (colour + 1) : colour;
            allocation += static_cast<double>(pixels) * perPixel;
            largest += static_cast<double>(data) * kJpegExpansion;
            dataBytes += data;
            continue;
        }
        const TImageFormat format = FormatOf(frame.IHDR, frame);
        if (format == ifUnknown) continue;  // never decoded
        const std::int64_t bitsPerPixel = std::int64_t{ChannelsOf(frame.IHDR.ColorType)} * frame.IHDR.BitDepth;
        // The inflated rows, each with its filter byte, and the pixels; a
        // tRNS colour adds their copy with an alpha channel, which no data
        // fills.
        const auto raw = static_cast<double>(((frame.FrameWidth * bitsPerPixel + 7) / 8 + 1) * frame.FrameHeight);
        const auto image = static_cast<double>(CheckedImageSize(format, frame.FrameWidth, frame.FrameHeight));
        const TImageFormat withAlpha = frame.Transparency.empty() ? ifUnknown : WithAlphaFormat(format);
        if (withAlpha != ifUnknown)
            allocation += static_cast<double>(CheckedImageSize(withAlpha, frame.FrameWidth, frame.FrameHeight));
        const auto data = static_cast<std::int64_t>(frame.IDATMemory.size());
        // Each inflated byte also accounts for its share of the pixels. In 2-bit grey of 8
        // columns, a row inflates to 3 bytes and makes 8 bytes of pixels, so the data is credited
        // with 11 / 3 bytes for every byte it can inflate to.
        allocation += raw + image;
        // The rows at deflate's densest, and the pixels they make.
        if (raw > 0)
            largest += static_cast<double>(data) * static_cast<double>(kDeflateExpansion.RasterBytes) * (raw + image) / raw;
        dataBytes += data;
    }
    // There must be at least one frame by now, as the first one names the size in the error and
    // sets the canvas format.
    const TFrameInfo& first = Frames.front();
    if (composing) {
        // The canvases take the format the frames have once decoded (with
        // alpha for a tRNS colour, a byte for 1-bit grey), and four bytes a
        // pixel where indices are blended over what lies beneath.
        TImageFormat format = FormatOf(first.IHDR, first);
        // When the format cannot be told, the widest one is assumed, at 8 bytes a pixel, so the
        // estimate errs on the high side.
        if (format == ifUnknown) format = ifA16R16G16B16;
        if (!first.Transparency.empty() && WithAlphaFormat(format) != ifUnknown) format = WithAlphaFormat(format);
        if (const TImageFormatInfo* info = GetFormatInfo(format); info->IsSpecial) format = info->SpecialNearestFormat;
        const bool blending = std::any_of(Frames.begin(), Frames.end(),
                                          [](const TFrameInfo& frame) { return frame.fcTL.BlendOp == 1; });  // over
        if (blending && GetFormatInfo(format)->IsIndexed) format = ifA8R8G8B8;
        // Counts one canvas more than there are frames. Ten frames on a 100 x 100 canvas of
        // A8R8G8B8 add 11 * 40000 = 440000 bytes.
        allocation += static_cast<double>(Frames.size() + 1) *
                      static_cast<double>(CheckedImageSize(format, first.IHDR.Width, first.IHDR.Height));
    }
    // The largest 64-bit integer rounds up to 2^63 as a double, which no longer fits when cast
    // back. Half of it stays in range.
    constexpr auto kMost = static_cast<double>(std::numeric_limits<std::int64_t>::max() / 2);
    CheckOutputFillsDeclared(name, first.FrameWidth, first.FrameHeight, dataBytes,
                             static_cast<std::int64_t>(std::min(largest, kMost)),
                             static_cast<std::int64_t>(std::min(allocation, kMost)));
}

bool TNGFileLoader::LoadFrames(TDynImageDataArray& images, bool jpegFrames) {
    images.resize(Frames.size());
    for (std::size_t i = 0; i < Frames.size(); ++i) {
        TFrameInfo& frame = Frames[i];
        // A source can end after a frame's header but before its data. The first frame is exempt,
        // so a file without any pixels fails in decoding and does not load as an empty list.
        if (DataEndsEarly && i > 0 && frame.IDATMemory.empty() && frame.JDATMemory.empty()) {
            images.resize(i);
            // Both lists are cut together, because images[i] has to belong to Frames[i] for the
            // code that composes them. This destroys the element that frame refers to, so the loop
            // must leave without using it again.
            Frames.resize(i);
            // A mark the first image already carries from its own decoding is kept.
            if (images.front().Damage.empty()) images.front().Damage = std::string(kDamageEndsEarly);
            break;
        }
        if (frame.IsJpegFrame) {
            if (jpegFrames && !LoadImageFromJNGFrame(frame, images[i])) return false;
        } else if (!LoadImageFromPNGFrame(frame, frame.IHDR, frame.IDATMemory, images[i])) {
            return false;
        }
        // Swapping with an empty vector gives the memory back at once, where clear would keep the
        // capacity. The compressed data of later frames and the decoded pictures thus overlap
        // less.
        std::vector<std::uint8_t>().swap(frame.IDATMemory);
        ApplyFrameSettings(frame, images[i]);
    }
    return true;
}

// ---- Saving ----

void TNGFileSaver::SetFileOptions() {
    // Has to run before the first AddFrame, which encodes straight away with these settings.
    // Working from a copy also keeps all frames of a save alike when an option is changed
    // meanwhile.
    const TNetworkGraphicsFileFormat& f = FileFormat;
    Settings.PreFilter = detail::ValidPreFilter(ReadImagingOption(f.FPreFilter));
    Settings.CompressLevel = detail::ValidCompressLevel(ReadImagingOption(f.FCompressLevel));
    Settings.LossyAlpha = f.FLossyAlpha.load(std::memory_order_relaxed) != 0;
    Settings.Quality = detail::ValidNGQuality(ReadImagingOption(f.FQuality));
    Settings.Progressive = ReadImagingOption(f.FProgressive) != 0;
    Settings.ZLibStrategy = detail::ValidZLibStrategy(f.FZLibStategy.load(std::memory_order_relaxed));
}

void TNGFileSaver::AddFrame(const TImageData& image, bool isJpegFrame) {
    const TImageFormatInfo& info = *GetFormatInfo(image.Format);
    // The frame keeps the encoded data and not a pointer to image, so the caller may free or
    // change the picture afterwards.
    TFrameInfo& frame = AddFrameInfo();
    frame.FrameWidth = image.Width;
    frame.FrameHeight = image.Height;
    frame.IsJpegFrame = isJpegFrame;
    if (isJpegFrame) {
        TJHDR& h = frame.JHDR;
        h.Width = static_cast<std::uint32_t>(image.Width);
        h.Height = static_cast<std::uint32_t>(image.Height);
        // The JNG colour types: 8 is grey, 10 colour, 12 grey with alpha and 14 colour with alpha.
        h.ColorType = info.HasGrayChannel ? (info.HasAlphaChannel ? 12 : 8) : (info.HasAlphaChannel ? 14 : 10);
        h.SampleDepth = 8;
        h.Compression = 8;
        h.Interlacing = Settings.Progressive ? 8 : 0;
        h.AlphaSampleDepth = info.HasAlphaChannel ? 8 : 0;
        // Selects how the alpha channel is stored: 8 is JPEG data in JDAA chunks, 0 is PNG data in
        // IDAT chunks.
        h.AlphaCompression = Settings.LossyAlpha ? 8 : 0;
        StoreImageToJNGFrame(frame, image);
        return;
    }
    TIHDR& h = frame.IHDR;
    h.Width = static_cast<std::uint32_t>(image.Width);
    h.Height = static_cast<std::uint32_t>(image.Height);
    // The bit depth follows from the size of a pixel divided by its channels: A16R16G16B16 has 64
    // / 4 = 16, R8G8B8 has 24 / 3 = 8 and A8Gray8 has 16 / 2 = 8. Binary is handled first because
    // its pixels are smaller than a byte.
    const std::int32_t bits = 8 * info.BytesPerPixel;
    if (image.Format == ifBinary) {
        h.ColorType = 0;
        h.BitDepth = 1;
    } else if (info.IsIndexed) {
        h.ColorType = 3;
        h.BitDepth = 8;
    } else if (info.HasGrayChannel) {
        h.ColorType = info.HasAlphaChannel ? 4 : 0;
        h.BitDepth = static_cast<std::uint8_t>(info.HasAlphaChannel ? bits / 2 : bits);
    } else if (info.HasAlphaChannel) {
        h.ColorType = 6;
        h.BitDepth = static_cast<std::uint8_t>(bits / 4);
    } else {
        h.ColorType = 2;
        h.BitDepth = static_cast<std::uint8_t>(bits / 3);
    }
    if (FileType == TNGFileType::ngAPNG) {
        // Every frame at the canvas's corner, replacing what was there.
        TfcTL& f = frame.fcTL;
        f.Width = h.Width;
        f.Height = h.Height;
        // A third of a second applies unless the metadata holds a delay for this frame. That one
        // is in milliseconds: 250 is written as 250 / 1000.
        f.DelayNumer = 1;
        f.DelayDenom = 3;
        // A delay beyond 16 bits keeps the longest one that can be written.
        const TMetadataValue delay = FileFormat.Metadata().GetSaveMetaByIdMulti(kMetaFrameDelay, frame.Index);
        if (const auto ms = detail::MetaWholeNumber(delay, 0, 0xFFFF)) {
            f.DelayNumer = static_cast<std::uint16_t>(*ms);
            f.DelayDenom = 1000;
        }
    }
    StoreImageToPNGFrame(h, image.Bits.data(), image.Format, frame.IDATMemory);
    if (info.IsIndexed) {
        frame.Palette.reserve(image.Palette.size() * 3);
        for (const TColor32Rec& entry : image.Palette) frame.Palette.insert(frame.Palette.end(), {entry.R, entry.G, entry.B});
        // Opaque palettes get no tRNS data. Otherwise every entry writes its alpha, in palette
        // order, so the bytes line up with the indices.
        if (PaletteHasAlpha(image.Palette.data(), static_cast<std::int32_t>(image.Palette.size())))
            for (const TColor32Rec& entry : image.Palette) frame.Transparency.push_back(entry.A);
    }
}

void TNGFileSaver::StoreImageToPNGFrame(const TIHDR& ihdr, const std::uint8_t* bits, TImageFormat format,
                                        std::vector<std::uint8_t>& out) const {
    const TImageFormatInfo& info = *GetFormatInfo(format);
    const auto width = static_cast<std::int32_t>(ihdr.Width);
    const auto height = static_cast<std::int32_t>(ihdr.Height);
    const auto rowBytes = static_cast<std::size_t>(info.GetPixelsSize(format, width, 1));
    const int distance = std::max(1, info.BytesPerPixel);
    const bool colour = ihdr.ColorType == 2 || ihdr.ColorType == 6;

    bool adaptive = false;
    // PreFilter values 0 to 4 name a filter for all rows and 6 chooses one per row. The remaining
    // value, 5, means Paeth for colour and no filter for the rest. When 6 is set but the pixels do
    // not suit it, this initial None stays in force.
    std::uint8_t fixed = detail::kFilterNone;
    if (Settings.PreFilter <= detail::kFilterPaeth)
        fixed = static_cast<std::uint8_t>(Settings.PreFilter);
    else if (Settings.PreFilter == 6)
        // Below 8 bits, or with indices, neighbouring bytes say nothing
        // about each other.
        adaptive = ihdr.BitDepth >= 8 && ihdr.ColorType != 3;
    else if (colour)
        fixed = detail::kFilterPaeth;
    // Formats that already store red first need no exchange of channels. The permuter may be null,
    // which leaves rows as they were filtered.
    const TRowPermuter permute = RowPermuterFor(ChannelsOf(ihdr.ColorType), colour && !info.IsRBSwapped,
                                                ihdr.BitDepth == 16);

    const std::vector<std::uint8_t> zeros(rowBytes, 0);
    // One row for each filter type, laid out one after the other; outs points to their starts.
    // Nothing is allocated when the filter is fixed.
    std::vector<std::uint8_t> candidates(adaptive ? rowBytes * detail::kPngFilterCount : 0);
    std::array<std::uint8_t*, detail::kPngFilterCount> outs{};
    for (std::size_t t = 0; adaptive && t < outs.size(); ++t) outs[t] = candidates.data() + t * rowBytes;
    const std::size_t stride = rowBytes + 1;
    // With a stride of 3001 bytes a batch holds 262144 / 3001 = 87 rows. A row longer than the
    // batch size is still fed whole, one at a time.
    const std::size_t batchRows = std::max<std::size_t>(1, kDeflateBatch / stride);
    std::vector<std::uint8_t> batch(batchRows * stride);

    TDeflater deflater(Settings.CompressLevel, Settings.ZLibStrategy, out);
    std::size_t filled = 0;
    for (std::int32_t y = 0; y < height; ++y) {
        const std::uint8_t* row = bits + static_cast<std::size_t>(y) * rowBytes;
        // Filtering compares source rows in the image's own layout, so the row above is read from
        // bits and not from the batch, whose rows are already filtered and permuted.
        const std::uint8_t* prev = y == 0 ? zeros.data() : row - rowBytes;
        std::uint8_t* target = batch.data() + filled * stride;
        if (adaptive) {
            const std::uint8_t type = detail::FilterPngRowAdaptive(row, prev, outs, rowBytes, distance);
            target[0] = type;
            std::memcpy(target + 1, outs[type], rowBytes);
        } else {
            target[0] = fixed;
            detail::FilterPngRow(fixed, row, prev, target + 1, rowBytes, distance);
        }
        // Comes after the filter type was chosen, which does not affect the choice: the sums
        // compared there are the same whatever the order of the bytes.
        if (permute != nullptr) permute(target + 1, static_cast<std::size_t>(width));
        // The last row sends a batch that is not full and finishes the stream, so the finishing
        // call is made exactly once.
        if (++filled == batchRows || y == height - 1) {
            deflater.Feed(batch.data(), filled * stride, y == height - 1);
            filled = 0;
        }
    }
}

}  // namespace imaging
