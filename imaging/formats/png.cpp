#include "imaging/formats/png.h"

#include <algorithm>

#include "imaging/format_conversion.h"
#include "imaging/formats/png_chunks.h"
#include "imaging/image_functions.h"

namespace imaging {

namespace {

// Replaces an invalid value by the default, atomically, so that a value
// set at the same moment by the UI thread is never overwritten.
void CorrectOption(TOptionVariable& option, std::int32_t (*valid)(std::int32_t)) {
    std::int32_t value = option.load(std::memory_order_relaxed);
    if (valid(value) != value) option.compare_exchange_strong(value, valid(value), std::memory_order_relaxed);
}

}  // namespace

// ---- What the three formats share ----

void TNetworkGraphicsFileFormat::Define() {
    FFeatures = {TFileFormatFeature::ffLoad, TFileFormatFeature::ffSave};
}

void TNetworkGraphicsFileFormat::RegisterOption(std::int32_t id, TOptionVariable& field) {
    // The table corrects values as they are set, so the fields never hold
    // a value a save would have to reject.
    TOptionValidator validator = nullptr;
    if (&field == &FPreFilter) validator = detail::ValidPreFilter;
    if (&field == &FCompressLevel) validator = detail::ValidCompressLevel;
    if (&field == &FQuality) validator = detail::ValidNGQuality;
    if (&field == &FZLibStategy) validator = detail::ValidZLibStrategy;
    RegisterImagingOption(id, &field, validator);
}

TImageFormats TNetworkGraphicsFileFormat::GetSupportedFormats() const {
    if (FLossyCompression.load(std::memory_order_relaxed) != 0) return {ifGray8, ifA8Gray8, ifR8G8B8, ifA8R8G8B8};
    return {ifIndex8,       ifGray8,     ifA8Gray8,      ifGray16,       ifA16Gray16, ifR8G8B8,
            ifA8R8G8B8,     ifR16G16B16, ifA16R16G16B16, ifB16G16R16,    ifA16B16G16R16, ifBinary};
}

void TNetworkGraphicsFileFormat::ConvertToSupported(TImageData& image, const TImageFormatInfo& info) {
    TImageFormat target = ifUnknown;
    if (FLossyCompression.load(std::memory_order_relaxed) != 0) {
        if (info.HasGrayChannel)
            target = info.HasAlphaChannel ? ifA8Gray8 : ifGray8;
        else
            target = info.HasAlphaChannel ? ifA8R8G8B8 : ifR8G8B8;
    } else if (info.HasGrayChannel) {
        if (!info.HasAlphaChannel)
            target = ifGray16;
        else
            target = info.BytesPerPixel > 2 ? ifA16Gray16 : ifA8Gray8;
    } else if (info.IsFloatingPoint) {
        target = info.HasAlphaChannel ? ifA16B16G16R16 : ifB16G16R16;
    } else {
        target = info.HasAlphaChannel || info.IsSpecial ? ifA8R8G8B8 : ifR8G8B8;
    }
    ConvertImageFormat(image, target);
}

bool TNetworkGraphicsFileFormat::TestFormat(TIOContext& context) {
    if (context.Handle == nullptr) return false;
    std::array<std::uint8_t, 8> head{};
    const std::int32_t read = context.Read(head.data(), static_cast<std::int32_t>(head.size()));
    if (read > 0) context.Seek(-read, TSeekMode::smFromCurrent);
    return read == static_cast<std::int32_t>(head.size()) && head == FSignature;
}

void TNetworkGraphicsFileFormat::CheckOptionsValidity() {
    CorrectOption(FPreFilter, detail::ValidPreFilter);
    CorrectOption(FCompressLevel, detail::ValidCompressLevel);
    CorrectOption(FQuality, detail::ValidNGQuality);
}

// ---- PNG ----

void TPNGFileFormat::Define() {
    TNetworkGraphicsFileFormat::Define();
    FName = "Portable Network Graphics";
    AddMasks("*.png");
    FFeatures.Include(TFileFormatFeature::ffMultiImage);
    FSignature = kPngSignature;
    RegisterOption(OptionPngPreFilter, FPreFilter);
    RegisterOption(OptionPngCompressLevel, FCompressLevel);
    RegisterOption(OptionPngLoadAnimated, FLoadAnimated);
    RegisterOption(OptionPngZLibStrategy, FZLibStategy);
}

bool TPNGFileFormat::LoadData(TIOContext& context, TDynImageDataArray& images, bool) {
    TNGFileLoader loader(*this);
    return LoadWithMetaData(loader, [&] {
        if (!loader.LoadFile(context) || loader.Frames.empty()) return false;
        loader.CheckPixelBudget(false);
        images.resize(loader.Frames.size());
        for (std::size_t i = 0; i < loader.Frames.size(); ++i) {
            TFrameInfo& frame = loader.Frames[i];
            // A JPEG frame has no place in a PNG: its image stays empty.
            if (!frame.IsJpegFrame && !loader.LoadImageFromPNGFrame(frame, frame.IHDR, frame.IDATMemory, images[i]))
                return false;
            std::vector<std::uint8_t>().swap(frame.IDATMemory);
            loader.ApplyFrameSettings(frame, images[i]);
        }
        return true;
    });
}

bool TPNGFileFormat::SaveData(TIOContext& context, std::span<const TImageData> images, std::int32_t) {
    TNGFileSaver saver(*this);
    saver.FileType = TNGFileType::ngPNG;
    saver.SetFileOptions();
    TCompatibleImage compatible;
    if (!MakeCompatible(images[static_cast<std::size_t>(context.FirstIdx)], compatible)) return false;
    saver.AddFrame(compatible.Image(), false);
    saver.SaveFile(context);
    return true;
}

}  // namespace imaging
