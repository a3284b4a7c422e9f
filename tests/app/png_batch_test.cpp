// PNG, MNG and JNG through the real window and pipeline: the window offers
// them as sources and outputs, a run turns each into itself, and the PNG
// settings of the "Format settings" page reach the written file.
#include <gtest/gtest.h>

#include <algorithm>
#include <span>
#include <string>

#include "app/engine/save_options.h"
#include "imaging/format_conversion.h"
#include "imaging/format_registry.h"
#include "imaging/formats/png.h"
#include "imaging/image_functions.h"
#include "imaging/options.h"
#include "imaging/startup.h"
#include "tests/app/batch_fixture.h"

namespace {

using batchtest::BatchRunTest;
using batchtest::Bytes;

class NetworkGraphicsRun : public BatchRunTest {
protected:
    void SetUp() override {
        imaging::InitImagingLibrary();
        imaging::PushImagingOptions();
        BatchRunTest::SetUp();
        // The window as the program creates it: its lists come from the
        // imaging library's formats.
        form->FormCreate({});
        form->Batch.Registry = &imaging::FormatRegistry();
        form->Batch.PushSaveOptions = app::PushSaveOptions;
        form->cmbSource.SetText(src);
        form->cmbTarget.SetText(out);
        form->cmbResampleTo.SetItemIndex(1);  // percent of original
        form->edPercent.SetText("100");
        form->cmbNumOfThreads.SetItemIndex(1);
        form->chkKeepStructureDir.SetChecked(false);
        form->chkAutorotate.SetChecked(false);
    }
    void TearDown() override {
        BatchRunTest::TearDown();
        imaging::PopImagingOptions();
    }

    void SelectOutput(const std::string& item) {
        const base::TStringList& items = form->cmbOutputFormat.Items();
        const auto found = std::find(items.begin(), items.end(), item);
        ASSERT_NE(found, items.end()) << item;
        form->cmbOutputFormat.SetItemIndex(static_cast<std::int32_t>(found - items.begin()));
    }
};

TEST_F(NetworkGraphicsRun, TheWindowOffersTheFormats) {
    for (const char* ext : {";png;", ";mng;", ";jng;"})
        EXPECT_NE(form->SeparatedListOfFileFormats.find(ext), std::string::npos) << ext;
    for (const char* item : {"png (Portable Network Graphics)", "mng (Multiple Network Graphics)",
                             "jng (JPEG Network Graphics)"})
        SelectOutput(item);
}

// The prefilter and compression level chosen on the page are what the
// written file has: at level 0 the rows lie in the zlib stream as they are,
// each after its filter type.
TEST_F(NetworkGraphicsRun, PngToPngWithThePageSettings) {
    imaging::TImageData photo;
    ASSERT_TRUE(imaging::CreateImageData(16, 8, imaging::ifR8G8B8, photo));
    for (std::size_t i = 0; i < photo.Bits.size(); ++i) photo.Bits[i] = static_cast<std::uint8_t>(i * 5);
    ASSERT_TRUE(imaging::SaveImageToFile(src + "/a.png", photo));
    ListSource(src + "/a.png");
    SelectOutput("png (Portable Network Graphics)");
    form->cmbPNGPrefilter.SetItemIndex(1);  // Sub
    form->edPNGCompressLevel.SetText("0");
    Run();
    EXPECT_TRUE(WorkerBoxes().empty());

    const Bytes file = testsupport::ReadAll(Target("a.png"));
    imaging::TImageData result;
    ASSERT_TRUE(imaging::LoadImageFromFile(Target("a.png"), result));
    EXPECT_EQ(result.Bits, photo.Bits);
    // IDAT data: zlib header (2 bytes), one stored block's header (5), rows.
    std::size_t idat = 0;
    for (std::size_t i = 8; i + 4 < file.size(); ++i)
        if (std::string(file.begin() + static_cast<std::ptrdiff_t>(i), file.begin() + static_cast<std::ptrdiff_t>(i + 4)) == "IDAT") {
            idat = i + 4;
            break;
        }
    ASSERT_NE(idat, 0u);
    EXPECT_EQ(file.at(idat + 2), 1);  // the last (only) stored block
    for (std::size_t row = 0; row < 8; ++row) EXPECT_EQ(file.at(idat + 7 + row * 49), 1) << row;
}

// Each format's source comes out in that format, with its alpha.
TEST_F(NetworkGraphicsRun, MngAndJngComeOutAsThemselves) {
    imaging::TImageData picture;
    ASSERT_TRUE(imaging::CreateImageData(12, 6, imaging::ifA8R8G8B8, picture));
    for (std::size_t i = 0; i < picture.Bits.size(); ++i) picture.Bits[i] = static_cast<std::uint8_t>(100 + (i % 4) * 40);
    ASSERT_TRUE(imaging::SaveImageToFile(src + "/a.mng", picture));
    ASSERT_TRUE(imaging::SaveImageToFile(src + "/b.jng", picture));
    ListSource(src + "/a.mng");
    ListSource(src + "/b.jng");
    form->cmbOutputFormat.SetItemIndex(0);  // same as the source
    Run();
    EXPECT_TRUE(WorkerBoxes().empty());
    for (const char* name : {"a.mng", "b.jng"}) {
        SCOPED_TRACE(name);
        imaging::TImageData result;
        ASSERT_TRUE(imaging::LoadImageFromFile(Target(name), result));
        EXPECT_EQ(imaging::DetectFileFormat(Target(name)), std::string(name).substr(2));
        EXPECT_EQ(result.Format, imaging::ifA8R8G8B8);
        EXPECT_EQ(result.Width, 12);
        for (std::size_t i = 0; i < result.Bits.size(); ++i)
            ASSERT_NEAR(result.Bits[i], picture.Bits[i], name[0] == 'a' ? 0 : 12) << i;
    }
}

}  // namespace
