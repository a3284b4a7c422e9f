#pragma once

// An object layer over the image functions: an image object works on one
// TImageData, forwards each method to the function of the same job and
// tells its listeners when the size or the pixels changed.

#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <string_view>

#include "base/geometry.h"
#include "base/stream.h"
#include "imaging/image_data.h"
#include "imaging/resample.h"

namespace imaging {

class TBaseImage;

/// A change listener; it is called on the thread that made the change.
using TNotifyEvent = std::function<void(TBaseImage& sender)>;

/// An image object over a TImageData that a derived class provides. Methods
/// on an invalid image do nothing and fire no event; errors of the image
/// functions pass through unchanged.
class TBaseImage {
public:
    virtual ~TBaseImage() = default;
    TBaseImage(const TBaseImage&) = delete;
    TBaseImage& operator=(const TBaseImage&) = delete;

    /// Makes this image a copy of source (nullptr: an empty image). The
    /// base class accepts no source; raises base::EConvertError.
    virtual void Assign(const TBaseImage* source);

    // ---- Readers: 0, nullptr or an empty rectangle when not valid ----
    std::int32_t Width() const;
    std::int32_t Height() const;
    std::int32_t Size() const;
    std::uint8_t* Bits() const;
    TColor32Rec* Palette() const;
    /// Palette entries of the image's format.
    std::int32_t PaletteEntries() const;
    /// Bytes of one row of pixels.
    std::int32_t ScanlineSize() const;
    /// Start of row index (the start of the pixels for block formats,
    /// whose rows are not addressable). No bounds check.
    std::uint8_t* Scanline(std::int32_t index) const;
    /// Address of pixel (x, y). No bounds check.
    std::uint8_t* PixelPointer(std::int32_t x, std::int32_t y) const;
    /// The row of the image's format, or a zeroed row.
    TImageFormatInfo FormatInfo() const;
    /// The record this object works on.
    TImageData* ImageDataPointer() const { return FPData; }
    bool Valid() const;
    /// True when the record holds no pixel bytes.
    bool Empty() const;
    /// (0, 0, Width, Height).
    base::TRect BoundsRect() const;

    /// Resizes to value x Height (Width x value) by nearest neighbour.
    void SetWidth(std::int32_t value);
    void SetHeight(std::int32_t value);

    // ---- Changes ----
    /// Replaces the image by a zero-filled one; DataSizeChanged on success.
    void RecreateImageData(std::int32_t width, std::int32_t height, TImageFormat format);
    /// Takes over imageData's pixels and palette (the record given is left
    /// empty); no event, as with Clear.
    void MapImageData(TImageData&& imageData);
    /// Frees the pixels; no event.
    void Clear();
    void Resize(std::int32_t newWidth, std::int32_t newHeight, TResizeFilter filter);
    /// Makes dstImage this picture fitted into fitWidth x fitHeight with the
    /// aspect ratio kept; dstImage's DataSizeChanged.
    void ResizeToFit(std::int32_t fitWidth, std::int32_t fitHeight, TResizeFilter filter, TBaseImage* dstImage);
    void Flip();
    void Mirror();
    /// Turns counter-clockwise by angle degrees. Fires PixelsChanged only,
    /// even when width and height are exchanged.
    void Rotate(float angle);
    void CopyTo(std::int32_t srcX, std::int32_t srcY, std::int32_t width, std::int32_t height, TBaseImage* dstImage,
                std::int32_t dstX, std::int32_t dstY);
    void CopyTo(TBaseImage* dstImage, std::int32_t dstX, std::int32_t dstY);
    void StretchTo(std::int32_t srcX, std::int32_t srcY, std::int32_t srcWidth, std::int32_t srcHeight,
                   TBaseImage* dstImage, std::int32_t dstX, std::int32_t dstY, std::int32_t dstWidth,
                   std::int32_t dstHeight, TResizeFilter filter);
    /// oldColor and newColor point to one pixel in the image's layout.
    void ReplaceColor(std::int32_t x, std::int32_t y, std::int32_t width, std::int32_t height, const void* oldColor,
                      const void* newColor);
    void SwapChannels(std::int32_t srcChannel, std::int32_t dstChannel);
    /// The image's description, or "empty image".
    std::string ToString() const;

    // ---- Files ----
    /// Loads the first image of the file in whatever registered format its
    /// content has; DataSizeChanged on success.
    virtual bool LoadFromFile(const std::string& fileName);
    virtual bool LoadFromStream(base::TStream& stream);
    /// Saves in the format the name asks for; false when invalid or no
    /// format fits.
    bool SaveToFile(const std::string& fileName) const;
    /// Saves to the stream in the format of extension ext.
    bool SaveToStream(std::string_view ext, base::TStream& stream) const;

    TNotifyEvent OnDataSizeChanged;
    TNotifyEvent OnPixelsChanged;

protected:
    TBaseImage() = default;
    /// Points FPData at the record the object works on.
    virtual void SetPointer() = 0;
    /// Fires OnDataSizeChanged, then PixelsChanged.
    virtual void DataSizeChanged();
    /// Fires OnPixelsChanged.
    virtual void PixelsChanged();

    TImageData* FPData = nullptr;
};

/// An image object that owns its record.
class TSingleImage : public TBaseImage {
public:
    /// An empty image.
    TSingleImage();

    static std::unique_ptr<TSingleImage> CreateFromImage(const TBaseImage& image);
    static std::unique_ptr<TSingleImage> CreateFromParams(std::int32_t width, std::int32_t height,
                                                          TImageFormat format = ifDefault);
    static std::unique_ptr<TSingleImage> CreateFromData(const TImageData& data);
    static std::unique_ptr<TSingleImage> CreateFromFile(const std::string& fileName);
    static std::unique_ptr<TSingleImage> CreateFromStream(base::TStream& stream);

    /// nullptr clears; another TSingleImage is deep-copied.
    void Assign(const TBaseImage* source) override;
    /// A deep copy of a valid record (then DataSizeChanged); an invalid one clears.
    void AssignFromImageData(const TImageData& imageData);

protected:
    void SetPointer() override;

private:
    TImageData FImageData;
};

}  // namespace imaging
