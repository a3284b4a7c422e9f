#pragma once

#include <cstdint>
#include <functional>
#include <span>
#include <vector>

#include "base/exception.h"

namespace metadata {

/// A thumbnail that cannot be decoded or encoded.
class EThumbnailError : public base::Exception {
public:
    using base::Exception::Exception;
};

/// Decoded thumbnail pixels: rows top to bottom, R, G, B per pixel.
struct TThumbnailPixels {
    int Width = 0;
    int Height = 0;
    std::vector<std::uint8_t> Rgb;
};

/// Thumbnails larger than this on a side are taken for damage or an
/// attack, never decoded.
inline constexpr int kMaxThumbnailSide = 8000;

/// A JPEG picture held as its file bytes, with the size read from its frame
/// header and the quality it is encoded with when drawn anew.
class TJPEGThumbnail {
public:
    bool Empty() const { return m_bytes.empty(); }
    const std::vector<std::uint8_t>& Bytes() const { return m_bytes; }
    /// Takes the bytes of a JPEG file; the size comes from its first frame
    /// header (0 x 0 when there is none).
    void LoadFromBytes(std::span<const std::uint8_t> bytes);
    void Clear();
    void Assign(const TJPEGThumbnail& source);
    int Width() const { return m_width; }
    int Height() const { return m_height; }
    int CompressionQuality() const { return m_quality; }
    void SetCompressionQuality(int value) { m_quality = value; }
    /// Encodes the pixels at CompressionQuality and takes the result.
    void AssignPixels(const TThumbnailPixels& pixels);
    /// Called after every change of the picture.
    std::function<void()> OnChange;

private:
    void Changed();

    std::vector<std::uint8_t> m_bytes;
    int m_width = 0;
    int m_height = 0;
    int m_quality = 90;
};

/// The width and height of the first frame header; false when the bytes
/// hold none before the scan or are no JPEG.
bool ReadJpegFrameSize(std::span<const std::uint8_t> bytes, int& width, int& height);
/// Decodes JPEG bytes to RGB. EThumbnailError for broken data and for a
/// side above kMaxThumbnailSide, checked before anything is allocated.
/// With a target size the picture is decoded at the smallest of 1/1, 1/2,
/// 1/4 and 1/8 that still covers the target on both sides.
TThumbnailPixels DecodeThumbnail(std::span<const std::uint8_t> bytes, int targetWidth = 0, int targetHeight = 0);
/// Baseline JPEG of the pixels at a quality of 1..100.
std::vector<std::uint8_t> EncodeThumbnail(const TThumbnailPixels& pixels, int quality);
/// The pixels stretched to the size (each target pixel the mean of the
/// source pixels it covers).
TThumbnailPixels StretchPixels(const TThumbnailPixels& source, int width, int height);

/// The size that fits width x height into maxWidth x maxHeight keeping the
/// ratio, scaling small pictures up; 0 x 0 when a side is 0.
void FitThumbnailSize(int width, int height, int maxWidth, int maxHeight, int& fitWidth, int& fitHeight);
/// Draws source into dest at the fitted size; dest is encoded anew.
void DrawThumbnail(const TJPEGThumbnail& source, TJPEGThumbnail& dest, int maxWidth, int maxHeight);

namespace detail {

/// Working memory libjpeg may take for one thumbnail; a progressive
/// picture holds all its coefficients, so this bounds its size.
inline constexpr long kMaxThumbnailDecodeMemory = 64L * 1024 * 1024;
/// More scans than any encoder writes; each one is a pass over the picture.
inline constexpr int kMaxThumbnailScans = 100;

/// The divisor (1, 2, 4 or 8) a width x height picture is decoded at to be
/// drawn at targetWidth x targetHeight: the largest whose rounded-up
/// result still has at least the target on both sides.
int ThumbnailDecodeScale(int width, int height, int targetWidth, int targetHeight);

}  // namespace detail

}  // namespace metadata
