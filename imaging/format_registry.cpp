/*
 * Finds the format object for a file, stream, name or extension, and loads or saves a single image
 * through it. Loading goes by content: the formats are tested in turn from the starting position,
 * and the one that matches then reads the data in a second step. Saving has no content to test, so
 * the name or extension decides. The free functions at the end forward to one registry shared by
 * the whole process, which RegisterFileFormats has to fill first; until then lookups find nothing
 * and loads and saves answer false.
 */
#include "imaging/format_registry.h"

#include <span>

#include "base/strings.h"
#include "imaging/formats/bmp.h"
#include "imaging/formats/dds.h"
#include "imaging/formats/gif.h"
#include "imaging/formats/jpeg.h"
#include "imaging/formats/jpeg2000.h"
#include "imaging/formats/pcx.h"
#include "imaging/formats/png.h"
#include "imaging/formats/portable_maps.h"
#include "imaging/formats/psd.h"
#include "imaging/formats/radiance_hdr.h"
#include "imaging/formats/targa.h"
#include "imaging/formats/tiff.h"
#include "imaging/formats/xpm.h"
#include "imaging/image_functions.h"

namespace imaging {

namespace {

// Filled once by RegisterFileFormats under InitImagingLibrary's once-flag,
// read-only afterwards.
TFormatRegistry& ProcessRegistry() {
    // Built on the first call, which the language makes safe between threads. That covers the
    // construction and not the filling. Code outside this file gets the object through
    // FormatRegistry, as const.
    static TFormatRegistry registry;
    return registry;
}

// Loads through format and keeps image 0 of a successful load, freeing the
// rest; false with image untouched when there is no format.
template <class TLoad>
bool LoadFirstImage(TImageFileFormat* format, TImageData& image, TLoad load) {
    // Must come before the release below, or a file that no format recognises would cost the
    // caller the old picture.
    if (format == nullptr) return false;
    // From here on the old picture is gone, even if the load then fails.
    FreeImageData(image);
    TDynImageDataArray images;
    // A format can report success and still deliver no image; that counts as a failure, and
    // front() is not reached on an empty array.
    const bool loaded = load(*format, images) && !images.empty();
    // Image 0 is moved out before the array is freed, so its data passes to the caller. Of an
    // animation with five frames, the other four are released below.
    if (loaded) image = std::move(images.front());
    // Runs after a failed load too, releasing whatever images were read before the failure.
    FreeImageArray(images);
    return loaded;
}

}  // namespace

TImageFileFormat* TFormatRegistry::At(std::int32_t index) const {
    // The negative test comes before the cast, which would turn -1 into a huge index. The returned
    // object stays owned by the registry.
    if (index < 0 || index >= Count()) return nullptr;
    return m_formats[static_cast<std::size_t>(index)].get();
}

TImageFileFormat* TFormatRegistry::FindByExt(std::string_view ext) const {
    // Walks backwards so that the format registered last wins a shared extension. DetectAt walks
    // forwards, so a name and the content can lead to different objects for the same file.
    for (auto it = m_formats.rbegin(); it != m_formats.rend(); ++it)
        for (const std::string& candidate : (*it)->Extensions())
            if (base::SameText(candidate, ext)) return it->get();
    return nullptr;
}

TImageFileFormat* TFormatRegistry::FindByFileName(std::string_view fileName) const {
    if (fileName.empty()) return nullptr;
    for (auto it = m_formats.rbegin(); it != m_formats.rend(); ++it)
        if ((*it)->TestFileName(fileName)) return it->get();
    return nullptr;
}

bool TFormatRegistry::Enum(std::int32_t& index, std::string& name, std::string& defaultExt, std::string& masks,
                           bool& canSave, bool& isMultiImage) const {
    // Meant for a loop: start with index 0 and call until the answer is false.
    const TImageFileFormat* format = At(index);
    if (format == nullptr) {
        name.clear();
        defaultExt.clear();
        masks.clear();
        canSave = false;
        isMultiImage = false;
        return false;
    }
    name = format->Name();
    defaultExt = format->DefaultExtension();
    masks = format->MasksText();
    canSave = format->CanSave();
    isMultiImage = format->IsMultiImageFormat();
    // Moves on after a success alone. With 19 formats, index 18 is answered and becomes 19; the
    // next call answers false and leaves it at 19.
    ++index;
    return true;
}

// Two passes in registration order: first a format whose masks accept the
// name and which recognises the content (so a name settles a tie between
// formats that share a signature), then any that recognises the content.
// Every test starts from the same position, whatever the one before it read.
TImageFileFormat* TFormatRegistry::DetectAt(TIOContext& context, std::string_view fileName) const {
    // The picture may begin in the middle of a stream, so tests go back to this position and not
    // to 0.
    const std::int64_t start = context.Tell();
    auto recognises = [&](TImageFileFormat& format) {
        context.Seek(start, TSeekMode::smFromBeginning);
        const bool result = format.TestFormat(context);
        // Puts the position back after a match too, so the caller can load from the same byte.
        context.Seek(start, TSeekMode::smFromBeginning);
        return result;
    };
    // The mask test stands first in the condition, so content is read just for formats that accept
    // the name. Without a name, as for streams, the second pass decides alone.
    if (!fileName.empty())
        for (const auto& format : m_formats)
            if (format->TestFileName(fileName) && recognises(*format)) return format.get();
    for (const auto& format : m_formats)
        if (recognises(*format)) return format.get();
    return nullptr;
}

TImageFileFormat* TFormatRegistry::DetectFileFormatObject(const std::string& fileName) const {
    detail::THandleGuard handle(FileIOTable, fileName.c_str(), TOpenMode::omReadOnly);
    TIOContext context{&FileIOTable, handle.Get()};
    TImageFileFormat* format = DetectAt(context, fileName);
    // Closed before the result is returned, so detection no longer holds the file when
    // LoadImageFromFile has the format load it by name.
    handle.Close();
    return format;
}

TImageFileFormat* TFormatRegistry::DetectStreamFormatObject(base::TStream& stream) const {
    TIOContext context{&StreamIOTable, StreamIOTable.Open(&stream, TOpenMode::omReadOnly)};
    // The empty name skips the pass over the masks.
    TImageFileFormat* format = DetectAt(context, {});
    // Ends the handle and not the stream, which LoadImageFromStream goes on to read.
    StreamIOTable.Close(context.Handle);
    return format;
}

std::string TFormatRegistry::DetectFileFormat(const std::string& fileName) const {
    const TImageFileFormat* format = DetectFileFormatObject(fileName);
    return format != nullptr ? format->DefaultExtension() : std::string();
}

std::string TFormatRegistry::DetectStreamFormat(base::TStream& stream) const {
    const TImageFileFormat* format = DetectStreamFormatObject(stream);
    return format != nullptr ? format->DefaultExtension() : std::string();
}

// The format that recognised the content loads it: looked up again by its
// extension, a later format sharing that extension would win instead.
bool TFormatRegistry::LoadImageFromFile(const std::string& fileName, TImageData& image) const {
    // Detection is an argument, so it has finished, or raised, before LoadFirstImage touches
    // image.
    return LoadFirstImage(DetectFileFormatObject(fileName), image, [&](TImageFileFormat& format, auto& images) {
        return format.LoadFromFile(fileName, images, true);
    });
}

bool TFormatRegistry::LoadImageFromStream(base::TStream& stream, TImageData& image) const {
    // Tested before detection, so an exhausted stream raises an error that names the cause, where
    // unrecognised data gives a plain false.
    if (stream.Position() == stream.Size()) RaiseImagingError("Input stream has no data. Check Position property.");
    return LoadFirstImage(DetectStreamFormatObject(stream), image, [&](TImageFileFormat& format, auto& images) {
        return format.LoadFromStream(stream, images, true);
    });
}

bool TFormatRegistry::SaveImageToFile(const std::string& fileName, const TImageData& image) const {
    TImageFileFormat* format = FindByFileName(fileName);
    // The span covers the caller's image in place as a list of one, without a copy. With no
    // matching format the && stops before anything is written.
    return format != nullptr && format->SaveToFile(fileName, std::span<const TImageData>(&image, 1), true);
}

bool TFormatRegistry::SaveImageToStream(std::string_view ext, base::TStream& stream, const TImageData& image) const {
    TImageFileFormat* format = FindByExt(ext);
    return format != nullptr && format->SaveToStream(stream, std::span<const TImageData>(&image, 1), true);
}

// ---- The process's registry ----

const TFormatRegistry& FormatRegistry() { return ProcessRegistry(); }

void RegisterFileFormats() {
    // The order is a contract (see the header): Windows bitmap; JPEG; PNG,
    // MNG, JNG; GIF; DDS; Targa; PBM, PGM, PPM, PAM, PFM; Radiance HDR;
    // JPEG 2000; TIFF; PSD; PCX; XPM. A format registered later also wins
    // an option id it shares with an earlier one.
    TFormatRegistry& registry = ProcessRegistry();
    // Register appends, so the order of these calls is the order of the list. A second run would
    // append a second set of objects, which is why the function must run once.
    registry.Register<TBitmapFileFormat>();
    registry.Register<TJpegFileFormat>();
    registry.Register<TPNGFileFormat>();
    registry.Register<TMNGFileFormat>();
    registry.Register<TJNGFileFormat>();
    registry.Register<TGIFFileFormat>();
    registry.Register<TDDSFileFormat>();
    registry.Register<TTargaFileFormat>();
    registry.Register<TPBMFileFormat>();
    registry.Register<TPGMFileFormat>();
    registry.Register<TPPMFileFormat>();
    registry.Register<TPAMFileFormat>();
    registry.Register<TPFMFileFormat>();
    registry.Register<THdrFileFormat>();
    registry.Register<TJpeg2000FileFormat>();
    registry.Register<TTiffLibFileFormat>();
    registry.Register<TPSDFileFormat>();
    registry.Register<TPCXFileFormat>();
    registry.Register<TXPMFileFormat>();
}

std::int32_t GetFileFormatCount() { return FormatRegistry().Count(); }

TImageFileFormat* GetFileFormatAtIndex(std::int32_t index) { return FormatRegistry().At(index); }

TImageFileFormat* FindFileFormatByExt(std::string_view ext) { return FormatRegistry().FindByExt(ext); }

TImageFileFormat* FindFileFormatByFileName(std::string_view fileName) {
    return FormatRegistry().FindByFileName(fileName);
}

// Looks at the name alone; the file need not exist, and its content may still be something else.
bool IsFileNameSupported(std::string_view fileName) { return FindFileFormatByFileName(fileName) != nullptr; }

bool EnumImageFileFormats(std::int32_t& index, std::string& name, std::string& defaultExt, std::string& masks,
                          bool& canSave, bool& isMultiImage) {
    return FormatRegistry().Enum(index, name, defaultExt, masks, canSave, isMultiImage);
}

std::string DetectFileFormat(const std::string& fileName) { return FormatRegistry().DetectFileFormat(fileName); }

std::string DetectStreamFormat(base::TStream& stream) { return FormatRegistry().DetectStreamFormat(stream); }

// Answers false for content that no format recognises, but raises when the file cannot be opened,
// so callers have to handle both.
bool LoadImageFromFile(const std::string& fileName, TImageData& image) {
    return FormatRegistry().LoadImageFromFile(fileName, image);
}

bool LoadImageFromStream(base::TStream& stream, TImageData& image) {
    return FormatRegistry().LoadImageFromStream(stream, image);
}

bool SaveImageToFile(const std::string& fileName, const TImageData& image) {
    return FormatRegistry().SaveImageToFile(fileName, image);
}

// An extension without a registered format gives false and leaves the stream unwritten.
bool SaveImageToStream(std::string_view ext, base::TStream& stream, const TImageData& image) {
    return FormatRegistry().SaveImageToStream(ext, stream, image);
}

}  // namespace imaging
