/*
 * Keeps an ordered list of extension entries and a list of known classes, and turns a file name
 * into a loaded picture by searching the entries from the newest back. The first
 * RegisterImagingGraphics adds the generic class's entries before those of the saving adapters, so
 * the search meets an adapter first. Methods lock for themselves and the mutex is not recursive,
 * so one that calls another must have released the lock.
 */
#include "imaging_gui/picture_registry.h"

#include <algorithm>
#include <array>

#include "base/strings.h"
#include "imaging/format_registry.h"
#include "imaging/image_functions.h"
#include "imaging/utility.h"

namespace imaging {

namespace {

constinit TPictureRegistry gPictureRegistry;

// The description every imaging format is announced under first.
constexpr std::string_view kAllInOneDescription = "Imaging Graphic AllInOne";

// The saving adapters in the order they are announced; the last one
// announced wins an extension that two formats share.
constexpr std::array<const TGraphicClass*, 8> kSavingClasses = {
    &ImagingTargaClass, &ImagingDDSClass, &ImagingJNGClass, &ImagingMNGClass,
    &ImagingGIFClass,   &ImagingPNGClass, &ImagingJpegClass, &ImagingBitmapClass,
};

// Strips one dot at most: ".png" gives "png", but "..png" gives ".png".
std::string_view WithoutDot(std::string_view ext) { return ext.starts_with('.') ? ext.substr(1) : ext; }

}  // namespace

void TPictureRegistry::RegisterFileFormat(std::string_view ext, std::string_view description,
                                          const TGraphicClass& graphicClass) {
    std::scoped_lock lock(m_lock);
    // Appended without a duplicate check, since the order of entries carries the precedence. The
    // entry keeps the address of graphicClass, which must therefore outlive it.
    m_fileFormats.push_back({std::string(WithoutDot(ext)), std::string(description), &graphicClass});
}

void TPictureRegistry::UnregisterGraphicClass(const TGraphicClass& graphicClass) {
    std::scoped_lock lock(m_lock);
    // Entries of other classes for the same extension stay, so removing a saving adapter uncovers
    // the generic class again.
    std::erase_if(m_fileFormats, [&](const TPictureFileFormat& f) { return f.GraphicClass == &graphicClass; });
}

const TGraphicClass* TPictureRegistry::FindGraphicClass(std::string_view ext) const {
    ext = WithoutDot(ext);
    std::scoped_lock lock(m_lock);
    const auto found = std::find_if(m_fileFormats.rbegin(), m_fileFormats.rend(),
                                    [&](const TPictureFileFormat& f) { return base::SameText(f.Extension, ext); });
    return found == m_fileFormats.rend() ? nullptr : found->GraphicClass;
}

std::vector<TPictureFileFormat> TPictureRegistry::FileFormats() const {
    std::scoped_lock lock(m_lock);
    return m_fileFormats;
}

void TPictureRegistry::RegisterClass(const TGraphicClass& graphicClass) {
    std::scoped_lock lock(m_lock);
    // Classes are told apart by address, not by name; registering one twice changes nothing.
    if (std::find(m_classes.begin(), m_classes.end(), &graphicClass) == m_classes.end())
        m_classes.push_back(&graphicClass);
}

void TPictureRegistry::UnRegisterClass(const TGraphicClass& graphicClass) {
    std::scoped_lock lock(m_lock);
    std::erase(m_classes, &graphicClass);
}

const TGraphicClass* TPictureRegistry::FindClass(std::string_view name) const {
    std::scoped_lock lock(m_lock);
    const auto found =
        std::find_if(m_classes.begin(), m_classes.end(), [&](const TGraphicClass* c) { return c->Name == name; });
    return found == m_classes.end() ? nullptr : *found;
}

std::unique_ptr<TImagingGraphic> TPictureRegistry::LoadFromFile(const std::string& fileName) const {
    const std::string ext = ExtractFileExtNoDot(fileName);
    // The lookup has released the lock when it returns, so reading and decoding the file does not
    // hold up other users of the registry.
    const TGraphicClass* graphicClass = FindGraphicClass(ext);
    if (graphicClass == nullptr) RaiseImagingError("Unknown picture file extension (.%s)", {ext});
    std::unique_ptr<TImagingGraphic> picture = graphicClass->Create();
    picture->LoadFromFile(fileName);
    return picture;
}

void TPictureRegistry::RegisterImagingGraphics() {
    // Counts down with a signed index: three formats are visited as 2, 1, 0, and with none the
    // loop starts at -1 and does not run.
    for (std::int32_t i = GetFileFormatCount() - 1; i >= 0; --i) {
        const TImageFileFormat* format = GetFileFormatAtIndex(i);
        {
            std::scoped_lock lock(m_lock);
            // Test and mark happen under one lock, so two callers cannot both announce the same
            // format. The block ends before RegisterFileFormat, which takes the lock itself.
            if (std::find(m_announced.begin(), m_announced.end(), format) != m_announced.end()) continue;
            m_announced.push_back(format);
        }
        for (const std::string& ext : format->Extensions())
            RegisterFileFormat(ext, kAllInOneDescription, ImagingGraphicClass);
    }
    RegisterClass(ImagingGraphicClass);

    {
        std::scoped_lock lock(m_lock);
        if (m_adaptersRegistered) return;
        m_adaptersRegistered = true;
    }
    for (const TGraphicClass* graphicClass : kSavingClasses) {
        const TImageFileFormat& format = graphicClass->FileFormat();
        for (const std::string& ext : format.Extensions()) RegisterFileFormat(ext, format.Name(), *graphicClass);
        RegisterClass(*graphicClass);
    }
}

void TPictureRegistry::UnregisterImagingGraphics() {
    for (const TGraphicClass* graphicClass : kSavingClasses) {
        UnregisterGraphicClass(*graphicClass);
        UnRegisterClass(*graphicClass);
    }
    UnregisterGraphicClass(ImagingGraphicClass);
    UnRegisterClass(ImagingGraphicClass);
    // Without this reset a later RegisterImagingGraphics would skip the formats and adapters it
    // had announced before.
    std::scoped_lock lock(m_lock);
    m_announced.clear();
    m_adaptersRegistered = false;
}

TPictureRegistry& PictureRegistry() { return gPictureRegistry; }

void RegisterImagingGraphics() { gPictureRegistry.RegisterImagingGraphics(); }

void UnregisterImagingGraphics() { gPictureRegistry.UnregisterImagingGraphics(); }

}  // namespace imaging
