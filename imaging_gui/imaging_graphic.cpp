#include "imaging_gui/imaging_graphic.h"

#include <mutex>
#include <span>

#include "base/exception.h"
#include "imaging/bitmap_view.h"
#include "imaging/format_conversion.h"
#include "imaging/image_functions.h"
#include "imaging/options.h"

namespace imaging {

namespace {

// Held by every adapter save from its push of the options to its pop. The
// options and their stack are process-wide: two adapter saves at once
// would each write with whichever values were set last, and their pops
// would restore each other's levels.
constinit std::mutex gAdapterSaveLock;

// The adapter's own option values for the duration of one save. The pop
// runs however the save ends, and a push that finds the stack full fails
// before any option has changed, as nothing could restore it.
class TAdapterSaveOptions {
public:
    TAdapterSaveOptions() : m_lock(gAdapterSaveLock) {
        if (!PushImagingOptions())
            RaiseImagingError("Cannot save the picture: all %d levels of the option stack are in use.",
                              {kOptionStackDepth});
    }
    ~TAdapterSaveOptions() { PopImagingOptions(); }
    TAdapterSaveOptions(const TAdapterSaveOptions&) = delete;
    TAdapterSaveOptions& operator=(const TAdapterSaveOptions&) = delete;

    void Set(std::int32_t optionId, std::int32_t value) const { SetImagingOption(optionId, value); }

private:
    std::scoped_lock<std::mutex> m_lock;
};

std::int32_t OptionOf(std::int32_t optionId) { return GetImagingOption(optionId); }

bool FlagOf(std::int32_t optionId) { return GetImagingOption(optionId) != 0; }

}  // namespace

namespace detail {

void RaiseFormatNotRegistered() {
    RaiseImagingError("The file format of a picture adapter is not registered: the imaging library is not started.");
}

}  // namespace detail

// ---- TImagingGraphic ----

void TImagingGraphic::LoadFromStream(base::TStream& stream) { LoadAnyFromStream(stream); }

void TImagingGraphic::LoadAnyFromStream(base::TStream& stream) {
    TSingleImage image;
    // A stream that no format recognises would otherwise leave the old
    // picture in place as if it had loaded.
    if (!image.LoadFromStream(stream)) RaiseImagingError("The data is not a picture in any known file format.");
    Assign(&image);
}

void TImagingGraphic::LoadFromFile(const std::string& fileName) {
    const std::vector<std::uint8_t> bytes = base::ReadFileBytes(fileName);
    base::TReadOnlyMemoryStream stream(bytes);
    try {
        LoadFromStream(stream);
    } catch (...) {
        ReraiseWithPrefix("Error while loading the picture \"%s\".", {fileName});
    }
}

void TImagingGraphic::AssignTo(TBaseImage* dest) {
    if (dynamic_cast<TSingleImage*>(dest) == nullptr)
        throw base::EConvertError("Cannot assign a picture adapter to this kind of image object.");
    AssignToImage(dest);
}

void TImagingGraphic::AssignFromImage(const TBaseImage* image) {
    if (image == nullptr || !image->Valid()) return;
    AssignFromImageData(*image->ImageDataPointer());
}

void TImagingGraphic::AssignToImage(TBaseImage* image) {
    if (image == nullptr || image->ImageDataPointer() == nullptr) return;
    AssignToImageData(*image->ImageDataPointer());
}

void TImagingGraphic::AssignFromImageData(const TImageData& imageData) { ImageDataToBitmap(imageData, *this); }

void TImagingGraphic::AssignToImageData(TImageData& imageData) { BitmapToImageData(*this, imageData); }

// ---- TImagingGraphicForSave ----

TImagingGraphicForSave::TImagingGraphicForSave(TImageFileFormat& format) : FDefaultFileExt(format.DefaultExtension()) {
    format.CheckOptionsValidity();
}

void TImagingGraphicForSave::SaveToStream(base::TStream& stream) { SaveInDefaultFormat(stream); }

void TImagingGraphicForSave::SaveToFile(const std::string& fileName) {
    base::TMemoryStream stream;
    SaveToStream(stream);
    base::WriteFileAtomically(fileName, stream.Data());
}

void TImagingGraphicForSave::SaveInDefaultFormat(base::TStream& stream) {
    if (FDefaultFileExt.empty()) return;
    TImageData image;
    AssignToImageData(image);
    // Saving nothing and answering as if it had saved would leave an empty
    // file behind where the caller expects a picture.
    if (!IsImageValid(image)) RaiseImagingError("There is no picture to save as %s.", {FDefaultFileExt});
    if (FSavingFormat != ifUnknown) ConvertImageFormat(image, FSavingFormat);
    // The class's own format, not whichever format registered the extension
    // last: the adapter promises its format whatever the registry holds.
    if (!GetFileFormat().SaveToStream(stream, std::span<const TImageData>(&image, 1), true))
        RaiseImagingError("The picture could not be saved as %s.", {FDefaultFileExt});
}

// ---- The eight formats ----

TImagingBitmap::TImagingBitmap() : FUseRLE(FlagOf(OptionBitmapRLE)) {}

void TImagingBitmap::SaveToStream(base::TStream& stream) {
    const TAdapterSaveOptions options;
    options.Set(OptionBitmapRLE, FUseRLE ? 1 : 0);
    TImagingGraphicForSave::SaveToStream(stream);
}

TImagingJpeg::TImagingJpeg() : FQuality(OptionOf(OptionJpegQuality)), FProgressive(FlagOf(OptionJpegProgressive)) {}

void TImagingJpeg::SaveToStream(base::TStream& stream) {
    const TAdapterSaveOptions options;
    options.Set(OptionJpegQuality, FQuality);
    options.Set(OptionJpegProgressive, FProgressive ? 1 : 0);
    TImagingGraphicForSave::SaveToStream(stream);
}

TImagingPNG::TImagingPNG()
    : FPreFilter(OptionOf(OptionPngPreFilter)), FCompressLevel(OptionOf(OptionPngCompressLevel)) {}

void TImagingPNG::SaveToStream(base::TStream& stream) {
    const TAdapterSaveOptions options;
    options.Set(OptionPngPreFilter, FPreFilter);
    options.Set(OptionPngCompressLevel, FCompressLevel);
    TImagingGraphicForSave::SaveToStream(stream);
}

TImagingTarga::TImagingTarga() : FUseRLE(FlagOf(OptionTargaRLE)) {}

void TImagingTarga::SaveToStream(base::TStream& stream) {
    const TAdapterSaveOptions options;
    options.Set(OptionTargaRLE, FUseRLE ? 1 : 0);
    TImagingGraphicForSave::SaveToStream(stream);
}

TImagingDDS::TImagingDDS() = default;

void TImagingDDS::SaveToStream(base::TStream& stream) {
    switch (FCompression) {
        case TDDSCompresion::dcNone: FSavingFormat = ifUnknown; break;
        case TDDSCompresion::dcDXT1: FSavingFormat = ifDXT1; break;
        case TDDSCompresion::dcDXT3: FSavingFormat = ifDXT3; break;
        case TDDSCompresion::dcDXT5: FSavingFormat = ifDXT5; break;
    }
    const TAdapterSaveOptions options;
    options.Set(OptionDdsSaveCubeMap, 0);
    options.Set(OptionDdsSaveVolume, 0);
    options.Set(OptionDdsSaveMipMapCount, 1);
    options.Set(OptionDdsSaveDepth, 1);
    TImagingGraphicForSave::SaveToStream(stream);
}

TImagingMNG::TImagingMNG()
    : FLossyCompression(FlagOf(OptionMngLossyCompression)),
      FLossyAlpha(FlagOf(OptionMngLossyAlpha)),
      FPreFilter(OptionOf(OptionMngPreFilter)),
      FCompressLevel(OptionOf(OptionMngCompressLevel)),
      FQuality(OptionOf(OptionMngQuality)),
      FProgressive(FlagOf(OptionMngProgressive)) {}

void TImagingMNG::SaveToStream(base::TStream& stream) {
    const TAdapterSaveOptions options;
    options.Set(OptionMngLossyCompression, FLossyCompression ? 1 : 0);
    options.Set(OptionMngLossyAlpha, FLossyAlpha ? 1 : 0);
    options.Set(OptionMngPreFilter, FPreFilter);
    options.Set(OptionMngCompressLevel, FCompressLevel);
    options.Set(OptionMngQuality, FQuality);
    options.Set(OptionMngProgressive, FProgressive ? 1 : 0);
    TImagingGraphicForSave::SaveToStream(stream);
}

TImagingJNG::TImagingJNG()
    : FLossyAlpha(FlagOf(OptionJngLossyAlpha)),
      FAlphaPreFilter(OptionOf(OptionJngPreFilter)),
      FAlphaCompressLevel(OptionOf(OptionJngCompressLevel)),
      FQuality(OptionOf(OptionJngQuality)),
      FProgressive(FlagOf(OptionJngProgressive)) {}

void TImagingJNG::SaveToStream(base::TStream& stream) {
    const TAdapterSaveOptions options;
    options.Set(OptionJngLossyAlpha, FLossyAlpha ? 1 : 0);
    options.Set(OptionJngPreFilter, FAlphaPreFilter);
    options.Set(OptionJngCompressLevel, FAlphaCompressLevel);
    options.Set(OptionJngQuality, FQuality);
    options.Set(OptionJngProgressive, FProgressive ? 1 : 0);
    TImagingGraphicForSave::SaveToStream(stream);
}

}  // namespace imaging
