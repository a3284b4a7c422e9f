// MNG files: each embedded PNG or JNG image is one frame. Only the frames
// are read; the animation chunks around them are skipped.
#include <algorithm>

#include "imaging/formats/png_chunks.h"
#include "imaging/image_functions.h"

namespace imaging {

namespace {

// The simplicity profile written: the profile is valid, no complex MNG
// features are used, and frames may be JNG and carry transparency (also
// semi-transparency).
constexpr std::uint32_t kSavedSimplicityProfile = 473;

}  // namespace

void TMNGFileFormat::Define() {
    TNetworkGraphicsFileFormat::Define();
    FName = "Multiple Network Graphics";
    AddMasks("*.mng");
    FFeatures.Include(TFileFormatFeature::ffMultiImage);
    FSignature = kMngSignature;
    RegisterOption(OptionMngLossyCompression, FLossyCompression);
    RegisterOption(OptionMngLossyAlpha, FLossyAlpha);
    RegisterOption(OptionMngPreFilter, FPreFilter);
    RegisterOption(OptionMngCompressLevel, FCompressLevel);
    RegisterOption(OptionMngQuality, FQuality);
    RegisterOption(OptionMngProgressive, FProgressive);
}

bool TMNGFileFormat::LoadData(TIOContext& context, TDynImageDataArray& images, bool onlyFirstLevel) {
    TNGFileLoader loader(*this);
    return LoadWithMetaData(loader, [&] {
        if (!loader.LoadFile(context)) return false;
        // A header without an image holds no picture: a blank one of the
        // declared size would only cost memory and pass for a load.
        if (loader.Frames.empty())
            RaiseImagingError("MNG data holds no image for the declared %d x %d frame.",
                              {std::int64_t{loader.MHDR.FrameWidth}, std::int64_t{loader.MHDR.FrameHeight}});
        // The first image alone is neither decoded nor held with the rest.
        if (onlyFirstLevel) loader.Frames.resize(1);
        loader.CheckPixelBudget(false);
        return loader.LoadFrames(images, true);
    });
}

bool TMNGFileFormat::SaveData(TIOContext& context, std::span<const TImageData> images, std::int32_t) {
    TNGFileSaver saver(*this);
    saver.FileType = TNGFileType::ngMNG;
    saver.SetFileOptions();
    const bool lossy = FLossyCompression.load(std::memory_order_relaxed) != 0;
    std::uint32_t width = 0;
    std::uint32_t height = 0;
    for (std::int32_t i = context.FirstIdx; i <= context.LastIdx; ++i) {
        TCompatibleImage compatible;
        if (!MakeCompatible(images[static_cast<std::size_t>(i)], compatible)) return false;
        const TImageData& image = compatible.Image();
        saver.AddFrame(image, lossy);
        width = std::max(width, static_cast<std::uint32_t>(image.Width));
        height = std::max(height, static_cast<std::uint32_t>(image.Height));
    }
    const auto count = static_cast<std::uint32_t>(saver.Frames.size());
    // With no ticks per second readers take the layers for one picture and
    // show only the last; a tick of one second keeps every image a frame.
    saver.MHDR = {width, height, count > 1 ? 1u : 0u, 0, count, 0, kSavedSimplicityProfile};
    saver.SaveFile(context);
    return true;
}

}  // namespace imaging
