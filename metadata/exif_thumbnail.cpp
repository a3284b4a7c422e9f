/*
 * Turns JPEG thumbnails into RGB pixels and back through libjpeg, and keeps a thumbnail's bytes,
 * size and change notice in step. Drawing runs in one direction: fit the size, decode at a reduced
 * scale, average down to the exact target, then encode into the destination. The libjpeg calls sit
 * in small functions that return false on failure, while their callers own the libjpeg structs,
 * free them through local guards and throw EThumbnailError with the message left in the error
 * manager. Decoding keeps a fixed order, since the output buffer is sized from what the scaling
 * step computed.
 */
#include "metadata/exif_thumbnail.h"

#include <algorithm>
#include <csetjmp>
#include <cstdio>
#include <cstdlib>
#include <cstring>

#include <jpeglib.h>

#include "base/format.h"
#include "base/strings.h"
#include "metadata/jpeg_segments.h"

namespace metadata {
namespace {

// libjpeg's own error exit ends the process. Ours long-jumps back into the
// small function that called libjpeg; only plain data lives in the frames
// in between, and the exception is thrown once that function has returned.
struct TErrorManager {
    // Must stay the first member: libjpeg hands back a pointer to this part, and the callbacks
    // cast it to the whole TErrorManager.
    jpeg_error_mgr Pub;
    // Valid only while the function that called setjmp is still running, so StartDecoder,
    // ScaleDecoder, DecodeRows and EncodeRows each set it again before their first libjpeg call.
    std::jmp_buf Jump;
    char Message[JMSG_LENGTH_MAX];
};

// libjpeg requires that its error exit does not return. The text is formatted before the jump
// because the caller reads Message once the failed function has returned false.
extern "C" void ThumbnailErrorExit(j_common_ptr cinfo) {
    auto* err = reinterpret_cast<TErrorManager*>(cinfo->err);
    (*cinfo->err->format_message)(cinfo, err->Message);
    std::longjmp(err->Jump, 1);
}

// Warnings are of no use to anyone here.
extern "C" void ThumbnailOutputMessage(j_common_ptr) {}

void InstallErrorManager(TErrorManager& err) {
    // jpeg_std_error fills in the whole table of handlers, so the two replacements have to follow
    // it or they would be overwritten.
    jpeg_std_error(&err.Pub);
    err.Pub.error_exit = ThumbnailErrorExit;
    err.Pub.output_message = ThumbnailOutputMessage;
    err.Message[0] = '\0';
}

// State of one decode, shared by the three steps below. It lives in DecodeThumbnail's frame and is
// reached through a pointer, so what a step stored before a long jump is still there afterwards.
struct TDecoder {
    jpeg_decompress_struct Info;
    TErrorManager Err;
    jpeg_progress_mgr Progress;
    // Set once jpeg_create_decompress has returned; the guard in DecodeThumbnail destroys Info
    // only then.
    bool Created;
};

// A crafted progressive picture can hold thousands of scans in a few bytes
// each; it is refused before they cost their passes.
extern "C" void ThumbnailProgress(j_common_ptr cinfo) {
    if (cinfo->is_decompressor == 0) return;
    auto* info = reinterpret_cast<j_decompress_ptr>(cinfo);
    // Scan 100 still passes with the present limit; on reaching scan 101 the decode is given up.
    // Message is written by hand because this jump bypasses ThumbnailErrorExit.
    if (info->input_scan_number <= detail::kMaxThumbnailScans) return;
    auto* err = reinterpret_cast<TErrorManager*>(cinfo->err);
    std::snprintf(err->Message, sizeof err->Message, "more than %d scans", detail::kMaxThumbnailScans);
    std::longjmp(err->Jump, 1);
}

// First decoding step: creates the decompressor, connects it to the bytes and reads the header,
// leaving the picture's dimensions in Info. The bytes are not copied, so they must outlive the
// whole decode.
bool StartDecoder(TDecoder* d, const unsigned char* data, unsigned long size) {
    // Set ahead of the create call, which can already fail and report through it. Creation clears
    // the rest of Info, which is why the memory limit and progress hook are set after it.
    d->Info.err = &d->Err.Pub;
    if (setjmp(d->Err.Jump)) return false;
    jpeg_create_decompress(&d->Info);
    d->Created = true;
    // Past this libjpeg asks for backing store, which it has not, and fails.
    d->Info.mem->max_memory_to_use = detail::kMaxThumbnailDecodeMemory;
    d->Progress.progress_monitor = ThumbnailProgress;
    d->Info.progress = &d->Progress;
    jpeg_mem_src(&d->Info, data, size);
    jpeg_read_header(&d->Info, TRUE);
    // jpeg_read_header chooses default output settings, so these overrides have to come after it.
    d->Info.out_color_space = JCS_RGB;
    d->Info.scale_num = 1;
    d->Info.scale_denom = 1;
    return true;
}

// Second step: sets the scale to 1/denominator and has libjpeg work out the output size without
// decoding. DecodeThumbnail allocates its buffer from that size, so this must run before
// DecodeRows.
bool ScaleDecoder(TDecoder* d, unsigned denominator) {
    if (setjmp(d->Err.Jump)) return false;
    d->Info.scale_denom = denominator;
    jpeg_calc_output_dimensions(&d->Info);
    return true;
}

// Last step: decodes into out, which the caller must have sized as stride * rows bytes.
bool DecodeRows(TDecoder* d, unsigned char* out, std::size_t stride, std::size_t rows) {
    if (setjmp(d->Err.Jump)) return false;
    jpeg_start_decompress(&d->Info);
    // Rows are written straight into the caller's buffer, so the layout libjpeg settled on is
    // compared with the one the buffer was sized for before the first row is read.
    if (d->Info.output_components != 3 || d->Info.output_height != rows || d->Info.output_width * 3 != stride) {
        std::snprintf(d->Err.Message, sizeof d->Err.Message, "unexpected output layout");
        return false;
    }
    // jpeg_read_scanlines advances output_scanline itself, which both ends the loop and places the
    // next row.
    while (d->Info.output_scanline < d->Info.output_height) {
        JSAMPROW row = out + d->Info.output_scanline * stride;
        jpeg_read_scanlines(&d->Info, &row, 1);
    }
    jpeg_finish_decompress(&d->Info);
    return true;
}

struct TEncoder {
    jpeg_compress_struct Info;
    TErrorManager Err;
    bool Created;
    unsigned char* Buffer;
    unsigned long Size;
};

// Compresses tightly packed RGB rows into memory. On success Buffer and Size describe the finished
// file, and the caller has to release Buffer with free.
bool EncodeRows(TEncoder* e, const unsigned char* rgb, int width, int height, int quality) {
    e->Info.err = &e->Err.Pub;
    if (setjmp(e->Err.Jump)) return false;
    jpeg_create_compress(&e->Info);
    e->Created = true;
    // Buffer starts null, so libjpeg allocates the output itself and enlarges it as needed. The
    // final pointer and length are stored by jpeg_finish_compress, so neither may be used before
    // that.
    jpeg_mem_dest(&e->Info, &e->Buffer, &e->Size);
    e->Info.image_width = static_cast<JDIMENSION>(width);
    e->Info.image_height = static_cast<JDIMENSION>(height);
    e->Info.input_components = 3;
    e->Info.in_color_space = JCS_RGB;
    // The defaults depend on in_color_space and include a quality of their own, hence the order:
    // color space, defaults, quality. The TRUE passed to jpeg_set_quality keeps the quantization
    // values within the baseline range.
    jpeg_set_defaults(&e->Info);
    jpeg_set_quality(&e->Info, quality, TRUE);
    jpeg_start_compress(&e->Info, TRUE);
    const std::size_t stride = static_cast<std::size_t>(width) * 3;
    while (e->Info.next_scanline < e->Info.image_height) {
        // libjpeg's row type is not const, but compression just reads the samples.
        JSAMPROW row = const_cast<unsigned char*>(rgb + e->Info.next_scanline * stride);
        jpeg_write_scanlines(&e->Info, &row, 1);
    }
    jpeg_finish_compress(&e->Info);
    return true;
}

}  // namespace

bool ReadJpegFrameSize(std::span<const std::uint8_t> bytes, int& width, int& height) {
    width = 0;
    height = 0;
    try {
        base::TReadOnlyMemoryStream stream(bytes);
        // The markers are the start-of-frame codes. 0xC4, 0xC8 and 0xCC fall in the same range but
        // do not begin a frame, so they are left out.
        TJPEGHeaderParser parser(stream, JPEGMarkers({0xC0, 0xC1, 0xC2, 0xC3, 0xC5, 0xC6, 0xC7, 0xC9, 0xCA, 0xCB,
                                                       0xCD, 0xCE, 0xCF}));
        if (!parser.MoveNext()) return false;
        const std::vector<std::uint8_t>& data = parser.Current()->Data().Data();
        height = SOFImageHeight(data);
        width = SOFImageWidth(data);
        return true;
    } catch (const base::Exception&) {
        return false;
    }
}

namespace detail {

// Tries the strongest reduction first, rounding up as libjpeg does. For 160 x 120 drawn at 50 x
// 40, 8 gives 20 x 15 and 4 gives 40 x 30, both too small; 2 gives 80 x 60 and is returned.
// Without a positive target the picture stays at full size.
int ThumbnailDecodeScale(int width, int height, int targetWidth, int targetHeight) {
    if (width <= 0 || height <= 0 || targetWidth <= 0 || targetHeight <= 0) return 1;
    for (int divisor : {8, 4, 2})
        if ((width + divisor - 1) / divisor >= targetWidth && (height + divisor - 1) / divisor >= targetHeight)
            return divisor;
    return 1;
}

}  // namespace detail

TThumbnailPixels DecodeThumbnail(std::span<const std::uint8_t> bytes, int targetWidth, int targetHeight) {
    if (bytes.empty()) throw EThumbnailError("Thumbnail has no data");
    TDecoder decoder{};
    TThumbnailPixels pixels;
    // Releases the decompressor on return and on each throw below. It does nothing if creation
    // itself failed.
    struct TDestroy {
        TDecoder& D;
        ~TDestroy() {
            if (D.Created) jpeg_destroy_decompress(&D.Info);
        }
    } destroy{decoder};
    InstallErrorManager(decoder.Err);
    if (!StartDecoder(&decoder, bytes.data(), static_cast<unsigned long>(bytes.size())))
        throw EThumbnailError(base::Format("Thumbnail cannot be decoded: %s", {decoder.Err.Message}));
    const auto width = decoder.Info.image_width;
    const auto height = decoder.Info.image_height;
    // The header has been read but no output buffer exists yet, so an excessive size is refused
    // before it can turn into an allocation. It also keeps the casts to int below in range.
    if (width == 0 || height == 0 || width > kMaxThumbnailSide || height > kMaxThumbnailSide)
        throw EThumbnailError(base::Format("Thumbnail size %d x %d is out of range", {width, height}));
    // Only the size drawn is decoded: the mean of the covered pixels then
    // works on a picture at least as large as its result, which keeps it
    // faithful, and an oversized picture costs no more than it must.
    const int divisor = detail::ThumbnailDecodeScale(static_cast<int>(width), static_cast<int>(height), targetWidth,
                                                     targetHeight);
    if (!ScaleDecoder(&decoder, static_cast<unsigned>(divisor)))
        throw EThumbnailError(base::Format("Thumbnail cannot be decoded: %s", {decoder.Err.Message}));
    const auto outWidth = decoder.Info.output_width;
    const auto outHeight = decoder.Info.output_height;
    pixels.Width = static_cast<int>(outWidth);
    pixels.Height = static_cast<int>(outHeight);
    pixels.Rgb.resize(std::size_t(outWidth) * outHeight * 3);
    if (!DecodeRows(&decoder, pixels.Rgb.data(), std::size_t(outWidth) * 3, outHeight))
        throw EThumbnailError(base::Format("Thumbnail cannot be decoded: %s", {decoder.Err.Message}));
    return pixels;
}

std::vector<std::uint8_t> EncodeThumbnail(const TThumbnailPixels& pixels, int quality) {
    // EncodeRows takes its row addresses from Width and Height alone; a shorter Rgb would be read
    // past its end.
    if (pixels.Width <= 0 || pixels.Height <= 0 ||
        pixels.Rgb.size() != std::size_t(pixels.Width) * std::size_t(pixels.Height) * 3)
        throw EThumbnailError("Thumbnail pixels do not match their size");
    TEncoder encoder{};
    struct TDestroy {
        TEncoder& E;
        ~TDestroy() {
            if (E.Created) jpeg_destroy_compress(&E.Info);
            std::free(E.Buffer);
        }
    } destroy{encoder};
    InstallErrorManager(encoder.Err);
    if (!EncodeRows(&encoder, pixels.Rgb.data(), pixels.Width, pixels.Height, std::clamp(quality, 1, 100)))
        throw EThumbnailError(base::Format("Thumbnail cannot be encoded: %s", {encoder.Err.Message}));
    // The bytes are copied into the vector before the guard frees libjpeg's buffer.
    return {encoder.Buffer, encoder.Buffer + encoder.Size};
}

// Each target pixel averages a box of source pixels. An unusable size on either side yields an
// empty result, not an error.
TThumbnailPixels StretchPixels(const TThumbnailPixels& source, int width, int height) {
    TThumbnailPixels out;
    if (width <= 0 || height <= 0 || source.Width <= 0 || source.Height <= 0) return out;
    out.Width = width;
    out.Height = height;
    out.Rgb.resize(std::size_t(width) * height * 3);
    const std::size_t srcStride = std::size_t(source.Width) * 3;
    for (int y = 0; y < height; ++y) {
        // The source rows this target row covers; at least one.
        const int y0 = static_cast<int>(std::int64_t(y) * source.Height / height);
        // When shrinking, one row's end is the next row's start, so no source row is skipped or
        // counted twice. When enlarging, the quotients can coincide, and the max keeps one row: 2
        // rows stretched to 5 give target row 1 the range 0..1.
        const int y1 = std::max(y0 + 1, static_cast<int>(std::int64_t(y + 1) * source.Height / height));
        std::uint8_t* dst = out.Rgb.data() + std::size_t(y) * width * 3;
        for (int x = 0; x < width; ++x) {
            const int x0 = static_cast<int>(std::int64_t(x) * source.Width / width);
            const int x1 = std::max(x0 + 1, static_cast<int>(std::int64_t(x + 1) * source.Width / width));
            std::uint64_t sum[3] = {0, 0, 0};
            for (int sy = y0; sy < y1; ++sy) {
                const std::uint8_t* row = source.Rgb.data() + std::size_t(sy) * srcStride;
                for (int sx = x0; sx < x1; ++sx)
                    for (int c = 0; c < 3; ++c) sum[c] += row[std::size_t(sx) * 3 + c];
            }
            // At least 1, because both ranges are kept non-empty. Adding n / 2 rounds to nearest:
            // a sum of 5 over 2 pixels becomes 3.
            const std::uint64_t n = std::uint64_t(y1 - y0) * std::uint64_t(x1 - x0);
            for (int c = 0; c < 3; ++c) dst[x * 3 + c] = static_cast<std::uint8_t>((sum[c] + n / 2) / n);
        }
    }
    return out;
}

// Fills the limit on the longer side first and switches to the other limit if the result is too
// large. 1200 x 1000 into 160 x 120 first gives 160 x 133; 133 exceeds 120, so the height becomes
// 120 and the width 144.
void FitThumbnailSize(int width, int height, int maxWidth, int maxHeight, int& fitWidth, int& fitHeight) {
    if (width == 0 || height == 0) {
        fitWidth = 0;
        fitHeight = 0;
        return;
    }
    const double ratio = static_cast<double>(width) / height;
    if (height < width) {
        fitWidth = maxWidth;
        fitHeight = static_cast<int>(base::Round(maxWidth / ratio));
        if (fitHeight > maxHeight) {
            fitHeight = maxHeight;
            fitWidth = static_cast<int>(base::Round(maxHeight * ratio));
        }
    } else {
        fitHeight = maxHeight;
        fitWidth = static_cast<int>(base::Round(maxHeight * ratio));
        if (fitWidth > maxWidth) {
            fitWidth = maxWidth;
            fitHeight = static_cast<int>(base::Round(maxWidth / ratio));
        }
    }
}

// Everything is decoded and stretched into local pixels before dest is touched, so source and dest
// may be the same object and a failed decode leaves dest as it was.
void DrawThumbnail(const TJPEGThumbnail& source, TJPEGThumbnail& dest, int maxWidth, int maxHeight) {
    int width = 0;
    int height = 0;
    FitThumbnailSize(source.Width(), source.Height(), maxWidth, maxHeight, width, height);
    // A picture of no size still gives a pixel, so that the encoder has
    // something to compress.
    width = std::max(width, 1);
    height = std::max(height, 1);
    TThumbnailPixels pixels;
    if (!source.Empty()) {
        pixels = StretchPixels(DecodeThumbnail(source.Bytes(), width, height), width, height);
    } else {
        pixels.Width = width;
        pixels.Height = height;
        pixels.Rgb.assign(std::size_t(width) * height * 3, 0xFF);
    }
    dest.AssignPixels(pixels);
}

void TJPEGThumbnail::LoadFromBytes(std::span<const std::uint8_t> bytes) {
    m_bytes.assign(bytes.begin(), bytes.end());
    // Both sides are reset on failure, so a partly read header does not leave one of them set.
    // Bytes without a frame header are still kept.
    if (!ReadJpegFrameSize(m_bytes, m_width, m_height)) m_width = m_height = 0;
    Changed();
}

void TJPEGThumbnail::Clear() {
    // Clearing an already empty thumbnail raises no OnChange. The compression quality survives a
    // clear.
    if (m_bytes.empty() && m_width == 0 && m_height == 0) return;
    m_bytes.clear();
    m_width = m_height = 0;
    Changed();
}

// Copies the quality along with the picture, but leaves this object's own OnChange in place.
// Self-assignment returns without a notice.
void TJPEGThumbnail::Assign(const TJPEGThumbnail& source) {
    if (&source == this) return;
    m_quality = source.m_quality;
    m_bytes = source.m_bytes;
    m_width = source.m_width;
    m_height = source.m_height;
    Changed();
}

void TJPEGThumbnail::AssignPixels(const TThumbnailPixels& pixels) {
    // Encoding comes first: if it throws, the old bytes and size remain and OnChange is not
    // called.
    m_bytes = EncodeThumbnail(pixels, m_quality);
    m_width = pixels.Width;
    m_height = pixels.Height;
    Changed();
}

void TJPEGThumbnail::Changed() {
    if (OnChange) OnChange();
}

}  // namespace metadata
