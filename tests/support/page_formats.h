#pragma once

// The formats a run from the scanner meets, for a test's own registry:
// pages are Windows bitmap files under names ending in ".png". The PNG
// format claims that extension and recognises none of the pages, so loading
// goes by content; a stand-in with the same claim takes its place here,
// since a format object binds process-wide options and the library's own
// must stay the only one.

#include "imaging/format_registry.h"
#include "imaging/formats/bmp.h"
#include "imaging/startup.h"

namespace testsupport {

/// The library's bitmap format, borrowed: a format object binds the
/// process-wide options to its fields and must live as long as the
/// process, so a test's registry reaches the library's object through this
/// one instead of making another.
class TLibraryBitmap : public imaging::TImageFileFormat {
public:
    using TImageFileFormat::TImageFileFormat;
    bool LoadData(imaging::TIOContext& c, imaging::TDynImageDataArray& images, bool onlyFirst) override {
        return Library().LoadData(c, images, onlyFirst);
    }
    bool SaveData(imaging::TIOContext& c, std::span<const imaging::TImageData> images, std::int32_t index) override {
        return Library().SaveData(c, images, index);
    }
    bool TestFormat(imaging::TIOContext& c) override { return Library().TestFormat(c); }
    void ConvertToSupported(imaging::TImageData& image, const imaging::TImageFormatInfo& info) override {
        Library().ConvertToSupported(image, info);
    }
    static imaging::TImageFileFormat& Library() {
        imaging::InitImagingLibrary();
        return *imaging::FindFileFormatByClass<imaging::TBitmapFileFormat>();
    }

protected:
    void Define() override {
        FName = Library().Name();
        AddMasks("*.bmp,*.dib");
        FFeatures = {imaging::TFileFormatFeature::ffLoad, imaging::TFileFormatFeature::ffSave};
        FSupportedFormats = Library().SupportedFormats();
    }
};

class TPngByNameOnly : public imaging::TImageFileFormat {
public:
    using TImageFileFormat::TImageFileFormat;
    bool TestFormat(imaging::TIOContext&) override { return false; }

protected:
    void Define() override {
        FName = "Portable Network Graphics";
        AddMasks("*.png");
        FFeatures = {imaging::TFileFormatFeature::ffLoad, imaging::TFileFormatFeature::ffSave};
    }
};

/// Adds the bitmap format and a format claiming ".png".
inline void RegisterPageFormats(imaging::TFormatRegistry& registry) {
    registry.Register<TLibraryBitmap>();
    registry.Register<TPngByNameOnly>();
}

}  // namespace testsupport
