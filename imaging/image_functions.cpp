/*
 * Creates, clones, frees and edits images held in TImageData records, and fills palettes. An
 * editing call first turns away invalid images and unusable arguments without throwing, then does
 * its work in a lambda run by EditPlain, which hands it the image itself or, for a special format,
 * an A8R8G8B8 decoding that is encoded back afterwards. Failures inside that work leave as
 * exceptions whose text names the operation and describes the image. The pixel loops do no bounds
 * checks of their own: they rely on the validity check and the clipping done at the entry.
 */
#include "imaging/image_functions.h"

#include <algorithm>
#include <bit>
#include <cmath>
#include <cstring>
#include <exception>
#include <stdexcept>
#include <string>
#include <utility>

#include "base/geometry.h"
#include "imaging/format_conversion.h"
#include "imaging/load_allowance.h"
#include "imaging/pixel_storage.h"
#include "imaging/utility.h"

namespace imaging {

// ---- Errors --------------------------------------------------------------

namespace {

// The handled exception's text, or nothing outside a handler or for an
// object that carries no text.
bool HandledMessage(std::string& message) {
    // Asking first matters: a bare rethrow while nothing is being handled would end the program
    // through std::terminate.
    const std::exception_ptr handled = std::current_exception();
    if (!handled) return false;
    try {
        // Rethrowing gives typed access to the object behind the pointer. The handlers below catch
        // it again at once, so nothing leaves this function, and the caller's exception is still
        // the handled one afterwards.
        std::rethrow_exception(handled);
    } catch (const std::exception& e) {
        message = e.what();
        return true;
    } catch (...) {
    }
    return false;
}

// Throws a new EImagingError whatever was being handled, so the class of the inner exception is
// lost and its text alone survives, behind kInnerMessagePrefix. Outside a handler the given text
// stands alone. ReraiseWithPrefix is the counterpart that keeps the class where it can.
[[noreturn]] void RaiseWithInner(std::string text) {
    std::string inner;
    if (HandledMessage(inner)) {
        text += kInnerMessagePrefix;
        text += inner;
    }
    throw EImagingError(text);
}

}  // namespace

// In a catch block this extends the caught error's text; in ordinary code, as in ZeroImage, it
// starts a new error. An error raised inside an edit is therefore wrapped once more by the catch
// block of the operation around it.
void RaiseImagingError(std::string_view msg, std::initializer_list<base::FormatArg> args) {
    RaiseWithInner(base::Format(msg, args));
}

void RaiseImagingError(std::string_view msg) { RaiseWithInner(std::string(msg)); }

// Lets the handled exception travel on with msg in front of its text, so a caller that catches by
// class still finds the class it expects. With nothing being handled it raises an EImagingError of
// the prefix alone. It does not return: every path ends in a throw.
void ReraiseWithPrefix(std::string_view msg, std::initializer_list<base::FormatArg> args) {
    std::string prefix = base::Format(msg, args);
    if (!std::current_exception()) throw EImagingError(prefix);
    prefix += kInnerMessagePrefix;
    // The handled object itself is changed and rethrown, so it keeps its
    // class. Assigning through the standard base replaces only the text.
    try {
        // An object not derived from std::exception matches none of the handlers below and leaves
        // from here unchanged, without the prefix.
        throw;
    } catch (std::runtime_error& e) {
        // The handler takes a non-const reference because the exception in flight is edited in
        // place, and the bare throw sends on that same object with its derived members intact. The
        // new text is complete before the assignment starts, as it must be, since e.what() reads
        // the text being replaced.
        static_cast<std::runtime_error&>(e) = std::runtime_error(prefix + e.what());
        throw;
    } catch (std::logic_error& e) {
        static_cast<std::logic_error&>(e) = std::logic_error(prefix + e.what());
        throw;
    } catch (const std::exception& e) {
        // Its text cannot be changed (std::bad_alloc and the like): the
        // prefixed text travels in a new error instead of being lost.
        throw EImagingError(prefix + e.what());
    }
}

// ---- Lifetime ------------------------------------------------------------

void InitImageData(TImageData& image) { image = TImageData{}; }

namespace {

// CreateImageData with the pixel block from makeBits(bytes).
template <typename MakeBits>
bool CreateImageWith(std::int32_t width, std::int32_t height, TImageFormat format, TImageData& image,
                     MakeBits&& makeBits) {
    // The old pixels go before the new ones are allocated, so the two blocks need not fit in
    // memory together. It also means that a refusal or an exception leaves the record empty, not
    // as it was.
    FreeImageData(image);
    // The error text names the id the caller passed, so it is kept before ifDefault is replaced.
    const TImageFormat requested = format;
    if (format == ifDefault) format = ifA8R8G8B8;
    const TImageFormatInfo* info = GetFormatInfo(format);
    if (info == nullptr) return false;
    // Negative sizes and sizes no valid image may have are refused up front
    // instead of failing in the allocation.
    const std::int64_t size = CheckedImageSize(format, width, height);
    // Catches the -1 of a forbidden size. A size that passes is at most kMaxImageSize, so the
    // narrowing to 32 bits below loses nothing.
    if (size < 1) return false;
    // Stands before the try block, so an exception from this call reaches the caller without the
    // prefix added below.
    ChargeLoadBytes(size);
    try {
        // Everything is gathered in a local record and moved over as the last step. The move
        // cannot throw, so a failed allocation of pixels or palette does not leave a half-filled
        // image behind.
        TImageData created;
        created.Width = width;
        created.Height = height;
        // May change both dimensions through its references. The size above was computed after the
        // same rule, so the record has to hold the adjusted values for Size and the dimensions to
        // agree in the final check.
        info->CheckDimensions(format, created.Width, created.Height);
        created.Format = format;
        created.Size = static_cast<std::int32_t>(size);
        created.Bits = makeBits(static_cast<std::size_t>(size));
        // Validity demands a full palette for an indexed format, so one of the right length is
        // made here, each entry zero, which is transparent black.
        if (info->PaletteEntries > 0) created.Palette.assign(static_cast<std::size_t>(info->PaletteEntries), {});
        image = std::move(created);
    } catch (...) {
        ReraiseWithPrefix("Error while creating image data with params: Width=%d Height=%d Format=%s.",
                          {width, height, FormatDisplayName(requested)});
    }
    return IsImageValid(image);
}

}  // namespace

// All pixel bytes start at zero. The shear stages depend on it, as they leave the pixels no source
// reaches unwritten.
bool CreateImageData(std::int32_t width, std::int32_t height, TImageFormat format, TImageData& image) {
    return CreateImageWith(width, height, format, image,
                           [](std::size_t bytes) { return std::vector<std::uint8_t>(bytes, 0); });
}

// The pixels may hold bytes of earlier use, so the caller must write every one of them. The old
// block is given back before the new one is asked for; CreateImageWith by itself would just
// destroy it.
bool CreateImageDataForOverwrite(std::int32_t width, std::int32_t height, TImageFormat format, TImageData& image) {
    RecycleImageData(image);
    return CreateImageWith(width, height, format, image, TakePixelStorage);
}

void FreeImageData(TImageData& image) { image = TImageData{}; }

// Hands the pixel block over for reuse, then resets the whole record, so that Size and the
// dimensions do not outlive the pixels they describe.
void RecycleImageData(TImageData& image) {
    GiveBackPixelStorage(std::move(image.Bits));
    FreeImageData(image);
}

void FreeImageArray(TDynImageDataArray& images) { images.clear(); }

// An empty array counts as not valid; all_of alone would answer true for it.
bool AreImagesValid(const TDynImageDataArray& images) {
    return !images.empty() && std::all_of(images.begin(), images.end(), IsImageValid);
}

// Makes a deep copy and replaces clone as the last step, so an exception leaves clone as it was.
// Damage travels with the pixels, while Tag does not and is null in the clone. Cloning a valid
// image onto itself succeeds and does nothing.
bool CloneImageData(const TImageData& image, TImageData& clone) {
    if (!IsImageValid(image)) return false;
    if (&clone == &image) return true;
    ChargeLoadBytes(image.Size);
    try {
        TImageData copy;
        copy.Width = image.Width;
        copy.Height = image.Height;
        copy.Format = image.Format;
        copy.Size = image.Size;
        copy.Palette = image.Palette;
        copy.Bits = image.Bits;
        copy.Damage = image.Damage;
        clone = std::move(copy);
    } catch (...) {
        ReraiseWithPrefix("Error while cloning image. %s", {DescribeImage(image)});
    }
    return true;
}

// ---- Editing special images ----------------------------------------------

namespace {

// Runs edit on the image as it is, or for a special image on its A8R8G8B8
// decoding, which is encoded back afterwards. The record changes only when
// every step succeeded.
template <typename Edit>
void EditPlain(TImageData& image, Edit&& edit) {
    const TImageFormatInfo* info = GetFormatInfo(image.Format);
    if (info == nullptr || !info->IsSpecial) {
        edit(image);
        return;
    }
    // The edit must ask its parameter, not the caller's image, for format and pixel size: for a
    // DXT1 image it receives an A8R8G8B8 record of 4 bytes per pixel. The original keeps its own
    // format meanwhile, which is how the last line knows what to encode back to.
    TImageData work = detail::ConvertedImage(image, ifA8R8G8B8);
    edit(work);
    image = detail::ConvertedImage(work, image.Format);
}

// The lookup's result is used unchecked, so the format must have a table row. A validity check
// earlier in the call guarantees that.
std::size_t BytesPerPixelOf(const TImageData& image) {
    return static_cast<std::size_t>(GetFormatInfo(image.Format)->BytesPerPixel);
}

// Rows have no padding, so this is also the distance from one row's start to the next: 100 pixels
// of 3 bytes give 300.
std::size_t RowBytes(const TImageData& image) {
    return static_cast<std::size_t>(image.Width) * BytesPerPixelOf(image);
}

}  // namespace

// ---- Flip and mirror -----------------------------------------------------

bool FlipImage(TImageData& image) {
    if (!IsImageValid(image)) return false;
    try {
        EditPlain(image, [](TImageData& img) {
            const std::size_t rowBytes = RowBytes(img);
            std::uint8_t* bits = img.Bits.data();
            // Rows change places in pairs from the outside in: with height 5, rows 0 and 4, then 1
            // and 3, while row 2 stays. Running over the full height would swap each pair back
            // again.
            for (std::int32_t i = 0; i < img.Height / 2; ++i) {
                std::uint8_t* top = bits + static_cast<std::size_t>(i) * rowBytes;
                std::uint8_t* bottom = bits + static_cast<std::size_t>(img.Height - 1 - i) * rowBytes;
                std::swap_ranges(top, top + rowBytes, bottom);
            }
        });
    } catch (...) {
        RaiseImagingError("Error while flipping image. %s", {DescribeImage(image)});
    }
    return true;
}

namespace {

// Reverses each row in place. The pixel size is a template argument so that each memcpy has a
// constant length. Both pixels of a pair are read before either is written, and the two indices
// stop when they meet: width 5 swaps 0 with 4 and 1 with 3, and pixel 2 stays.
template <std::size_t N>
void MirrorRows(std::uint8_t* bits, std::int32_t width, std::int32_t height) {
    struct Pixel {
        std::uint8_t b[N];
    };
    for (std::int32_t y = 0; y < height; ++y) {
        std::uint8_t* row = bits + static_cast<std::size_t>(y) * static_cast<std::size_t>(width) * N;
        for (std::int32_t l = 0, r = width - 1; l < r; ++l, --r) {
            Pixel a, b;
            std::memcpy(&a, row + static_cast<std::size_t>(l) * N, N);
            std::memcpy(&b, row + static_cast<std::size_t>(r) * N, N);
            std::memcpy(row + static_cast<std::size_t>(l) * N, &b, N);
            std::memcpy(row + static_cast<std::size_t>(r) * N, &a, N);
        }
    }
}

}  // namespace

bool MirrorImage(TImageData& image) {
    if (!IsImageValid(image)) return false;
    try {
        EditPlain(image, [](TImageData& img) {
            std::uint8_t* bits = img.Bits.data();
            // Turns the pixel size known at run time into the compile-time size MirrorRows needs.
            // A format with a new pixel size needs a case of its own here and in
            // RotatedRightAngle.
            switch (BytesPerPixelOf(img)) {
                case 1: MirrorRows<1>(bits, img.Width, img.Height); break;
                case 2: MirrorRows<2>(bits, img.Width, img.Height); break;
                case 3: MirrorRows<3>(bits, img.Width, img.Height); break;
                case 4: MirrorRows<4>(bits, img.Width, img.Height); break;
                case 6: MirrorRows<6>(bits, img.Width, img.Height); break;
                case 8: MirrorRows<8>(bits, img.Width, img.Height); break;
                case 12: MirrorRows<12>(bits, img.Width, img.Height); break;
                case 16: MirrorRows<16>(bits, img.Width, img.Height); break;
                default: break;
            }
        });
    } catch (...) {
        RaiseImagingError("Error while mirroring image. %s", {DescribeImage(image)});
    }
    return true;
}

// ---- Channel swap --------------------------------------------------------

namespace {

bool IsChannelIndex(std::int32_t index) { return index >= 0 && index <= 3; }

// Exchanges two fields of type T in each pixel; the offsets are in bytes from the pixel's start.
// The fields go through memcpy because the pixels are a plain byte array with no alignment
// promised for T. One run over all pixels is enough, since no padding separates the rows.
template <typename T>
void SwapInPixels(TImageData& image, std::size_t offsetA, std::size_t offsetB) {
    const std::size_t bpp = BytesPerPixelOf(image);
    const std::size_t count = static_cast<std::size_t>(image.Width) * static_cast<std::size_t>(image.Height);
    std::uint8_t* p = image.Bits.data();
    for (std::size_t i = 0; i < count; ++i, p += bpp) {
        T a, b;
        std::memcpy(&a, p + offsetA, sizeof a);
        std::memcpy(&b, p + offsetB, sizeof b);
        std::memcpy(p + offsetA, &b, sizeof b);
        std::memcpy(p + offsetB, &a, sizeof a);
    }
}

// Whether the pair names channels that the pixel holds (or, for formats
// read through the 16-bit and float records, that those records hold).
bool SwapIsDefined(const TImageFormatInfo& info, std::int32_t src, std::int32_t dst) {
    // A special image is decoded to A8R8G8B8 before the swap and an indexed one is changed in its
    // palette, so four channels are there in both cases whatever the stored pixels look like.
    if (info.IsSpecial || info.IsIndexed || info.IsFloatingPoint) return true;
    // Exactly one index must name alpha, as the three colour indices all mean the same grey: for
    // grey with alpha, (3, 0) passes and (0, 1) does not.
    if (info.HasGrayChannel) return info.HasAlphaChannel && (src == 3) != (dst == 3);
    if (info.Format == ifR8G8B8) return src != 3 && dst != 3;
    return true;
}

// Expects a plain image and a pair that SwapIsDefined accepted. The grey branch depends on that
// most, since it looks at neither index. Floating-point formats are tested before grey, so a
// format that is both goes through the float record.
void SwapPlainChannels(TImageData& image, std::int32_t src, std::int32_t dst) {
    const TImageFormatInfo& info = *GetFormatInfo(image.Format);
    const std::size_t count = static_cast<std::size_t>(image.Width) * static_cast<std::size_t>(image.Height);
    const auto bpp = static_cast<std::size_t>(info.BytesPerPixel);
    std::uint8_t* bits = image.Bits.data();
    // These formats keep blue, green and red in bytes 0, 1 and 2, so the channel index doubles as
    // the byte offset. A swap with alpha in A8R8G8B8 takes the general branch at the end.
    if (info.Format == ifR8G8B8 || (info.Format == ifA8R8G8B8 && src != 3 && dst != 3)) {
        SwapInPixels<std::uint8_t>(image, static_cast<std::size_t>(src), static_cast<std::size_t>(dst));
    } else if (info.IsIndexed) {
        // The palette's colours change and the pixel indices stay, so the work does not grow with
        // the picture.
        SwapPaletteChannels(image.Palette.data(), info.PaletteEntries, src, dst);
    } else if (info.IsFloatingPoint) {
        for (std::size_t i = 0; i < count; ++i) {
            std::uint8_t* p = bits + i * bpp;
            TColorFPRec pix = ReadFloatPixel(p, info);
            std::swap(pix.Channel(src), pix.Channel(dst));
            WriteFloatPixel(p, info, pix);
        }
    } else if (info.HasGrayChannel) {
        // Grey with alpha, one index naming alpha: grey and alpha trade places.
        if (info.BytesPerPixel == 2)
            SwapInPixels<std::uint8_t>(image, 0, 1);
        else
            SwapInPixels<std::uint16_t>(image, 0, 2);
    } else {
        for (std::size_t i = 0; i < count; ++i) {
            std::uint8_t* p = bits + i * bpp;
            TChannel16Rec pix = ReadChannelPixel16(p, info);
            // The 16-bit record has no access by index; this table supplies it in the order of the
            // channel constants, 0 for blue up to 3 for alpha.
            std::uint16_t* words[4] = {&pix.B, &pix.G, &pix.R, &pix.A};
            std::swap(*words[src], *words[dst]);
            WriteChannelPixel16(p, info, pix);
        }
    }
}

}  // namespace

// Equal indices, an index outside 0 to 3 and a channel the format lacks give false with the image
// untouched. These tests come before EditPlain, so a refused swap does not cost a special image a
// decoding and encoding.
bool SwapImageChannels(TImageData& image, std::int32_t srcChannel, std::int32_t dstChannel) {
    if (!IsImageValid(image) || srcChannel == dstChannel) return false;
    if (!IsChannelIndex(srcChannel) || !IsChannelIndex(dstChannel)) return false;
    if (!SwapIsDefined(*GetFormatInfo(image.Format), srcChannel, dstChannel)) return false;
    try {
        EditPlain(image, [&](TImageData& img) { SwapPlainChannels(img, srcChannel, dstChannel); });
    } catch (...) {
        RaiseImagingError("Error while swapping channels of image. %s", {DescribeImage(image)});
    }
    return true;
}

// ---- Rotation ------------------------------------------------------------

namespace detail {

namespace {

// Quarter turns walk the destination in square tiles so that both the rows
// read and the rows written stay in cache, whatever the image's width. The
// tiles go down each column of tiles first: along it, the source is read
// along its rows, so the rows of the source a column of tiles needs are
// read from start to end once instead of tile by tile from all over.
constexpr std::int32_t kRotateTile = 128;

// Turns counterclockwise: at 90 the source's top right pixel becomes the result's top left. Angles
// other than 90 and 180 are taken as 270. The two blocks must not overlap, because source pixels
// are still read after others have been written.
template <std::size_t N>
void RotateTiles(const std::uint8_t* src, std::int32_t srcWidth, std::int32_t srcHeight, std::uint8_t* dst,
                 std::int32_t angle) {
    const std::int32_t dstWidth = angle == 180 ? srcWidth : srcHeight;
    const std::int32_t dstHeight = angle == 180 ? srcHeight : srcWidth;
    // A pixel of 3, 6 or 12 bytes moves as 4, 8 or 16: the bytes beyond it
    // land on the next pixel of the row, which is written right after. A
    // tile row's last pixel, and a source pixel at the very end of the
    // image, move exactly.
    constexpr std::size_t kMove = std::bit_ceil(N);
    const std::uint8_t* srcEnd =
        src + static_cast<std::size_t>(srcWidth) * static_cast<std::size_t>(srcHeight) * N;
    // The source pixel of destination (x, y) lies at first + x * stepX + y * stepY.
    const auto pixel = static_cast<std::ptrdiff_t>(N);
    const std::ptrdiff_t row = static_cast<std::ptrdiff_t>(srcWidth) * pixel;
    std::ptrdiff_t first = 0, stepX = 0, stepY = 0;
    // For a source of 3 x 2 pixels, first is pixel 2, stepX one row of 3 pixels and stepY one
    // pixel back. The result's top row so reads source pixels 2 and 5, the next 1 and 4, the last
    // 0 and 3.
    if (angle == 90) {
        first = (srcWidth - 1) * pixel;  // (srcWidth - 1 - y, x)
        stepX = row;
        stepY = -pixel;
    } else if (angle == 180) {
        first = (srcHeight - 1) * row + (srcWidth - 1) * pixel;  // (srcWidth - 1 - x, srcHeight - 1 - y)
        stepX = -pixel;
        stepY = -row;
    } else {
        first = (srcHeight - 1) * row;  // (y, srcHeight - 1 - x)
        stepX = -row;
        stepY = pixel;
    }
    for (std::int32_t tx = 0; tx < dstWidth; tx += kRotateTile) {
        const std::int32_t xEnd = std::min(tx + kRotateTile, dstWidth);
        for (std::int32_t ty = 0; ty < dstHeight; ty += kRotateTile) {
            const std::int32_t yEnd = std::min(ty + kRotateTile, dstHeight);
            for (std::int32_t y = ty; y < yEnd; ++y) {
                std::uint8_t* out = dst + (static_cast<std::size_t>(y) * static_cast<std::size_t>(dstWidth) +
                                           static_cast<std::size_t>(tx)) * N;
                // Both pointers are computed afresh for each row of the tile, because the walk
                // leaves them at the end of the row before.
                const std::uint8_t* in = src + first + tx * stepX + y * stepY;
                // A tile row has at least one pixel, so the exact copy after the loop has one to
                // move even where this loop does not run at all, as for a result one pixel wide.
                for (std::int32_t x = tx; x < xEnd - 1; ++x, out += N, in += stepX) {
                    if constexpr (kMove == N) {
                        std::memcpy(out, in, N);
                    } else if (in + kMove <= srcEnd) {
                        std::uint8_t wide[kMove];
                        std::memcpy(wide, in, kMove);
                        std::memcpy(out, wide, kMove);
                    } else {
                        std::memcpy(out, in, N);
                    }
                }
                std::memcpy(out, in, N);
            }
        }
    }
}

}  // namespace

// Builds the turned picture in a new record and leaves the source alone. The number of pixels does
// not change, so Size carries over, while 90 and 270 exchange the sides: 640 x 480 becomes 480 x
// 640. The image must be plain, since the choice below goes by whole bytes per pixel.
TImageData RotatedRightAngle(const TImageData& image, std::int32_t angle) {
    TImageData rotated;
    rotated.Width = angle == 180 ? image.Width : image.Height;
    rotated.Height = angle == 180 ? image.Height : image.Width;
    rotated.Format = image.Format;
    rotated.Size = image.Size;
    ChargeLoadBytes(image.Size);
    // Every byte is written below: a block the thread keeps serves, uncleared.
    rotated.Bits = TakePixelStorage(image.Bits.size());
    rotated.Palette = image.Palette;
    const std::uint8_t* src = image.Bits.data();
    std::uint8_t* dst = rotated.Bits.data();
    switch (BytesPerPixelOf(image)) {
        case 1: RotateTiles<1>(src, image.Width, image.Height, dst, angle); break;
        case 2: RotateTiles<2>(src, image.Width, image.Height, dst, angle); break;
        case 3: RotateTiles<3>(src, image.Width, image.Height, dst, angle); break;
        case 4: RotateTiles<4>(src, image.Width, image.Height, dst, angle); break;
        case 6: RotateTiles<6>(src, image.Width, image.Height, dst, angle); break;
        case 8: RotateTiles<8>(src, image.Width, image.Height, dst, angle); break;
        case 12: RotateTiles<12>(src, image.Width, image.Height, dst, angle); break;
        case 16: RotateTiles<16>(src, image.Width, image.Height, dst, angle); break;
        // The storage was taken uncleared, so without this fill a pixel size that has no case
        // would show whatever the block held before.
        default: std::fill(rotated.Bits.begin(), rotated.Bits.end(), std::uint8_t{0}); break;
    }
    return rotated;
}

namespace {

// One row or column of a shear. Each byte of a pixel is blended on its own:
// the part Weight/256 of a source byte moves on to the next destination
// pixel (the carry), so the picture is shifted by a fraction of a pixel.
// Writes land only inside the destination line, the final carry included.
void SkewLine(const std::uint8_t* src, std::ptrdiff_t srcStep, std::int32_t srcCount, std::uint8_t* dst,
              std::ptrdiff_t dstStep, std::int32_t dstCount, std::int32_t bpp, std::int32_t weight,
              std::int32_t offset) {
    // One carry for each byte of a pixel, which limits this function to pixels of at most 4 bytes.
    // ShearsAsItIs must not admit a larger format.
    std::int32_t carry[4] = {0, 0, 0, 0};
    for (std::int32_t i = 0; i < srcCount; ++i) {
        const std::uint8_t* s = src + srcStep * i;
        // Source pixels that land outside are still walked through, because the carry of the one
        // just before the edge belongs to the first pixel inside. The position is 64-bit so that
        // adding to the offset cannot overflow.
        const std::int64_t x = static_cast<std::int64_t>(offset) + i;
        const bool inside = x >= 0 && x < dstCount;
        std::uint8_t* d = inside ? dst + dstStep * static_cast<std::ptrdiff_t>(x) : nullptr;
        for (std::int32_t k = 0; k < bpp; ++k) {
            // With weight 128 and source bytes 200 and 100, the first writes 200 - 100 = 100 and
            // carries 100; the second writes 100 - 50 + 100 = 150 and carries 50 to the pixel
            // after it.
            const std::int32_t left = (weight * s[k]) >> 8;
            if (inside) d[k] = static_cast<std::uint8_t>(std::clamp(s[k] - left + carry[k], 0, 255));
            carry[k] = left;
        }
    }
    // The last carry has no source pixel of its own and lands one place past the shifted line.
    // Without this step the line's far edge would lose that share.
    const std::int64_t x = static_cast<std::int64_t>(offset) + srcCount;
    if (x >= 0 && x < dstCount) {
        std::uint8_t* d = dst + dstStep * static_cast<std::ptrdiff_t>(x);
        for (std::int32_t k = 0; k < bpp; ++k) d[k] = static_cast<std::uint8_t>(carry[k]);
    }
}

// Offset and blend weight (1..256) of a shear position.
void SkewParts(float skew, std::int32_t& offset, std::int32_t& weight) {
    // Rounding down, not towards zero, keeps the fraction from being negative: a skew of -0.25
    // gives offset -1 and weight 192, one pixel back and about three quarters of a pixel forward
    // again.
    const float whole = std::floor(skew);
    offset = static_cast<std::int32_t>(whole);
    // A whole-number skew gives weight 1, and a byte times 1 shifted right by 8 is 0, so such a
    // line is copied without blending.
    weight = static_cast<std::int32_t>((skew - whole) * 255.0f + 1.0f);
}

// Lists the formats SkewLine can blend byte by byte. A packed one such as R5G6B5 cannot join them,
// since blending its bytes would mix bits of different channels; RotatedByShear takes such formats
// through A8R8G8B8.
bool ShearsAsItIs(TImageFormat format) {
    switch (format) {
        case ifGray8:
        case ifA8Gray8:
        case ifGray16:
        case ifGray32:
        case ifA16Gray16:
        case ifR8G8B8:
        case ifA8R8G8B8:
        case ifX8R8G8B8: return true;
        default: return false;
    }
}

// A side of a shear stage, from its unrounded float size; sides beyond 32
// bits are refused before the conversion could wrap.
std::int32_t StageSide(float size) {
    // Written as a negated comparison so that NaN is refused as well. The limit is the largest
    // float below 2 to the power of 31, and the result leaves room for the 1 that two of the
    // stages add.
    if (!(size < 2147483520.0f)) RaiseImagingError("The rotated image would be too large.");
    return static_cast<std::int32_t>(size);
}

// Turns a refused creation into an exception, so the shear stages need no checks of their own. The
// zeroed pixels become the corners around the rotated picture, transparent black in A8R8G8B8.
TImageData ZeroImage(std::int32_t width, std::int32_t height, TImageFormat format) {
    TImageData image;
    if (!CreateImageData(width, height, format, image))
        RaiseImagingError("Cannot make a %d x %d image for the rotation.", {width, height});
    return image;
}

// sin and cos in double on the single argument, rounded once.
float SinF(float x) { return static_cast<float>(std::sin(static_cast<double>(x))); }
float CosF(float x) { return static_cast<float>(std::cos(static_cast<double>(x))); }

// Rotates counterclockwise with three shears: rows by the tangent of half the angle, columns by
// the sine, then rows by the tangent again. Within a stage each line has one offset and one
// weight, so SkewLine does all the pixel work. A 100 x 50 image at 30 degrees passes through 113 x
// 50 and 113 x 94 and ends as 113 x 94.
TImageData ShearPlain(const TImageData& image, float angle) {
    const std::int32_t w = image.Width;
    const std::int32_t h = image.Height;
    const std::int32_t bpp = static_cast<std::int32_t>(BytesPerPixelOf(image));
    const float radians = static_cast<float>(3.14159265358979323846 * static_cast<double>(angle) / 180.0);
    const float sinA = SinF(radians);
    const float cosA = CosF(radians);
    const float tanA = SinF(radians / 2.0f) / CosF(radians / 2.0f);
    const auto fw = static_cast<float>(w);
    const auto fh = static_cast<float>(h);
    std::int32_t offset = 0, weight = 0;

    // First shear: rows.
    const std::int32_t w1 = StageSide(fh * std::fabs(tanA) + fw + 0.5f);
    TImageData a = ZeroImage(w1, h, image.Format);
    for (std::int32_t i = 0; i < h; ++i) {
        const auto fi = static_cast<float>(i);
        // A positive tangent measures from the top row and a negative one from the bottom row. The
        // skew therefore does not fall below zero for either sign, and no row starts left of the
        // new image. The 0.5 takes each row at its centre.
        const float skew = tanA >= 0.0f ? tanA * (fi + 0.5f) : tanA * (fi - fh + 0.5f);
        SkewParts(skew, offset, weight);
        SkewLine(image.Bits.data() + static_cast<std::size_t>(i) * static_cast<std::size_t>(w * bpp), bpp, w,
                 a.Bits.data() + static_cast<std::size_t>(i) * static_cast<std::size_t>(w1) * static_cast<std::size_t>(bpp),
                 bpp, w1, bpp, weight, offset);
    }

    // Second shear: columns.
    const std::int32_t h2 = StageSide(fw * std::fabs(sinA) + fh * cosA + 0.5f) + 1;
    TImageData b = ZeroImage(w1, h2, image.Format);
    const std::ptrdiff_t columnStep = static_cast<std::ptrdiff_t>(w1) * bpp;
    // For width 100 at 30 degrees, column 0 moves down by 49.5 and each further column by 0.5
    // less, reaching 0 at column 99. The columns the first shear added go below zero, and SkewLine
    // drops what would land above the image. A negative sine starts at the other end and climbs.
    float skew = sinA >= 0.0f ? sinA * (fw - 1.0f) : static_cast<float>(w - w1) * -sinA;
    for (std::int32_t i = 0; i < w1; ++i) {
        SkewParts(skew, offset, weight);
        SkewLine(a.Bits.data() + static_cast<std::size_t>(i) * static_cast<std::size_t>(bpp), columnStep, h,
                 b.Bits.data() + static_cast<std::size_t>(i) * static_cast<std::size_t>(bpp), columnStep, h2, bpp,
                 weight, offset);
        skew -= sinA;
    }
    // The first stage is not read again; releasing it before the last image is made lowers the
    // peak memory use.
    a = TImageData{};

    // Third shear: rows again.
    const std::int32_t w3 = StageSide(fh * std::fabs(sinA) + fw * cosA + 0.5f) + 1;
    TImageData result = ZeroImage(w3, h2, image.Format);
    result.Palette = image.Palette;
    // In the same 30-degree example the first row starts at 49.5 x -0.268, about -13.3, and each
    // row adds 0.268. Upper rows move left and lower rows right, which straightens the slant left
    // by the first two stages.
    skew = sinA >= 0.0f ? sinA * (fw - 1.0f) * -tanA : ((fw - 1.0f) * -sinA + (1.0f - static_cast<float>(h2))) * tanA;
    for (std::int32_t i = 0; i < h2; ++i) {
        SkewParts(skew, offset, weight);
        SkewLine(b.Bits.data() + static_cast<std::size_t>(i) * static_cast<std::size_t>(w1) * static_cast<std::size_t>(bpp),
                 bpp, w1,
                 result.Bits.data() + static_cast<std::size_t>(i) * static_cast<std::size_t>(w3) * static_cast<std::size_t>(bpp),
                 bpp, w3, bpp, weight, offset);
        skew += tanA;
    }
    return result;
}

}  // namespace

// Returns a new image in the source's format, generally with larger sides to hold the turned
// corners. For the formats that are converted, the three shears run on one A8R8G8B8 picture, so
// there is a single conversion each way.
TImageData RotatedByShear(const TImageData& image, float angle) {
    if (ShearsAsItIs(image.Format)) return ShearPlain(image, angle);
    const TImageData rotated = ShearPlain(ConvertedImage(image, ifA8R8G8B8), angle);
    return ConvertedImage(rotated, image.Format);
}

}  // namespace detail

// An invalid image or an angle that is not finite is passed over silently. The nearest quarter
// turn moves pixels without blending, and the shears then cover what is left: 100 degrees is a
// turn by 90 and a shear by 10. This keeps the shears away from angles near 180, where the
// half-angle tangent grows without bound.
void RotateImage(TImageData& image, float angle) {
    if (!IsImageValid(image) || !std::isfinite(angle)) return;
    // fmod instead of repeated steps: any finite angle lands in [0, 360) at once.
    float a = std::fmod(angle, 360.0f);
    // fmod keeps the sign of the angle, so -90 comes out as -90 and becomes 270 here.
    if (a < 0.0f) a += 360.0f;
    if (a >= 360.0f) a = 0.0f;  // a tiny negative angle rounds up to 360
    // Full turns end here, before EditPlain, so a special image is not decoded and encoded for no
    // change.
    if (a == 0.0f) return;
    std::int32_t quarter = 0;
    if (a > 45.0f && a <= 135.0f) {
        quarter = 90;
    } else if (a > 135.0f && a <= 225.0f) {
        quarter = 180;
    } else if (a > 225.0f && a <= 315.0f) {
        quarter = 270;
    }
    // What remains lies above -45 and up to 45, or still above 315 when no quarter turn was
    // chosen. The shears take 340 just like -20, because the sine, the cosine and the tangent of
    // half the angle are the same for both.
    a -= static_cast<float>(quarter);
    try {
        EditPlain(image, [&](TImageData& img) {
            if (quarter != 0) {
                TImageData turned = detail::RotatedRightAngle(img, quarter);
                // The move below would simply destroy the old pixel block; giving it back first
                // offers it for reuse.
                RecycleImageData(img);
                img = std::move(turned);
            }
            // An exact multiple of 90 stops before this step, so its pixels are not blended and
            // its canvas does not grow.
            if (a != 0.0f) img = detail::RotatedByShear(img, a);
        });
    } catch (...) {
        ReraiseWithPrefix("Error while rotating image %s by %.2n degrees", {DescribeImage(image), a});
    }
}

// ---- Rectangles ----------------------------------------------------------

namespace {

base::TRect ImageRect(const TImageData& image) { return base::Rect(0, 0, image.Width, image.Height); }

// Copies a clipped rectangle between two images of one format. The rows are
// taken through a buffer when both are the same image, so overlapping
// rectangles copy as if the source were read first.
void CopyRows(const TImageData& src, std::int32_t srcX, std::int32_t srcY, std::int32_t width, std::int32_t height,
              TImageData& dst, std::int32_t dstX, std::int32_t dstY) {
    const std::size_t bpp = BytesPerPixelOf(dst);
    const std::size_t lineBytes = static_cast<std::size_t>(width) * bpp;
    // Gives a byte offset by the width of the image passed in, since source and destination may
    // differ in width. Sharing one pixel size is right because the caller ensures equal formats.
    auto rowAt = [bpp](const TImageData& img, std::int32_t x, std::int32_t y) {
        return (static_cast<std::size_t>(y) * static_cast<std::size_t>(img.Width) + static_cast<std::size_t>(x)) *
               bpp;
    };
    if (&src == &dst) {
        std::vector<std::uint8_t> buffer(lineBytes * static_cast<std::size_t>(height));
        for (std::int32_t y = 0; y < height; ++y)
            std::memcpy(buffer.data() + lineBytes * static_cast<std::size_t>(y),
                        src.Bits.data() + rowAt(src, srcX, srcY + y), lineBytes);
        for (std::int32_t y = 0; y < height; ++y)
            std::memcpy(dst.Bits.data() + rowAt(dst, dstX, dstY + y),
                        buffer.data() + lineBytes * static_cast<std::size_t>(y), lineBytes);
        return;
    }
    for (std::int32_t y = 0; y < height; ++y)
        std::memcpy(dst.Bits.data() + rowAt(dst, dstX, dstY + y), src.Bits.data() + rowAt(src, srcX, srcY + y),
                    lineBytes);
}

}  // namespace

bool CopyImageRect(const TImageData& srcImage, std::int32_t srcX, std::int32_t srcY, std::int32_t width,
                   std::int32_t height, TImageData& dstImage, std::int32_t dstX, std::int32_t dstY) {
    if (!IsImageValid(srcImage) || !IsImageValid(dstImage)) return false;
    // The row and pixel loops below index straight into both images, so the area has to be cut to
    // fit them here, with the two corners kept in step.
    ClipCopyArea(srcX, srcY, width, height, dstX, dstY, srcImage.Width, srcImage.Height, ImageRect(dstImage));
    // Nothing left to copy gives false, whereas the fill and replace calls count an empty area as
    // done.
    if (width <= 0 || height <= 0) return false;
    try {
        EditPlain(dstImage, [&](TImageData& dst) {
            // For a special destination dst is its A8R8G8B8 decoding, so a special source does not
            // come this way, not even when it is the destination itself.
            if (srcImage.Format == dst.Format) {
                CopyRows(srcImage, srcX, srcY, width, height, dst, dstX, dstY);
            } else if (GetFormatInfo(dst.Format)->IsIndexed) {
                // A source converted to the indexed format alone would bring
                // indices of its own palette; each colour is looked up in the
                // destination's palette instead.
                const TImageData plain = GetFormatInfo(srcImage.Format)->IsSpecial
                                             ? detail::ConvertedImage(srcImage, ifA8R8G8B8)
                                             : TImageData{};
                // A plain source is used in place; the other name is filled just for a special
                // one, whose pixels cannot be addressed singly.
                const TImageData& source = GetFormatInfo(srcImage.Format)->IsSpecial ? plain : srcImage;
                const auto srcBpp = static_cast<std::size_t>(GetFormatInfo(source.Format)->BytesPerPixel);
                const auto dstBpp = static_cast<std::size_t>(GetFormatInfo(dst.Format)->BytesPerPixel);
                for (std::int32_t row = 0; row < height; ++row) {
                    const std::uint8_t* in =
                        source.Bits.data() + (static_cast<std::size_t>(srcY + row) * static_cast<std::size_t>(source.Width) +
                                              static_cast<std::size_t>(srcX)) * srcBpp;
                    std::uint8_t* out = dst.Bits.data() + (static_cast<std::size_t>(dstY + row) *
                                                               static_cast<std::size_t>(dst.Width) +
                                                           static_cast<std::size_t>(dstX)) * dstBpp;
                    for (std::int32_t i = 0; i < width; ++i)
                        ConvertPixel(in + static_cast<std::size_t>(i) * srcBpp, out + static_cast<std::size_t>(i) * dstBpp,
                                     source.Format, dst.Format, PaletteOf(source), PaletteOf(dst));
                }
            } else if (!GetFormatInfo(srcImage.Format)->IsSpecial) {
                // Plain formats convert pixel by pixel, so only the rectangle
                // is converted, not the whole source.
                TImageData part;
                if (!CreateImageData(width, height, srcImage.Format, part))
                    RaiseImagingError("Cannot make a %d x %d image for the copy.", {width, height});
                // A fresh indexed image has a zeroed palette, so without the source's palette each
                // pixel of the part would convert to transparent black.
                part.Palette = srcImage.Palette;
                CopyRows(srcImage, srcX, srcY, width, height, part, 0, 0);
                const TImageData converted = detail::ConvertedImage(part, dst.Format);
                CopyRows(converted, 0, 0, width, height, dst, dstX, dstY);
            } else {
                // A special source cannot be cut at pixel positions, so it is decoded whole, and
                // the rectangle is then taken at srcX and srcY, not at 0, 0 as from the part
                // above.
                const TImageData converted = detail::ConvertedImage(srcImage, dst.Format);
                CopyRows(converted, srcX, srcY, width, height, dst, dstX, dstY);
            }
        });
    } catch (...) {
        RaiseImagingError("Error while copying rect from image %s to image %s.",
                          {DescribeImage(srcImage), DescribeImage(dstImage)});
    }
    return true;
}

// fillColor points to one pixel in the image's own format, or to 4 bytes of A8R8G8B8 for a special
// image, because the fill then works on its decoding. The bytes are stored as they are, without
// conversion. An area wholly outside the image changes nothing and gives true.
bool FillImageRect(TImageData& image, std::int32_t x, std::int32_t y, std::int32_t width, std::int32_t height,
                   const void* fillColor) {
    if (!IsImageValid(image) || fillColor == nullptr) return false;
    ClipAreaToRect(x, y, width, height, ImageRect(image));
    if (width <= 0 || height <= 0) return true;
    try {
        EditPlain(image, [&](TImageData& img) {
            const std::size_t bpp = BytesPerPixelOf(img);
            // One filled line, then copied into every row of the rectangle.
            std::vector<std::uint8_t> line(static_cast<std::size_t>(width) * bpp);
            for (std::size_t i = 0; i < line.size(); i += bpp) std::memcpy(line.data() + i, fillColor, bpp);
            for (std::int32_t row = y; row < y + height; ++row)
                std::memcpy(img.Bits.data() + (static_cast<std::size_t>(row) * static_cast<std::size_t>(img.Width) +
                                               static_cast<std::size_t>(x)) * bpp,
                            line.data(), line.size());
        });
    } catch (...) {
        RaiseImagingError("Error while filling rectangle X:%d Y:%d W:%d H:%d in image %s",
                          {x, y, width, height, DescribeImage(image)});
    }
    return true;
}

// Both colours are raw pixels under the same rule as in FillImageRect. The comparison is byte by
// byte, so an A8R8G8B8 pixel that differs in alpha alone is left as it is, and in a float format 0
// and -0 do not match.
bool ReplaceImageColor(TImageData& image, std::int32_t x, std::int32_t y, std::int32_t width, std::int32_t height,
                       const void* oldColor, const void* newColor) {
    if (!IsImageValid(image) || oldColor == nullptr || newColor == nullptr) return false;
    ClipAreaToRect(x, y, width, height, ImageRect(image));
    if (width <= 0 || height <= 0) return true;
    try {
        EditPlain(image, [&](TImageData& img) {
            const std::size_t bpp = BytesPerPixelOf(img);
            for (std::int32_t row = y; row < y + height; ++row) {
                std::uint8_t* p = img.Bits.data() + (static_cast<std::size_t>(row) *
                                                         static_cast<std::size_t>(img.Width) +
                                                     static_cast<std::size_t>(x)) * bpp;
                for (std::int32_t i = 0; i < width; ++i, p += bpp)
                    if (std::memcmp(p, oldColor, bpp) == 0) std::memcpy(p, newColor, bpp);
            }
        });
    } catch (...) {
        RaiseImagingError("Error while replacing colors in rectangle X:%d Y:%d W:%d H:%d of image %s",
                          {x, y, width, height, DescribeImage(image)});
    }
    return true;
}

// ---- Palettes ------------------------------------------------------------

void CopyPaletteEntries(const TColor32Rec* srcPal, TColor32Rec* dstPal, std::int32_t srcIdx, std::int32_t dstIdx,
                        std::int32_t count) {
    // The palettes' lengths are unknown here, so the caller must see to it that both hold index
    // plus count entries. memmove allows the two ranges to overlap within one palette.
    if (srcPal == nullptr || dstPal == nullptr || srcIdx < 0 || dstIdx < 0 || count <= 0) return;
    std::memmove(dstPal + dstIdx, srcPal + srcIdx, static_cast<std::size_t>(count) * sizeof(TColor32Rec));
}

void FillGrayPalette(TColor32Rec* pal, std::int32_t entries) {
    if (pal == nullptr) return;
    for (std::int32_t i = 0; i < entries; ++i) {
        // The entry's own index is its grey level, whatever the length: 16 entries run from 0 to
        // 15 and are not stretched to 255. Past entry 255 the levels start again at 0.
        const auto v = static_cast<std::uint8_t>(i);
        pal[i] = {v, v, v, 255};
    }
}

void FillBitsPalette(TColor32Rec* pal, std::int32_t entries, std::uint8_t rBits, std::uint8_t gBits,
                     std::uint8_t bBits, std::uint8_t alpha) {
    if (pal == nullptr || entries <= 0) return;
    std::fill(pal, pal + entries, TColor32Rec{});
    const std::int32_t totalBits = rBits + gBits + bBits;
    // There are as many colours as the bits can count: 2, 2 and 2 bits fill 64 entries, and the
    // rest of a 256-entry palette stays transparent black from the fill above. From 31 bits on,
    // the entry count is the limit, and the shift is not evaluated.
    const std::int64_t colors = totalBits >= 31 ? entries : std::min<std::int64_t>(std::int64_t{1} << totalBits, entries);
    auto channel = [](std::int64_t i, std::uint8_t bits, std::int32_t shift) -> std::uint8_t {
        if (bits == 0 || bits > 8) return 0;
        const std::int64_t max = (std::int64_t{1} << bits) - 1;
        // Cuts one field out of the index and stretches it to 0..255. With 3, 3 and 2 bits, index
        // 174 is 101 011 10 in binary: red 5 x 255 / 7 = 182, green 3 x 255 / 7 = 109, blue 2 x
        // 255 / 3 = 170. Zero bits have already returned, so max is at least 1.
        return static_cast<std::uint8_t>(((i >> shift) & max) * 255 / max);
    };
    for (std::int64_t i = 0; i < colors; ++i)
        pal[i] = {channel(i, bBits, 0), channel(i, gBits, bBits), channel(i, rBits, gBits + bBits), alpha};
}

void SwapPaletteChannels(TColor32Rec* pal, std::int32_t entries, std::int32_t srcChannel, std::int32_t dstChannel) {
    // A null palette or an index outside 0 to 3 is ignored without an error. The index test is
    // needed because Channel reads any number other than 0, 1 and 2 as alpha.
    if (pal == nullptr || !IsChannelIndex(srcChannel) || !IsChannelIndex(dstChannel)) return;
    for (std::int32_t i = 0; i < entries; ++i) std::swap(pal[i].Channel(srcChannel), pal[i].Channel(dstChannel));
}

}  // namespace imaging
