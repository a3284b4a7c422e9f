#pragma once

// The functional interface over TImageData: lifetime, geometry, channels,
// rectangles, palettes and the library's error-wrapping rule.
//
// Every function that changes an image builds the new pixels aside and
// moves them into the record only when everything succeeded, so an image
// that an operation fails on is left exactly as it was.
//
// Special (block-compressed and 1-bit) images are never edited directly:
// they are decoded to A8R8G8B8, edited and encoded back.

#include <cstdint>
#include <initializer_list>
#include <string_view>

#include "base/exception.h"
#include "base/format.h"
#include "imaging/image_data.h"
#include "imaging/pixel_access.h"

namespace imaging {

/// The error every failing operation of the imaging library raises.
class EImagingError : public base::Exception {
public:
    using base::Exception::Exception;
};

/// The text after a message that carries the handled exception's text.
inline constexpr std::string_view kInnerMessagePrefix = " Exception Message: ";

/// Raises EImagingError with msg formatted with args. Called while another
/// exception is handled, that exception's text is appended after
/// " Exception Message: " and the new error replaces it.
[[noreturn]] void RaiseImagingError(std::string_view msg, std::initializer_list<base::FormatArg> args);
/// As above, with msg as it stands (no formatting).
[[noreturn]] void RaiseImagingError(std::string_view msg);

/// Rethrows the exception being handled, of its own class, with its text
/// replaced by msg formatted with args, " Exception Message: " and its old
/// text. A standard exception whose text cannot be changed (std::bad_alloc
/// and other classes not derived from std::runtime_error or
/// std::logic_error) is replaced by an EImagingError with that text; an
/// object that is no std::exception passes unchanged. Must be called from a
/// catch handler; outside one it raises EImagingError with the bare text.
[[noreturn]] void ReraiseWithPrefix(std::string_view msg, std::initializer_list<base::FormatArg> args);

// ---- Lifetime ----

/// Resets the record to an empty, invalid image (its buffers are released).
void InitImageData(TImageData& image);
/// Replaces image by a zero-filled width x height image of format (ifDefault
/// gives A8R8G8B8; block formats round the size up to multiples of 4).
/// False, with an empty record, for an unknown format or a size that no
/// valid image can have (a side below 1, more than kMaxImageSize bytes).
bool CreateImageData(std::int32_t width, std::int32_t height, TImageFormat format, TImageData& image);
/// CreateImageData for pixels the caller writes in full before anything
/// reads them: the block comes from the thread's kept ones
/// (TPixelStorageScope, imaging/pixel_storage.h) and is not cleared. The
/// palette is cleared as by CreateImageData.
bool CreateImageDataForOverwrite(std::int32_t width, std::int32_t height, TImageFormat format, TImageData& image);
/// Releases the pixels and palette and empties the record.
void FreeImageData(TImageData& image);
/// FreeImageData that gives the pixel block back to the thread's kept ones.
void RecycleImageData(TImageData& image);
/// Frees every image, then empties the array.
void FreeImageArray(TDynImageDataArray& images);
/// False for an empty array, else whether every image is valid.
bool AreImagesValid(const TDynImageDataArray& images);
/// Makes clone a deep copy of image, its damage note too (Tag left empty).
/// False, with clone untouched, when image is invalid. Cloning an image
/// into itself keeps it.
bool CloneImageData(const TImageData& image, TImageData& clone);

// ---- Geometry and channels ----

/// Reverses the order of the rows. False for an invalid image.
bool FlipImage(TImageData& image);
/// Reverses the order of the pixels in every row. False for an invalid image.
bool MirrorImage(TImageData& image);
/// Turns the picture counter-clockwise by angle degrees: quarter turns are
/// lossless, the rest is done by three shears. Nothing for an invalid image
/// or an angle that is not finite.
void RotateImage(TImageData& image, float angle);
/// Exchanges two channels (0 blue, 1 green, 2 red, 3 alpha) in every pixel
/// (of the palette for indexed images). False for an invalid image, equal
/// indices, or an index that names no channel the pixel holds.
bool SwapImageChannels(TImageData& image, std::int32_t srcChannel, std::int32_t dstChannel);

// ---- Rectangles ----

/// Copies a rectangle of srcImage into dstImage at (dstX, dstY), clipped to
/// both; the source is converted to the destination's format when they
/// differ, the destination's palette is kept. False when an image is
/// invalid or nothing is left after clipping.
bool CopyImageRect(const TImageData& srcImage, std::int32_t srcX, std::int32_t srcY, std::int32_t width,
                   std::int32_t height, TImageData& dstImage, std::int32_t dstX, std::int32_t dstY);
/// Sets every pixel of the clipped rectangle to the BytesPerPixel bytes at
/// fillColor (A8R8G8B8 bytes for special images). True also when nothing is
/// left after clipping; false for an invalid image or no colour.
bool FillImageRect(TImageData& image, std::int32_t x, std::int32_t y, std::int32_t width, std::int32_t height,
                   const void* fillColor);
/// Within the clipped rectangle, replaces every pixel equal to the bytes at
/// oldColor by the bytes at newColor (pixel layout as FillImageRect).
bool ReplaceImageColor(TImageData& image, std::int32_t x, std::int32_t y, std::int32_t width, std::int32_t height,
                       const void* oldColor, const void* newColor);

// ---- Palettes ----
// FindPaletteColor lives with the pixel accessors (pixel_access.h).

/// Copies count entries from srcPal[srcIdx] to dstPal[dstIdx] (the ranges
/// may overlap). Nothing for null palettes or negative numbers.
void CopyPaletteEntries(const TColor32Rec* srcPal, TColor32Rec* dstPal, std::int32_t srcIdx, std::int32_t dstIdx,
                        std::int32_t count);
/// Entry i becomes B = G = R = i (not scaled), A = 255.
void FillGrayPalette(TColor32Rec* pal, std::int32_t entries);
/// A palette of every colour with the given bits per channel (the layout of
/// MakePixelFormat), alpha as given; entries beyond that are zero.
void FillBitsPalette(TColor32Rec* pal, std::int32_t entries, std::uint8_t rBits, std::uint8_t gBits,
                     std::uint8_t bBits, std::uint8_t alpha);
/// Exchanges two channel bytes of every entry; nothing for an index outside 0..3.
void SwapPaletteChannels(TColor32Rec* pal, std::int32_t entries, std::int32_t srcChannel, std::int32_t dstChannel);

namespace detail {

/// The picture turned by a quarter turn: 90, 180 or 270 degrees
/// counter-clockwise. The source is not changed; the palette is copied.
TImageData RotatedRightAngle(const TImageData& image, std::int32_t angle);
/// The picture turned by angle degrees (a small angle; larger turns take
/// quarter turns first) with three shears; the uncovered corners are zero.
/// Formats the shears cannot blend byte by byte go through A8R8G8B8.
TImageData RotatedByShear(const TImageData& image, float angle);

}  // namespace detail

}  // namespace imaging
