/*
 * Covers the plain descriptions of image formats and the strings and lists built from them for
 * dialogs. The first four tests use the fixed table kFormats, whose rows include a load-only
 * format, a repeated extension and one without an extension. The last fills a registry with
 * described formats, turns it into the same kind of table, and then does so for the library's own
 * registry.
 */
#include "app/common/format_info.h"

#include <gtest/gtest.h>

#include "app/engine/save_options.h"
#include "app/common/unit_functions.h"
#include "imaging/file_format.h"
#include "imaging/format_registry.h"
#include "imaging/startup.h"

namespace {

using app::TFormatInfo;

// Registration order matters: lookups answer the first match.
const app::TFormatInfoArray kFormats{
    {"Windows Bitmap", "*.bmp;*.dib", "bmp", true, false},
    {"JPEG Image", "*.jpg;*.jpeg;*.jfif", "jpg", true, false},
    {"Load Only", "*.lo", "lo", false, true},
    {"Portable Network Graphics", "*.PNG", "PNG", true, false},
    {"Second Bitmap", "*.bmp", "bmp", true, false},
    {"No Extension", "*", "", false, false},
};

TEST(FormatInfo, FormatNameByExt) {
    struct Case {
        const char* Ext;
        const char* Name;
    };
    const Case cases[] = {
        {".jpg", "JPEG Image"}, {"JPG", "JPEG Image"},  {".png", "Portable Network Graphics"},
        {".bmp", "Windows Bitmap"},  // the first of two formats
        {".jpeg", "?"},              // only a second extension of JPEG
        {".lo", "Load Only"},   {"..jpg", "?"},         {".tif", "?"},
        {"", "?"},              {".", "?"},             // never the format without an extension
    };
    // One leading dot is dropped and case is ignored, so "JPG" and ".png" match while "..jpg" does
    // not.
    for (const Case& c : cases) EXPECT_EQ(c.Name, app::FormatNameByExt(kFormats, c.Ext)) << c.Ext;
    EXPECT_EQ("?", app::FormatNameByExt({}, ".jpg"));
}

TEST(FormatInfo, SourceDialogListsEveryFormatAndAllInTheFirst) {
    // The first entry has the name of the first format but the main extensions of all six, repeats
    // included; the empty extension becomes "*.".
    EXPECT_EQ(
        "Windows Bitmap|*.bmp;*.jpg;*.lo;*.PNG;*.bmp;*.|JPEG Image|*.jpg|Load Only|*.lo|"
        "Portable Network Graphics|*.PNG|Second Bitmap|*.bmp|No Extension|*.",
        app::SourceDialogFilter(kFormats));
    EXPECT_EQ("JPEG Image|*.jpg", app::SourceDialogFilter({kFormats[1]}));
    EXPECT_EQ("", app::SourceDialogFilter({}));
}

// bmp appears once although two formats name it, and PNG comes out in lower case. The semicolons
// at both ends let a search for ";jpg;" match whole extensions only.
TEST(FormatInfo, SourceListTakesEveryExtensionOfEveryFormat) {
    // Load-only formats and second extensions included; masks that are not
    // a plain extension name nothing.
    EXPECT_EQ(";bmp;dib;jpg;jpeg;jfif;lo;png;", app::SeparatedListOfSourceExtensions(kFormats));
    EXPECT_EQ(";", app::SeparatedListOfSourceExtensions({}));
}

TEST(FormatInfo, OutputFormatListOffersSavableFormats) {
    base::TStringList items{"* (Same as original)"};
    // A value other than 0, to show that filling the list selects its first item.
    std::int32_t itemIndex = 3;
    const std::string separated = app::FillOutputFormatList(items, itemIndex, kFormats);
    const base::TStringList expected{"* (Same as original)", "bmp (Windows Bitmap)", "jpg (JPEG Image)",
                                     "PNG (Portable Network Graphics)", "bmp (Second Bitmap)"};
    EXPECT_EQ(expected, items);
    EXPECT_EQ(0, itemIndex);
    // Lower case and without the first item, but unlike the source list it keeps the second bmp,
    // so its entries stay in step with the items.
    EXPECT_EQ(";bmp;jpg;png;bmp;", separated);

    // What the run makes of each item.
    EXPECT_EQ("*", app::OutputExtension(items[0]));
    EXPECT_EQ("PNG", app::OutputExtension(items[3]));

    base::TStringList none{"* (Same as original)"};
    EXPECT_EQ(";", app::FillOutputFormatList(none, itemIndex, {}));
    EXPECT_EQ(1u, none.size());
}

// A format that only describes itself; the list never loads or saves.
class TDescribedFormat : public imaging::TImageFileFormat {
public:
    using TImageFileFormat::TImageFileFormat;
    void Describe(std::string name, std::string_view masks, imaging::TFileFormatFeatures features) {
        FName = std::move(name);
        AddMasks(masks);
        FFeatures = features;
    }
};

TEST(FormatInfo, ArrayFollowsTheRegistry) {
    imaging::TFormatRegistry registry;
    using enum imaging::TFileFormatFeature;
    registry.Register<TDescribedFormat>().Describe("JPEG Image", "*.jpg,*.jpeg,*.jfif", {ffLoad, ffSave});
    registry.Register<TDescribedFormat>().Describe("Animated", "*.ani", {ffLoad, ffMultiImage});
    registry.Register<TDescribedFormat>().Describe("Portable Network Graphics", "*.png", {ffLoad, ffSave});
    // Commas between the masks become semicolons, the first mask gives the main extension, and the
    // two flags follow ffSave and ffMultiImage.
    const app::TFormatInfoArray expected{
        {"JPEG Image", "*.jpg;*.jpeg;*.jfif", "jpg", true, false},
        {"Animated", "*.ani", "ani", false, true},
        {"Portable Network Graphics", "*.png", "png", true, false},
    };
    const app::TFormatInfoArray formats = app::GetFormatInfoArray(registry);
    EXPECT_EQ(expected, formats);
    EXPECT_EQ("JPEG Image", app::FormatNameByExt(formats, ".JPG"));
    EXPECT_EQ("?", app::FormatNameByExt(formats, ".jpeg"));

    EXPECT_TRUE(app::GetFormatInfoArray(imaging::TFormatRegistry{}).empty());

    // The call without an argument is measured against the library's global count, so the
    // library's formats have to be registered first.
    imaging::InitImagingLibrary();
    EXPECT_EQ(static_cast<std::size_t>(imaging::GetFileFormatCount()), app::GetFormatInfoArray().size());
}

}  // namespace
