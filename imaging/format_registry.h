#pragma once

// The ordered list of file-format objects and the one-call load and save
// functions built on it. The order is a contract: lookups by extension or
// file name answer the last match, lookups by class and content detection
// the first.

#include <cstdint>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "base/stream.h"
#include "imaging/file_format.h"
#include "imaging/image_data.h"

namespace imaging {

/// Format objects in registration order. Filled once, then only read:
/// every method is safe on several threads once filling is over.
class TFormatRegistry {
public:
    TFormatRegistry() = default;
    TFormatRegistry(const TFormatRegistry&) = delete;
    TFormatRegistry& operator=(const TFormatRegistry&) = delete;

    /// Creates the format object of class T and appends it; answers it.
    template <class T>
    T& Register() {
        std::unique_ptr<T> format = TImageFileFormat::Create<T>();
        T& result = *format;
        m_formats.push_back(std::move(format));
        return result;
    }

    std::int32_t Count() const { return static_cast<std::int32_t>(m_formats.size()); }
    /// The format at index; nullptr outside 0..Count - 1.
    TImageFileFormat* At(std::int32_t index) const;

    /// The last format whose extensions hold ext (without regard to case).
    TImageFileFormat* FindByExt(std::string_view ext) const;
    /// The last format whose masks accept fileName; nullptr for an empty name.
    TImageFileFormat* FindByFileName(std::string_view fileName) const;
    /// The first format object that is a T (or derived from it).
    template <class T>
    T* FindByClass() const {
        for (const auto& format : m_formats)
            if (auto* found = dynamic_cast<T*>(format.get())) return found;
        return nullptr;
    }

    /// For the format at index: its name, default extension, masks joined by
    /// ";" and two flags; index moves on by one. Past the end (or below 0):
    /// empty texts, false flags, index unchanged, answer false.
    bool Enum(std::int32_t& index, std::string& name, std::string& defaultExt, std::string& masks, bool& canSave,
              bool& isMultiImage) const;

    /// The default extension of the format that recognises the file, or
    /// empty. A format whose masks accept the name wins first; then any
    /// format that recognises the content. A file that cannot be opened raises.
    std::string DetectFileFormat(const std::string& fileName) const;
    /// Like DetectFileFormat by content alone, from the stream's position,
    /// which is left where it was.
    std::string DetectStreamFormat(base::TStream& stream) const;

    /// Loads the first image of the file through the format that
    /// recognised its content. False, with image untouched, when none does.
    bool LoadImageFromFile(const std::string& fileName, TImageData& image) const;
    /// The same from the stream's position; a stream at its end raises.
    bool LoadImageFromStream(base::TStream& stream, TImageData& image) const;
    /// Saves image in the format its file name asks for; false when none does.
    bool SaveImageToFile(const std::string& fileName, const TImageData& image) const;
    /// Saves image to the stream in the format of extension ext.
    bool SaveImageToStream(std::string_view ext, base::TStream& stream, const TImageData& image) const;

private:
    TImageFileFormat* DetectAt(TIOContext& context, std::string_view fileName) const;
    TImageFileFormat* DetectFileFormatObject(const std::string& fileName) const;
    TImageFileFormat* DetectStreamFormatObject(base::TStream& stream) const;

    std::vector<std::unique_ptr<TImageFileFormat>> m_formats;
};

/// The process's registry, filled by InitImagingLibrary (empty before).
const TFormatRegistry& FormatRegistry();

/// Registers the library's file formats in their fixed order. Run once by
/// InitImagingLibrary, before the library's own options are registered.
void RegisterFileFormats();

// The registry's functions on the process's registry, by their usual names.

/// Number of registered formats.
std::int32_t GetFileFormatCount();
/// The registered format at index, nullptr outside the range.
TImageFileFormat* GetFileFormatAtIndex(std::int32_t index);
/// The last registered format with extension ext, or nullptr.
TImageFileFormat* FindFileFormatByExt(std::string_view ext);
/// The last registered format whose masks accept fileName, or nullptr.
TImageFileFormat* FindFileFormatByFileName(std::string_view fileName);
/// The first registered format object of class T, or nullptr.
template <class T>
T* FindFileFormatByClass() {
    return FormatRegistry().FindByClass<T>();
}
/// True when a registered format accepts fileName by its masks.
bool IsFileNameSupported(std::string_view fileName);
/// See TFormatRegistry::Enum.
bool EnumImageFileFormats(std::int32_t& index, std::string& name, std::string& defaultExt, std::string& masks,
                          bool& canSave, bool& isMultiImage);
/// See TFormatRegistry::DetectFileFormat.
std::string DetectFileFormat(const std::string& fileName);
/// See TFormatRegistry::DetectStreamFormat.
std::string DetectStreamFormat(base::TStream& stream);
/// See TFormatRegistry::LoadImageFromFile.
bool LoadImageFromFile(const std::string& fileName, TImageData& image);
/// See TFormatRegistry::LoadImageFromStream.
bool LoadImageFromStream(base::TStream& stream, TImageData& image);
/// See TFormatRegistry::SaveImageToFile.
bool SaveImageToFile(const std::string& fileName, const TImageData& image);
/// See TFormatRegistry::SaveImageToStream.
bool SaveImageToStream(std::string_view ext, base::TStream& stream, const TImageData& image);

}  // namespace imaging
