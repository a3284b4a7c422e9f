// JNG frames: a JPEG colour image in JDAT chunks with an optional alpha
// channel as PNG data (IDAT) or as a second JPEG (JDAA), both streams kept
// in memory. Also the JNG format itself.
#include <algorithm>
#include <cstdint>
#include <span>

#include "base/stream.h"
#include "imaging/format_conversion.h"
#include "imaging/formats/png_chunks.h"
#include "imaging/image_functions.h"
#include "imaging/resample.h"

namespace imaging {

namespace {

// The first image of a JPEG stream held in memory; empty when the codec
// has no pixel format for its colour space. Codec errors raise.
TImageData DecodeJpegStream(TMetadata& metadata, std::span<const std::uint8_t> data) {
    std::unique_ptr<TCustomIOJpegFileFormat> jpeg = TImageFileFormat::Create<TCustomIOJpegFileFormat>(&metadata);
    TMemoryHandleRec rec;
    // The memory table only reads from a block opened for loading.
    InitMemoryHandle(const_cast<std::uint8_t*>(data.data()), static_cast<std::int64_t>(data.size()), rec);
    TIOContext io{&MemoryIOTable, MemoryIOTable.Open(&rec, TOpenMode::omReadOnly)};
    jpeg->SetCustomIO(io);
    TDynImageDataArray images;
    TImageData image;
    if (jpeg->LoadData(io, images, true) && !images.empty()) image = std::move(images.front());
    return image;
}

std::vector<std::uint8_t> EncodeJpegStream(TMetadata& metadata, const TImageData& image, std::int32_t quality,
                                           bool progressive) {
    std::unique_ptr<TCustomIOJpegFileFormat> jpeg = TImageFileFormat::Create<TCustomIOJpegFileFormat>(&metadata);
    base::TMemoryStream stream;
    TIOContext io{&StreamIOTable, StreamIOTable.Open(&stream, TOpenMode::omCreate)};
    jpeg->SetCustomIO(io);
    TIOContext codecIO = jpeg->AssignJpegIO(io);
    jpeg->SaveJpeg(codecIO, image, quality, progressive);
    return std::move(stream.Data());
}

// The width and height a JPEG stream's frame header declares; false when
// no frame header is found before the data ends.
bool JpegFrameSize(std::span<const std::uint8_t> data, std::uint32_t& width, std::uint32_t& height) {
    std::size_t at = 2;  // after the start marker
    while (at + 4 <= data.size()) {
        if (data[at] != 0xFF) return false;
        const std::uint8_t marker = data[at + 1];
        if (marker == 0xFF) {  // fill byte
            ++at;
            continue;
        }
        const std::size_t length = std::size_t{data[at + 2]} << 8 | data[at + 3];
        const bool frame = marker >= 0xC0 && marker <= 0xCF && marker != 0xC4 && marker != 0xC8 && marker != 0xCC;
        if (frame) {
            if (at + 9 > data.size()) return false;
            height = std::uint32_t{data[at + 5]} << 8 | data[at + 6];
            width = std::uint32_t{data[at + 7]} << 8 | data[at + 8];
            return true;
        }
        at += 2 + length;
    }
    return false;
}

// The header of an alpha channel kept as PNG data: grey samples of the
// JNG's size and alpha depth.
TIHDR AlphaHeader(const TJHDR& jhdr) {
    TIHDR ihdr;
    ihdr.Width = jhdr.Width;
    ihdr.Height = jhdr.Height;
    ihdr.BitDepth = jhdr.AlphaSampleDepth;
    ihdr.ColorType = 0;
    ihdr.Filter = jhdr.AlphaFilter;
    ihdr.Interlacing = jhdr.AlphaInterlacing;
    return ihdr;
}

}  // namespace

void TCustomIOJpegFileFormat::Define() {
    // The identity of a JPEG without its option ids: those stay bound to
    // the registered JPEG format.
    FName = "JPEG stream";
    FFeatures = {TFileFormatFeature::ffLoad, TFileFormatFeature::ffSave};
    FSupportedFormats = {ifGray8, ifR8G8B8};
}

bool TNGFileLoader::LoadImageFromJNGFrame(const TFrameInfo& frame, TImageData& image) const {
    const TJHDR& jhdr = frame.JHDR;
    // Decoding 12-bit samples needs a codec built for them; a black image
    // would pass for the picture.
    if (jhdr.SampleDepth == 12) RaiseImagingError("JNG images with 12-bit samples cannot be loaded.");
    image = DecodeJpegStream(FileFormat.Metadata(), frame.JDATMemory);
    if ((jhdr.ColorType != 12 && jhdr.ColorType != 14) || (image.Format != ifGray8 && image.Format != ifR8G8B8))
        return true;

    // A source cut before its alpha channel still holds the colours: they
    // are kept, opaque, and the picture is named damaged.
    const bool jpegAlpha = jhdr.AlphaCompression != 0;
    if (DataEndsEarly && (jpegAlpha ? frame.JDAAMemory.empty() : frame.IDATMemory.empty())) {
        ConvertImageFormat(image, image.Format == ifGray8 ? ifA8Gray8 : ifA8R8G8B8);
        image.Damage = std::string(kDamageEndsEarly);
        return true;
    }
    TImageData alpha;
    if (jpegAlpha) {
        // An alpha channel of any other size would be decoded whole only to
        // be scaled to the picture's.
        std::uint32_t width = 0, height = 0;
        if (!JpegFrameSize(frame.JDAAMemory, width, height) || width != jhdr.Width || height != jhdr.Height)
            RaiseImagingError("JNG alpha channel of %d x %d pixels does not match the declared %d x %d image.",
                              {std::int64_t{width}, std::int64_t{height}, std::int64_t{jhdr.Width},
                               std::int64_t{jhdr.Height}});
        alpha = DecodeJpegStream(FileFormat.Metadata(), frame.JDAAMemory);
        if (!IsImageValid(alpha)) return false;
    } else {
        TFrameInfo alphaFrame;
        alphaFrame.FrameWidth = frame.FrameWidth;
        alphaFrame.FrameHeight = frame.FrameHeight;
        if (!LoadImageFromPNGFrame(alphaFrame, AlphaHeader(jhdr), frame.IDATMemory, alpha)) return false;
    }
    // Nearest neighbour picks the same samples in any format, so the
    // conversion to one byte per sample can come first.
    if (alpha.Format != ifGray8) ConvertImageFormat(alpha, ifGray8);
    if (alpha.Width != image.Width || alpha.Height != image.Height)
        ResizeImage(alpha, image.Width, image.Height, rfNearest);
    if (image.Damage.empty()) image.Damage = alpha.Damage;
    ConvertImageFormat(image, image.Format == ifGray8 ? ifA8Gray8 : ifA8R8G8B8);
    const std::size_t bytes = image.Format == ifA8Gray8 ? 2 : 4;
    for (std::size_t i = 0; i < alpha.Bits.size(); ++i) image.Bits[i * bytes + bytes - 1] = alpha.Bits[i];
    return true;
}

void TNGFileSaver::StoreImageToJNGFrame(TFrameInfo& frame, const TImageData& image) const {
    TMetadata& metadata = FileFormat.Metadata();
    const TImageFormatInfo& info = *GetFormatInfo(image.Format);
    if (!info.HasAlphaChannel) {
        frame.JDATMemory = EncodeJpegStream(metadata, image, Settings.Quality, Settings.Progressive);
        return;
    }
    const TImageData colour = detail::ConvertedImage(image, image.Format == ifA8Gray8 ? ifGray8 : ifR8G8B8);
    TImageData alpha;
    if (!CreateImageData(image.Width, image.Height, ifGray8, alpha))
        RaiseImagingError("Cannot create the alpha channel of a %d x %d JNG image.", {image.Width, image.Height});
    const std::size_t bytes = static_cast<std::size_t>(info.BytesPerPixel);
    for (std::size_t i = 0; i < alpha.Bits.size(); ++i) alpha.Bits[i] = image.Bits[i * bytes + bytes - 1];

    frame.JDATMemory = EncodeJpegStream(metadata, colour, Settings.Quality, Settings.Progressive);
    const TJHDR& jhdr = frame.JHDR;
    if (Settings.LossyAlpha) {
        frame.JDAAMemory = EncodeJpegStream(metadata, alpha, Settings.Quality, false);
        return;
    }
    StoreImageToPNGFrame(AlphaHeader(jhdr), alpha.Bits.data(), ifGray8, frame.IDATMemory);
}

// ---- The JNG format ----

void TJNGFileFormat::Define() {
    TNetworkGraphicsFileFormat::Define();
    FName = "JPEG Network Graphics";
    AddMasks("*.jng");
    FSignature = kJngSignature;
    FLossyCompression = 1;
    RegisterOption(OptionJngLossyAlpha, FLossyAlpha);
    RegisterOption(OptionJngPreFilter, FPreFilter);
    RegisterOption(OptionJngCompressLevel, FCompressLevel);
    RegisterOption(OptionJngQuality, FQuality);
    RegisterOption(OptionJngProgressive, FProgressive);
}

bool TJNGFileFormat::LoadData(TIOContext& context, TDynImageDataArray& images, bool) {
    TNGFileLoader loader(*this);
    return LoadWithMetaData(loader, [&] {
        if (!loader.LoadFile(context) || loader.Frames.empty()) return false;
        // Only the first image is read; its colour, alpha channel and the
        // picture they are merged into are judged against its data before
        // any of them is decoded.
        loader.Frames.resize(1);
        loader.CheckPixelBudget(false);
        const TFrameInfo& frame = loader.Frames.front();
        images.resize(1);
        // A file that opens with a PNG frame has no JNG image: it stays empty.
        if (frame.IsJpegFrame && !loader.LoadImageFromJNGFrame(frame, images.front())) return false;
        loader.ApplyFrameSettings(frame, images.front());
        return true;
    });
}

bool TJNGFileFormat::SaveData(TIOContext& context, std::span<const TImageData> images, std::int32_t index) {
    TCompatibleImage compatible;
    if (!MakeCompatible(images[static_cast<std::size_t>(index)], compatible)) return false;
    TNGFileSaver saver(*this);
    saver.FileType = TNGFileType::ngJNG;
    saver.SetFileOptions();
    saver.AddFrame(compatible.Image(), true);
    saver.SaveFile(context);
    return true;
}

}  // namespace imaging
