#pragma once

// The picture registry: which adapter class opens a file of each
// extension, under which description, and the adapter classes known by
// name. Filled by RegisterImagingGraphics at start-up so that every file
// format of the imaging library opens as a picture.

#include <memory>
#include <mutex>
#include <string>
#include <string_view>
#include <vector>

#include "imaging_gui/imaging_graphic.h"

namespace imaging {

/// One extension a picture class opens.
struct TPictureFileFormat {
    /// Without dot, as registered.
    std::string Extension;
    /// Untranslated: whoever shows it translates it.
    std::string Description;
    const TGraphicClass* GraphicClass = nullptr;
};

/// The registry of the process. Every method takes the registry's lock, so
/// it may be read from any thread; it is written at start-up and shutdown.
class TPictureRegistry {
public:
    constexpr TPictureRegistry() = default;
    TPictureRegistry(const TPictureRegistry&) = delete;
    TPictureRegistry& operator=(const TPictureRegistry&) = delete;

    /// Files with extension ext (without dot) open with graphicClass; a
    /// later registration of the same extension wins.
    void RegisterFileFormat(std::string_view ext, std::string_view description, const TGraphicClass& graphicClass);
    /// Removes every extension registered for graphicClass.
    void UnregisterGraphicClass(const TGraphicClass& graphicClass);
    /// The class that opens extension ext (with or without dot, without
    /// regard to case); nullptr when none does.
    const TGraphicClass* FindGraphicClass(std::string_view ext) const;
    /// The registered extensions, in registration order.
    std::vector<TPictureFileFormat> FileFormats() const;

    /// Makes graphicClass known by its name.
    void RegisterClass(const TGraphicClass& graphicClass);
    void UnRegisterClass(const TGraphicClass& graphicClass);
    /// The class of that name; nullptr when none is registered.
    const TGraphicClass* FindClass(std::string_view name) const;

    /// A picture of the class registered for the file's extension, loaded
    /// from the file by its content. Raises EImagingError when no class
    /// opens the extension or the load fails.
    std::unique_ptr<TImagingGraphic> LoadFromFile(const std::string& fileName) const;

    /// Announces every extension of every registered imaging file format
    /// not yet announced, under "Imaging Graphic AllInOne" for
    /// TImagingGraphic, from the last registered format to the first; then,
    /// once, the eight saving adapters for their own formats' extensions,
    /// which thus win those extensions. Nothing for a format announced before.
    void RegisterImagingGraphics();
    /// Removes the adapters' extensions and classes, all nine, and forgets
    /// which formats were announced.
    void UnregisterImagingGraphics();

private:
    mutable std::mutex m_lock;  // guards every member below
    std::vector<TPictureFileFormat> m_fileFormats;
    std::vector<const TGraphicClass*> m_classes;
    // Imaging file formats already announced.
    std::vector<const TImageFileFormat*> m_announced;
    bool m_adaptersRegistered = false;
};

/// The process's picture registry.
TPictureRegistry& PictureRegistry();

/// Announces the imaging library's formats and the adapters to the
/// process's picture registry. Call once from main, after the imaging
/// library has started and before any worker.
void RegisterImagingGraphics();
/// Removes them again; call at shutdown, after the workers have ended.
void UnregisterImagingGraphics();

}  // namespace imaging
