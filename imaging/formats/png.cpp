/*
 * Supplies the option handling, format choice and signature test that the PNG family shares, and
 * the loading and saving of PNG files, still or animated. A load parses the chunks into frame
 * records, checks their total size, decodes them and, if the option asks, composes the animation.
 * A save brings each selected image to a form the file can hold, gathers the frames in a saver and
 * writes them in one go at the end. Options are atomics read without locks, since they may change
 * while a load or save runs.
 */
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
    // Fields are told apart by address. One that matches none of these, such as FLoadAnimated, is
    // registered with a null validator.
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

// Each target chosen here has to appear in the list GetSupportedFormats returns for the same
// FLossyCompression setting.
void TNetworkGraphicsFileFormat::ConvertToSupported(TImageData& image, const TImageFormatInfo& info) {
    TImageFormat target = ifUnknown;
    if (FLossyCompression.load(std::memory_order_relaxed) != 0) {
        if (info.HasGrayChannel)
            target = info.HasAlphaChannel ? ifA8Gray8 : ifGray8;
        else
            target = info.HasAlphaChannel ? ifA8R8G8B8 : ifR8G8B8;
    } else if (info.HasGrayChannel) {
        // ifA8Gray8 takes 2 bytes per pixel, so a wider gray format with alpha goes to 16 bits per
        // channel to keep its precision.
        if (!info.HasAlphaChannel)
            target = ifGray16;
        else
            target = info.BytesPerPixel > 2 ? ifA16Gray16 : ifA8Gray8;
    } else if (info.IsFloatingPoint) {
        // The lossless list has no floating-point format; 16 bits per channel is the widest it
        // offers.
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
    // Steps back by what was really read, so the position is restored after a short read too: a
    // 5-byte source goes back 5 and then fails the size check.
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
    // Has to come first: the base assigns FFeatures as a whole and would drop the ffMultiImage
    // added below.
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
        // A valid signature with no header chunk after it gives no frames, and CheckPixelBudget
        // reads Frames.front().
        if (!loader.LoadFile(context) || loader.Frames.empty()) return false;
        const bool animate =
            loader.FileType == TNGFileType::ngAPNG && FLoadAnimated.load(std::memory_order_relaxed) != 0;
        // Runs before any pixels are decoded. Composing counts extra canvases: three full frames
        // of 100 x 100 count as 3 + 3 + 1 areas, 70000 pixels.
        loader.CheckPixelBudget(animate);
        // A JPEG frame has no place in a PNG: its image stays empty.
        if (!loader.LoadFrames(images, false)) return false;
        if (animate) {
            TAPNGAnimator::Animate(images, loader.acTL, loader.Frames);
            // With 5 frames and 4 composed images this is 1, so LoadMetaData starts at Frames[1]
            // and stores its delay under image 0.
            loader.LeftOutFrames = static_cast<std::int32_t>(loader.Frames.size() - images.size());
        }
        return true;
    });
}

bool TPNGFileFormat::SaveData(TIOContext& context, std::span<const TImageData> images, std::int32_t) {
    TNGFileSaver saver(*this);
    // The whole array decides, not the range: one image out of several is
    // still an animation of one frame.
    const bool animated = images.size() >= 2;
    saver.FileType = animated ? TNGFileType::ngAPNG : TNGFileType::ngPNG;
    saver.SetFileOptions();
    // Both bounds are inclusive and index images directly, so the context must hold valid
    // positions by now.
    const auto first = static_cast<std::size_t>(context.FirstIdx);
    const auto last = static_cast<std::size_t>(context.LastIdx);
    std::int32_t width = 0;
    std::int32_t height = 0;
    // The canvas takes the maximum of each axis on its own: 100 x 50 and 60 x 80 give 100 x 80, a
    // size neither image has.
    for (std::size_t i = first; i <= last; ++i) {
        width = std::max(width, images[i].Width);
        height = std::max(height, images[i].Height);
    }
    TImageFormat format = ifUnknown;
    TPalette32 palette;
    for (std::size_t i = first; i <= last; ++i) {
        TCompatibleImage compatible;
        // Failing here leaves the target untouched, as nothing is written before SaveFile.
        if (!MakeCompatible(images[i], compatible)) return false;
        // May come to point at compatible or adjusted, which last for one pass only, so AddFrame
        // has to be called within it.
        const TImageData* frame = &compatible.Image();
        TImageData adjusted;
        if (animated && i == first) {
            // The first frame is the default image, which has the canvas's size.
            format = frame->Format;
            palette = frame->Palette;
            if (frame->Width != width || frame->Height != height) {
                if (!CreateImageData(width, height, format, adjusted))
                    RaiseImagingError("Cannot make an animation canvas of %d x %d pixels.", {width, height});
                adjusted.Palette = palette;
                // A smaller first image goes to the top left corner at its own size, without
                // scaling.
                CopyImageRect(*frame, 0, 0, frame->Width, frame->Height, adjusted, 0, 0);
                frame = &adjusted;
            }
        } else if (animated && GetFormatInfo(format)->IsIndexed) {
            // Only the first frame's palette is written: the other frames'
            // colours are looked up in it.
            if (frame->Format != format || frame->Palette != palette) {
                // Indices mean nothing under another palette, so the frame goes through true
                // colour before it is matched to the first one's.
                const TImageData colours = detail::ConvertedImage(*frame, ifA8R8G8B8);
                if (!CreateImageData(frame->Width, frame->Height, format, adjusted))
                    RaiseImagingError("Cannot make an animation frame of %d x %d pixels.", {frame->Width, frame->Height});
                // Set before the copy, which looks the colours up in it.
                adjusted.Palette = palette;
                CopyImageRect(colours, 0, 0, colours.Width, colours.Height, adjusted, 0, 0);
                frame = &adjusted;
            }
        } else if (animated && frame->Format != format) {
            // WriteAnimation writes a single IHDR, the first frame's, and an fcTL carries no bit
            // depth or colour type, so all frames must share one format.
            adjusted = detail::ConvertedImage(*frame, format);
            frame = &adjusted;
        }
        saver.AddFrame(*frame, false);
    }
    if (animated) {
        const TMetadataValue loops = FMetadata->GetSaveMetaById(kMetaAnimationLoops);
        // The clamp keeps the cast from wrapping: -1 becomes 0, which means endless, as does a
        // missing or non-numeric item.
        saver.acTL.NumPlay = static_cast<std::uint32_t>(detail::MetaWholeNumber(loops, 0, 0xFFFFFFFF).value_or(0));
    }
    saver.SaveFile(context);
    return true;
}

}  // namespace imaging
