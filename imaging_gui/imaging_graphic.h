#pragma once

// Picture adapters: GUI bitmaps that load every file format of the imaging
// library and exchange pixels with a TImageData, and the eight adapters
// that save in one fixed format with that format's options.
//
// Pixel exchange touches only the adapter and the caller's image, so
// adapters on different threads share nothing. A save sets the process's
// imaging options to the adapter's for its duration (pushed before, popped
// after, also when the save fails); saves through adapters take one
// process-wide lock for that time, so they run one after another and each
// writes with its own options.

#include <cstdint>
#include <memory>
#include <string>

#include "base/stream.h"
#include "imaging/file_format.h"
#include "imaging/format_registry.h"
#include "imaging/formats/bmp.h"
#include "imaging/formats/dds.h"
#include "imaging/formats/gif.h"
#include "imaging/formats/jpeg.h"
#include "imaging/formats/png.h"
#include "imaging/formats/targa.h"
#include "imaging/image_data.h"
#include "imaging/image_objects.h"
#include "imaging_gui/qt_bitmap.h"

namespace imaging {

class TImagingGraphic;

/// What the picture registry knows of an adapter class: its name, how to
/// make one, and the file format it saves in (nullptr for TImagingGraphic,
/// which saves in none).
struct TGraphicClass {
    const char* Name;
    std::unique_ptr<TImagingGraphic> (*Create)();
    TImageFileFormat& (*FileFormat)();
};

/// A bitmap that loads any registered file format and exchanges pixels
/// with images. Used by one thread at a time.
class TImagingGraphic : public TQtBitmap {
public:
    /// An empty bitmap whose pixel format is 24 bits.
    TImagingGraphic() = default;
    virtual ~TImagingGraphic() = default;
    TImagingGraphic(const TImagingGraphic&) = delete;
    TImagingGraphic& operator=(const TImagingGraphic&) = delete;

    /// Loads the first image of the stream, whatever registered format its
    /// content has. Raises EImagingError when no format recognises it or
    /// the format fails; the bitmap then keeps its picture.
    virtual void LoadFromStream(base::TStream& stream);
    /// See LoadFromStream.
    void LoadAnyFromStream(base::TStream& stream);
    /// Loads the file by its content, whatever its name says.
    void LoadFromFile(const std::string& fileName);

    /// Takes the picture of an image object (AssignFromImage).
    void Assign(const TBaseImage* source) { AssignFromImage(source); }
    /// Gives the picture to an image object that owns its record; raises
    /// base::EConvertError for any other.
    void AssignTo(TBaseImage* dest);

    /// Nothing for nullptr or an object whose image is not valid.
    void AssignFromImage(const TBaseImage* image);
    /// Nothing for nullptr or an object without a record.
    void AssignToImage(TBaseImage* image);
    /// Shows imageData's picture (see ImageDataToBitmap); an invalid image
    /// is ignored and the bitmap keeps its picture.
    void AssignFromImageData(const TImageData& imageData);
    /// Replaces imageData by the bitmap's pixels (see BitmapToImageData).
    void AssignToImageData(TImageData& imageData);
};

/// An adapter that also saves, in the file format of its class.
class TImagingGraphicForSave : public TImagingGraphic {
public:
    /// The first extension of the class's format ("bmp", "jpg", ...).
    const std::string& DefaultFileExt() const { return FDefaultFileExt; }

    /// Saves the picture in the class's format with the adapter's options.
    /// Raises EImagingError for an empty bitmap or a save that fails;
    /// nothing usable is then written.
    virtual void SaveToStream(base::TStream& stream);
    /// Saves to a file through a temporary name, so a failed save leaves an
    /// existing file as it was.
    void SaveToFile(const std::string& fileName);
    /// Saves with the options the process has now.
    void SaveInDefaultFormat(base::TStream& stream);

    /// The registered format object of the class's format.
    virtual TImageFileFormat& GetFileFormat() const = 0;

protected:
    /// Takes the default extension from format and lets the format correct
    /// its option values once.
    explicit TImagingGraphicForSave(TImageFileFormat& format);

    std::string FDefaultFileExt;
    /// The pixel format the picture is converted to before saving
    /// (ifUnknown: as it is).
    TImageFormat FSavingFormat = ifUnknown;
};

namespace detail {

[[noreturn]] void RaiseFormatNotRegistered();

}  // namespace detail

/// An adapter that saves in the registered format of class TFormat.
template <class TFormat>
class TImagingGraphicFor : public TImagingGraphicForSave {
public:
    /// Raises EImagingError while the library has not registered its formats.
    static TImageFileFormat& ClassFileFormat() {
        if (TFormat* format = FindFileFormatByClass<TFormat>()) return *format;
        detail::RaiseFormatNotRegistered();
    }
    TImageFileFormat& GetFileFormat() const override { return ClassFileFormat(); }

protected:
    TImagingGraphicFor() : TImagingGraphicForSave(ClassFileFormat()) {}
};

/// Windows bitmaps; run-length encoding for 8-bit pictures when UseRLE.
class TImagingBitmap : public TImagingGraphicFor<TBitmapFileFormat> {
public:
    TImagingBitmap();
    void SaveToStream(base::TStream& stream) override;

    bool UseRLE() const { return FUseRLE; }
    void SetUseRLE(bool value) { FUseRLE = value; }

private:
    bool FUseRLE = false;
};

class TImagingJpeg : public TImagingGraphicFor<TJpegFileFormat> {
public:
    TImagingJpeg();
    void SaveToStream(base::TStream& stream) override;

    std::int32_t Quality() const { return FQuality; }
    void SetQuality(std::int32_t value) { FQuality = value; }
    bool Progressive() const { return FProgressive; }
    void SetProgressive(bool value) { FProgressive = value; }

private:
    std::int32_t FQuality = 0;
    bool FProgressive = false;
};

class TImagingPNG : public TImagingGraphicFor<TPNGFileFormat> {
public:
    TImagingPNG();
    void SaveToStream(base::TStream& stream) override;

    std::int32_t PreFilter() const { return FPreFilter; }
    void SetPreFilter(std::int32_t value) { FPreFilter = value; }
    std::int32_t CompressLevel() const { return FCompressLevel; }
    void SetCompressLevel(std::int32_t value) { FCompressLevel = value; }

private:
    std::int32_t FPreFilter = 0;
    std::int32_t FCompressLevel = 0;
};

/// GIF has no save options, so its saves change no process state.
class TImagingGIF : public TImagingGraphicFor<TGIFFileFormat> {
public:
    TImagingGIF() = default;
};

class TImagingTarga : public TImagingGraphicFor<TTargaFileFormat> {
public:
    TImagingTarga();
    void SaveToStream(base::TStream& stream) override;

    bool UseRLE() const { return FUseRLE; }
    void SetUseRLE(bool value) { FUseRLE = value; }

private:
    bool FUseRLE = false;
};

/// The block compression of DDS saves.
enum class TDDSCompresion { dcNone, dcDXT1, dcDXT3, dcDXT5 };

/// DDS textures of one surface: no mipmaps, no cube map, no volume.
class TImagingDDS : public TImagingGraphicFor<TDDSFileFormat> {
public:
    TImagingDDS();
    void SaveToStream(base::TStream& stream) override;

    TDDSCompresion Compression() const { return FCompression; }
    void SetCompression(TDDSCompresion value) { FCompression = value; }

private:
    TDDSCompresion FCompression = TDDSCompresion::dcNone;
};

class TImagingMNG : public TImagingGraphicFor<TMNGFileFormat> {
public:
    TImagingMNG();
    void SaveToStream(base::TStream& stream) override;

    bool LossyCompression() const { return FLossyCompression; }
    void SetLossyCompression(bool value) { FLossyCompression = value; }
    bool LossyAlpha() const { return FLossyAlpha; }
    void SetLossyAlpha(bool value) { FLossyAlpha = value; }
    std::int32_t PreFilter() const { return FPreFilter; }
    void SetPreFilter(std::int32_t value) { FPreFilter = value; }
    std::int32_t CompressLevel() const { return FCompressLevel; }
    void SetCompressLevel(std::int32_t value) { FCompressLevel = value; }
    std::int32_t Quality() const { return FQuality; }
    void SetQuality(std::int32_t value) { FQuality = value; }
    bool Progressive() const { return FProgressive; }
    void SetProgressive(bool value) { FProgressive = value; }

private:
    bool FLossyCompression = false;
    bool FLossyAlpha = false;
    std::int32_t FPreFilter = 0;
    std::int32_t FCompressLevel = 0;
    std::int32_t FQuality = 0;
    bool FProgressive = false;
};

class TImagingJNG : public TImagingGraphicFor<TJNGFileFormat> {
public:
    TImagingJNG();
    void SaveToStream(base::TStream& stream) override;

    bool LossyAlpha() const { return FLossyAlpha; }
    void SetLossyAlpha(bool value) { FLossyAlpha = value; }
    std::int32_t AlphaPreFilter() const { return FAlphaPreFilter; }
    void SetAlphaPreFilter(std::int32_t value) { FAlphaPreFilter = value; }
    std::int32_t AlphaCompressLevel() const { return FAlphaCompressLevel; }
    void SetAlphaCompressLevel(std::int32_t value) { FAlphaCompressLevel = value; }
    std::int32_t Quality() const { return FQuality; }
    void SetQuality(std::int32_t value) { FQuality = value; }
    bool Progressive() const { return FProgressive; }
    void SetProgressive(bool value) { FProgressive = value; }

private:
    bool FLossyAlpha = false;
    std::int32_t FAlphaPreFilter = 0;
    std::int32_t FAlphaCompressLevel = 0;
    std::int32_t FQuality = 0;
    bool FProgressive = false;
};

namespace detail {

template <class T>
std::unique_ptr<TImagingGraphic> MakeGraphic() {
    return std::make_unique<T>();
}

}  // namespace detail

// The adapter classes as the picture registry knows them.
inline constexpr TGraphicClass ImagingGraphicClass{"TImagingGraphic", &detail::MakeGraphic<TImagingGraphic>, nullptr};
inline constexpr TGraphicClass ImagingBitmapClass{"TImagingBitmap", &detail::MakeGraphic<TImagingBitmap>,
                                                  &TImagingBitmap::ClassFileFormat};
inline constexpr TGraphicClass ImagingJpegClass{"TImagingJpeg", &detail::MakeGraphic<TImagingJpeg>,
                                                &TImagingJpeg::ClassFileFormat};
inline constexpr TGraphicClass ImagingPNGClass{"TImagingPNG", &detail::MakeGraphic<TImagingPNG>,
                                               &TImagingPNG::ClassFileFormat};
inline constexpr TGraphicClass ImagingGIFClass{"TImagingGIF", &detail::MakeGraphic<TImagingGIF>,
                                               &TImagingGIF::ClassFileFormat};
inline constexpr TGraphicClass ImagingTargaClass{"TImagingTarga", &detail::MakeGraphic<TImagingTarga>,
                                                 &TImagingTarga::ClassFileFormat};
inline constexpr TGraphicClass ImagingDDSClass{"TImagingDDS", &detail::MakeGraphic<TImagingDDS>,
                                               &TImagingDDS::ClassFileFormat};
inline constexpr TGraphicClass ImagingMNGClass{"TImagingMNG", &detail::MakeGraphic<TImagingMNG>,
                                               &TImagingMNG::ClassFileFormat};
inline constexpr TGraphicClass ImagingJNGClass{"TImagingJNG", &detail::MakeGraphic<TImagingJNG>,
                                               &TImagingJNG::ClassFileFormat};

}  // namespace imaging
