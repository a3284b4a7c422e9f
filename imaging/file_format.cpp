#include "imaging/file_format.h"

#include <algorithm>
#include <bit>
#include <exception>
#include <limits>
#include <system_error>
#include <utility>

#include "base/exception.h"
#include "base/format.h"
#include "base/stream.h"
#include "imaging/format_conversion.h"
#include "imaging/image_functions.h"
#include "imaging/load_allowance.h"
#include "imaging/options.h"
#include "imaging/utility.h"

namespace imaging {

namespace {

// The start of the name part: after the last path delimiter of either kind,
// as the mask matching and extension helpers read names.
std::size_t NameStart(std::string_view fileName) {
    const std::size_t slash = fileName.find_last_of("/\\");
    return slash == std::string_view::npos ? 0 : slash + 1;
}

// fileName split before the dot of its extension ("dir/a.png": "dir/a", ".png").
std::pair<std::string, std::string> SplitExtension(const std::string& fileName) {
    const std::size_t dot = fileName.rfind('.');
    if (dot == std::string::npos || dot < NameStart(fileName)) return {fileName, std::string()};
    return {fileName.substr(0, dot), fileName.substr(dot)};
}

// Every image of a save must be valid, and there must be one.
bool AllImagesValid(std::span<const TImageData> images) {
    if (images.empty()) return false;
    for (const TImageData& image : images)
        if (!IsImageValid(image)) return false;
    return true;
}

// A file being written under a temporary name: removed unless it was
// renamed to its real name, so no failure leaves it behind.
class TTemporaryFile {
public:
    explicit TTemporaryFile(std::string name) : m_name(std::move(name)) {}
    ~TTemporaryFile() {
        if (!m_renamed) base::RemoveTemporary(m_name);
    }
    TTemporaryFile(const TTemporaryFile&) = delete;
    TTemporaryFile& operator=(const TTemporaryFile&) = delete;

    const std::string& Name() const { return m_name; }
    /// Replaces target by the file (flushed, with the old file's permissions,
    /// renamed atomically).
    void RenameTo(const std::string& target) {
        if (std::error_code error = base::ReplaceWithTemporary(m_name, target))
            throw base::EFOpenError("Cannot replace file \"" + target + "\". " + error.message(), error);
        m_renamed = true;
    }

private:
    std::string m_name;
    bool m_renamed = false;
};

}  // namespace

void CheckDeclaredImageSize(std::string_view formatName, TImageFormat format, std::int64_t width,
                            std::int64_t height) {
    NoteDeclaredImage(formatName, width, height);
    if (width < 1 || height < 1)
        RaiseImagingError("%s image of %d x %d pixels is not valid.", {formatName, width, height});
    if (width > kMaxLoadPixels / height)
        RaiseImagingError("%s image of %d x %d pixels is larger than the %d pixels a loaded image may have.",
                          {formatName, width, height, kMaxLoadPixels});
    if (CheckedImageSize(format, width, height) < 0)
        RaiseImagingError("%s image of %d x %d pixels is too large.", {formatName, width, height});
}

std::int64_t BytesLeft(const TIOContext& context) {
    return std::max<std::int64_t>(GetHandleSize(*context.IO, context.Handle) - context.Tell(), 0);
}

void CheckBytesLeft(const TIOContext& context, std::string_view formatName, std::int64_t needed) {
    const std::int64_t left = BytesLeft(context);
    if (left < needed)
        RaiseImagingError("%s data ends after %d bytes where at least %d are needed.", {formatName, left, needed});
}

std::int64_t LzwLargestOutput(std::int64_t dataBytes, std::int32_t minCodeSize) {
    constexpr std::int64_t kTableSize = 4096;
    constexpr std::int32_t kWidestCode = 12;
    const std::int32_t rootBits = std::clamp(minCodeSize, 1, kWidestCode - 1);
    // Roots, then the clear and end codes.
    const std::int64_t firstFree = (std::int64_t{1} << rootBits) + 2;
    const std::int64_t longest = kTableSize - firstFree + 1;
    std::int64_t bits = std::max<std::int64_t>(dataBytes, 0) * 8;
    std::int64_t output = 0;
    // Code n (from 0) is read once the table holds firstFree + n - 1
    // entries (a reader that widens early reads it wider still) and names
    // at most n + 1 bytes, until the table is full.
    for (std::int64_t n = 0; n < longest; ++n) {
        const std::int64_t entries = firstFree + std::max<std::int64_t>(n - 1, 0);
        const std::int32_t width = std::clamp(static_cast<std::int32_t>(std::bit_width(static_cast<std::uint64_t>(entries))),
                                              rootBits + 1, kWidestCode);
        if (bits < width) return output;
        bits -= width;
        output += n + 1;
    }
    return output + bits / kWidestCode * longest;
}

namespace {

void CheckOutputFillsAbove(std::string_view formatName, std::int64_t width, std::int64_t height,
                           std::int64_t dataBytes, std::int64_t largestOutput, std::int64_t rasterBytes,
                           std::int64_t floor) {
    if (rasterBytes <= floor || largestOutput >= rasterBytes / kDeclaredFillDivisor) return;
    RaiseImagingError("%s data of %d bytes cannot fill the declared %d x %d pixels.",
                      {formatName, std::max<std::int64_t>(dataBytes, 0), width, height});
}

// The most bytes dataBytes of data can fill at expansion; saturating: no
// real file comes near, a hostile size must not wrap.
std::int64_t LargestExpansion(std::int64_t dataBytes, TDataExpansion expansion) {
    const std::int64_t data = std::max<std::int64_t>(dataBytes, 0);
    const std::int64_t per = std::max<std::int64_t>(expansion.DataBytes, 1);
    return data / per > std::numeric_limits<std::int64_t>::max() / expansion.RasterBytes
               ? std::numeric_limits<std::int64_t>::max()
               : data / per * expansion.RasterBytes + data % per * expansion.RasterBytes / per;
}

}  // namespace

void CheckOutputFillsDeclared(std::string_view formatName, std::int64_t width, std::int64_t height,
                              std::int64_t dataBytes, std::int64_t largestOutput, std::int64_t rasterBytes) {
    CheckOutputFillsAbove(formatName, width, height, dataBytes, largestOutput, rasterBytes, kDeclaredFillFloor);
}

void CheckDataFillsDeclared(std::string_view formatName, std::int64_t width, std::int64_t height,
                            std::int64_t dataBytes, std::int64_t rasterBytes, TDataExpansion expansion) {
    CheckOutputFillsDeclared(formatName, width, height, dataBytes, LargestExpansion(dataBytes, expansion),
                             rasterBytes);
}

void CheckDataFillsDeclared(const TIOContext& context, std::string_view formatName, std::int64_t width,
                            std::int64_t height, std::int64_t rasterBytes, TDataExpansion expansion) {
    CheckDataFillsDeclared(formatName, width, height, BytesLeft(context), rasterBytes, expansion);
}

void CheckUnboundedCodingFills(std::string_view formatName, std::int64_t width, std::int64_t height,
                               std::int64_t dataBytes, std::int64_t allocationBytes, TDataExpansion expansion) {
    CheckOutputFillsAbove(formatName, width, height, dataBytes, LargestExpansion(dataBytes, expansion),
                          allocationBytes, kUnboundedCodingCeiling);
}

TImageFileFormat::TImageFileFormat(TCreateKey, TMetadata* metadata)
    : FName("Unknown and unsupported format"), FMetadata(metadata != nullptr ? metadata : &GlobalMetadata()) {}

std::string TImageFileFormat::MasksText() const {
    std::string text;
    for (const std::string& mask : FMasks) {
        if (!text.empty()) text += ';';
        text += mask;
    }
    return text;
}

void TImageFileFormat::AddMasks(std::string_view value) {
    FExtensions.clear();
    FMasks.clear();
    while (true) {
        const std::size_t comma = value.find(',');
        const std::string mask = base::Trim(value.substr(0, comma));
        FMasks.push_back(mask);
        const std::string ext = ExtractFileExtNoDot(mask);
        if (!ext.empty() && ext != "*") FExtensions.push_back(ext);
        if (comma == std::string_view::npos) break;
        value.remove_prefix(comma + 1);
    }
}

bool TImageFileFormat::TestFileName(std::string_view fileName) const {
    const std::string_view name = fileName.substr(NameStart(fileName));
    for (const std::string& mask : FMasks)
        if (MatchWildcardMask(name, mask, false)) return true;
    return false;
}

// ---- Steps ----

bool TImageFileFormat::LoadData(TIOContext&, TDynImageDataArray&, bool) {
    RaiseImagingError("Image Format \"%s\" does not support loading images.", {FName});
}

bool TImageFileFormat::SaveData(TIOContext&, std::span<const TImageData>, std::int32_t) {
    RaiseImagingError("Image Format \"%s\" does not support saving images.", {FName});
}

void TImageFileFormat::ConvertToSupported(TImageData&, const TImageFormatInfo&) {}

bool TImageFileFormat::IsSupported(const TImageData& image) const {
    return GetSupportedFormats().Contains(image.Format);
}

bool TImageFileFormat::TestFormat(TIOContext&) { return false; }

// ---- Loading ----

bool TImageFileFormat::PrepareLoad(const TIOContext& context, TDynImageDataArray& images) {
    FMetadata->ClearMetaItems();
    FreeImageArray(images);
    return context.Handle != nullptr;
}

bool TImageFileFormat::PostLoadCheck(TDynImageDataArray& images, bool loadResult) {
    if (!loadResult) {
        FreeImageArray(images);
        return false;
    }
    if (!AllImagesValid(images)) return false;
    const std::int32_t overrideFormat = GetImagingOption(OptionLoadOverrideFormat);
    if (overrideFormat > 0 && overrideFormat <= 255)
        for (TImageData& image : images) ConvertImageFormat(image, static_cast<TImageFormat>(overrideFormat));
    return true;
}

bool TImageFileFormat::LoadThrough(const TIOFunctions& io, const void* source, TDynImageDataArray& images,
                                   bool onlyFirstLevel, const std::string& notValidMessage) {
    detail::THandleGuard handle(io, source, TOpenMode::omReadOnly);
    TIOContext context{&io, handle.Get()};
    if (!TestFormat(context)) RaiseImagingError(notValidMessage);
    const TLoadAllowanceScope allowance(context.Handle != nullptr ? GetHandleSize(io, context.Handle) : 0);
    bool result = PrepareLoad(context, images);
    if (result) result = PostLoadCheck(images, LoadData(context, images, onlyFirstLevel));
    handle.Close();
    return result;
}

bool TImageFileFormat::LoadFromFile(const std::string& fileName, TDynImageDataArray& images, bool onlyFirstLevel) {
    if (!CanLoad()) return false;
    try {
        return LoadThrough(FileIOTable, fileName.c_str(), images, onlyFirstLevel,
                           base::Format("File \"%s\" is not valid image in \"%s\" format.", {fileName, FName}));
    } catch (const std::exception&) {
        FreeImageArray(images);
        RaiseImagingError("Error while loading images from file \"%s\" (file format: %s).",
                          {fileName, DefaultExtension()});
    }
}

bool TImageFileFormat::LoadFromStream(base::TStream& stream, TDynImageDataArray& images, bool onlyFirstLevel) {
    if (!CanLoad()) return false;
    const std::int64_t oldPosition = stream.Position();
    const void* address = &stream;
    try {
        return LoadThrough(StreamIOTable, &stream, images, onlyFirstLevel,
                           base::Format("Stream %p does not contain valid image in \"%s\" format.", {address, FName}));
    } catch (const std::exception&) {
        stream.SetPosition(oldPosition);
        FreeImageArray(images);
        RaiseImagingError("Error while loading images from stream %p (file format: %s).",
                          {address, DefaultExtension()});
    }
}

bool TImageFileFormat::LoadFromMemory(const void* data, std::int64_t size, TDynImageDataArray& images,
                                      bool onlyFirstLevel) {
    if (!CanLoad()) return false;
    TMemoryHandleRec rec;
    // The memory table only reads from a block opened for loading.
    InitMemoryHandle(const_cast<void*>(data), size, rec);
    try {
        return LoadThrough(
            MemoryIOTable, &rec, images, onlyFirstLevel,
            base::Format("Memory %p (%d Bytes) does not contain valid image in \"%s\" format.", {data, size, FName}));
    } catch (const std::exception&) {
        FreeImageArray(images);
        RaiseImagingError("Error while loading images from memory %p (%d Bytes) (file format: %s).",
                          {data, size, DefaultExtension()});
    }
}

// ---- Saving ----

bool TImageFileFormat::PrepareSave(TIOContext& context, std::span<const TImageData> images, std::int32_t& index) {
    CheckOptionsValidity();
    if (!CanSave() || images.empty()) return false;
    const auto count = static_cast<std::int32_t>(images.size());
    if (!IsMultiImageFormat()) {
        if (index < 0 || index >= count) index = 0;
        context.FirstIdx = context.LastIdx = index;
        return IsImageValid(images[static_cast<std::size_t>(index)]);
    }
    if (index >= count) index = 0;
    if (index < 0) {
        index = 0;
        context.FirstIdx = 0;
        context.LastIdx = count - 1;
    } else {
        context.FirstIdx = context.LastIdx = index;
    }
    for (std::int32_t i = context.FirstIdx; i <= context.LastIdx; ++i)
        if (!IsImageValid(images[static_cast<std::size_t>(i)])) return false;
    return true;
}

bool TImageFileFormat::SaveOneTarget(TIOContext& context, std::span<const TImageData> images, std::int32_t index) {
    return PrepareSave(context, images, index) && SaveData(context, images, index);
}

bool TImageFileFormat::SaveFileAtomically(const std::string& fileName, std::span<const TImageData> images,
                                          std::int32_t index) {
    // Declared before the handle so that the handle is closed first.
    TTemporaryFile temporary(base::TemporaryNameBeside(fileName));
    detail::THandleGuard handle(FileIOTable, temporary.Name().c_str(), GetSaveOpenMode());
    TIOContext context{&FileIOTable, handle.Get()};
    const bool result = SaveOneTarget(context, images, index);
    handle.Close();
    if (result) temporary.RenameTo(fileName);
    return result;
}

bool TImageFileFormat::SaveToFile(const std::string& fileName, std::span<const TImageData> images,
                                  bool onlyFirstLevel) {
    if (!CanSave() || !AllImagesValid(images)) return false;
    try {
        if (IsMultiImageFormat() || onlyFirstLevel || images.size() == 1)
            return SaveFileAtomically(fileName, images, onlyFirstLevel ? 0 : -1);
        // One file per image: a single-image format cannot hold them all.
        const auto [stem, ext] = SplitExtension(fileName);
        for (std::size_t i = 0; i < images.size(); ++i) {
            const std::string name = stem + base::Format("%.3d", {static_cast<std::int64_t>(i)}) + ext;
            if (!SaveFileAtomically(name, images, static_cast<std::int32_t>(i))) return false;
        }
        return true;
    } catch (const std::exception&) {
        ReraiseWithPrefix("Error while saving images to file \"%s\" (file format: %s).",
                          {fileName, DefaultExtension()});
    }
}

bool TImageFileFormat::SaveToHandle(TIOContext& context, std::span<const TImageData> images, bool onlyFirstLevel) {
    if (onlyFirstLevel || IsMultiImageFormat()) return SaveOneTarget(context, images, onlyFirstLevel ? 0 : -1);
    for (std::size_t i = 0; i < images.size(); ++i)
        if (!SaveOneTarget(context, images, static_cast<std::int32_t>(i))) return false;
    return true;
}

bool TImageFileFormat::SaveToStream(base::TStream& stream, std::span<const TImageData> images, bool onlyFirstLevel) {
    if (!CanSave() || !AllImagesValid(images)) return false;
    const std::int64_t oldPosition = stream.Position();
    try {
        detail::THandleGuard handle(StreamIOTable, &stream, GetSaveOpenMode());
        TIOContext context{&StreamIOTable, handle.Get()};
        const bool result = SaveToHandle(context, images, onlyFirstLevel);
        handle.Close();
        return result;
    } catch (const std::exception&) {
        stream.SetPosition(oldPosition);
        ReraiseWithPrefix("Error while saving images to stream %p (file format: %s).",
                          {static_cast<const void*>(&stream), DefaultExtension()});
    }
}

bool TImageFileFormat::SaveToMemory(void* data, std::int64_t& size, std::span<const TImageData> images,
                                    bool onlyFirstLevel) {
    if (!CanSave() || !AllImagesValid(images)) return false;
    const std::int64_t capacity = size;
    try {
        TMemoryHandleRec rec;
        InitMemoryHandle(data, capacity, rec);
        detail::THandleGuard handle(MemoryIOTable, &rec, GetSaveOpenMode());
        TIOContext context{&MemoryIOTable, handle.Get()};
        const bool result = SaveToHandle(context, images, onlyFirstLevel);
        handle.Close();
        if (rec.ShortWrite)
            RaiseImagingError("The image does not fit into the memory block of %d Bytes.", {capacity});
        if (result) size = rec.Position;
        return result;
    } catch (const std::exception&) {
        ReraiseWithPrefix("Error while saving images to memory %p (%d Bytes) (file format: %s).",
                          {data, capacity, DefaultExtension()});
    }
}

// ---- Compatibility ----

bool TImageFileFormat::MakeCompatible(const TImageData& image, TCompatibleImage& compatible) {
    compatible = TCompatibleImage{};
    compatible.Source = &image;
    // A clone of an invalid image fails and leaves nothing to convert.
    if (!IsImageValid(image)) return false;
    const std::int32_t overrideFormat = GetImagingOption(OptionSaveOverrideFormat);
    const bool overridden = overrideFormat > 0 && overrideFormat <= 255;
    if (!overridden && IsSupported(image)) return true;

    CloneImageData(image, compatible.Converted);
    compatible.MustBeFreed = true;
    TImageData& converted = compatible.Converted;
    if (overridden) {
        ConvertImageFormat(converted, static_cast<TImageFormat>(overrideFormat));
        if (IsSupported(converted)) return true;
    }
    const TImageFormatInfo* info = GetFormatInfo(converted.Format);
    if (info == nullptr) return false;
    ConvertToSupported(converted, *info);
    return IsSupported(converted);
}

}  // namespace imaging
