/*
 * Checks how the picture registry maps file extensions and class names to adapter classes, and how
 * it opens a file with them. RegisterImagingGraphics fills the one registry that these tests
 * share, and UnregisterImagingGraphics empties it. It is filled once for the suite, so a test that
 * empties it must fill it again before it ends.
 */
#include "imaging_gui/picture_registry.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <string>
#include <vector>

#include "base/stream.h"
#include "imaging/format_registry.h"
#include "imaging/image_functions.h"
#include "imaging/startup.h"
#include "tests/support/test_support.h"

namespace {

using namespace imaging;

class PictureRegistryTest : public ::testing::Test {
protected:
    static void SetUpTestSuite() {
        InitImagingLibrary();
        RegisterImagingGraphics();
    }
};

// Extensions with a saving adapter must find that adapter, although the general class handles
// files too; the others fall back to the general class. The ".JPEG" case shows that a leading dot
// and upper case are accepted, and "xyz" that an unknown extension gives null.
TEST_F(PictureRegistryTest, EveryFormatOpensAndTheSavingAdaptersWinTheirOwnExtensions) {
    struct Case {
        const char* ext;
        const TGraphicClass* expected;
    };
    for (const Case& c : {Case{"bmp", &ImagingBitmapClass}, Case{"jpg", &ImagingJpegClass},
                          Case{".JPEG", &ImagingJpegClass}, Case{"png", &ImagingPNGClass},
                          Case{"gif", &ImagingGIFClass}, Case{"tga", &ImagingTargaClass},
                          Case{"dds", &ImagingDDSClass}, Case{"mng", &ImagingMNGClass},
                          Case{"jng", &ImagingJNGClass}, Case{"tif", &ImagingGraphicClass},
                          Case{"pcx", &ImagingGraphicClass}, Case{"hdr", &ImagingGraphicClass},
                          Case{"xyz", nullptr}}) {
        SCOPED_TRACE(c.ext);
        EXPECT_EQ(c.expected, PictureRegistry().FindGraphicClass(c.ext));
    }
    // Every extension of every imaging format is announced.
    for (std::int32_t i = 0; i < GetFileFormatCount(); ++i)
        for (const std::string& ext : GetFileFormatAtIndex(i)->Extensions())
            EXPECT_NE(nullptr, PictureRegistry().FindGraphicClass(ext)) << ext;

    const std::vector<TPictureFileFormat> formats = PictureRegistry().FileFormats();
    // Matches class and extension together, since one class is listed under many extensions. A
    // missing entry gives "(none)", which makes the failed comparison readable.
    auto descriptionOf = [&](const TGraphicClass& graphicClass, const std::string& ext) {
        for (const TPictureFileFormat& f : formats)
            if (f.GraphicClass == &graphicClass && f.Extension == ext) return f.Description;
        return std::string("(none)");
    };
    EXPECT_EQ("Imaging Graphic AllInOne", descriptionOf(ImagingGraphicClass, "tif"));
    EXPECT_EQ(TImagingBitmap::ClassFileFormat().Name(), descriptionOf(ImagingBitmapClass, "bmp"));

    // Starting again announces nothing twice.
    RegisterImagingGraphics();
    // Compared with the list taken before the second registration; a repeated entry would make it
    // longer.
    EXPECT_EQ(formats.size(), PictureRegistry().FileFormats().size());
    EXPECT_EQ(&ImagingJNGClass, PictureRegistry().FindClass("TImagingJNG"));
    EXPECT_EQ(&ImagingGraphicClass, PictureRegistry().FindClass("TImagingGraphic"));
}

// Looks for leftovers by file format, by class name and by extension, because a class could vanish
// from one lookup and remain in another.
TEST_F(PictureRegistryTest, ShutdownRemovesAllNineClasses) {
    UnregisterImagingGraphics();
    EXPECT_TRUE(PictureRegistry().FileFormats().empty());
    for (const TGraphicClass* c : {&ImagingGraphicClass, &ImagingBitmapClass, &ImagingJpegClass, &ImagingPNGClass,
                                   &ImagingGIFClass, &ImagingTargaClass, &ImagingDDSClass, &ImagingMNGClass,
                                   &ImagingJNGClass})
        EXPECT_EQ(nullptr, PictureRegistry().FindClass(c->Name)) << c->Name;
    EXPECT_EQ(nullptr, PictureRegistry().FindGraphicClass("mng"));
    EXPECT_EQ(nullptr, PictureRegistry().FindGraphicClass("jng"));

    // Suite setup does not run again, so without this a test that runs later would find an empty
    // registry.
    RegisterImagingGraphics();
    EXPECT_EQ(&ImagingMNGClass, PictureRegistry().FindGraphicClass("mng"));
}

// Two decisions are made separately: the extension chooses the adapter class, and the content
// chooses the decoder.
TEST_F(PictureRegistryTest, PictureOpensByItsContentWithTheClassOfItsExtension) {
    testsupport::TempDir dir;
    TImageData image;
    ASSERT_TRUE(CreateImageData(3, 2, ifR8G8B8, image));
    base::TMemoryStream png;
    ASSERT_TRUE(SaveImageToStream("png", png, image));
    // A PNG that calls itself Targa.
    testsupport::WriteAll(dir.File("mislabelled.tga"), png.Data());

    const auto picture = PictureRegistry().LoadFromFile(dir.File("mislabelled.tga"));
    EXPECT_NE(nullptr, dynamic_cast<TImagingTarga*>(picture.get()));
    // The width of 3 comes from the PNG data, so the Targa adapter did read the picture it was
    // given.
    EXPECT_EQ(3, picture->Width());

    testsupport::WriteAll(dir.File("notes.xyz"), png.Data());
    // The content is the same readable PNG, but with no class for the extension there is no
    // adapter to load it into.
    EXPECT_THROW(PictureRegistry().LoadFromFile(dir.File("notes.xyz")), EImagingError);
}

}  // namespace
